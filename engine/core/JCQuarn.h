// JCQuarn: the engine root. Made once on the main thread when GL is ready; its constructor
// creates the long-lived engine objects in a fixed order and onAppStart starts the loader
// script. It also keeps the script-visible URL history and runs the engine's main-thread
// commands. Never torn down while the application runs; reloads restart only the script side.
#pragma once

#include "core/JCThreadCmdMgr.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orva {

class JCWorkerThread;
class JCScriptRuntime;
class JCFileResManager;

class JCQuarn {
public:
    // Main-thread command numbers (see runMainThreadCmd).
    enum MainThreadCmd : int {
        CMD_RELOAD = 4459,
        CMD_HISTORY_BACK = 4461,
        CMD_CLEAR_RENDER_DATA = 4463,
        CMD_RESET_CMD_TARGETS = 4464,
    };

    JCQuarn(int downloadThreadNum, int jsDebugMode, int jsDebugPort);
    ~JCQuarn();
    JCQuarn(const JCQuarn&) = delete;
    JCQuarn& operator=(const JCQuarn&) = delete;

    static JCQuarn* instance();
    // The "image decode" worker; null before the engine root exists.
    static JCWorkerThread* imageDecodeThread();

    void onAppStart();
    void reload();
    // Main thread only. Numbers outside the table do nothing.
    void runMainThreadCmd(int cmd, int param1, int param2);
    void postCmdToMainThread(int cmd, int param1, int param2);

    // The URL history of the script's history object (JS thread).
    int getHistoryLength() const;
    void historyBack() { historyGo(-1); }
    void historyGo(int n);
    void pushHistory(const std::string& url);
    int getHistoryIndex() const { return m_nCurrentHistoryIndex; }
    const std::vector<std::string>& getHistory() const { return m_vHistoryUrls; }

    const std::string& getLocalStoragePath() const { return m_strLocalStoragePath; }
    const std::string& getAppCachePath() const { return m_strAppCachePath; }
    const std::string& getStartScript() const { return m_strStartJS; }
    JCThreadCmdMgr& getThreadCmdMgr() { return m_ThreadCmdMgr; }
    JCScriptRuntime* getScriptRuntime() { return m_pScriptRuntime.get(); }
    JCFileResManager* getFileResManager() { return m_pFileResManager.get(); }

    int32_t m_nJSDebugPort = 0;
    int32_t m_nJSDebugMode = 0;

private:
    std::string m_strLocalStoragePath;
    std::string m_strStartJS;
    std::string m_strAppCachePath;
    JCThreadCmdMgr m_ThreadCmdMgr;
    std::vector<std::string> m_vHistoryUrls;
    int32_t m_nCurrentHistoryIndex = -1;
    std::unique_ptr<JCWorkerThread> m_pImageDecodeThread;
    std::unique_ptr<JCFileResManager> m_pFileResManager;
    std::unique_ptr<JCScriptRuntime> m_pScriptRuntime;
};

} // namespace orva
