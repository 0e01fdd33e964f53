// EngineHost: the engine as the host program runs it, in-process: a package in a temp folder
// (the real runtimeInit.js and apploader.js plus the test's own game files), a headless GL
// view, the runtime entry object and a main loop on the test thread that drives the display
// frames. Script output is read from the captured log.
#pragma once

#include "host/DisplayDriver.h"
#include "host/GLView.h"
#include "host/RunLoop.h"
#include "host/test/CapturingSystemLog.h"
#include "host/test/ScriptedReachability.h"
#include "support/TempDir.h"
#include "support/Timeouts.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace orva {
class quarnRuntime;
}

namespace orva::test {

class EngineHost {
public:
    struct Options {
        int threadMode = 2;
        std::map<std::string, std::string> files;      // package-relative name -> content
        std::map<std::string, std::string> cacheFiles; // caches-relative, there before the start
        std::string url = "game/index.js";
        int widthPoints = 64;
        int heightPoints = 64;
        float scale = 1.0f;
        bool echoLog = false;
        // Called with every log entry as it is written, on the writing thread.
        std::function<void(std::string_view)> onLog;
    };

    explicit EngineHost(Options options);
    ~EngineHost();

    // Runs display frames on this thread (the main thread) at 60 Hz.
    void runFrames(int count);
    // Runs display frames until the predicate holds or the timeout passes.
    bool runUntil(const std::function<bool()>& predicate, int timeoutMs = kStateWaitMs);
    // Until the log holds the text.
    bool runUntilLogged(const std::string& text, int timeoutMs = kStateWaitMs);
    // Evaluates the expression in the game's context (through runJS) and returns what it
    // logged, as text; empty when nothing came within the timeout.
    std::string eval(const std::string& expression);

    quarnRuntime& runtime() { return *m_runtime; }
    host::GLView& view() { return *m_view; }
    host::CapturingSystemLog& log() { return m_log; }
    host::ScriptedReachability& reachability() { return m_reachability; }
    host::RunLoop& mainLoop() { return *m_loop; }
    const TempDir& package() const { return m_package; }
    uint64_t displayFrames() const { return m_frames; }

private:
    host::CapturingSystemLog m_log;
    host::ScriptedReachability m_reachability{1};
    TempDir m_package;
    TempDir m_caches;
    std::unique_ptr<host::RunLoop> m_loop;
    std::unique_ptr<host::GLView> m_view;
    std::unique_ptr<quarnRuntime> m_runtime;
    uint64_t m_frames = 0;
    int m_nEvals = 0;
};

// Posts the script (empty for none) and a full, synchronous collection as one JS-thread task,
// so nothing the script dropped survives into a later task; the flag is set once both ran.
std::shared_ptr<std::atomic<bool>> postScriptThenCollect(const std::string& script);

} // namespace orva::test
