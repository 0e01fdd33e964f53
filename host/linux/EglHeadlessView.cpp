// Headless GL view: a surfaceless EGL display (Mesa) and a context that draws into a
// framebuffer object of the view's pixel size. That framebuffer is the engine's default one.
#include "host/GLView.h"
#include "host/StartupTimeline.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace orva::host {
namespace {

#ifndef EGL_CONTEXT_OPENGL_ROBUST_ACCESS
#define EGL_CONTEXT_OPENGL_ROBUST_ACCESS 0x31B2
#endif

// Matches whole names only: a hit counts when it starts the list or follows a space, and ends at a
// space or at the end of the list. Looking for "EGL_foo" in "EGL_foo_bar EGL_foo", the first hit
// is followed by '_' and passed over, and the second is accepted. The name must not be empty,
// since the search moves on by its length.
bool hasExtension(const char* list, const char* name) {
    if (!list) return false;
    const size_t n = std::strlen(name);
    for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += n) {
        if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
    }
    return false;
}

class EglHeadlessView final : public GLView {
public:
    // The order matters. GL names can only be deleted while their context is current, and a
    // context still current when destroyed lives on until it is unbound, so it is unbound first;
    // the display goes last. This also cleans up after an init that stopped halfway, as the
    // members keep their "none" values until they are set.
    ~EglHeadlessView() override {
        if (m_display == EGL_NO_DISPLAY) return;
        if (m_context != EGL_NO_CONTEXT && makeCurrent()) destroyFramebuffer();
        eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (m_context != EGL_NO_CONTEXT) eglDestroyContext(m_display, m_context);
        eglTerminate(m_display);
    }

    // Call it once per view. On success the context is left current on the calling thread; on
    // failure r_error gets the reason and whatever was already made stays in the members for the
    // destructor.
    bool init(const GLViewConfig& config, std::string* r_error) {
        m_scale = config.scale > 0 ? config.scale : 1.0f;
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (!getPlatformDisplay) return fail(r_error, "eglGetPlatformDisplayEXT is missing");
        m_display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (m_display == EGL_NO_DISPLAY || !eglInitialize(m_display, nullptr, nullptr))
            return fail(r_error, "no surfaceless EGL display");
        if (!eglBindAPI(EGL_OPENGL_ES_API)) return fail(r_error, "eglBindAPI(GLES) failed");
        startupMark("GL view: EGL display initialised (driver loaded)");

        // EGL_SURFACE_TYPE defaults to window surfaces when it is not given. The 0 lifts that
        // demand, which a display without surfaces might not meet.
        const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_SURFACE_TYPE, 0,
                                        EGL_NONE};
        EGLConfig eglConfig = nullptr;
        EGLint count = 0;
        // Surfaceless contexts need no config on Mesa, but asking for one keeps other drivers happy.
        if (!eglChooseConfig(m_display, configAttribs, &eglConfig, 1, &count) || count == 0)
            eglConfig = nullptr;

        const bool robustOffered =
            hasExtension(eglQueryString(m_display, EGL_EXTENSIONS), "EGL_EXT_create_context_robustness");
        // Tries 3 robust, 3 plain, 2 robust, then 2 plain, so a newer version counts for more than
        // robust access. forceES2 drops the first two, and without the extension the robust tries
        // are skipped.
        for (int major : {3, 2}) {
            if (major == 3 && config.forceES2) continue;
            for (bool robust : {true, false}) {
                if (robust && !robustOffered) continue;
                // At most five entries are used: two pairs and the terminator.
                EGLint attribs[8];
                int n = 0;
                attribs[n++] = EGL_CONTEXT_MAJOR_VERSION;
                attribs[n++] = major;
                if (robust) {
                    attribs[n++] = EGL_CONTEXT_OPENGL_ROBUST_ACCESS;
                    attribs[n++] = EGL_TRUE;
                }
                attribs[n++] = EGL_NONE;
                m_context = eglCreateContext(m_display, eglConfig, EGL_NO_CONTEXT, attribs);
                if (m_context != EGL_NO_CONTEXT) {
                    m_major = major;
                    m_robust = robust;
                    break;
                }
            }
            // The break above leaves only the inner loop. Without this test the next major version
            // would be tried as well, overwriting the context just made.
            if (m_context != EGL_NO_CONTEXT) break;
        }
        if (m_context == EGL_NO_CONTEXT) return fail(r_error, "no OpenGL ES 3.0 or 2.0 context");
        if (!makeCurrent()) return fail(r_error, "eglMakeCurrent failed");
        startupMark("GL view: context created and current");
        // glGetString needs a current context, so this follows makeCurrent. The copies let
        // glVersion and glExtensions answer later on a thread where the context is not current.
        if (const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION))) m_version = version;
        if (const auto* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)))
            m_extensions = extensions;
        return resize(config.widthPoints, config.heightPoints) || fail(r_error, "framebuffer incomplete");
    }

    const char* kind() const override { return "headless"; }
    int pixelWidth() const override { return m_width; }
    int pixelHeight() const override { return m_height; }
    float scale() const override { return m_scale; }
    int glesMajorVersion() const override { return m_major; }
    bool robustAccess() const override { return m_robust; }
    uint32_t defaultFramebuffer() const override { return m_framebuffer; }

    // What is current is a matter of each thread, and EGL refuses a context that is current on
    // another one. Before init both sides of the comparison can be EGL_NO_CONTEXT and the answer
    // is true, which is why the destructor tests m_context first.
    bool makeCurrent() override {
        if (eglGetCurrentContext() == m_context) return true;
        return eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context) == EGL_TRUE;
    }
    // Leaves the context current on no thread (the thread that made it hands it over).
    void release() { eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT); }

    std::string glVersion() const override { return m_version; }
    std::string glExtensions() const override { return m_extensions; }

    // There is no surface to swap; the flush submits the queued commands without waiting for them
    // to finish.
    void present() override { glFlush(); }

    // Points become pixels by rounding to the nearest: 333 points at scale 1.5 are 499.5, so 500
    // pixels. A size that rounds to zero or less is refused before the old framebuffer is touched.
    bool resize(int widthPoints, int heightPoints) override {
        int w = int(std::lround(widthPoints * m_scale));
        int h = int(std::lround(heightPoints * m_scale));
        if (w <= 0 || h <= 0 || !makeCurrent()) return false;
        destroyFramebuffer();
        // Read after the old framebuffer is deleted: GL falls back to binding 0 when the bound one
        // goes, so this cannot be the name just deleted. A caller that had the view's framebuffer
        // bound finds 0 bound afterwards and has to bind defaultFramebuffer() again, whose number
        // may have changed.
        GLint previous = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
        glGenFramebuffers(1, &m_framebuffer);
        glGenRenderbuffers(1, &m_color);
        glGenRenderbuffers(1, &m_depthStencil);
        glBindRenderbuffer(GL_RENDERBUFFER, m_color);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, w, h);
        glBindRenderbuffer(GL_RENDERBUFFER, m_depthStencil);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8_OES, w, h);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_color);
        // The one packed buffer is attached twice because ES 2.0 has no joint depth and stencil
        // attachment point.
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_depthStencil);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_depthStencil);
        const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
        if (!complete) return false;
        m_width = w;
        m_height = h;
        return true;
    }

private:
    static bool fail(std::string* r_error, const char* why) {
        if (r_error) *r_error = why;
        return false;
    }

    // Needs the context current. Setting the names to 0 makes a repeated call harmless, and resize
    // relies on that for its first run, when there is nothing to delete yet.
    void destroyFramebuffer() {
        if (m_framebuffer) glDeleteFramebuffers(1, &m_framebuffer);
        if (m_color) glDeleteRenderbuffers(1, &m_color);
        if (m_depthStencil) glDeleteRenderbuffers(1, &m_depthStencil);
        m_framebuffer = m_color = m_depthStencil = 0;
    }

    EGLDisplay m_display = EGL_NO_DISPLAY;
    EGLContext m_context = EGL_NO_CONTEXT;
    GLuint m_framebuffer = 0, m_color = 0, m_depthStencil = 0;
    int m_width = 0, m_height = 0, m_major = 0;
    float m_scale = 1.0f;
    bool m_robust = false;
    std::string m_version, m_extensions;
};

// The view while its context is made on a thread of its own. Size, scale and kind are known
// from the configuration at once (as the headless view computes them); the rest waits for the
// thread, which has left the context current nowhere.
class BackgroundHeadlessView final : public GLView {
public:
    BackgroundHeadlessView(const GLViewConfig& config, std::function<void(GLView*, const std::string&)> onMade)
        : m_scale(config.scale > 0 ? config.scale : 1.0f),
          m_width(int(std::lround(config.widthPoints * m_scale))),
          m_height(int(std::lround(config.heightPoints * m_scale))) {
        // Started in the body, when all members are constructed, since the thread writes to them.
        // The configuration is captured by copy because the caller's may be gone before the thread
        // reads it.
        m_thread = std::thread([this, config, onMade = std::move(onMade)] {
            std::string error;
            auto view = std::make_unique<EglHeadlessView>();
            const bool ok = view->init(config, &error);
            // Must come before m_bDone is set: a waiting thread may call makeCurrent at once, and
            // that fails while the context is current here.
            if (ok) view->release();
            {
                // The flag is atomic, yet it is set under the mutex: otherwise a waiter that had
                // just read false, but was not yet asleep, could miss the notification and wait
                // for good.
                std::lock_guard lock(m_mutex);
                if (ok) m_view = std::move(view);
                m_bDone = true;
            }
            m_cv.notify_all();
            // Runs on this thread, outside the lock and after m_bDone, so the callback can use the
            // view without waiting for itself. It must not destroy the view, whose destructor
            // would then join its own thread.
            if (onMade) onMade(ok ? this : nullptr, error);
        });
    }
    ~BackgroundHeadlessView() override {
        if (m_thread.joinable()) m_thread.join();
    }

    bool made() const override { return m_bDone.load(); }
    bool waitUntilMade() override { return view() != nullptr; }

    const char* kind() const override { return "headless"; }
    // Does not wait: until the thread is done, or if it failed, the size from the configuration is
    // given. Afterwards the made view is asked, since resize may have changed it.
    int pixelWidth() const override {
        const EglHeadlessView* made = m_bDone.load() ? m_view.get() : nullptr;
        return made ? made->pixelWidth() : m_width;
    }
    int pixelHeight() const override {
        const EglHeadlessView* made = m_bDone.load() ? m_view.get() : nullptr;
        return made ? made->pixelHeight() : m_height;
    }
    float scale() const override { return m_scale; }
    // From here to resize, a call made before the thread is done blocks in view(). If no view
    // could be made, the answers are 0, false or an empty string, and present does nothing.
    int glesMajorVersion() const override { return view() ? m_view->glesMajorVersion() : 0; }
    bool robustAccess() const override { return view() && m_view->robustAccess(); }
    uint32_t defaultFramebuffer() const override { return view() ? m_view->defaultFramebuffer() : 0; }
    std::string glVersion() const override { return view() ? m_view->glVersion() : std::string(); }
    std::string glExtensions() const override { return view() ? m_view->glExtensions() : std::string(); }
    bool makeCurrent() override { return view() && m_view->makeCurrent(); }
    void present() override {
        if (view()) m_view->present();
    }
    bool resize(int widthPoints, int heightPoints) override { return view() && m_view->resize(widthPoints, heightPoints); }

private:
    // The made view (null if none could be made), once the thread is done; every frame asks,
    // so only a call before then takes the lock.
    EglHeadlessView* view() const {
        if (!m_bDone.load()) {
            std::unique_lock lock(m_mutex);
            // The thread may finish between the test above and the lock; the condition is checked
            // before sleeping, so that case returns at once.
            m_cv.wait(lock, [this] { return m_bDone.load(); });
        }
        return m_view.get();
    }

    // Must stay declared before m_width and m_height, which are computed from it: members are
    // initialised in order of declaration.
    const float m_scale;
    const int m_width, m_height;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cv;
    // Set after m_view, which never changes after.
    std::atomic<bool> m_bDone{false};
    std::unique_ptr<EglHeadlessView> m_view;
    std::thread m_thread;
};

} // namespace

// On success the context is current on the calling thread; on failure the result is null and the
// half-made view is released here.
std::unique_ptr<GLView> createHeadlessGLView(const GLViewConfig& config, std::string* r_error) {
    auto view = std::make_unique<EglHeadlessView>();
    if (!view->init(config, r_error)) return nullptr;
    return view;
}

// The result is not null even when no context can be made; that shows only in onMade's null view
// or in waitUntilMade returning false. onMade may run before this function has returned.
std::unique_ptr<GLView> createHeadlessGLViewInBackground(
    const GLViewConfig& config, std::function<void(GLView* view, const std::string& error)> onMade) {
    return std::make_unique<BackgroundHeadlessView>(config, std::move(onMade));
}

} // namespace orva::host
