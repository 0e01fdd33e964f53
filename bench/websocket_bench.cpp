// WebSocket speed on loopback, each case against a plain libwebsockets client in this process
// doing the same work: one connection, the library's poll loop run inline, every send made
// from its own writable callback. Both talk to the same echo server (the tests' WebSocket
// server) in the same run, alternating:
//   - transport round trip: 2,000 times a 32-byte text out and its echo back, one at a time,
//     through the engine's transport (WebSocket: a service thread of its own, messages handed
//     over from the calling thread, events to a delegate);
//   - script round trip, in each thread mode: 120 such echoes along the path a game uses, the engine running
//   a game script whose QuarnWebSocket's _onmessage gets each echo
//     in the real JS context and sends the next text from that handler; timed on the JS
//     thread from the first send to the handler that got the last echo;
//   - throughput: 20,000 binary messages of 64 bytes sent at once through the transport,
//     timed until every echo is in.
// Connections are made before each run's clock starts. Reports through BenchCompare.
#include "support/EngineHost.h"
#include "support/WebSocketTestServer.h"

#include "BenchCompare.h"

#include "core/IQuarnThreadCmdMgr.h"
#include "core/JCLog.h"
#include "core/JCScriptRuntime.h"
#include "core/JCThreadLocals.h"
#include "resource/WebSocket.h"

#include <JavaScriptCore/JavaScript.h>
#include <libwebsockets.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

using orva::WebSocket;
using orva::test::EngineHost;
using orva::test::WebSocketTestServer;
namespace bench = orva::bench;

constexpr int kRoundTrips = 2000;
// Fewer along the script's path: its handlers run at most once per JS frame.
constexpr int kScriptRoundTrips = 120;
constexpr int kMessages = 20000;
const std::string kText(32, 't');
const std::string kBinary(64, 'b');

bool g_bFailed = false;

void fail(const char* what) {
    if (!g_bFailed) std::fprintf(stderr, "FAILED: %s\n", what);
    g_bFailed = true;
}

// Our side: the transport with a delegate that counts echoes and wakes the bench thread.
class Counter : public WebSocket::Delegate {
public:
    void onOpen(WebSocket*) override { bump(m_nOpened); }
    void onMessage(WebSocket*, WebSocket::Payload& payload) override {
        if (payload.m_nLength != m_nExpectLength) m_bWrong = true;
        payload.m_pBytes.reset();
        bump(m_nReceived);
    }
    void onClose(WebSocket*) override {}
    void onError(WebSocket*, int32_t) override { bump(m_nErrors); }

    bool waitFor(const int& counter, int count) {
        std::unique_lock lock(m_mutex);
        return m_cond.wait_for(lock, std::chrono::seconds(30), [&] { return counter >= count || m_nErrors; });
    }
    int m_nOpened = 0, m_nReceived = 0, m_nErrors = 0;
    size_t m_nExpectLength = 0;
    bool m_bWrong = false;
    std::mutex m_mutex;

private:
    void bump(int& counter) {
        std::lock_guard lock(m_mutex);
        ++counter;
        m_cond.notify_all();
    }
    std::condition_variable m_cond;
};

double oursRoundTrips(const std::string& url) {
    Counter counter;
    counter.m_nExpectLength = kText.size();
    WebSocket ws;
    ws.init(&counter, url);
    if (!counter.waitFor(counter.m_nOpened, 1) || counter.m_nErrors) {
        fail("our socket did not open");
        return 0;
    }
    const double seconds = bench::timeSeconds([&] {
        for (int i = 1; i <= kRoundTrips; ++i) {
            ws.send(kText);
            if (!counter.waitFor(counter.m_nReceived, i)) break;
        }
    });
    if (counter.m_nReceived != kRoundTrips || counter.m_bWrong) fail("our round trips");
    ws.setDelegate(nullptr);
    return seconds;
}

double oursThroughput(const std::string& url) {
    Counter counter;
    counter.m_nExpectLength = kBinary.size();
    WebSocket ws;
    ws.init(&counter, url);
    if (!counter.waitFor(counter.m_nOpened, 1) || counter.m_nErrors) {
        fail("our socket did not open");
        return 0;
    }
    const double seconds = bench::timeSeconds([&] {
        for (int i = 0; i < kMessages; ++i)
            ws.send(kBinary.data(), kBinary.size());
        counter.waitFor(counter.m_nReceived, kMessages);
    });
    if (counter.m_nReceived != kMessages || counter.m_bWrong) fail("our throughput");
    ws.setDelegate(nullptr);
    return seconds;
}

// The baseline: a plain libwebsockets client, serviced inline on the bench thread.
struct RawClient {
    lws_context* context = nullptr;
    lws* wsi = nullptr;
    bool established = false, failed = false, wrong = false;
    int toWrite = 0; // messages still to write
    int received = 0;
    bool roundTrip = false; // write the next one only when the echo is in
    const std::string* payload = nullptr;
    std::vector<unsigned char> buffer;

    static int callback(lws* w, lws_callback_reasons reason, void*, void* in, size_t len) {
        lws_context* ctx = w ? lws_get_context(w) : nullptr;
        auto* self = ctx ? static_cast<RawClient*>(lws_context_user(ctx)) : nullptr;
        if (!self) return 0;
        switch (reason) {
        case LWS_CALLBACK_CLIENT_ESTABLISHED:
            self->established = true;
            break;
        case LWS_CALLBACK_CLIENT_CONNECTION_ERROR:
        case LWS_CALLBACK_CLIENT_CLOSED:
            self->failed = true;
            self->wsi = nullptr;
            break;
        case LWS_CALLBACK_CLIENT_RECEIVE:
            if (lws_is_final_fragment(w) && lws_remaining_packet_payload(w) == 0) {
                if (len != self->payload->size()) self->wrong = true;
                ++self->received;
                if (self->roundTrip && self->toWrite > 0) lws_callback_on_writable(w);
            }
            break;
        case LWS_CALLBACK_CLIENT_WRITEABLE: {
            if (self->toWrite <= 0) break;
            std::memcpy(self->buffer.data() + LWS_PRE, self->payload->data(), self->payload->size());
            const bool text = self->payload == &kText;
            if (lws_write(w, self->buffer.data() + LWS_PRE, self->payload->size(),
                          text ? LWS_WRITE_TEXT : LWS_WRITE_BINARY) < 0)
                return -1;
            --self->toWrite;
            if (!self->roundTrip && self->toWrite > 0) lws_callback_on_writable(w);
            break;
        }
        default:
            break;
        }
        return 0;
    }

    bool connect(int port) {
        static const lws_protocols protocols[] = {
            {"default-protocol", &RawClient::callback, 0, 65536, 0, nullptr, 0},
            {nullptr, nullptr, 0, 0, 0, nullptr, 0}};
        lws_context_creation_info info;
        std::memset(&info, 0, sizeof info);
        info.port = CONTEXT_PORT_NO_LISTEN;
        info.protocols = protocols;
        info.gid = -1;
        info.uid = -1;
        info.user = this;
        info.fd_limit_per_thread = 16;
        context = lws_create_context(&info);
        if (!context) return false;
        lws_client_connect_info ci;
        std::memset(&ci, 0, sizeof ci);
        ci.context = context;
        ci.address = "127.0.0.1";
        ci.port = port;
        ci.path = "/echo";
        ci.host = "127.0.0.1";
        ci.origin = "127.0.0.1";
        ci.ietf_version_or_minus_one = -1;
        ci.pwsi = &wsi;
        if (!lws_client_connect_via_info(&ci)) return false;
        while (!established && !failed)
            lws_service(context, 0);
        return established;
    }
    ~RawClient() {
        if (context) lws_context_destroy(context);
    }

    double run(const std::string& message, int count, bool oneAtATime) {
        payload = &message;
        buffer.assign(LWS_PRE + message.size(), 0);
        roundTrip = oneAtATime;
        toWrite = count;
        received = 0;
        return bench::timeSeconds([&] {
            lws_callback_on_writable(wsi);
            while (received < count && !failed)
                lws_service(context, 0);
        });
    }
};

double rawRun(int port, const std::string& message, int count, bool oneAtATime) {
    RawClient raw;
    if (!raw.connect(port)) {
        fail("the raw client did not connect");
        return 0;
    }
    const double seconds = raw.run(message, count, oneAtATime);
    if (raw.received != count || raw.wrong) fail("raw client messages");
    return seconds;
}

// The game: one QuarnWebSocket to the echo path; benchEcho(n) sends a text, and its _onmessage
// sends the next one until n echoes are in, then reports to the native benchDone.
const char* kGame = R"(
var text = 'TEXT', ws = new QuarnWebSocket('WS/echo'), left = 0, got = 0, wrong = 0;
ws.onopen = function () { console.log('bench open'); };
ws.onerror = function () { console.log('bench error'); };
ws._onmessage = function (m) {
  ++got;
  if (m !== text) ++wrong;
  if (--left > 0) ws.send(text); else benchDone(got, wrong);
};
function benchEcho(n) { left = n; got = 0; wrong = 0; ws.send(text); }
)";

// What the script's last handler reported, written on the JS thread.
std::atomic<bool> g_bScriptDone{false};
std::atomic<int64_t> g_nScriptEnd{0}; // steady clock, ns
std::atomic<int> g_nScriptGot{0}, g_nScriptWrong{0};

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

JSValueRef benchDone(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc, const JSValueRef argv[],
                     JSValueRef*) {
    g_nScriptEnd = nowNs();
    g_nScriptGot = argc > 0 ? int(JSValueToNumber(ctx, argv[0], nullptr)) : 0;
    g_nScriptWrong = argc > 1 ? int(JSValueToNumber(ctx, argv[1], nullptr)) : 1;
    g_bScriptDone = true;
    return JSValueMakeUndefined(ctx);
}

// The engine in one thread mode with the game's socket open.
std::unique_ptr<EngineHost> startScriptHost(int threadMode, const std::string& serverRoot) {
    std::string game = kGame;
    game.replace(game.find("TEXT"), 4, kText);
    game.replace(game.find("WS/"), 3, serverRoot);
    EngineHost::Options o;
    o.threadMode = threadMode;
    o.files["game/index.js"] = game;
    o.echoLog = std::getenv("BENCH_ECHO") != nullptr;
    // The script's console.log is an info line; the runs themselves log nothing.
    orva::gDebugLevel = 3;
    auto host = std::make_unique<EngineHost>(std::move(o));
    const bool opened = host->runUntilLogged("bench open", 15000);
    orva::gDebugLevel = 1;
    if (!opened) return nullptr;
    // The native end mark, installed once on the JS thread.
    std::atomic<bool> installed{false};
    orva::JCScriptRuntime::s_JSRT->m_pPoster->postToJS([&installed] {
        JSContextRef ctx = orva::tls::currentJSContext();
        JSStringRef name = JSStringCreateWithUTF8CString("benchDone");
        JSObjectSetProperty(ctx, JSContextGetGlobalObject(ctx), name,
                            JSObjectMakeFunctionWithCallback(ctx, name, &benchDone), kJSPropertyAttributeNone,
                            nullptr);
        JSStringRelease(name);
        installed = true;
    });
    if (!host->runUntil([&] { return installed.load(); }, 15000)) return nullptr;
    return host;
}

// One run: the clock starts on the JS thread just before the first send and ends in the
// handler that got the last echo; this thread drives the engine's frames meanwhile.
double scriptRoundTrips(EngineHost& host) {
    g_bScriptDone = false;
    auto start = std::make_shared<std::atomic<int64_t>>(0);
    orva::JCScriptRuntime::s_JSRT->m_pPoster->postToJS([start] {
        JSContextRef ctx = orva::tls::currentJSContext();
        JSStringRef call =
            JSStringCreateWithUTF8CString(("benchEcho(" + std::to_string(kScriptRoundTrips) + ")").c_str());
        *start = nowNs();
        JSEvaluateScript(ctx, call, nullptr, nullptr, 1, nullptr);
        JSStringRelease(call);
    });
    if (!host.runUntil([] { return g_bScriptDone.load(); }, 60000) || g_nScriptGot != kScriptRoundTrips ||
        g_nScriptWrong != 0) {
        fail("the script's round trips");
        return 0;
    }
    return double(g_nScriptEnd.load() - start->load()) * 1e-9;
}

} // namespace

int main(int argc, char** argv) {
    orva::gDebugLevel = 1;
    // No sound card is needed by the engine host here.
    setenv("QUARN_AUDIO_OUTPUT", "null", 0);
    const int runs = bench::runsFromArgs(argc, argv, 9);
    WebSocketTestServer server;
    if (!server.start()) {
        std::fprintf(stderr, "no test server\n");
        return 1;
    }
    const std::string url = server.url("/echo");
    const int port = server.port();
    const bench::Comparison transport =
        bench::compare("WebSocket echo round trip, 32-byte text, transport", runs,
                       {"quarn WebSocket", [&] { return oursRoundTrips(url); }},
                       {"plain libwebsockets", [&] { return rawRun(port, kText, kRoundTrips, true); }},
                       kRoundTrips, "round trips/s");
    std::printf("  per round trip by the medians: transport %.3f ms, plain libwebsockets %.3f ms\n",
                transport.ours.median / kRoundTrips * 1e3, transport.baseline.median / kRoundTrips * 1e3);
    for (const int mode : {2, 1}) {
        std::unique_ptr<EngineHost> host = startScriptHost(mode, server.url("/"));
        if (!host) {
            fail("the game's socket did not open");
            break;
        }
        const std::string title =
            std::string("WebSocket echo round trip, 32-byte text, script _onmessage to send, ") +
            (mode == 1 ? "single" : "double") + " thread mode";
        const bench::Comparison c = bench::compare(
            title.c_str(), runs, {"QuarnWebSocket in script", [&] { return scriptRoundTrips(*host); }},
            {"plain libwebsockets", [&] { return rawRun(port, kText, kScriptRoundTrips, true); }},
            kScriptRoundTrips, "round trips/s");
        std::printf("  per round trip by the medians: script %.3f ms, plain libwebsockets %.3f ms\n",
                    c.ours.median / kScriptRoundTrips * 1e3, c.baseline.median / kScriptRoundTrips * 1e3);
        std::fflush(stdout);
    }
    bench::compare("WebSocket throughput, 64-byte binary messages echoed", runs,
                   {"quarn WebSocket", [&] { return oursThroughput(url); }},
                   {"plain libwebsockets", [&] { return rawRun(port, kBinary, kMessages, false); }},
                   kMessages, "messages/s");
    server.stop();
    return g_bFailed ? 1 : 0;
}
