// ScriptReplies: a game script that logs every native reply as it receives it, the replies
// read back from the log, and a guard that restores the app's service table.
#pragma once

#include "app/AppServices.h"
#include "support/AppHost.h"

#include <string>
#include <vector>

namespace orva::test {

// quarn.platCallBack logs "reply {...}"; call(selector, params) calls the bridge.
extern const char* const kReplyLoggingGame;

struct ScriptReply {
    std::string name;
    std::string value;
};

std::vector<ScriptReply> scriptReplies(AppHost& host);
std::vector<ScriptReply> scriptRepliesNamed(AppHost& host, const std::string& name);
// Runs the host until that many replies of the name have arrived.
bool waitScriptReplies(AppHost& host, const std::string& name, size_t count, int timeoutMs = 20000);
// Launches, waits for the script and sends initShell:, so replies go out at once.
bool startReplyGame(AppHost& host);
void runScript(AppHost& host, const std::string& code);
// Runs the script line and a marker after it, then a few frames, so what it scheduled ran.
void runScriptAndSettle(AppHost& host, const std::string& code);

class AppServicesGuard {
public:
    AppServicesGuard() : m_saved(app::appServices()) {}
    ~AppServicesGuard() { app::appServices() = m_saved; }
    AppServicesGuard(const AppServicesGuard&) = delete;
    AppServicesGuard& operator=(const AppServicesGuard&) = delete;

private:
    app::AppServices m_saved;
};

} // namespace orva::test
