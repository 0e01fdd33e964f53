// The script class "QuarnWebSocket" in the running engine, in both thread modes: game script
// against the loopback WebSocket server (plain and TLS with a test CA in the package), the
// handlers it gets and on which thread, the proxy set from script, a socket collected or left
// open over a reload, servers that never read or that flood many sockets at once.
#include "support/EngineHost.h"
#include "support/LoopbackListener.h"
#include "support/MainLoopThread.h"
#include "support/ScriptText.h"
#include "support/Timeouts.h"
#include "support/WebSocketTestServer.h"

#include "core/JCScriptRuntime.h"
#include "core/JCThreadLocals.h"
#include "core/quarnRuntime.h"
#include "platform/ios/Reflection.h"
#include "resource/JSWebSocketDelegate.h"
#include "resource/WebSocket.h"

#include <JavaScriptCore/JavaScript.h>
#include <gtest/gtest.h>

#include "support/ProcessMemory.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>

extern "C" JS_EXPORT void JSSynchronousGarbageCollectForDebugging(JSContextRef ctx);

using namespace orva;
using orva::test::EngineHost;
using orva::test::replaceAll;
using orva::test::threadsNamed;
using orva::test::WebSocketTestServer;
using Connection = orva::test::WebSocketTestServer::Connection;

namespace {

// log(...) joins its arguments; sum(buffer) adds up an ArrayBuffer's bytes.
const char* kPrelude = R"(
function log() { console.log(Array.prototype.join.call(arguments, '|')); }
function sum(b) { var u = new Uint8Array(b), s = 0; for (var i = 0; i < u.length; i++) s += u[i]; return s; }
function describe(m) { return typeof m === 'string' ? 'text:' + m : (m instanceof ArrayBuffer ? 'ab:' + m.byteLength + ':' + sum(m) : typeof m); }
function watch(tag, ws) {
  ws.onopen = function (a) { log(tag + ' open', JSON.stringify(a), this === ws, ws.readyState); };
  ws._onmessage = function (m) { log(tag + ' message', describe(m)); };
  ws.onclose = function (a) { log(tag + ' close', a, ws.readyState); };
  ws.onerror = function (a) { log(tag + ' error', a, ws.readyState); };
  return ws;
}
)";

std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = char((i * 131 + 7) >> 3);
    return s;
}

int byteSum(const std::string& s) {
    int total = 0;
    for (unsigned char c : s)
        total += c;
    return total;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class WebSocketTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { ASSERT_TRUE(m_server.start()); }
    void TearDown() override {
        m_host.reset();
        m_server.stop();
        setWebSocketProxyText("");
    }

    // WS/ in the game stands for the server's ws://127.0.0.1:port/.
    EngineHost& start(const std::string& game, std::map<std::string, std::string> files = {}) {
        EngineHost::Options o;
        o.threadMode = GetParam();
        o.echoLog = std::getenv("WS_ECHO") != nullptr;
        files["game/index.js"] = kPrelude + replaceAll(game, "WS/", m_server.url("/"));
        o.files = std::move(files);
        m_host = std::make_unique<EngineHost>(std::move(o));
        return *m_host;
    }
    bool logged(const std::string& text, int timeoutMs = test::kStateWaitMs) {
        return m_host->runUntilLogged(text, timeoutMs);
    }
    std::vector<std::string> tagged(const std::string& tag) { return m_host->log().linesFrom(tag + "|"); }
    // The first line of the tag, "" when there is none.
    std::string first(const std::string& tag) {
        const auto all = tagged(tag);
        return all.empty() ? std::string() : all[0];
    }

    // Runs fn on the JS thread and waits for it, driving frames meanwhile.
    void onJSThread(std::function<void()> fn) {
        auto done = std::make_shared<std::atomic<bool>>(false);
        JCScriptRuntime::s_JSRT->m_pPoster->postToJS([fn, done] {
            fn();
            *done = true;
        });
        ASSERT_TRUE(m_host->runUntil([&] { return done->load(); }));
    }

    WebSocketTestServer m_server;
    std::unique_ptr<EngineHost> m_host;
};

} // namespace

TEST_P(WebSocketTest, OpensAndEchoesTextAndBinaryMessages) {
    const std::string big = pattern(200000);
    m_server.route("/big", [&](Connection& c) {
        c.sendBinary(big);
        c.sendText("h\xC3\xA9llo");
        c.waitForClientClose();
    });
    start(R"(
var ws = watch('a', new QuarnWebSocket('WS/echo'));
log('made', ws.readyState, ws.timegap, JSON.stringify(ws.binaryType));
ws.send('too early');
ws.onopen = function (a) {
  log('a open', JSON.stringify(a), this === ws, ws.readyState);
  ws.send('hello');
  ws.send('');
  ws.send(new Uint8Array([1, 2, 3, 250]));
  ws.send(new Uint8Array([9, 1, 2, 3, 9]).subarray(1, 4));
  var b = new Uint8Array(200000);
  for (var i = 0; i < b.length; i++) b[i] = (i * 131 + 7) >> 3;
  ws.send(b.buffer);
  ws.send({});
};
var big = watch('b', new QuarnWebSocket('WS/big'));
)");
    ASSERT_TRUE(logged("a message|ab:200000"));
    ASSERT_TRUE(logged("b message|text:h\xC3\xA9llo"));
    EXPECT_EQ(first("made"), "made|1|0|\"\"");
    EXPECT_EQ(first("a open"), "a open|\"\"|true|1");
    const auto a = tagged("a message");
    ASSERT_EQ(a.size(), 4u);
    EXPECT_EQ(a[0], "a message|text:hello");
    EXPECT_EQ(a[1], "a message|ab:4:256");
    EXPECT_EQ(a[2], "a message|ab:3:6");
    EXPECT_EQ(a[3], "a message|ab:200000:" + std::to_string(byteSum(big)));
    EXPECT_EQ(first("b message"), "b message|ab:200000:" + std::to_string(byteSum(big)));
    EXPECT_TRUE(m_host->log().contains("JSWebSocket::JsSend send不支持的参数!"));
    EXPECT_TRUE(tagged("a close").empty());
    EXPECT_TRUE(tagged("a error").empty());
    // The message sent before the open never left.
    EXPECT_FALSE(m_host->log().contains("too early"));
    EXPECT_EQ(m_server.handshakes().size(), 2u);
}

TEST_P(WebSocketTest, HandlersRunOnTheJSThread) {
    m_server.route("/bye", [](Connection& c) {
        c.sendText("x");
        c.sendClose(1000);
        c.waitForClientClose();
    });
    std::mutex mutex;
    std::vector<std::pair<std::string, std::thread::id>> calls;
    ReflectionClass probe;
    probe.name = "WsThreadProbe";
    for (const char* tag : {"open", "message", "close", "error"})
        probe.classMethods[tag] = [&, name = std::string(tag)](const ReflectionClass::Args&) {
            std::lock_guard lock(mutex);
            calls.emplace_back(name, std::this_thread::get_id());
            return ReflectionResult::none();
        };
    Reflection::registerClass(probe);
    const orva::test::RefusingPort gone;
    ASSERT_TRUE(gone.bound());
    const std::string refused = gone.url("ws", "/");
    start(replaceAll(R"(
function where(tag) { quarn.callMethod(-1, true, 'WsThreadProbe', tag, '[]'); }
function probe(url) {
  var ws = new QuarnWebSocket(url);
  ws.onopen = function () { where('open'); };
  ws._onmessage = function () { where('message'); };
  ws.onclose = function () { where('close'); };
  ws.onerror = function () { where('error'); };
  return ws;
}
var one = probe('WS/bye'), two = probe('REFUSED');
)",
                     "REFUSED", refused));
    std::thread::id jsThread;
    onJSThread([&] { jsThread = std::this_thread::get_id(); });
    ASSERT_TRUE(m_host->runUntil([&] {
        std::lock_guard lock(mutex);
        return calls.size() >= 4;
    }));
    Reflection::unregisterClass("WsThreadProbe");
    std::lock_guard lock(mutex);
    for (auto& [tag, id] : calls)
        EXPECT_EQ(id, jsThread) << tag;
}

TEST_P(WebSocketTest, AServerCloseCallsOncloseOnceAndStartsTheTimegap) {
    m_server.route("/bye", [](Connection& c) {
        c.sendClose(1000);
        c.waitForClientClose();
    });
    start(R"(
var ws = watch('s', new QuarnWebSocket('WS/bye'));
ws.onclose = function (a) { log('s close', a, ws.readyState, ws.timegap >= 0); };
)");
    ASSERT_TRUE(logged("s close"));
    m_host->runFrames(3);
    EXPECT_EQ(first("s open"), "s open|\"\"|true|1");
    const auto closes = tagged("s close");
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0], "s close|error|3|true");
    EXPECT_TRUE(tagged("s error").empty());
    // The gap counts on from the close notice and never goes back.
    const int first = std::atoi(m_host->eval("ws.timegap").c_str());
    m_host->runFrames(6);
    EXPECT_GE(std::atoi(m_host->eval("ws.timegap").c_str()), first);
    EXPECT_EQ(m_host->eval("ws.readyState"), "3");
    // close() on a closed socket calls nothing.
    m_host->eval("ws.close()");
    m_host->runFrames(3);
    EXPECT_EQ(tagged("s close").size(), 1u);
}

TEST_P(WebSocketTest, ARefusedConnectionCallsOnerrorOnceAndNeverOnclose) {
    const orva::test::RefusingPort gone;
    ASSERT_TRUE(gone.bound());
    const std::string url = gone.url("ws", "/nobody");
    start("var ws = watch('r', new QuarnWebSocket('" + url + "'));");
    ASSERT_TRUE(logged("r error"));
    m_host->runFrames(10);
    const auto errors = tagged("r error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "r error|error|3");
    EXPECT_TRUE(tagged("r close").empty());
    EXPECT_TRUE(tagged("r open").empty());
    EXPECT_EQ(m_host->eval("ws.readyState"), "3");
    EXPECT_NE(m_host->eval("ws.timegap"), "0"); // the close notice came, silently
}

TEST_P(WebSocketTest, AScriptCloseCallsNoHandlerAndEndsTheConnection) {
    const int before = threadsNamed("websocket");
    start(R"(
var ws = watch('c', new QuarnWebSocket('WS/echo'));
ws.onopen = function () { log('c open'); ws.close(); log('c closing', ws.readyState); };
)");
    ASSERT_TRUE(logged("c closing"));
    EXPECT_EQ(first("c closing"), "c closing|2");
    ASSERT_TRUE(m_host->runUntil([&] { return m_host->eval("ws.readyState") == "3"; }));
    m_host->runFrames(5);
    EXPECT_TRUE(tagged("c close").empty());
    EXPECT_TRUE(tagged("c error").empty());
    // The closing handshake ends off the script's thread, soon after.
    EXPECT_TRUE(m_host->runUntil([&] { return threadsNamed("websocket") == before; }));
    ASSERT_TRUE(m_server.waitForEnded(1));
    EXPECT_EQ(m_server.ended()[0].closeCode, 1000);
    // A closed socket sends nothing.
    m_host->eval("ws.send('after')");
    EXPECT_TRUE(m_server.ended()[0].received.empty());
}

TEST_P(WebSocketTest, AMessageInSeveralFramesReachesScriptAsOneMessage) {
    const std::string big = pattern(150000);
    m_server.route("/pieces", [&](Connection& c) {
        c.sendFragments(1, {"frag", "men", "ted"}, /*pingBetween=*/true);
        c.sendFragments(2, {big.substr(0, 70000), big.substr(70000, 70000), big.substr(140000)});
        c.waitForClientClose();
    });
    start("var ws = watch('f', new QuarnWebSocket('WS/pieces'));");
    ASSERT_TRUE(logged("f message|ab:"));
    const auto m = tagged("f message");
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0], "f message|text:fragmented");
    EXPECT_EQ(m[1], "f message|ab:150000:" + std::to_string(byteSum(big)));
}

TEST_P(WebSocketTest, AMessageOverTheCapClosesItsSocketAndTheGameGoesOn) {
    m_server.route("/huge", [](Connection& c) {
        c.sendText("fits");
        c.sendBinary(std::string(40 << 20, 'h'));
        c.waitForClientClose();
    });
    start(R"(
var frames = 0;
var huge = watch('h', new QuarnWebSocket('WS/huge'));
var echo = watch('e', new QuarnWebSocket('WS/echo'));
huge.onclose = function (a) { log('h close', a, huge.readyState); echo.send('alive'); };
)");
    ASSERT_TRUE(logged("h close", 30000));
    ASSERT_TRUE(logged("e message"));
    EXPECT_EQ(tagged("h message"), std::vector<std::string>{"h message|text:fits"});
    EXPECT_EQ(first("h close"), "h close|error|3");
    EXPECT_EQ(first("e message"), "e message|text:alive");
    ASSERT_TRUE(m_server.waitForEnded(1));
    EXPECT_EQ(m_server.ended()[0].handshake.target, "/huge");
    EXPECT_EQ(m_server.ended()[0].closeCode, 1009);
    // Frames go on.
    m_host->eval("frames = 0");
    m_host->eval("quarn.setOnFrame(function () { if (++frames === 3) log('three frames'); })");
    EXPECT_TRUE(logged("three frames"));
}

TEST_P(WebSocketTest, AFloodOfMessagesArrivesInOrderWhileFramesGoOnAndMemoryStaysBounded) {
    // 5-byte messages as fast as loopback takes them, until the client goes.
    m_server.route("/flood", [](Connection& c) {
        char text[8];
        for (int i = 0; i < 20000000; ++i) {
            std::snprintf(text, sizeof text, "%05d", i % 100000);
            if (!c.sendText(text)) break;
        }
    });
    start(R"(
var got = 0, bad = 0, framesSinceFirst = 0;
quarn.setOnFrame(function () {
  if (got > 0 && ++framesSinceFirst === 1) log('flood started');
  if (got >= 300000 && framesSinceFirst >= 60 && framesSinceFirst < 1e9) {
    framesSinceFirst = 1e9;
    log('flood', got, bad);
  }
});
var flood = new QuarnWebSocket('WS/flood');
flood._onmessage = function (m) { if (+m !== got % 100000) bad++; got++; };
)");
    ASSERT_TRUE(logged("flood started", 10000));
    orva::test::resetPeakResident();
    const long before = orva::test::peakResidentKiB();
    // The server outruns the script all along: messages wait, yet frames keep coming.
    ASSERT_TRUE(logged("flood|", 60000))
        << m_host->eval("got + ' messages, ' + framesSinceFirst + ' frames'");
    EXPECT_EQ(first("flood").substr(first("flood").rfind('|')), "|0");
    if (orva::test::kResidentSizeMeaningful) {
        EXPECT_LT(orva::test::peakResidentKiB() - before, 96 * 1024);
    }
    m_host->eval("flood.close()");
}

// Servers that never read: the script sends until its sockets fail, which it hears (onerror,
// bufferedAmount), memory stays bounded, and close() on a socket whose close frame cannot go
// out returns at once, its service thread still at the handshake.
TEST_P(WebSocketTest, SendsToServersThatNeverReadFailPastTheBoundAndCloseReturnsAtOnce) {
    m_server.route("/stall", [](Connection& c) { c.neverRead(); });
    std::atomic<int> threadsClosing{-1}, threadsClosed{-1};
    ReflectionClass probe;
    probe.name = "WsCloseProbe";
    probe.classMethods["closing"] = [&](const ReflectionClass::Args&) {
        threadsClosing = threadsNamed("websocket");
        return ReflectionResult::none();
    };
    probe.classMethods["closed"] = [&](const ReflectionClass::Args&) {
        threadsClosed = threadsNamed("websocket");
        return ReflectionResult::none();
    };
    Reflection::registerClass(probe);
    // Long enough that only a close() that waited could see the handshake end.
    const int32_t savedTimeout = gWebSocketCloseTimeoutMs.exchange(test::kStateWaitMs);
    const int before = threadsNamed("websocket");
    // Two sockets fill 12 MiB each, under the bound, and stay open; two send without end (at
    // most 64 MiB each) and must fail.
    start(R"(
var chunk = new Uint8Array(1 << 20), quiet = [], loud = [], ticks = 0, ticksAtClose = -1;
setInterval(function () { if (++ticks === ticksAtClose + 3) log('ticking on'); }, 50);
function stalled(tag, limit, list) {
  var ws = new QuarnWebSocket('WS/stall'), sent = 0;
  ws.onopen = function () { log(tag + ' open'); };
  ws.onerror = function (a) { log(tag + ' error', a, ws.readyState, ws.bufferedAmount >= chunk.length, sent < limit); };
  ws.onclose = function (a) { log(tag + ' close', a); };
  ws.pump = function () {
    for (var i = 0; i < 4 && ws.readyState === 1 && sent < limit; i++) { ws.send(chunk); sent++; }
    if (ws.readyState === 1 && sent < limit) requestAnimationFrame(ws.pump);
    else if (sent >= limit) log(tag + ' sent', sent);
  };
  list.push(ws);
}
stalled('q0', 12, quiet); stalled('q1', 12, quiet); stalled('l0', 64, loud); stalled('l1', 64, loud);
function pump(list) { list.forEach(function (ws) { ws.pump(); }); }
function closeQuiet() {
  quarn.callMethod(-1, true, 'WsCloseProbe', 'closing', '[]');
  quiet.forEach(function (ws) { ws.close(); });
  quarn.callMethod(-1, true, 'WsCloseProbe', 'closed', '[]');
  ticksAtClose = ticks;
  log('closed', quiet.map(function (ws) { return ws.readyState; }).join(','));
}
)");
    for (const char* tag : {"q0", "q1", "l0", "l1"})
        ASSERT_TRUE(logged(std::string(tag) + " open"));
    orva::test::resetPeakResident();
    const long peakBefore = orva::test::peakResidentKiB();
    m_host->eval("pump(quiet)");
    ASSERT_TRUE(logged("q0 sent"));
    ASSERT_TRUE(logged("q1 sent"));
    m_host->eval("pump(loud)");
    ASSERT_TRUE(m_host->runUntil([&] {
        return tagged("l0 error").size() + tagged("l0 sent").size() > 0 &&
               tagged("l1 error").size() + tagged("l1 sent").size() > 0;
    }));
    for (const std::string tag : {"l0", "l1"}) {
        // Refused before the script's own limit; readyState 3 in the handler, the refused
        // bytes still counted.
        EXPECT_EQ(tagged(tag + " error"), std::vector<std::string>{tag + " error|error|3|true|true"});
        EXPECT_TRUE(tagged(tag + " close").empty());
    }
    // What waits to be written stays under the process's bound, whatever the script sends.
    if (orva::test::kResidentSizeMeaningful) {
        EXPECT_LT(orva::test::peakResidentKiB() - peakBefore,
                  (kWebSocketSendBacklogProcessBytes >> 10) + 48 * 1024);
    }
    // The failed sockets' threads end; the quiet ones stay, their close frames stuck behind
    // what the server never reads.
    ASSERT_TRUE(m_host->runUntil([&] { return threadsNamed("websocket") == before + 2; }));
    m_host->eval("closeQuiet()");
    ASSERT_TRUE(logged("closed|"));
    EXPECT_EQ(first("closed"), "closed|2,2");
    EXPECT_EQ(threadsClosing.load(), before + 2);
    EXPECT_EQ(threadsClosed.load(), before + 2);
    // The game goes on: timers tick, and no handler of the closed sockets runs.
    ASSERT_TRUE(logged("ticking on"));
    EXPECT_EQ(m_host->eval("quiet.map(function (ws) { return ws.readyState; }).join(',')"), "3,3");
    for (const std::string tag : {"q0", "q1"}) {
        EXPECT_TRUE(tagged(tag + " close").empty());
        EXPECT_TRUE(tagged(tag + " error").empty());
    }
    Reflection::unregisterClass("WsCloseProbe");
    // The server going ends the handshakes the time-out would have ended.
    m_server.stop();
    ASSERT_TRUE(m_host->runUntil([&] { return threadsNamed("websocket") == before; }));
    gWebSocketCloseTimeoutMs = savedTimeout;
}

// Many sockets, each flooded by its server with numbered 1 KiB messages the script parses: one
// turn of the script's loop delivers at most its allowance across all of them (events, and
// time when handlers are slow), so timers keep their pace, while every socket delivers, in
// order, and memory stays bounded.
TEST_P(WebSocketTest, FloodingSocketsShareEachTurnSoTimersKeepPaceAndEverySocketDeliversInOrder) {
    m_server.route("/flood", [](Connection& c) { c.floodNumberedTexts(); });
    struct Case {
        const char* name;
        const char* work;  // what the handler does besides parsing
        int perSocket;     // messages every socket must deliver
        size_t maxPerTurn; // messages one turn may deliver, across all sockets
        size_t maxPerTick; // messages between two ticks of the 100 ms timer; 0: not checked
    };
    const Case cases[] = {
        {"cheap", "", 1500, JSWebSocketDelegate::kTurnEvents, 0},
        // At least a millisecond each: the turn's time slice ends it after a handful, and a
        // 100 ms interval sees little more than 100 of them.
        {"costly", "var t = Date.now(); while (Date.now() - t < 2) {}", 4,
         size_t(JSWebSocketDelegate::kTurnMs) * 2, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(replaceAll(replaceAll(R"(
var N = 16, counts = [], bad = 0, all = 0, lastAll = 0, maxPerTurn = 0, ticks = 0, lastTick = 0, maxPerTick = 0, socks = [];
function least() { return Math.min.apply(null, counts); }
function turn() {
  if (all - lastAll > maxPerTurn) maxPerTurn = all - lastAll;
  lastAll = all;
  if (least() >= PER && ticks >= 5) log('flood', maxPerTurn, maxPerTick, bad);
  else requestAnimationFrame(turn);
}
requestAnimationFrame(turn);
setInterval(function () {
  if (all > 0) { ticks++; if (all - lastTick > maxPerTick) maxPerTick = all - lastTick; }
  lastTick = all;
}, 100);
function go() { for (var i = 0; i < N; i++) (function (i) {
  counts[i] = 0;
  var ws = new QuarnWebSocket('WS/flood');
  ws._onmessage = function (m) { if (JSON.parse(m).n !== counts[i]) bad++; counts[i]++; all++; WORK };
  socks.push(ws);
})(i); }
)",
                                    "WORK", c.work),
                         "PER", std::to_string(c.perSocket)));
        ASSERT_EQ(m_host->eval("N"), "16");
        orva::test::resetPeakResident();
        const long peakBefore = orva::test::peakResidentKiB();
        m_host->eval("go()");
        ASSERT_TRUE(logged("flood|")) << m_host->eval("counts.join(',') + ' ticks ' + ticks");
        // What waits for delivery stays under the process's bound, however many sockets
        // flood; the rest is the script's own heap.
        if (orva::test::kResidentSizeMeaningful) {
            EXPECT_LT(orva::test::peakResidentKiB() - peakBefore,
                      (kWebSocketBacklogProcessBytes >> 10) + 96 * 1024);
        }
        // flood|most in one turn|most between two ticks|out of order
        const std::string line = first("flood");
        size_t perTurn = 0, perTick = 0, bad = 1;
        ASSERT_EQ(std::sscanf(line.c_str(), "flood|%zu|%zu|%zu", &perTurn, &perTick, &bad), 3) << line;
        EXPECT_EQ(bad, 0u);
        EXPECT_LE(perTurn, c.maxPerTurn);
        if (c.maxPerTick > 0) {
            EXPECT_LE(perTick, size_t(c.maxPerTick));
        }
        m_host->eval("socks.forEach(function (ws) { ws.close(); })");
        m_host.reset();
    }
}

// Fifty sockets flooded at once, as many as take the process to its bound on received
// messages: each keeps delivering all along and gets a fair part of what arrives, and the
// bound holds. The script counts per socket in spans of the sockets' progress together (each
// span is SPAN messages of all sockets), not of time, so a loaded machine slows the spans but
// cannot empty one of a socket that is served fairly.
TEST_P(WebSocketTest, ManySocketsFloodedAtOnceEachKeepDeliveringWithAFairShare) {
    m_server.route("/flood", [](Connection& c) { c.floodNumberedTexts(); });
    constexpr int kSockets = 50;
    start(replaceAll(R"(
var N = NSOCK, SPAN = 20000, SPANS = 8, counts = [], atSpan = null, first = null, all = 0, spans = 0;
var silent = [], bad = 0, opened = 0, socks = [];
function span() {
  for (var i = 0; i < N; i++) if (counts[i] === atSpan[i] && silent.indexOf(i) < 0) silent.push(i);
  atSpan = counts.slice();
  if (++spans < SPANS) return;
  var totals = counts.map(function (v, i) { return v - first[i]; });
  var mean = totals.reduce(function (a, b) { return a + b; }) / N;
  log('flood', silent.length, Math.min.apply(null, totals), Math.round(mean), bad, silent.join(' '));
}
function go() { for (var i = 0; i < N; i++) (function (i) {
  counts[i] = 0;
  var ws = new QuarnWebSocket('WS/flood');
  ws.onopen = function () { if (++opened === N) { first = counts.slice(); atSpan = counts.slice(); } };
  ws._onmessage = function (m) {
    if (JSON.parse(m).n !== counts[i]) bad++;
    counts[i]++;
    if (atSpan && spans < SPANS && ++all % SPAN === 0) span();
  };
  socks.push(ws);
})(i); }
)",
                     "NSOCK", std::to_string(kSockets)));
    ASSERT_EQ(m_host->eval("N"), std::to_string(kSockets));
    m_host->eval("go()");
    int64_t most = 0;
    ASSERT_TRUE(m_host->runUntil(
        [&] {
            most = std::max(most, webSocketBacklogProcessBytes());
            return m_host->log().contains("flood|");
        },
        120000))
        << m_host->eval("spans + ' spans, ' + counts.join(',')");
    // flood|sockets silent in some span|fewest messages of a socket|mean|out of order|silent ones
    const std::string line = first("flood");
    int silent = -1, bad = -1;
    long least = 0, mean = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "flood|%d|%ld|%ld|%d", &silent, &least, &mean, &bad), 4) << line;
    EXPECT_EQ(silent, 0) << line;
    EXPECT_GE(least * 10, mean) << line;
    EXPECT_EQ(bad, 0);
    // Past the bound by one read of the library per socket at most.
    EXPECT_LE(most, kWebSocketBacklogProcessBytes + kSockets * ((64 << 10) + kWebSocketBacklogMessageCost));
    m_host->eval("socks.forEach(function (ws) { ws.close(); })");
}

// A text longer than a socket may ever have waiting is refused before it is converted (which
// takes three times its length, zero-filled): the socket fails as for any send past the bound.
TEST_P(WebSocketTest, AnOverLongTextIsRefusedBeforeItIsConverted) {
    m_server.route("/stall", [](Connection& c) { c.neverRead(); });
    start(R"(
var ws = new QuarnWebSocket('WS/stall'), big = null;
ws.onopen = function () { log('s open'); };
ws.onerror = function (a) { log('s error', a, ws.readyState, ws.bufferedAmount >= big.length); };
function makeBig() { big = 'x'.repeat(100 << 20); log('made', big.charCodeAt(big.length - 1)); }
)");
    ASSERT_TRUE(logged("s open"));
    m_host->eval("makeBig()");
    ASSERT_TRUE(logged("made|120"));
    orva::test::resetPeakResident();
    const long peakBefore = orva::test::peakResidentKiB();
    m_host->eval("ws.send(big)");
    ASSERT_TRUE(logged("s error"));
    EXPECT_EQ(first("s error"), "s error|error|3|true");
    if (orva::test::kResidentSizeMeaningful) {
        EXPECT_LT(orva::test::peakResidentKiB() - peakBefore, 32 * 1024);
    }
}

TEST_P(WebSocketTest, BinaryTypeIsKeptButBinaryFramesAlwaysArriveAsArrayBuffers) {
    m_server.route("/bin", [](Connection& c) {
        c.sendBinary("abc");
        c.waitForClientClose();
    });
    start(R"(
var ws = watch('t', new QuarnWebSocket('WS/bin'));
var seen = [ws.binaryType];
ws.binaryType = 'blob'; seen.push(ws.binaryType);
ws.binaryType = 'other'; seen.push(ws.binaryType);
ws.binaryType = 'arraybuffer'; seen.push(ws.binaryType);
ws.binaryType = 'blob'; seen.push(ws.binaryType);
log('types', JSON.stringify(seen));
)");
    ASSERT_TRUE(logged("t message"));
    EXPECT_EQ(first("types"), "types|[\"\",\"blob\",\"blob\",\"arraybuffer\",\"blob\"]");
    EXPECT_EQ(first("t message"), "t message|ab:3:294");
}

TEST_P(WebSocketTest, SecureSocketsTrustThePackageCAOnly) {
    orva::test::TempDir certDir;
    WebSocketTestServer::TestCerts certs;
    ASSERT_TRUE(WebSocketTestServer::TestCerts::make(certDir.path(), certs));
    WebSocketTestServer trusted, untrusted;
    ASSERT_TRUE(trusted.startTls(certs, WebSocketTestServer::Certificate::Trusted));
    ASSERT_TRUE(untrusted.startTls(certs, WebSocketTestServer::Certificate::SelfSigned));
    start("var good = watch('good', new QuarnWebSocket('" + trusted.url("/echo") + "'));\n" +
              "good.onopen = function () { good.send('over tls'); };\n" +
              "var bad = watch('bad', new QuarnWebSocket('" + untrusted.url("/echo") + "'));\n",
          {{"ca/cacert.pem", readFile(certs.caFile)}});
    ASSERT_TRUE(logged("good message"));
    ASSERT_TRUE(logged("bad error"));
    EXPECT_EQ(first("good message"), "good message|text:over tls");
    EXPECT_EQ(first("bad error"), "bad error|error|3");
    EXPECT_TRUE(tagged("bad open").empty());
    EXPECT_TRUE(m_host->log().contains("find ca file in [" + m_host->package().path() + "/ca/cacert.pem]"));
    m_host.reset();
    trusted.stop();
    untrusted.stop();
}

TEST_P(WebSocketTest, AProxySetFromScriptCarriesSocketsOpenedAfterIt) {
    start(replaceAll(R"(
quarnConfig.setWebsocketProxy('127.0.0.1:PORT');
var ws = watch('p', new QuarnWebSocket('ws://game-server.invalid:4567/room?id=3'));
ws.onopen = function () { ws.send('via proxy'); };
)",
                     "PORT", std::to_string(m_server.port())));
    ASSERT_TRUE(logged("p message"));
    EXPECT_EQ(first("p message"), "p message|text:via proxy");
    const auto h = m_server.handshakes();
    ASSERT_FALSE(h.empty());
    EXPECT_EQ(h.back().connectTarget, "game-server.invalid:4567");
    EXPECT_EQ(h.back().target, "/room?id=3");
    EXPECT_TRUE(m_host->log().contains("setWebsocketProxy:127.0.0.1:" + std::to_string(m_server.port())));
}

TEST_P(WebSocketTest, ACollectedSocketClosesWithoutCallingIntoScript) {
    m_server.route("/stream", [](Connection& c) {
        for (int i = 0; i < 100000; ++i)
            if (!c.sendText("more")) break;
        c.waitForClientClose();
    });
    // Handlers from the global scope, so nothing but the socket refers to the socket.
    start(R"(
function lostOpen() { log('lost open'); }
function lostMessage() { log('lost message'); }
function lostClose() { log('lost close'); }
(function () {
  var lost = new QuarnWebSocket('WS/stream');
  lost.onopen = lostOpen; lost._onmessage = lostMessage; lost.onclose = lostClose; lost.onerror = lostClose;
})();
var kept = watch('kept', new QuarnWebSocket('WS/echo'));
)");
    ASSERT_TRUE(logged("lost message"));
    ASSERT_TRUE(logged("kept open"));
    // The collector scans stacks conservatively: a stale word can keep the socket one more round.
    bool ended = false;
    for (int round = 0; round < 10 && !ended; ++round) {
        onJSThread([] { JSSynchronousGarbageCollectForDebugging(tls::currentJSContext()); });
        m_host->log().clear();
        m_host->runFrames(2);
        ended = m_server.waitForEnded(1, 1000);
    }
    ASSERT_TRUE(ended);
    m_host->runFrames(10);
    EXPECT_FALSE(m_host->log().contains("lost "));
    EXPECT_TRUE(m_host->runUntil([&] { return threadsNamed("websocket") == 1; }));
    EXPECT_EQ(m_host->eval("kept.readyState"), "1");
}

TEST_P(WebSocketTest, AReloadClosesTheOldGamesSocketsAndLeaksNoThread) {
    const int before = threadsNamed("websocket");
    std::atomic<int> streams{0};
    m_server.holdHandshake("/held");
    // Keeps sending until the client goes, so messages are in flight at the reload.
    m_server.route("/stream", [&](Connection& c) {
        const int id = ++streams;
        for (int i = 0; i < 100000; ++i)
            if (!c.sendText("stream " + std::to_string(id))) break;
        c.waitForClientClose();
    });
    start(R"(
var open = watch('open', new QuarnWebSocket('WS/echo'));
var held = watch('held', new QuarnWebSocket('WS/held'));
var stream = new QuarnWebSocket('WS/stream'), count = 0;
stream._onmessage = function (m) { if (++count % 500 === 1) log('got', m); };
stream.onclose = function () { log('stream closed'); };
log('started');
)");
    ASSERT_TRUE(logged("got|stream 1"));
    ASSERT_TRUE(m_host->runUntil([&] { return m_server.handshakes().size() == 3; }));
    EXPECT_EQ(threadsNamed("websocket"), before + 3);
    m_host->log().clear();
    m_host->runtime().reloadUrl();
    // The old game's three connections ended with its context, before the new game runs.
    ASSERT_TRUE(m_server.waitForEnded(3));
    ASSERT_TRUE(logged("got|stream 2"));
    ASSERT_TRUE(m_host->runUntil([&] { return m_server.handshakes().size() == 6; }));
    m_host->runFrames(10);
    // Until the old context stopped it could still log; from the new game's start on, never.
    const auto entries = m_host->log().entries();
    size_t restart = entries.size();
    for (size_t i = 0; i < entries.size() && restart == entries.size(); ++i)
        if (entries[i].find("started") != std::string::npos) restart = i;
    ASSERT_LT(restart, entries.size());
    for (size_t i = restart; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].find("stream 1"), std::string::npos) << entries[i];
        EXPECT_EQ(entries[i].find("stream closed"), std::string::npos) << entries[i];
    }
    EXPECT_TRUE(tagged("held error").empty());
    EXPECT_TRUE(tagged("open close").empty());
    // The old game's closing handshakes end off the script's thread.
    EXPECT_TRUE(m_host->runUntil([&] { return threadsNamed("websocket") == before + 3; }));
    m_host.reset();
    EXPECT_TRUE(orva::test::waitFor([&] { return threadsNamed("websocket") == before; }));
}

INSTANTIATE_TEST_SUITE_P(BothThreadModes, WebSocketTest, ::testing::Values(1, 2),
                         [](const auto& p) { return p.param == 1 ? "Single" : "Double"; });
