// GLView: the game view and its GL context, standing in for the platform's GL view. It
// owns an OpenGL ES context (3.0, else 2.0) with a colour buffer, 24-bit depth and 8-bit
// stencil of the view's pixel size. The engine draws into defaultFramebuffer(), which is
// not 0 or 1 for an offscreen view: always ask the view.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orva::host {

struct GLViewConfig {
    int widthPoints = 640;
    int heightPoints = 360;
    float scale = 1.0f;    // pixels per point
    bool forceES2 = false; // skip the ES 3.0 attempt
    std::string title = "Quarn";
};

// Pointer input seen by a window (one finger: the left mouse button).
struct PointerEvent {
    enum Kind { Down, Move, Up } kind;
    float xPoints;
    float yPoints;
};

class GLView {
public:
    virtual ~GLView() = default;

    virtual const char* kind() const = 0; // "headless" or "window", for the log
    virtual int pixelWidth() const = 0;
    virtual int pixelHeight() const = 0;
    virtual float scale() const = 0;
    virtual int glesMajorVersion() const = 0;
    virtual bool robustAccess() const = 0;
    virtual uint32_t defaultFramebuffer() const = 0;

    // Makes the context current on the calling thread (the main thread).
    virtual bool makeCurrent() = 0;
    // Ends the frame: shows it in a window; finishes GL work offscreen.
    virtual void present() = 0;
    // Changes the size in points (rotation, window resize); the framebuffer follows.
    virtual bool resize(int widthPoints, int heightPoints) = 0;

    // A view made in the background (createHeadlessGLViewInBackground) is usable at once for
    // its size, scale and kind; everything else waits until its context is made. made() says
    // whether it is, without waiting; waitUntilMade() waits and says whether a context came.
    // Views made in place are made from the start.
    virtual bool made() const { return true; }
    virtual bool waitUntilMade() { return true; }
    // The context's GL_VERSION and GL_EXTENSIONS, read when it was made (waits like the above).
    virtual std::string glVersion() const { return {}; }
    virtual std::string glExtensions() const { return {}; }

    // Window events since the last call; a headless view has none.
    virtual bool hasWindowEvents() const { return false; }
    virtual std::vector<PointerEvent> pollEvents() { return {}; }
    virtual bool closeRequested() const { return false; }

    // Why a snapshot came back empty.
    enum class SnapshotError { None, NoContext, NoMemory, NoPixels };
    // The default framebuffer's pixels as RGBA8, rows top to bottom; empty when they cannot
    // be read (no size, no context, no memory for them, a framebuffer that is not complete).
    std::vector<uint8_t> snapshot(SnapshotError* r_error = nullptr);
};

// Surfaceless EGL context drawing into an offscreen framebuffer. Null with a reason when
// no context can be made.
std::unique_ptr<GLView> createHeadlessGLView(const GLViewConfig& config, std::string* r_error);
// The same, made on a thread of its own while the caller goes on: the start needs no GL until
// its first frame, and making a context is a large part of it. `onMade` runs on that thread
// once it is done, with the view or (no context) null and the reason. The context is current on
// no thread then; makeCurrent() on the main thread waits for it.
std::unique_ptr<GLView> createHeadlessGLViewInBackground(
    const GLViewConfig& config, std::function<void(GLView* view, const std::string& error)> onMade);
// A desktop window over EGL; null when there is no display.
std::unique_ptr<GLView> createWindowGLView(const GLViewConfig& config, std::string* r_error);

} // namespace orva::host
