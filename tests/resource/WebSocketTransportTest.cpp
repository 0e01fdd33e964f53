// The WebSocket transport on its own, against the loopback WebSocket server: what reaches the
// delegate and in what order, the bytes of every message, what the server sees of the
// handshake, the close frame, the proxy, TLS against a test CA, the service thread's end, and
// the bounds on what waits to be written.
#include "support/HandlerGate.h"
#include "support/LoopbackListener.h"
#include "support/TempDir.h"
#include "support/Timeouts.h"
#include "support/WebSocketTestServer.h"

#include "core/JCRuntimeGlobals.h"
#include "host/test/CapturingSystemLog.h"
#include "resource/Curl.h"
#include "resource/JCIosFileSource.h"
#include "resource/WebSocket.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include "support/ProcessMemory.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

using namespace orva;
using orva::test::HandlerGate;
using orva::test::TempDir;
using orva::test::threadsNamed;
using orva::test::WebSocketTestServer;
using Connection = orva::test::WebSocketTestServer::Connection;

namespace {

struct Event {
    std::string kind; // open, message, error, close
    std::string data;
    bool binary = false;
    std::thread::id thread;
};

class RecordingDelegate : public WebSocket::Delegate {
public:
    void onOpen(WebSocket*) override { add({"open"}); }
    void onMessage(WebSocket*, WebSocket::Payload& payload) override {
        Event e{"message"};
        e.data.assign(payload.m_pBytes.get(), payload.m_nLength);
        e.binary = payload.m_bBinary;
        // A text payload carries a zero after its bytes.
        if (!payload.m_bBinary && payload.m_pBytes[payload.m_nLength] != 0) e.kind = "unterminated";
        payload.m_pBytes.reset();
        add(e);
    }
    void onClose(WebSocket*) override { add({"close"}); }
    void onError(WebSocket*, int32_t code) override { add({"error", std::to_string(code)}); }

    bool waitFor(size_t count, int timeoutMs = 10000) {
        std::unique_lock lock(m_mutex);
        return m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [&] { return m_events.size() >= count; });
    }
    std::vector<Event> events() {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    std::string kinds() {
        std::string out;
        for (const Event& e : events())
            out += (out.empty() ? "" : ",") + e.kind;
        return out;
    }

private:
    void add(Event e) {
        e.thread = std::this_thread::get_id();
        std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(e));
        m_cond.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<Event> m_events;
};

// Runs fn on a thread of its own and tells whether it came back within the bound, which lies
// well below the library's own timeouts (5 s for an unanswered handshake, 30 s of idle wait):
// only a woken service thread lets a close return inside it. Then unblock() lets a stuck fn go.
bool returnsWithin(int boundMs, const std::function<void()>& fn, const std::function<void()>& unblock) {
    std::mutex mutex;
    std::condition_variable cond;
    bool done = false;
    std::thread t([&] {
        fn();
        std::lock_guard lock(mutex);
        done = true;
        cond.notify_all();
    });
    bool inTime;
    {
        std::unique_lock lock(mutex);
        inTime = cond.wait_for(lock, std::chrono::milliseconds(boundMs), [&] { return done; });
    }
    if (!inTime) unblock();
    t.join();
    return inTime;
}

// Polls for the state, up to the suite's wait bound.
bool eventually(const std::function<bool()>& state) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(test::kStateWaitMs);
    while (!state()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The URL of a port that refuses connections for the program's life; "" when none could be had.
std::string refusedUrl() {
    static const orva::test::RefusingPort s_port;
    return s_port.bound() ? s_port.url("ws", "/") : "";
}

std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = char((i * 131 + 7) >> 3);
    return s;
}

// Keeps what it gets, as a JS thread that is far behind would.
struct HoldingDelegate : WebSocket::Delegate {
    std::mutex mutex;
    std::vector<WebSocket::Payload> held;
    size_t received = 0;
    bool holding = true;
    std::atomic<bool> opened{false};
    void onOpen(WebSocket*) override { opened = true; }
    void onMessage(WebSocket*, WebSocket::Payload& payload) override {
        std::lock_guard lock(mutex);
        if (holding) held.push_back(std::move(payload));
        ++received;
    }
    void onClose(WebSocket*) override {}
    void onError(WebSocket*, int32_t) override {}
    size_t count() {
        std::lock_guard lock(mutex);
        return received;
    }
    // From now on it keeps up.
    void letGo() {
        std::vector<WebSocket::Payload> gone;
        std::lock_guard lock(mutex);
        holding = false;
        gone.swap(held);
    }
};

// The package the runtime entry object would give: a folder that may hold ca/cacert.pem.
class PackageFolder {
public:
    PackageFolder() : m_source(m_dir.path()) {
        m_savedRoot = runtimeGlobals().resourceRoot;
        m_savedSource = runtimeGlobals().fileSource;
        runtimeGlobals().resourceRoot = m_dir.path() + "/";
        runtimeGlobals().fileSource = &m_source;
    }
    ~PackageFolder() {
        runtimeGlobals().resourceRoot = m_savedRoot;
        runtimeGlobals().fileSource = m_savedSource;
    }
    void putCa(const std::string& caFile) {
        std::ifstream in(caFile);
        std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ::mkdir((m_dir.path() + "/ca").c_str(), 0700);
        m_dir.write("ca/cacert.pem", pem);
    }
    const TempDir& dir() const { return m_dir; }

private:
    TempDir m_dir;
    JCIosFileSource m_source;
    std::string m_savedRoot;
    JCFileSource* m_savedSource = nullptr;
};

class WebSocketTransportTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_server.start()); }
    void TearDown() override {
        m_socket.reset();
        m_server.stop();
        setWebSocketProxyText("");
    }
    WebSocket& open(const std::string& url) {
        m_socket = std::make_unique<WebSocket>();
        m_socket->init(&m_delegate, url);
        return *m_socket;
    }

    host::CapturingSystemLog m_log;
    PackageFolder m_package;
    WebSocketTestServer m_server;
    RecordingDelegate m_delegate;
    std::unique_ptr<WebSocket> m_socket;
};

} // namespace

TEST_F(WebSocketTransportTest, EchoesTextAndBinaryMessagesOfAnySize) {
    WebSocket& ws = open(m_server.url("/echo"));
    ASSERT_TRUE(m_delegate.waitFor(1));
    EXPECT_EQ(ws.getReadyState(), WebSocket::OPEN);
    const std::string big = pattern(200000);
    ws.send(std::string("hello"));
    ws.send(std::string(""));
    ws.send(big.data(), big.size());
    ws.send(std::string("zero\0inside", 11));
    ws.send("\x01\x02\x03", 3);
    ASSERT_TRUE(m_delegate.waitFor(5));
    auto e = m_delegate.events();
    ASSERT_EQ(m_delegate.kinds(), "open,message,message,message,message");
    EXPECT_EQ(e[1].data, "hello");
    EXPECT_FALSE(e[1].binary);
    // The empty message went out (the server echoed it) but an empty message brings nothing.
    EXPECT_EQ(e[2].data, big);
    EXPECT_TRUE(e[2].binary);
    EXPECT_EQ(e[3].data, std::string("zero\0inside", 11));
    EXPECT_EQ(e[4].data, "\x01\x02\x03");
    EXPECT_TRUE(e[4].binary);
    for (const Event& ev : e)
        EXPECT_NE(ev.thread, std::this_thread::get_id());
}

TEST_F(WebSocketTransportTest, AServerCloseEndsTheConnectionWithOneCloseEvent) {
    m_server.route("/bye", [](Connection& c) {
        c.sendText("last");
        c.sendClose(1000);
        c.waitForClientClose();
    });
    const int before = threadsNamed("websocket");
    WebSocket& ws = open(m_server.url("/bye"));
    ASSERT_TRUE(m_delegate.waitFor(3));
    EXPECT_EQ(m_delegate.kinds(), "open,message,close");
    EXPECT_EQ(m_delegate.events()[1].data, "last");
    EXPECT_EQ(ws.getReadyState(), WebSocket::CLOSED);
    ws.close(); // already closed: nothing more
    m_socket.reset();
    EXPECT_EQ(m_delegate.kinds(), "open,message,close");
    EXPECT_TRUE(eventually([&] { return threadsNamed("websocket") == before; }));
}

TEST_F(WebSocketTransportTest, ARefusedConnectionReportsAnErrorThenAClose) {
    open(refusedUrl());
    ASSERT_TRUE(m_delegate.waitFor(2));
    EXPECT_EQ(m_delegate.kinds(), "error,close");
    EXPECT_EQ(m_delegate.events()[0].data, "1");
}

TEST_F(WebSocketTransportTest, SocketsLivingSideBySideLeaveNoTlsStateBehind) {
    // Every socket, ws:// too, has a TLS context with the CA bundle parsed into it; sockets
    // whose lives overlapped each used to keep theirs, about a megabyte each.
    const std::string url = refusedUrl();
    ASSERT_FALSE(url.empty());
    auto round = [&] {
        std::vector<std::unique_ptr<RecordingDelegate>> delegates;
        std::vector<std::unique_ptr<WebSocket>> sockets;
        for (int i = 0; i < 8; ++i) {
            delegates.push_back(std::make_unique<RecordingDelegate>());
            sockets.push_back(std::make_unique<WebSocket>());
            sockets.back()->init(delegates.back().get(), url);
        }
        for (auto& d : delegates)
            ASSERT_TRUE(d->waitFor(2));
    };
    for (int i = 0; i < 5; ++i)
        round();
    const long before = test::residentKiB();
    for (int i = 0; i < 30; ++i)
        round();
    if (orva::test::kResidentSizeMeaningful) {
        EXPECT_LT(test::residentKiB() - before, 24 * 1024);
    }
}

// The library's TLS set-up takes OpenSSL data slots that are never given back and that every
// later free of a TLS context walks and sorts: a game opening socket after socket for hours
// made each one slower than the last.
TEST_F(WebSocketTransportTest, SocketsTakeNoOpenSslDataSlotsOfTheirOwn) {
    const std::string url = refusedUrl();
    ASSERT_FALSE(url.empty());
    auto openAndEnd = [&] {
        RecordingDelegate delegate;
        WebSocket socket;
        socket.init(&delegate, url);
        ASSERT_TRUE(delegate.waitFor(2));
    };
    openAndEnd();
    const int contextSlot = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    const int connectionSlot = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    for (int i = 0; i < 5; ++i)
        openAndEnd();
    // The next free slot is the one after this test's own.
    EXPECT_EQ(SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr), contextSlot + 1);
    EXPECT_EQ(SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr), connectionSlot + 1);
}

TEST_F(WebSocketTransportTest, AClientCloseTellsTheDelegateAtOnceThenSendsACloseFrameAndEndsTheThread) {
    const int before = threadsNamed("websocket");
    WebSocket& ws = open(m_server.url("/echo"));
    ASSERT_TRUE(m_delegate.waitFor(1));
    EXPECT_EQ(threadsNamed("websocket"), before + 1);
    ws.close();
    // The close event comes from close() itself, on this thread; the handshake goes on.
    ASSERT_EQ(m_delegate.kinds(), "open,close");
    EXPECT_EQ(m_delegate.events()[1].thread, std::this_thread::get_id());
    EXPECT_TRUE(eventually([&] { return threadsNamed("websocket") == before; }));
    EXPECT_EQ(ws.getReadyState(), WebSocket::CLOSED);
    ASSERT_TRUE(m_server.waitForEnded(1));
    EXPECT_EQ(m_server.ended()[0].closeCode, 1000);
    ws.close();
    EXPECT_EQ(m_delegate.kinds(), "open,close");
}

// What was sent before close() goes out ahead of the close frame, however busy the service
// thread is writing when the close comes.
TEST_F(WebSocketTransportTest, SendsBeforeACloseAllGoOutAheadOfItsCloseFrame) {
    m_server.route("/sink", [](Connection& c) {
        int opcode = 0;
        std::string data;
        while (c.receive(opcode, data, -1)) {
        }
    });
    const std::string message(64 << 10, 's');
    constexpr size_t kRounds = 40, kMessages = 8;
    for (size_t round = 0; round < kRounds; ++round) {
        RecordingDelegate delegate;
        WebSocket ws;
        ws.init(&delegate, m_server.url("/sink"));
        ASSERT_TRUE(delegate.waitFor(1));
        for (size_t i = 0; i < kMessages; ++i)
            ws.send(message.data(), message.size());
        ws.close();
        ASSERT_TRUE(m_server.waitForEnded(round + 1, test::kStateWaitMs));
        const test::WsConnectionRecord record = m_server.ended()[round];
        EXPECT_EQ(record.received.size(), kMessages) << "round " << round;
        EXPECT_EQ(record.closeCode, 1000) << "round " << round;
    }
}

TEST_F(WebSocketTransportTest, CloseReturnsWhileTheHandshakeIsUnanswered) {
    // The service thread waits in the library for the server's answer: close must wake it.
    m_server.holdHandshake("/held");
    const int before = threadsNamed("websocket");
    WebSocket& ws = open(m_server.url("/held"));
    for (int i = 0; i < 500 && m_server.handshakes().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(m_server.handshakes().size(), 1u);
    // (Without the wake-up it takes the library's own 5 s handshake or 30 s idle timeout.)
    EXPECT_TRUE(returnsWithin(
        test::scaledTimeoutMs(3000), [&] { ws.close(); }, [&] { m_server.stop(); }));
    EXPECT_EQ(m_delegate.kinds(), "close");
    EXPECT_TRUE(eventually([&] { return threadsNamed("websocket") == before; }));
    // The server sees the connection go without waiting for a timeout of its own.
    EXPECT_TRUE(m_server.waitForEnded(1, 3000));
}

// A server that accepts and never answers the handshake: the library's handshake time-out
// fails the connection as a browser's would, error then close, and its thread ends.
TEST_F(WebSocketTransportTest, AnUnansweredHandshakeFailsTheConnection) {
    m_server.holdHandshake("/held");
    WebSocket& ws = open(m_server.url("/held"));
    ASSERT_TRUE(m_delegate.waitFor(2, test::kStateWaitMs)) << m_delegate.kinds();
    EXPECT_EQ(m_delegate.kinds(), "error,close");
    EXPECT_EQ(ws.getReadyState(), WebSocket::CLOSED);
    EXPECT_TRUE(eventually([&] { return ws.hasServiceEnded(); }));
}

TEST_F(WebSocketTransportTest, CloseReturnsOnAnIdleOpenConnection) {
    m_server.route("/quiet", [](Connection& c) { c.waitForClientClose(); });
    WebSocket& ws = open(m_server.url("/quiet"));
    ASSERT_TRUE(m_delegate.waitFor(1));
    // Nothing moves on the connection; only the wake-up ends the service thread's wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // (Without the wake-up it takes the library's own 5 s handshake or 30 s idle timeout.)
    EXPECT_TRUE(returnsWithin(
        test::scaledTimeoutMs(3000), [&] { ws.close(); }, [&] { m_server.stop(); }));
    EXPECT_EQ(m_delegate.kinds(), "open,close");
    ASSERT_TRUE(m_server.waitForEnded(1, 3000));
    EXPECT_EQ(m_server.ended()[0].closeCode, 1000);
}

TEST_F(WebSocketTransportTest, AMessageInSeveralFramesArrivesAsOneMessage) {
    const std::string big = pattern(300000);
    m_server.route("/pieces", [&](Connection& c) {
        c.sendFragments(1, {"hel", "lo ", "world"}, /*pingBetween=*/true);
        c.sendFragments(2, {big.substr(0, 100000), big.substr(100000, 150000), big.substr(250000)});
        // An empty last piece ends the message too.
        c.sendFragments(1, {"tail", ""});
        c.sendText("single");
        c.waitForClientClose();
    });
    open(m_server.url("/pieces"));
    ASSERT_TRUE(m_delegate.waitFor(5));
    auto e = m_delegate.events();
    ASSERT_EQ(m_delegate.kinds(), "open,message,message,message,message");
    EXPECT_EQ(e[1].data, "hello world");
    EXPECT_FALSE(e[1].binary);
    EXPECT_EQ(e[2].data, big);
    EXPECT_TRUE(e[2].binary);
    EXPECT_EQ(e[3].data, "tail");
    EXPECT_EQ(e[4].data, "single");
}

TEST_F(WebSocketTransportTest, AMessageOverTheCapClosesTheConnection) {
    const int64_t saved = gWebSocketMaxMessageSize.load();
    gWebSocketMaxMessageSize = 1000;
    struct Case {
        const char* path;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {"/one-frame", {pattern(1001)}},
        {"/frames", {pattern(400), pattern(400), pattern(400)}},
    };
    size_t ended = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        RecordingDelegate delegate;
        m_server.route(c.path, [&](Connection& conn) {
            conn.sendText("fits");
            conn.sendFragments(2, c.pieces);
            conn.waitForClientClose();
        });
        WebSocket ws;
        ws.init(&delegate, m_server.url(c.path));
        ASSERT_TRUE(delegate.waitFor(3));
        EXPECT_EQ(delegate.kinds(), "open,message,close");
        ASSERT_TRUE(m_server.waitForEnded(++ended));
        EXPECT_EQ(m_server.ended().back().closeCode, 1009);
    }
    EXPECT_TRUE(m_log.contains("WebSocket: a message of more than 1000 bytes, connection closed"));
    gWebSocketMaxMessageSize = saved;
}

TEST_F(WebSocketTransportTest, AHostileServerOverTheCapIsClosedWith1009AndOtherSocketsGoOn) {
    // The real cap: closing from inside the library's receive path, mid-frame, used to crash.
    const size_t cap = size_t(gWebSocketMaxMessageSize.load());
    const std::string mib(size_t(1) << 20, 'm');
    struct Case {
        const char* path;
        std::function<void(Connection&)> send;
        const char* kinds;
        int closeCode;
    };
    const Case cases[] = {
        {"/one-message", [&](Connection& c) { c.sendBinary(std::string(40 << 20, 'b')); },
         "open,message,close", 1009},
        {"/fragments", [&](Connection& c) { c.sendFragments(2, std::vector<std::string>(40, mib)); },
         "open,message,close", 1009},
        // A frame claiming 64 MiB whose bytes never end; sent until the client's close arrives.
        {"/endless",
         [&](Connection& c) {
             c.sendRaw(Connection::frameHeader(2, uint64_t(1) << 26));
             for (int i = 0; i < 256 && !c.hasInput(); ++i)
                 if (!c.sendRaw(mib)) break;
         },
         "open,message,close", 1009},
        // A frame cut mid-way is no message.
        {"/cut",
         [&](Connection& c) {
             c.sendRaw(Connection::frameHeader(2, 100000) + "only a few bytes");
             c.cut();
         },
         "open,message,close", -1},
        {"/exactly-the-cap",
         [&](Connection& c) {
             c.sendBinary(std::string(cap, 'x'));
             c.sendText("after");
         },
         "open,message,message,message", -1},
    };
    size_t ended = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        RecordingDelegate delegate, neighbour;
        m_server.route(c.path, [&](Connection& conn) {
            conn.sendText("fits");
            c.send(conn);
            conn.waitForClientClose();
        });
        WebSocket ws, other;
        other.init(&neighbour, m_server.url("/echo"));
        ws.init(&delegate, m_server.url(c.path));
        const size_t count = std::count(c.kinds, c.kinds + std::strlen(c.kinds), ',') + 1;
        ASSERT_TRUE(delegate.waitFor(count, test::scaledTimeoutMs(30000)));
        EXPECT_EQ(delegate.kinds(), c.kinds);
        EXPECT_EQ(delegate.events()[1].data, "fits");
        ASSERT_TRUE(neighbour.waitFor(1));
        other.send(std::string("still here"));
        ASSERT_TRUE(neighbour.waitFor(2));
        EXPECT_EQ(neighbour.events()[1].data, "still here");
        if (c.closeCode == -1) {
            EXPECT_EQ(ws.getReadyState(),
                      std::strcmp(c.path, "/cut") == 0 ? WebSocket::CLOSED : WebSocket::OPEN);
            if (ws.getReadyState() == WebSocket::OPEN) {
                const auto e = delegate.events();
                EXPECT_EQ(e[2].data.size(), cap);
                EXPECT_EQ(e[3].data, "after");
            }
            ws.close();
        }
        other.close();
        ended += 2;
        ASSERT_TRUE(m_server.waitForEnded(ended, test::scaledTimeoutMs(30000)));
        if (c.closeCode != -1) {
            const auto records = m_server.ended();
            const bool found = std::any_of(records.end() - 2, records.end(), [&](const auto& r) {
                return r.handshake.target == c.path && r.closeCode == c.closeCode;
            });
            EXPECT_TRUE(found);
        }
    }
}

TEST_F(WebSocketTransportTest, MessagesSentBeforeTheOpenAreDropped) {
    m_server.holdHandshake("/never");
    WebSocket& ws = open(m_server.url("/echo"));
    ws.send(std::string("too early"));
    ASSERT_TRUE(m_delegate.waitFor(1));
    ws.send(std::string("in time"));
    ASSERT_TRUE(m_delegate.waitFor(2));
    EXPECT_EQ(m_delegate.events()[1].data, "in time");
    ws.close();
    ASSERT_TRUE(m_server.waitForEnded(1));
    const auto received = m_server.ended()[0].received;
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].second, "in time");
}

TEST_F(WebSocketTransportTest, TheHandshakeCarriesHostPathAndAnOriginWithoutCredentials) {
    const std::string port = std::to_string(m_server.port());
    struct Case {
        std::string url, target, origin;
    };
    const Case cases[] = {
        {"ws://user9:secret7@127.0.0.1:" + port + "/p?q=1", "/p?q=1", "http://127.0.0.1:" + port},
        {"127.0.0.1:" + port + "/chat", "/chat", "http://127.0.0.1:" + port},
        {"ws://127.0.0.1:" + port, "/", "http://127.0.0.1:" + port},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.url);
        RecordingDelegate delegate;
        WebSocket ws;
        ws.init(&delegate, c.url);
        ASSERT_TRUE(delegate.waitFor(1));
        EXPECT_EQ(delegate.kinds(), "open");
        const auto h = m_server.handshakes();
        ASSERT_EQ(h.size(), i + 1);
        EXPECT_EQ(h[i].target, c.target);
        EXPECT_EQ(h[i].header("Host"), "127.0.0.1");
        EXPECT_EQ(h[i].header("Origin"), c.origin);
        EXPECT_EQ(h[i].header("Sec-WebSocket-Protocol"), "");
        for (const auto& [name, value] : h[i].headers)
            EXPECT_EQ(value.find("secret7"), std::string::npos) << name;
    }
    EXPECT_FALSE(m_log.contains("secret7"));
    EXPECT_FALSE(m_log.contains("q=1"));
}

TEST_F(WebSocketTransportTest, URLsThatCannotMakeAHandshakeFailWithoutConnecting) {
    const std::string base = "ws://127.0.0.1:" + std::to_string(m_server.port());
    const std::string cases[] = {
        "",
        base + "/p?x\r\nX-Injected: 1",
        "ws://127.0.0.1\r\nX-Injected: 1:" + std::to_string(m_server.port()) + "/",
        base + "/a b",
        "ws://[::1/",
    };
    for (const std::string& url : cases) {
        SCOPED_TRACE(url);
        RecordingDelegate delegate;
        WebSocket ws;
        ws.init(&delegate, url);
        ASSERT_TRUE(delegate.waitFor(2));
        EXPECT_EQ(delegate.kinds(), "error,close");
    }
    EXPECT_TRUE(m_server.handshakes().empty());
    EXPECT_TRUE(m_log.contains("Empty URI is invalid!"));
}

TEST_F(WebSocketTransportTest, AProxyGetsACONNECTForTheTargetAndCarriesTheConnection) {
    // The test server answers the CONNECT itself and then serves the upgrade.
    ASSERT_TRUE(setWebSocketProxyText("127.0.0.1:" + std::to_string(m_server.port())));
    WebSocket& ws = open("ws://target.invalid:4567/via?x=1");
    ASSERT_TRUE(m_delegate.waitFor(1));
    ASSERT_EQ(m_delegate.kinds(), "open");
    ws.send(std::string("through"));
    ASSERT_TRUE(m_delegate.waitFor(2));
    EXPECT_EQ(m_delegate.events()[1].data, "through");
    const auto h = m_server.handshakes();
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].connectTarget, "target.invalid:4567");
    EXPECT_EQ(h[0].target, "/via?x=1");
    EXPECT_EQ(h[0].header("Host"), "target.invalid");
}

TEST_F(WebSocketTransportTest, ProxyTextsAreHostAndPortOnly) {
    struct Case {
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        {"127.0.0.1:3128", true},
        {"proxy.example-1.net:8080", true},
        {"[::1]:1080", true},
        {"[2001:db8::7]:65535", true},
        {"", false},
        {"127.0.0.1", false},
        {"127.0.0.1:", false},
        {"127.0.0.1:0", false},
        {"127.0.0.1:65536", false},
        {":3128", false},
        {"http://127.0.0.1:3128", false},
        {"user:pw@127.0.0.1:3128", false},
        {"127.0.0.1:3128 ", false},
        {"127.0.0.1 :3128", false},
        {"127.0.0.1:31\t28", false},
        {"127.0.0.1:3128\r\nX: y", false},
        {"[::1]1080", false},
        {"[]:1080", false},
        {"::1:1080", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isValidWebSocketProxyText(c.text), c.ok) << c.text;
    ASSERT_TRUE(setWebSocketProxyText("127.0.0.1:3128"));
    EXPECT_FALSE(setWebSocketProxyText("user:pw@127.0.0.1:3128"));
    EXPECT_EQ(getWebSocketProxyText(), "127.0.0.1:3128");
    EXPECT_TRUE(setWebSocketProxyText(""));
    EXPECT_EQ(getWebSocketProxyText(), "");
}

TEST_F(WebSocketTransportTest, DestroyingAnOpenSocketReportsNothingAndEndsItsThread) {
    const int before = threadsNamed("websocket");
    WebSocket& ws = open(m_server.url("/echo"));
    ASSERT_TRUE(m_delegate.waitFor(1));
    ws.setDelegate(nullptr);
    m_socket.reset();
    EXPECT_TRUE(eventually([&] { return threadsNamed("websocket") == before; }));
    EXPECT_EQ(m_delegate.kinds(), "open");
    ASSERT_TRUE(m_server.waitForEnded(1));
}

// A server that never reads: what waits to be written stays under the socket's bound (a send
// past it is refused and the connection fails: error, then close), close() never waits for
// the closing handshake, which the time-out ends.
TEST_F(WebSocketTransportTest, SendsToAServerThatNeverReadsStopAtTheBoundAndCloseNeverWaits) {
    m_server.route("/stall", [](Connection& c) { c.neverRead(); });
    const std::string chunk(1 << 20, 'w');
    const int64_t processBefore = webSocketSendBacklogProcessBytes();
    WebSocket& ws = open(m_server.url("/stall"));
    ASSERT_TRUE(m_delegate.waitFor(1));
    int64_t accepted = 0; // (of which the kernel took a few megabytes)
    bool refused = false;
    for (int i = 0; i < 256 && !refused; ++i) {
        refused = !ws.send(chunk.data(), chunk.size());
        if (!refused) accepted += int64_t(chunk.size());
    }
    ASSERT_TRUE(refused);
    // The kernel took some; no more than the bound waited in the socket. The refused message
    // counts as a browser's bufferedAmount counts it.
    const int64_t buffered = ws.getBufferedAmount();
    EXPECT_GT(accepted, kWebSocketSendBacklogBytes / 2);
    EXPECT_LE(buffered - int64_t(chunk.size()), kWebSocketSendBacklogBytes);
    EXPECT_GE(buffered, int64_t(chunk.size()));
    ASSERT_TRUE(m_delegate.waitFor(3));
    EXPECT_EQ(m_delegate.kinds(), "open,error,close");
    EXPECT_NE(ws.getReadyState(), WebSocket::OPEN);
    // What never went stays counted, and so does what is sent after.
    ws.send(std::string("late"));
    EXPECT_EQ(ws.getBufferedAmount(), buffered + 4);
    EXPECT_TRUE(eventually([&] { return ws.hasServiceEnded(); }));
    EXPECT_EQ(webSocketSendBacklogProcessBytes(), processBefore);

    // Under the bound but more than the kernel takes: the close frame cannot go out.
    const int32_t savedTimeout = gWebSocketCloseTimeoutMs.exchange(300);
    RecordingDelegate stalled;
    WebSocket second;
    second.init(&stalled, m_server.url("/stall"));
    ASSERT_TRUE(stalled.waitFor(1));
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(second.send(chunk.data(), chunk.size()));
    EXPECT_TRUE(eventually([&] { return second.getBufferedAmount() < 12 * int64_t(chunk.size()); }));
    second.close();
    // The close event came from close() itself, the handshake is still on; the time-out
    // ends it although the server never reads.
    EXPECT_EQ(stalled.kinds(), "open,close");
    EXPECT_TRUE(eventually([&] { return second.hasServiceEnded(); }));
    gWebSocketCloseTimeoutMs = savedTimeout;
    EXPECT_EQ(webSocketSendBacklogProcessBytes(), processBefore);
}

// Sockets each under their own bound together pass the process's: the send that would pass it
// is refused; what they hold is given back as they end.
TEST_F(WebSocketTransportTest, BytesWaitingToBeWrittenAreBoundedForTheWholeProcess) {
    m_server.route("/stall", [](Connection& c) { c.neverRead(); });
    const std::string chunk(1 << 20, 'p');
    const int64_t perSocket = kWebSocketSendBacklogBytes - int64_t(chunk.size());
    // (The kernel takes up to a few megabytes of each connection before anything waits.)
    const int count = int(kWebSocketSendBacklogProcessBytes / (perSocket - (int64_t(8) << 20))) + 1;
    std::vector<std::unique_ptr<RecordingDelegate>> delegates;
    std::vector<std::unique_ptr<WebSocket>> sockets;
    for (int i = 0; i < count; ++i) {
        delegates.push_back(std::make_unique<RecordingDelegate>());
        sockets.push_back(std::make_unique<WebSocket>());
        sockets.back()->init(delegates.back().get(), m_server.url("/stall"));
    }
    int refused = 0;
    for (int i = 0; i < count; ++i) {
        ASSERT_TRUE(delegates[i]->waitFor(1));
        for (int64_t sent = 0; sent + int64_t(chunk.size()) <= perSocket; sent += int64_t(chunk.size()))
            if (!sockets[i]->send(chunk.data(), chunk.size())) {
                ++refused;
                break;
            }
        EXPECT_LE(webSocketSendBacklogProcessBytes(), kWebSocketSendBacklogProcessBytes);
    }
    EXPECT_GE(refused, 1);
    for (int i = 0; i < count; ++i)
        if (sockets[i]->getReadyState() != WebSocket::OPEN) {
            ASSERT_TRUE(delegates[i]->waitFor(3));
            EXPECT_EQ(delegates[i]->kinds(), "open,error,close");
        }
    // Let go of as the JS thread does: the closing handshakes end off this thread.
    const int32_t savedTimeout = gWebSocketCloseTimeoutMs.exchange(300);
    for (auto& socket : sockets)
        WebSocket::release(std::move(socket));
    EXPECT_TRUE(WebSocket::waitForReleased(test::kStateWaitMs));
    gWebSocketCloseTimeoutMs = savedTimeout;
    EXPECT_EQ(webSocketSendBacklogProcessBytes(), 0);
}

// Received messages the delegates still hold are bounded for the whole process too: past it
// every socket stops reading, and once the delegates let go of enough each one reads again.
TEST_F(WebSocketTransportTest, ReceivedMessagesWaitingForDeliveryAreBoundedForTheWholeProcess) {
    const std::string message(64 << 10, 'r');
    // The pouring starts once every socket is open: the last handshakes would otherwise wait
    // behind it.
    HandlerGate pour;
    m_server.route("/pour", [message, wait = pour.waiter()](Connection& c) {
        wait();
        while (c.sendBinary(message)) {
        }
    });
    const int64_t perMessage = int64_t(message.size()) + kWebSocketBacklogMessageCost;
    // Together they could hold twice as much as the process may.
    const int count = int(kWebSocketBacklogProcessBytes * 2 / kWebSocketBacklogBytes) + 1;
    std::vector<std::unique_ptr<HoldingDelegate>> delegates;
    std::vector<std::unique_ptr<WebSocket>> sockets;
    for (int i = 0; i < count; ++i) {
        delegates.push_back(std::make_unique<HoldingDelegate>());
        sockets.push_back(std::make_unique<WebSocket>());
        sockets.back()->init(delegates.back().get(), m_server.url("/pour"));
        // One handshake at a time, each well inside the library's time-out on a loaded machine.
        ASSERT_TRUE(eventually([&] { return delegates.back()->opened.load(); })) << "socket " << i;
    }
    pour.open();
    ASSERT_TRUE(eventually([&] {
        if (webSocketBacklogProcessBytes() <= kWebSocketBacklogProcessBytes) return false;
        for (auto& d : delegates)
            if (d->count() == 0) return false;
        return true;
    }));
    // Each socket stops after the message that passed the bound, at the latest.
    EXPECT_LE(webSocketBacklogProcessBytes(), kWebSocketBacklogProcessBytes + count * perMessage);
    std::vector<size_t> before;
    for (auto& d : delegates) {
        before.push_back(d->count());
        d->letGo();
    }
    for (int i = 0; i < count; ++i)
        EXPECT_TRUE(eventually([&] { return delegates[i]->count() > before[i]; })) << "socket " << i;
    for (auto& socket : sockets)
        WebSocket::release(std::move(socket));
    EXPECT_TRUE(WebSocket::waitForReleased(test::kStateWaitMs));
    EXPECT_EQ(webSocketBacklogProcessBytes(), 0);
}

// A frame the library refuses, on many sockets at once: each connection ends, and nothing is
// logged from the library, which formats its lines in one buffer that all threads share.
TEST_F(WebSocketTransportTest, AFrameTheLibraryRefusesOnManySocketsAtOnceEndsEachQuietly) {
    HandlerGate pour;
    m_server.route("/illegal", [wait = pour.waiter()](Connection& c) {
        wait();
        // A ping claiming a 16-bit length: control frames carry 125 bytes at most.
        c.sendRaw(Connection::frameHeader(9, 200));
        c.waitForClientClose();
    });
    constexpr int kSockets = 16;
    std::vector<std::unique_ptr<RecordingDelegate>> delegates;
    std::vector<std::unique_ptr<WebSocket>> sockets;
    for (int i = 0; i < kSockets; ++i) {
        delegates.push_back(std::make_unique<RecordingDelegate>());
        sockets.push_back(std::make_unique<WebSocket>());
        sockets.back()->init(delegates.back().get(), m_server.url("/illegal"));
        ASSERT_TRUE(delegates.back()->waitFor(1)) << "socket " << i;
    }
    pour.open();
    for (int i = 0; i < kSockets; ++i) {
        ASSERT_TRUE(delegates[i]->waitFor(2)) << "socket " << i;
        EXPECT_EQ(delegates[i]->kinds(), "open,close");
    }
    EXPECT_FALSE(m_log.contains("libwebsockets:"));
}

// Messages still being received count toward that bound too, by the buffers they are joined in:
// past it, a socket holding more than half its share fails as for an over-large message (1009),
// and the others keep what they have and go on.
TEST_F(WebSocketTransportTest, MessagesBeingReceivedCountTowardTheProcessBoundAndPastItFail) {
    const size_t pieces = 31; // a 31 MiB message, under the cap
    const std::string mib(size_t(1) << 20, 'p');
    struct Case {
        const char* path;
        bool fragments; // never-finished fragments, else one whole frame
    };
    const Case cases[] = {{"/unfinished", true}, {"/whole", false}};
    // Ten such messages at once are five times the bound.
    constexpr int kSockets = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        HandlerGate pour;
        auto readAll = std::make_shared<std::atomic<int>>(0); // clients that read the whole message
        m_server.route(c.path, [&, wait = pour.waiter(), readAll](Connection& conn) {
            wait();
            bool sent = c.fragments || conn.sendRaw(Connection::frameHeader(2, pieces * mib.size()));
            for (size_t i = 0; i < pieces && sent; ++i)
                sent = c.fragments ? conn.sendFrame(i == 0 ? 2 : 0, mib, false) : conn.sendRaw(mib);
            // A socket holding a whole message stops reading, so only the other kind is asked.
            if (sent && c.fragments && conn.pingAndWaitForPong()) ++*readAll;
            conn.waitForClientClose();
        });
        std::vector<std::unique_ptr<HoldingDelegate>> delegates;
        std::vector<std::unique_ptr<WebSocket>> sockets;
        for (int i = 0; i < kSockets; ++i) {
            delegates.push_back(std::make_unique<HoldingDelegate>());
            sockets.push_back(std::make_unique<WebSocket>());
            sockets.back()->init(delegates.back().get(), m_server.url(c.path));
            ASSERT_TRUE(eventually([&] { return delegates.back()->opened.load(); })) << "socket " << i;
        }
        auto failed = [&] {
            int n = 0;
            for (const auto& r : m_server.ended())
                n += r.handshake.target == c.path;
            return n;
        };
        // Those that keep theirs: the whole message delivered, or the fragments all read.
        auto kept = [&] {
            int n = *readAll;
            for (auto& d : delegates)
                n += int(d->count());
            return n;
        };
        orva::test::resetPeakResident();
        const long peakBefore = orva::test::peakResidentKiB();
        int64_t most = 0;
        pour.open();
        const bool settled = eventually([&] {
            most = std::max(most, webSocketBacklogProcessBytes());
            return kept() + failed() == kSockets;
        });
        ASSERT_TRUE(settled) << "kept " << kept() << ", failed " << failed();
        // Some had to fail, each with 1009; the rest are open and hold their message.
        EXPECT_GE(failed(), 1);
        for (const auto& r : m_server.ended()) {
            if (r.handshake.target == c.path) {
                EXPECT_EQ(r.closeCode, 1009);
            }
        }
        int open = 0;
        for (auto& socket : sockets)
            open += socket->getReadyState() == WebSocket::OPEN;
        EXPECT_EQ(open, kept());
        // Past the bound by one read of the library per socket at most, in memory too.
        const int64_t bound =
            kWebSocketBacklogProcessBytes + kSockets * ((64 << 10) + kWebSocketBacklogMessageCost);
        EXPECT_LE(most, bound);
        if (orva::test::kResidentSizeMeaningful) {
            EXPECT_LT(orva::test::peakResidentKiB() - peakBefore, long(bound >> 10) + 48 * 1024);
        }
        // The others go on.
        RecordingDelegate neighbour;
        WebSocket other;
        other.init(&neighbour, m_server.url("/echo"));
        ASSERT_TRUE(neighbour.waitFor(1));
        other.send(std::string("still here"));
        ASSERT_TRUE(neighbour.waitFor(2));
        EXPECT_EQ(neighbour.events()[1].data, "still here");
        other.close();
        for (auto& d : delegates)
            d->letGo();
        for (auto& socket : sockets)
            WebSocket::release(std::move(socket));
        EXPECT_TRUE(WebSocket::waitForReleased(test::kStateWaitMs));
        EXPECT_EQ(webSocketBacklogProcessBytes(), 0);
    }
}

// wss: the server's certificate must verify against the package's CA file, host name included.
class WebSocketTlsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(WebSocketTestServer::TestCerts::make(m_certDir.path(), m_certs)); }

    // The package CA is put in a fresh package folder, or left as it is in the given one.
    std::string run(WebSocketTestServer::Certificate cert, bool packageCa,
                    PackageFolder* inPackage = nullptr) {
        WebSocketTestServer server;
        EXPECT_TRUE(server.startTls(m_certs, cert));
        std::optional<PackageFolder> fresh;
        if (!inPackage) {
            fresh.emplace();
            if (packageCa) fresh->putCa(m_certs.caFile);
        }
        RecordingDelegate delegate;
        WebSocket ws;
        ws.init(&delegate, server.url("/echo"));
        EXPECT_TRUE(delegate.waitFor(1));
        if (delegate.kinds() == "open") {
            ws.send(std::string("secure"));
            EXPECT_TRUE(delegate.waitFor(2));
            ws.close();
        } else {
            delegate.waitFor(2);
        }
        std::string out = delegate.kinds();
        if (delegate.events().size() > 1 && delegate.events()[1].kind == "message")
            out += ":" + delegate.events()[1].data;
        server.stop();
        return out;
    }

    host::CapturingSystemLog m_log;
    TempDir m_certDir;
    WebSocketTestServer::TestCerts m_certs;
};

TEST_F(WebSocketTlsTest, OnlyACertificateOfTheTrustedCAForThisHostConnects) {
    using Cert = WebSocketTestServer::Certificate;
    EXPECT_EQ(run(Cert::Trusted, true), "open,message,close:secure");
    EXPECT_TRUE(m_log.contains("find ca file in ["));
    EXPECT_EQ(run(Cert::SelfSigned, true), "error,close");
    EXPECT_EQ(run(Cert::WrongHost, true), "error,close");
    // Without the package CA the system's trust knows nothing of the test CA.
    EXPECT_EQ(run(Cert::Trusted, false), "error,close");
    EXPECT_TRUE(m_log.contains("can not find ca file in ["));
    // The engine's verification setting turns nothing off.
    gVerifyTlsPeers = false;
    EXPECT_EQ(run(Cert::SelfSigned, false), "error,close");
    EXPECT_EQ(run(Cert::WrongHost, true), "error,close");
    gVerifyTlsPeers = true;
}

TEST_F(WebSocketTlsTest, ASocketOpenedDuringAnothersHandshakeLeavesItsCheckAlone) {
    WebSocketTestServer server;
    ASSERT_TRUE(server.startTls(m_certs, WebSocketTestServer::Certificate::Trusted));
    server.holdTlsAccepts();
    PackageFolder package;
    package.putCa(m_certs.caFile);
    RecordingDelegate first;
    WebSocket waiting;
    waiting.init(&first, server.url("/echo"));
    ASSERT_TRUE(server.waitForHeldTls(1));
    // A second socket's library context is made while the first waits for the server's hello.
    RecordingDelegate second;
    WebSocket refused;
    refused.init(&second, refusedUrl());
    ASSERT_TRUE(second.waitFor(2));
    server.releaseTlsAccepts();
    ASSERT_TRUE(first.waitFor(1));
    EXPECT_EQ(first.kinds(), "open");
    waiting.close();
    server.stop();
}

TEST_F(WebSocketTlsTest, AChangedPackageCaFileIsTrustedFromTheNextSocketOn) {
    using Cert = WebSocketTestServer::Certificate;
    PackageFolder package;
    package.putCa(m_certs.caFile);
    EXPECT_EQ(run(Cert::Trusted, true, &package), "open,message,close:secure");
    package.putCa(m_certs.selfSignedCert);
    EXPECT_EQ(run(Cert::Trusted, true, &package), "error,close");
    EXPECT_EQ(run(Cert::SelfSigned, true, &package), "open,message,close:secure");
    package.putCa(m_certs.caFile);
    EXPECT_EQ(run(Cert::Trusted, true, &package), "open,message,close:secure");
}
