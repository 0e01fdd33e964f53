/*
 * Drives a scripted game and reads the replies it gets through the host's log. The game's
 * platCallBack logs each reply as "reply " plus JSON, scriptReplies parses those entries back, and
 * the wait helpers run the host until enough have appeared. startReplyGame comes first, since the
 * other scripts use the call function that the game defines.
 */
#include "support/ScriptReplies.h"

#include "core/quarnRuntime.h"

#include <nlohmann/json.hpp>

namespace orva::test {

// Parameters are stringified twice, because the argument list is a JSON array holding a JSON
// string: {a:1} is sent as ["{\"a\":1}"].
const char* const kReplyLoggingGame = R"JS(
quarn.platCallBack = function (r) { console.log('reply ' + JSON.stringify(r)); };
function call(selector, params) {
    var args = params === undefined ? '[]' : JSON.stringify([JSON.stringify(params)]);
    return quarn.callMethod(-1, true, 'JSBridge', selector, args);
}
console.log('game ready');
)JS";

std::vector<ScriptReply> scriptReplies(AppHost& host) {
    std::vector<ScriptReply> out;
    for (const std::string& e : host.log().entries()) {
        const size_t at = e.find("reply {");
        if (at == std::string::npos) continue;
        // Skips the 6 characters of "reply " and keeps the brace. With exceptions off, malformed
        // text gives a discarded value, which is_object() rejects.
        const nlohmann::json r = nlohmann::json::parse(e.substr(at + 6), nullptr, false);
        if (!r.is_object() || !r.contains("mName") || !r.contains("v")) continue;
        out.push_back({r.at("mName").get<std::string>(), r.at("v").get<std::string>()});
    }
    return out;
}

std::vector<ScriptReply> scriptRepliesNamed(AppHost& host, const std::string& name) {
    std::vector<ScriptReply> out;
    for (ScriptReply& r : scriptReplies(host))
        if (r.name == name) out.push_back(std::move(r));
    return out;
}

bool waitScriptReplies(AppHost& host, const std::string& name, size_t count, int timeoutMs) {
    // Counts over the log's entries, not just new ones: waiting for a second reply of the same
    // name takes a count of 2.
    return host.runUntil([&] { return scriptRepliesNamed(host, name).size() >= count; }, timeoutMs);
}

void runScript(AppHost& host, const std::string& code) {
    host.controller().runtime()->runJS(code);
}

bool startReplyGame(AppHost& host) {
    host.launch();
    if (!host.runUntilLogged("game ready")) return false;
    runScript(host, "call('initShell:', {})");
    if (!waitScriptReplies(host, "oTj_TabSys", 1)) return false;
    // The replies initShell: sends after it (the network state, held replies) are queued for
    // the script before this line, so they have arrived once it is logged.
    runScript(host, "console.log('initShell replies in')");
    return host.runUntilLogged("initShell replies in");
}

void runScriptAndSettle(AppHost& host, const std::string& code) {
    static int s_marker = 0;
    // The counter gives each call its own marker, so one logged by an earlier call can't end this
    // wait.
    const std::string marker = "settled " + std::to_string(++s_marker);
    runScript(host, code + "; call('hideSplash'); console.log('" + marker + "');");
    host.runUntilLogged(marker);
    host.runFrames(6);
}

} // namespace orva::test
