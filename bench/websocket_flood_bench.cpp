// WebSocket fairness under a flood, as a game sees it: a loopback server sends, on each of many
// connections, 1 KiB JSON text messages as fast as the connection takes them and never reads;
// the game (the engine in one thread mode, a real script context) opens that many
// QuarnWebSockets, parses every message and runs a 100 ms setInterval. Over a window of
// seconds after the last socket opened it reports, per run: the messages per socket (min,
// mean, max), how many sockets had a second without a message, the timer's period (mean, max)
// and the process's peak resident size. With --message-kib the server sends instead one binary
// message of that size, in whole MiB, on each connection (as one frame, or with --unfinished as
// 1 MiB fragments without the last one) and waits: the report then says how many sockets got
// theirs, how many ended (failed) and the peak. No baseline: this measures the engine's own
// bounds and their fairness, which no plain library call does.
//   bench_websocket_flood_bench [--sockets N] [--seconds S] [--runs R] [--mode 1|2]
//                               [--message-kib K [--unfinished]]
#include "support/EngineHost.h"
#include "support/ProcessMemory.h"
#include "support/ScriptText.h"
#include "support/WebSocketTestServer.h"

#include "core/JCLog.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using orva::test::EngineHost;
using orva::test::WebSocketTestServer;
using Connection = WebSocketTestServer::Connection;

// N sockets; SECS one-second windows from the last open; the summary logged as JSON.
const char* kGame = R"(
var N = NSOCK, SECS = NSECS, counts = [], atBegin = null, last = null, windows = [], bad = 0, ended = 0;
var socks = [], opened = 0, periods = [], lastTick = 0, begun = false;
function log() { console.log(Array.prototype.join.call(arguments, '|')); }
setInterval(function () {
  var t = Date.now();
  if (begun && lastTick) periods.push(t - lastTick);
  if (begun) lastTick = t;
}, 100);
function begin() {
  begun = true;
  atBegin = counts.slice();
  last = counts.slice();
  var w = setInterval(function () {
    var c = counts.slice();
    windows.push(c.map(function (v, i) { return v - last[i]; }));
    last = c;
    if (windows.length >= SECS) { clearInterval(w); finish(); }
  }, 1000);
}
function finish() {
  var totals = counts.map(function (v, i) { return v - atBegin[i]; });
  var silent = 0;
  for (var i = 0; i < N; i++)
    if (windows.some(function (w) { return w[i] === 0; })) silent++;
  var silentPerSecond = windows.map(function (w) {
    return w.filter(function (v) { return v === 0; }).length;
  });
  var got = counts.filter(function (v) { return v > 0; }).length;
  log('flood done', JSON.stringify({ totals: totals, silent: silent, silentPerSecond: silentPerSecond,
                                     periods: periods, bad: bad, ended: ended, got: got }));
  socks.forEach(function (ws) { ws.close(); });
}
for (var i = 0; i < N; i++) (function (i) {
  counts[i] = 0;
  var ws = new QuarnWebSocket('WS/flood');
  ws.onopen = function () { if (++opened === N) begin(); };
  ws.onerror = ws.onclose = function () { ended++; };
  ws._onmessage = function (m) {
    if (typeof m === 'string' && JSON.parse(m).n !== counts[i]) bad++;
    counts[i]++;
  };
  socks.push(ws);
})(i);
)";

int argValue(int argc, char** argv, const char* name, int fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return std::atoi(argv[i + 1]);
    return fallback;
}

// One run in this process: the server, the engine, the game's summary.
struct Options {
    int mode = 1, sockets = 50, seconds = 8, messageKiB = 0;
    bool unfinished = false;
};

bool runOnce(const Options& opt, int run) {
    WebSocketTestServer server;
    if (!server.start()) {
        std::fprintf(stderr, "no test server\n");
        return false;
    }
    const std::string mib(size_t(1) << 20, 'm');
    server.route("/flood", [&](Connection& c) {
        if (opt.messageKiB > 0) {
            // Whole MiB pieces, written from the one string: the server copies nothing.
            const size_t pieces = (size_t(opt.messageKiB) + 1023) >> 10;
            bool sent = opt.unfinished || c.sendRaw(Connection::frameHeader(2, pieces * mib.size()));
            for (size_t i = 0; i < pieces && sent; ++i) {
                if (opt.unfinished) {
                    std::string head = Connection::frameHeader(i == 0 ? 2 : 0, mib.size());
                    head[0] = char(head[0] & 0x7f); // no FIN: the message never ends
                    sent = c.sendRaw(head);
                }
                sent = sent && c.sendRaw(mib);
            }
            c.waitForClientClose();
            return;
        }
        c.floodNumberedTexts();
    });
    std::string game = orva::test::replaceAll(kGame, "NSOCK", std::to_string(opt.sockets));
    game = orva::test::replaceAll(game, "NSECS", std::to_string(opt.seconds));
    game = orva::test::replaceAll(game, "WS/", server.url("/"));
    EngineHost::Options o;
    o.threadMode = opt.mode;
    o.files["game/index.js"] = game;
    o.echoLog = std::getenv("BENCH_ECHO") != nullptr;
    orva::gDebugLevel = 3; // console.log is an info line
    EngineHost host(std::move(o));
    const long startMiB = orva::test::residentKiB() / 1024;
    orva::test::resetPeakResident();
    if (!host.runUntilLogged("flood done|", (opt.seconds + 60) * 1000)) {
        std::fprintf(stderr, "  run %d: no summary from the game\n", run);
        return false;
    }
    const long peakMiB = orva::test::peakResidentKiB() / 1024;
    const std::string line = host.log().linesFrom("flood done|").at(0);
    const nlohmann::json j = nlohmann::json::parse(line.substr(line.find('|') + 1), nullptr, false);
    if (j.is_discarded()) return false;
    const auto totals = j["totals"].get<std::vector<double>>();
    const auto periods = j["periods"].get<std::vector<double>>();
    if (totals.empty() || periods.empty()) return false;
    const auto periodMax = *std::max_element(periods.begin(), periods.end());
    double periodMean = 0;
    for (double p : periods)
        periodMean += p / double(periods.size());
    if (opt.messageKiB > 0) {
        std::printf("  run %d: sockets that got their message %d, sockets ended %d; 100 ms timer period mean "
                    "%.1f max %.0f ms; peak RSS %ld MiB (%ld before the sockets)\n",
                    run, j["got"].get<int>(), j["ended"].get<int>(), periodMean, periodMax, peakMiB,
                    startMiB);
    } else {
        double mean = 0;
        for (double t : totals)
            mean += t / double(totals.size());
        const double least = *std::min_element(totals.begin(), totals.end());
        std::string silentPerSecond;
        for (const auto& v : j["silentPerSecond"])
            silentPerSecond += (silentPerSecond.empty() ? "" : ",") + std::to_string(v.get<int>());
        std::printf("  run %d: messages per socket min %.0f mean %.0f max %.0f (min/mean %.2f); sockets with "
                    "a silent second %d (per second %s); 100 ms timer period mean %.1f max %.0f ms; peak RSS "
                    "%ld MiB (%ld before the sockets)\n",
                    run, least, mean, *std::max_element(totals.begin(), totals.end()),
                    mean > 0 ? least / mean : 0, j["silent"].get<int>(), silentPerSecond.c_str(), periodMean,
                    periodMax, peakMiB, startMiB);
        if (j["bad"].get<int>() != 0 || j["ended"].get<int>() != 0)
            std::printf("    out of order %d, sockets ended %d\n", j["bad"].get<int>(),
                        j["ended"].get<int>());
    }
    std::fflush(stdout);
    host.runFrames(10);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    setenv("QUARN_AUDIO_OUTPUT", "null", 0);
    Options opt;
    opt.sockets = argValue(argc, argv, "--sockets", opt.sockets);
    opt.seconds = argValue(argc, argv, "--seconds", opt.seconds);
    opt.messageKiB = argValue(argc, argv, "--message-kib", opt.messageKiB);
    for (int i = 1; i < argc; ++i)
        opt.unfinished = opt.unfinished || std::strcmp(argv[i], "--unfinished") == 0;
    const int runs = argValue(argc, argv, "--runs", 5);
    const int onlyMode = argValue(argc, argv, "--mode", 0);
    bool failed = false;
    for (const int mode : {1, 2}) {
        if (onlyMode != 0 && mode != onlyMode) continue;
        opt.mode = mode;
        if (opt.messageKiB > 0)
            std::printf(
                "WebSocket: %d sockets each receiving one %d KiB binary message%s, %d s, thread mode %d\n",
                opt.sockets, opt.messageKiB, opt.unfinished ? " never finished" : "", opt.seconds, mode);
        else
            std::printf("WebSocket flood, %d sockets of 1 KiB JSON text, %d s, thread mode %d\n", opt.sockets,
                        opt.seconds, mode);
        std::fflush(stdout);
        // Each run in a process of its own, so its peak resident size is its own.
        for (int run = 1; run <= runs; ++run) {
            const pid_t child = fork();
            if (child == 0) _exit(runOnce(opt, run) ? 0 : 1);
            int status = 0;
            if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
                WEXITSTATUS(status) != 0)
                failed = true;
        }
    }
    return failed ? 1 : 0;
}
