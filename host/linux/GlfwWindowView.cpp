// Window GL view: a desktop window with an OpenGL ES context over EGL (GLFW). The window is
// the view's pixel size; mouse input with the left button held is one finger; typed text goes
// to the host keyboard's first responder.
#include "host/GLView.h"
#include "host/NotificationCenter.h"
#include "host/Platform.h"
#include "host/SystemLog.h"
#include "host/TextInput.h"

#define GLFW_INCLUDE_ES2
#include <GLFW/glfw3.h>

#include <cmath>
#include <cstdlib>
#include <utility>

namespace orva::host {
namespace {

// init opens the window and its context and registers the callbacks. They run inside pollEvents
// and queue pointer events in m_events, while keyboard and lifecycle input goes straight to
// TextInput and NotificationCenter.
class GlfwWindowView final : public GLView {
public:
    // Also runs after a failed init, when m_window may still be null. glfwTerminate shuts the
    // whole library down and destroys any remaining window, so two of these views must not be
    // alive at once.
    ~GlfwWindowView() override {
        if (m_window) glfwDestroyWindow(m_window);
        glfwTerminate();
    }

    bool init(const GLViewConfig& config, std::string* r_error) {
        // The scale must stay above zero because pushPointer divides by it; zero or a negative
        // value becomes 1.
        m_scale = config.scale > 0 ? config.scale : 1.0f;
        if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return fail(r_error, "no display");
        if (!glfwInit()) return fail(r_error, "glfwInit failed");
        glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_ES_API);
        glfwWindowHint(GLFW_CONTEXT_CREATION_API, GLFW_EGL_CONTEXT_API);
        glfwWindowHint(GLFW_DEPTH_BITS, 24);
        glfwWindowHint(GLFW_STENCIL_BITS, 8);
        glfwWindowHint(GLFW_CONTEXT_ROBUSTNESS, GLFW_LOSE_CONTEXT_ON_RESET);
        // Points become pixels here: 320 points at scale 1.5 ask for a 480 pixel wide window.
        const int w = int(std::lround(config.widthPoints * m_scale));
        const int h = int(std::lround(config.heightPoints * m_scale));
        // Tries the best context first: ES 3 robust, ES 3 plain, ES 2 robust, ES 2 plain. forceES2
        // skips the first two. The hints persist between attempts, so each pass sets version and
        // robustness again before creating the window.
        for (int major : {3, 2}) {
            if (major == 3 && config.forceES2) continue;
            for (bool robust : {true, false}) {
                glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, major);
                glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
                glfwWindowHint(GLFW_CONTEXT_ROBUSTNESS,
                               robust ? GLFW_LOSE_CONTEXT_ON_RESET : GLFW_NO_ROBUSTNESS);
                m_window = glfwCreateWindow(w, h, config.title.c_str(), nullptr, nullptr);
                if (m_window) {
                    // The version and robustness that worked are kept, since callers learn through
                    // glesMajorVersion and robustAccess what they got.
                    m_major = major;
                    m_robust = robust;
                    break;
                }
            }
            // The inner break leaves only the robustness loop; without this one, a second window
            // would be created for ES 2.
            if (m_window) break;
        }
        if (!m_window) return fail(r_error, "no OpenGL ES window");
        // GLFW takes plain function pointers, so the lambdas below capture nothing and find the
        // view through this pointer. It has to be set before any callback that reads it can run.
        glfwSetWindowUserPointer(m_window, this);
        // Events are read in bursts, once a frame: each pointer event keeps the position it came
        // with (a button's is the last one seen before it), never where the pointer is when the
        // burst is read.
        glfwGetCursorPos(m_window, &m_cursorX, &m_cursorY);
        glfwSetMouseButtonCallback(m_window, [](GLFWwindow* win, int button, int action, int) {
            if (button != GLFW_MOUSE_BUTTON_LEFT) return;
            auto* self = static_cast<GlfwWindowView*>(glfwGetWindowUserPointer(win));
            // The button state changes before the event is queued, so moves that follow in the
            // same burst are judged by the new state.
            self->m_bPressed = action == GLFW_PRESS;
            self->pushPointer(self->m_bPressed ? PointerEvent::Down : PointerEvent::Up);
        });
        glfwSetCursorPosCallback(m_window, [](GLFWwindow* win, double x, double y) {
            auto* self = static_cast<GlfwWindowView*>(glfwGetWindowUserPointer(win));
            self->m_cursorX = x;
            self->m_cursorY = y;
            // A move counts only while the finger is down; hovering just updates the stored
            // position for the next press.
            if (self->m_bPressed) self->pushPointer(PointerEvent::Move);
        });
        // Typing goes to the text control that has the keyboard, if any.
        glfwSetCharCallback(m_window, [](GLFWwindow*, unsigned int codePoint) {
            TextInput& input = TextInput::shared();
            if (input.isKeyboardShown()) input.insertText(utf8(codePoint));
        });
        glfwSetKeyCallback(m_window, [](GLFWwindow* win, int key, int, int action, int mods) {
            TextInput& input = TextInput::shared();
            // Only releases are dropped. Repeats pass, so holding backspace keeps deleting.
            if (action == GLFW_RELEASE || !input.isKeyboardShown()) return;
            if (key == GLFW_KEY_BACKSPACE) {
                input.deleteBackward();
            } else if (key == GLFW_KEY_ENTER || key == GLFW_KEY_KP_ENTER) {
                // Enter, backspace and Ctrl+V yield no character for the callback above, so they
                // are handled as keys.
                input.insertReturn();
            } else if (key == GLFW_KEY_V && (mods & GLFW_MOD_CONTROL)) {
                // The clipboard string is null when the clipboard is empty or holds no text.
                if (const char* text = glfwGetClipboardString(win)) input.insertText(text);
            }
        });
        // Focus is the app being active; iconified is the app in the background.
        glfwSetWindowFocusCallback(m_window, [](GLFWwindow*, int focused) {
            NotificationCenter::defaultCenter().post({focused ? kDidBecomeActive : kWillResignActive, {}});
        });
        glfwSetWindowIconifyCallback(m_window, [](GLFWwindow*, int iconified) {
            systemLog().write(iconified ? "[lifecycle] background" : "[lifecycle] foreground");
            NotificationCenter::defaultCenter().post(
                {iconified ? kDidEnterBackground : kWillEnterForeground, {}});
        });
        // glfwSwapInterval acts on the current context, so the context must be made current first.
        makeCurrent();
        glfwSwapInterval(0); // the draw driver paces frames
        // The real framebuffer may differ from the size asked for, so it is read back instead of
        // reusing w and h.
        glfwGetFramebufferSize(m_window, &m_width, &m_height);
        return true;
    }

    const char* kind() const override { return "window"; }
    int pixelWidth() const override { return m_width; }
    int pixelHeight() const override { return m_height; }
    float scale() const override { return m_scale; }
    int glesMajorVersion() const override { return m_major; }
    bool robustAccess() const override { return m_robust; }
    uint32_t defaultFramebuffer() const override { return 0; }

    bool makeCurrent() override {
        // Skips the switch when the context is already current on the calling thread.
        if (glfwGetCurrentContext() != m_window) glfwMakeContextCurrent(m_window);
        return true;
    }
    void present() override { glfwSwapBuffers(m_window); }

    bool resize(int widthPoints, int heightPoints) override {
        glfwSetWindowSize(m_window, int(std::lround(widthPoints * m_scale)),
                          int(std::lround(heightPoints * m_scale)));
        // The window system may apply the new size later; pollEvents reads it again, so the stored
        // size catches up.
        glfwGetFramebufferSize(m_window, &m_width, &m_height);
        return true;
    }

    bool hasWindowEvents() const override { return true; }
    std::vector<PointerEvent> pollEvents() override {
        // Runs the callbacks before returning, so m_events is complete when it is handed over
        // below. GLFW allows this call on the main thread only.
        glfwPollEvents();
        glfwGetFramebufferSize(m_window, &m_width, &m_height);
        // Hands the batch to the caller and leaves an empty queue, so no event is delivered twice.
        return std::exchange(m_events, {});
    }
    bool closeRequested() const override { return glfwWindowShouldClose(m_window); }

private:
    // Encodes one code point as one to four bytes: the lead byte carries the length and top bits,
    // each following byte six more. U+20AC takes the three-byte branch and gives E2 82 AC. Values
    // from 0x110000 up give an empty string.
    static std::string utf8(unsigned int cp) {
        std::string out;
        if (cp < 0x80) {
            out.push_back(char(cp));
        } else if (cp < 0x800) {
            out.push_back(char(0xC0 | (cp >> 6)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(char(0xE0 | (cp >> 12)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x110000) {
            out.push_back(char(0xF0 | (cp >> 18)));
            out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        }
        return out;
    }
    // Returns false so that init can report and leave in one statement; r_error may be null.
    static bool fail(std::string* r_error, const char* why) {
        if (r_error) *r_error = why;
        return false;
    }
    // Divides by the scale to undo init's multiplication: a cursor at x 480 with scale 1.5 is
    // reported at 320 points.
    void pushPointer(PointerEvent::Kind kind) {
        m_events.push_back({kind, float(m_cursorX / m_scale), float(m_cursorY / m_scale)});
    }

    GLFWwindow* m_window = nullptr;
    std::vector<PointerEvent> m_events;
    int m_width = 0, m_height = 0, m_major = 0;
    double m_cursorX = 0, m_cursorY = 0; // the last position the window was told of
    float m_scale = 1.0f;
    bool m_robust = false;
    bool m_bPressed = false;
};

} // namespace

// On failure the half-built view is destroyed here and the caller gets null, with the reason in
// r_error if one was passed.
std::unique_ptr<GLView> createWindowGLView(const GLViewConfig& config, std::string* r_error) {
    auto view = std::make_unique<GlfwWindowView>();
    if (!view->init(config, r_error)) return nullptr;
    return view;
}

} // namespace orva::host
