/*
 * Runs the app headless inside a test, over temporary folders and a run loop that the test pumps
 * itself. The constructor points process-wide state at this host before it builds the bridge and
 * the app delegate, and the destructor takes those two down before it detaches the loop. Launching
 * and waiting both go through that loop, by way of drain() and runUntil().
 */
#include "support/AppHost.h"
#include "support/Timeouts.h"

#include "app/LanguageHelper.h"
#include "app/PrivacyDialog.h"
#include "core/JCSystemConfig.h"
#include "host/DisplayDriver.h"
#include "host/Platform.h"
#include "host/UserDefaults.h"

#include <chrono>

namespace orva::test {

AppHost::AppHost(Options options)
    : m_log(options.echoLog), m_reachability(options.networkStatus),
      m_loop(std::make_unique<host::RunLoop>()) {
    writeStartScripts(m_package);
    m_package.write("lang/en.ini", sourceFile("package/lang/en.ini"));
    m_package.write("lang/zh-Hans.ini", sourceFile("package/lang/zh-Hans.ini"));
    for (auto& [name, content] : options.files)
        m_package.write(name, content);

    host::Platform& platform = host::platform();
    platform.packagePath = m_package.path();
    platform.cachesPath = m_caches.path();
    platform.documentsPath = m_data.path();
    platform.mainLoop = m_loop.get();
    // Records the status and lets the test go on. The lambda holds `this`, so the destructor has
    // to clear it.
    platform.exitProcess = [this](int status) { m_nExitStatus = status; };
    systemConfig().m_nThreadMode = options.threadMode;
    app::LanguageHelper::shared().setLanguage("en");
    if (options.consentStored) host::UserDefaults::standard().setBool(app::PrivacyDialog::kAgreeMark, true);

    m_bridge = std::make_unique<app::JSBridge>();
    app::ViewController::Config config;
    config.view.widthPoints = options.widthPoints;
    config.view.heightPoints = options.heightPoints;
    config.headless = true;
    config.entryUrl = options.url;
    m_app = std::make_unique<app::AppDelegate>(config);
}

AppHost::~AppHost() {
    // The app goes before the bridge, the reverse of construction, and both go while
    // platform.mainLoop still points at a live loop.
    m_app.reset();
    m_bridge.reset();
    host::Platform& platform = host::platform();
    platform.exitProcess = nullptr;
    app::LanguageHelper::shared().setLanguage("");
    platform.mainLoop = nullptr;
    systemConfig().m_nThreadMode = JCSystemConfig::THREAD_MODE_DOUBLE;
}

void AppHost::launch() {
    m_app->didFinishLaunchingWithOptions();
    drain();
}

void AppHost::drain() {
    m_loop->post([this] { m_loop->stop(); });
    m_loop->run();
}

bool AppHost::runUntil(const std::function<bool()>& predicate, int timeoutMs) {
    host::GLView* view = m_app->rootViewController() ? m_app->rootViewController()->glView() : nullptr;
    bool met = predicate();
    if (met) return true;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(scaledTimeoutMs(timeoutMs));
    auto check = [&] {
        // The predicate is tried before the clock, so a condition met on a late check still
        // counts.
        if ((met = predicate()) || std::chrono::steady_clock::now() > deadline) m_loop->stop();
    };
    if (view) {
        host::DisplayDriver driver(*m_loop, *view);
        driver.start([&] {
            m_app->rootViewController()->glkViewDrawInRect();
            // Counted before the check so that runFrames sees this frame: from 10 frames, a count
            // of 3 stops at 13.
            ++m_nFrames;
            check();
        });
        m_loop->run();
        driver.stop();
    } else {
        // Without a view no frames are counted; the condition is polled every 16 ms instead.
        const auto timer = m_loop->addRepeatingTimer(std::chrono::milliseconds(16), check);
        m_loop->run();
        m_loop->cancelTimer(timer);
    }
    return met;
}

bool AppHost::runUntilLogged(const std::string& text, int timeoutMs) {
    return runUntil([&] { return m_log.contains(text); }, timeoutMs);
}

void AppHost::runFrames(int count) {
    const uint64_t target = m_nFrames + uint64_t(count);
    runUntil([&] { return m_nFrames >= target; }, 60000);
}

} // namespace orva::test
