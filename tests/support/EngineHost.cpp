/*
 * Brings up the engine inside the test process and steps it from the test thread. The constructor
 * fills the temp folders, sets the process-wide platform paths, main loop and thread mode, then
 * makes the view and the runtime, in that order. Frame counts, log waits and evaluated expressions
 * go through runUntil(), which runs the main loop while a display driver renders frames. As those
 * settings are global, two hosts alive at once would overwrite each other's.
 */
#include "support/EngineHost.h"
#include "support/Timeouts.h"

#include "core/JCScriptRuntime.h"
#include "core/JCSystemConfig.h"
#include "core/JCThreadLocals.h"
#include "core/quarnRuntime.h"
#include "host/Platform.h"

#include <GLES2/gl2.h>
#include <JavaScriptCore/JavaScript.h>

// Exported by JavaScriptCore but not in its public headers: a full, synchronous collection.
extern "C" JS_EXPORT void JSSynchronousGarbageCollectForDebugging(JSContextRef ctx);

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace orva::test {

EngineHost::EngineHost(Options options) : m_log(options.echoLog), m_loop(std::make_unique<host::RunLoop>()) {
    writeStartScripts(m_package);
    for (auto& [name, content] : options.files)
        m_package.write(name, content);
    for (auto& [name, content] : options.cacheFiles)
        m_caches.write(name, content);

    host::Platform& platform = host::platform();
    platform.packagePath = m_package.path();
    platform.cachesPath = m_caches.path();
    platform.documentsPath = m_caches.path();
    platform.mainLoop = m_loop.get();
    // The mode is fixed before the engine root exists, as config.ini would set it.
    systemConfig().m_nThreadMode = options.threadMode;

    host::GLViewConfig config;
    config.widthPoints = options.widthPoints;
    config.heightPoints = options.heightPoints;
    config.scale = options.scale;
    std::string error;
    m_view = host::createHeadlessGLView(config, &error);
    if (!m_view) throw std::runtime_error("no GL view: " + error);
    // Installed after the view exists and before the runtime does, so onLog hears the runtime from
    // its construction on.
    m_log.setOnWrite(std::move(options.onLog));
    m_runtime = std::make_unique<quarnRuntime>();
    m_runtime->initWithView(m_view.get(), 3, options.url);
}

EngineHost::~EngineHost() {
    // The runtime goes first because it holds on to a view it was given by raw pointer. The loop
    // is a member that dies after this body, so the global platform has to drop its pointer here.
    m_runtime.reset();
    m_view.reset();
    host::platform().mainLoop = nullptr;
    systemConfig().m_nThreadMode = JCSystemConfig::THREAD_MODE_DOUBLE;
}

bool EngineHost::runUntil(const std::function<bool()>& predicate, int timeoutMs) {
    host::DisplayDriver driver(*m_loop, *m_view);
    // A predicate that already holds returns true without a frame being drawn.
    bool met = predicate();
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(scaledTimeoutMs(timeoutMs));
    if (!met) {
        driver.start([&] {
            m_runtime->renderFrame();
            ++m_frames;
            // The predicate is tried before the clock, so a frame that meets it past the deadline
            // still counts as success. The timeout is noticed only after a frame.
            if ((met = predicate()) || std::chrono::steady_clock::now() > deadline) m_loop->stop();
        });
        m_loop->run();
    }
    driver.stop();
    return met;
}

void EngineHost::runFrames(int count) {
    // The target is absolute: with 10 frames done, a count of 3 runs until m_frames reaches 13.
    const uint64_t target = m_frames + uint64_t(count);
    runUntil([&] { return m_frames >= target; }, 60000);
}

bool EngineHost::runUntilLogged(const std::string& text, int timeoutMs) {
    return runUntil([&] { return m_log.contains(text); }, timeoutMs);
}

std::string EngineHost::eval(const std::string& expression) {
    // The number makes the tag unique to this call, and the trailing space keeps "result1 " from
    // matching "result12 ". The parentheses below keep the expression whole: 1 + 2 logs 3, where
    // bare concatenation would log 12.
    const std::string tag = "result" + std::to_string(++m_nEvals) + " ";
    m_runtime->runJS("console.log('" + tag + "' + (" + expression + "));");
    std::string found;
    runUntil([&] {
        for (auto& e : m_log.entries()) {
            const size_t at = e.find(tag);
            if (at != std::string::npos) {
                found = e.substr(at + tag.size());
                return true;
            }
        }
        return false;
    });
    return found;
}

std::shared_ptr<std::atomic<bool>> postScriptThenCollect(const std::string& script) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    // The task captures the script and the flag by value, so it can run after the caller has
    // returned. No exception slot is passed to the evaluation, so a script that throws does not
    // stop the collection.
    JCScriptRuntime::s_JSRT->m_pPoster->postToJS([script, done] {
        JSContextRef ctx = tls::currentJSContext();
        if (!script.empty()) {
            JSStringRef text = JSStringCreateWithUTF8CString(script.c_str());
            JSEvaluateScript(ctx, text, nullptr, nullptr, 0, nullptr);
            JSStringRelease(text);
        }
        JSSynchronousGarbageCollectForDebugging(ctx);
        *done = true;
    });
    return done;
}

} // namespace orva::test
