// The script library's browser-like WebSocket (over QuarnWebSocket) and the URLs of its
// XMLHttpRequest, in both thread modes: a game written for a browser, its opponent over a
// WebSocket that goes away and comes back, and requests relative to the page, from a page on a
// server and from the package.
#include "support/EngineHost.h"
#include "support/HttpTestServer.h"
#include "support/ScriptText.h"
#include "support/WebSocketTestServer.h"

#include "core/quarnRuntime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

using namespace orva;
using orva::test::EngineHost;
using orva::test::HttpResponse;
using orva::test::HttpTestServer;
using orva::test::replaceAll;
using orva::test::WebSocketTestServer;
using Connection = orva::test::WebSocketTestServer::Connection;

namespace {

// Prepended to each game's script. log joins its arguments with '|', so log('open', 1) prints
// "open|1", and null or undefined print as empty fields. describe turns binary data into its
// length, six bytes giving 'ab:6', so payloads can be compared as log lines.
const char* kPrelude = R"(
function log() { console.log(Array.prototype.join.call(arguments, '|')); }
function describe(d) { return typeof d === 'string' ? d : (d instanceof ArrayBuffer ? 'ab:' + d.byteLength : typeof d); }
// The exception's name a call throws, 'none' when it throws none.
function thrown(f) { try { f(); return 'none'; } catch (e) { return e.name; } }
// A browser-like GET whose outcome is logged under the tag.
function get(tag, url, type) {
  var x = new XMLHttpRequest();
  if (type) x.responseType = type;
  x.onload = function () { log(tag, x.status, describe(x.response), x.responseURL); };
  x.onerror = function () { log(tag, 'error', x.responseURL); };
  x.open('GET', url);
  x.send();
}
)";

// The test parameter is the engine's thread mode. Both servers listen before start() builds the
// host, because their ports are written into the game's script. The tests then run the host until
// an expected line is logged and compare the lines of a tag.
class BrowserNetworkTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_ws.start());
        ASSERT_TRUE(m_http.start());
    }
    void TearDown() override {
        // The engine goes first, so the game's sockets are gone before the servers they talk to
        // stop. After a test that failed before start() the pointer is null and reset does
        // nothing.
        m_host.reset();
        m_ws.stop();
        m_http.stop();
    }

    // WS/ stands for the WebSocket server's ws://127.0.0.1:port/, BASE/ for the HTTP server's.
    EngineHost& start(const std::string& game, std::map<std::string, std::string> files = {},
                      const std::string& url = "game/index.js") {
        EngineHost::Options o;
        o.threadMode = GetParam();
        // Setting the variable to anything turns the echo on, even an empty value, since only its
        // presence is tested.
        o.echoLog = std::getenv("NET_ECHO") != nullptr;
        o.url = url;
        files["game/index.js"] =
            kPrelude + replaceAll(replaceAll(game, "WS/", m_ws.url("/")), "BASE/", m_http.url("/"));
        o.files = std::move(files);
        // The new host is built before the assignment destroys an old one. A test that starts
        // twice therefore resets m_host first, or two engines would exist at once.
        m_host = std::make_unique<EngineHost>(std::move(o));
        return *m_host;
    }
    bool logged(const std::string& text) { return m_host->runUntilLogged(text); }
    // The added '|' keeps a tag from matching a longer one that begins with it, and leaves out
    // lines logged without further arguments, such as log('open').
    std::vector<std::string> tagged(const std::string& tag) { return m_host->log().linesFrom(tag + "|"); }

    WebSocketTestServer m_ws;
    HttpTestServer m_http;
    std::unique_ptr<EngineHost> m_host;
};

} // namespace

// A browser game's opponent: events with their data, the states on the class and the socket,
// listeners beside the handler; when the server goes away the game hears a close and its
// reconnection, once the server is back, plays on.
TEST_P(BrowserNetworkTest, AnOpponentOverWebSocketPlaysOnAfterTheServerRestarts) {
    // Captures nothing, so the same function can serve the first server and the restarted one.
    // Text comes back wrapped in JSON, anything else doubled: the game's three bytes return as
    // six.
    const auto opponent = [](Connection& c) {
        int opcode = 0;
        std::string move;
        c.sendText("{\"hello\":\"opponent\"}");
        while (c.receive(opcode, move, -1))
            if (opcode == 1)
                c.sendText("{\"echo\":" + move + "}");
            else
                c.sendBinary(move + move);
    };
    m_ws.route("/opponent", opponent);
    // The hello makes the game send a card and three bytes, so each connection that opens brings
    // three messages: the hello, the echo and the binary reply. Every close schedules another
    // connect 50 ms later, which keeps the game trying while the server is down.
    start(R"(
log('states', WebSocket.CONNECTING, WebSocket.OPEN, WebSocket.CLOSING, WebSocket.CLOSED, typeof WebSocket);
var ws, connects = 0, heard = [];
function connect() {
  ws = new WebSocket('WS/opponent');
  connects++;
  log('connecting', ws.readyState === ws.CONNECTING, ws.url, ws.binaryType, ws.bufferedAmount);
  ws.binaryType = 'arraybuffer';
  ws.onopen = function (e) { log('open', e.type, e.target === ws, this.readyState === WebSocket.OPEN, connects); };
  ws.onmessage = function (e) {
    var d = typeof e.data === 'string' ? JSON.parse(e.data) : null;
    log('message', describe(e.data), e.origin === 'WS/'.slice(0, -1));
    if (d && d.hello) { ws.send(JSON.stringify({ card: connects })); ws.send(new Uint8Array([1, 2, 3])); }
  };
  ws.addEventListener('message', function (e) { heard.push(describe(e.data)); });
  ws.onerror = function (e) { log('error', e.type, ws.readyState); };
  ws.onclose = function (e) {
    log('close', e.code, e.reason, e.wasClean, ws.readyState === WebSocket.CLOSED);
    setTimeout(connect, 50);
  };
}
connect();
)");
    // The binary reply is the last of the three messages and a WebSocket keeps their order, so the
    // earlier lines are in the log by now.
    ASSERT_TRUE(logged("message|ab:6"));
    EXPECT_EQ(tagged("states"), std::vector<std::string>{"states|0|1|2|3|function"});
    // Logged before the game assigns binaryType, so 'arraybuffer' is the engine's own default
    // here, where a browser starts with 'blob'.
    EXPECT_EQ(tagged("connecting").at(0), "connecting|true|" + m_ws.url("/opponent") + "|arraybuffer|0");
    EXPECT_EQ(tagged("open"), std::vector<std::string>{"open|open|true|true|1"});
    EXPECT_EQ(tagged("message"),
              (std::vector<std::string>{"message|{\"hello\":\"opponent\"}|true",
                                        "message|{\"echo\":{\"card\":1}}|true", "message|ab:6|true"}));
    // The listener heard the same three messages as onmessage, so neither one displaces the other.
    EXPECT_EQ(m_host->eval("heard.length"), "3");

    // The server goes away; the game tries again while it is down and gets back in once it is up.
    const uint16_t port = uint16_t(m_ws.port());
    m_ws.stop();
    ASSERT_TRUE(logged("close|"));
    // 1005 means the close frame carried no code, hence the empty reason, yet the closing
    // handshake was completed and counts as clean.
    EXPECT_EQ(tagged("close").at(0), "close|1005||true|true");
    // Waiting for an error before the restart guarantees at least one try that failed. The socket
    // already reads CLOSED (3) inside onerror.
    ASSERT_TRUE(m_host->runUntil([&] { return tagged("error").size() >= 1; }));
    EXPECT_EQ(tagged("error").at(0), "error|error|3");
    WebSocketTestServer restarted;
    restarted.route("/opponent", opponent);
    ASSERT_TRUE(restarted.start(port));
    // Three messages from each of the two connections that opened; failed tries add none.
    ASSERT_TRUE(m_host->runUntil([&] { return tagged("message").size() == 6; }));
    // The number of failed tries depends on timing, so the count is read from the game. If it is
    // 4, the last open line ends in 4 and there are three closes: the clean first one and two
    // failed tries.
    const std::string rejoined = m_host->eval("connects");
    EXPECT_EQ(tagged("open").back(), "open|open|true|true|" + rejoined);
    EXPECT_EQ(tagged("message").at(4), "message|{\"echo\":{\"card\":" + rejoined + "}}|true");
    // Every failed try reported an error, then a close that was not clean.
    EXPECT_EQ(tagged("close").size(), size_t(std::stoi(rejoined) - 1));
    // Starts at 1 to pass over the clean close. 1006 stands for a connection that ended without a
    // close frame.
    for (size_t i = 1; i < tagged("close").size(); ++i)
        EXPECT_EQ(tagged("close")[i], "close|1006||false|true");
    // The handler is removed first, since it would otherwise schedule another connect.
    m_host->eval("ws.onclose = null, ws.close(), 1");
    m_host.reset();
    restarted.stop();
}

// The game's close: what it sent before reaches the server ahead of the close frame, the
// socket is closing at once and closed, cleanly with the game's code, a turn later. A socket
// closed before it opened fails. Calls a browser refuses throw its errors.
TEST_P(BrowserNetworkTest, CloseSendsWhatWasSentFirstAndRefusalsThrowAsInABrowser) {
    m_ws.route("/sink", [](Connection& c) {
        int opcode = 0;
        std::string data;
        while (c.receive(opcode, data, -1)) {
        }
    });
    m_ws.route("/quiet", [](Connection& c) { c.waitForClientClose(); });
    // The refused calls run while early is still connecting, which is why its send throws. new
    // Array(125).join('x') is 124 characters, one over the 123 bytes a close reason may have, and
    // 1001 is outside the codes a script may pass, 1000 and 3000 to 4999. The twenty sends queue 5
    // MiB ahead of the close.
    start(R"(
var big = new Uint8Array(256 << 10), early = new WebSocket('WS/quiet');
log('refused',
    thrown(function () { early.send('x'); }),
    thrown(function () { new WebSocket('ftp://127.0.0.1/x'); }),
    thrown(function () { new WebSocket('WS/x', ['a', 'a']); }),
    thrown(function () { new WebSocket('WS/x', 'bad token'); }),
    thrown(function () { early.close(1001); }),
    thrown(function () { early.close(1000, new Array(125).join('x')); }),
    thrown(function () { WebSocket('WS/x'); }));
early.onerror = function (e) { log('early error', early.readyState); };
early.onclose = function (e) { log('early close', e.code, e.wasClean); };
early.close();
log('early state', early.readyState);
var ws = new WebSocket('WS/sink');
ws.onopen = function () {
  for (var i = 0; i < 20; i++) ws.send(big);
  ws.send('last');
  ws.close(4000, 'game over');
  // How much is still unsent depends on how fast the peer reads.
  log('closing', ws.readyState, typeof ws.bufferedAmount);
  ws.send('after');
};
ws.onclose = function (e) { log('closed', e.code, e.reason, e.wasClean, ws.readyState); };
)");
    ASSERT_TRUE(logged("closed|"));
    EXPECT_EQ(tagged("refused"),
              std::vector<std::string>{"refused|InvalidStateError|SyntaxError|SyntaxError|"
                                       "SyntaxError|InvalidAccessError|SyntaxError|TypeError"});
    EXPECT_EQ(tagged("early state"), std::vector<std::string>{"early state|2"});
    // The two sockets may finish in either order, so this one is waited for separately. Its error
    // comes before its close, so the error line can be checked right after.
    ASSERT_TRUE(logged("early close|"));
    EXPECT_EQ(tagged("early error"), std::vector<std::string>{"early error|3"});
    EXPECT_EQ(tagged("early close"), std::vector<std::string>{"early close|1006|false"});
    EXPECT_EQ(tagged("closing"), std::vector<std::string>{"closing|2|number"});
    // The script gets back the code and reason it passed, although the server is sent 1000, as
    // checked below.
    EXPECT_EQ(tagged("closed"), std::vector<std::string>{"closed|4000|game over|true|3"});
    // The socket closed before it opened may never have reached the server.
    const auto sink = [&]() -> std::optional<test::WsConnectionRecord> {
        for (const auto& connection : m_ws.ended())
            if (connection.handshake.target == "/sink") return connection;
        return std::nullopt;
    };
    // The game can see its close before the server has recorded the end of the connection.
    ASSERT_TRUE(m_host->runUntil([&] { return sink().has_value(); }));
    const test::WsConnectionRecord connection = *sink();
    // Twenty blocks and 'last'; the 'after' sent once the socket was closing never arrives. The
    // assertion is fatal because front() and back() need a vector that is not empty.
    ASSERT_EQ(connection.received.size(), 21u);
    EXPECT_EQ(connection.received.front().second.size(), size_t(256 << 10));
    EXPECT_EQ(connection.received.back().second, "last");
    EXPECT_EQ(connection.closeCode, 1000) << "the native socket sends no other code";
}

// An open socket the game reaches only through its handlers stays open over a collection.
TEST_P(BrowserNetworkTest, AnOpenSocketHeldOnlyByItsHandlersIsNotCollected) {
    m_ws.route("/later", [](Connection& c) {
        int opcode = 0;
        std::string data;
        if (c.receive(opcode, data, -1)) c.sendText("late " + data);
        c.waitForClientClose();
    });
    // The var go at the end is hoisted, so the assignment inside the function sets that global and
    // the test can call go() later.
    start(R"(
(function () {
  var ws = new WebSocket('WS/later');
  ws.onopen = function () { log('open'); };
  ws.onmessage = function (e) { log('message', e.data); };
  ws.onclose = function (e) { log('close', e.code); };
  go = function () { ws.send('move'); };
})();
var go;
)");
    ASSERT_TRUE(logged("open"));
    auto collected = orva::test::postScriptThenCollect("");
    // The collection has to be over before go() runs, so that the send and its answer prove the
    // socket and its handlers outlived it.
    ASSERT_TRUE(m_host->runUntil([&] { return collected->load(); }));
    m_host->runtime().runJS("go();");
    ASSERT_TRUE(logged("message|"));
    EXPECT_EQ(tagged("message"), std::vector<std::string>{"message|late move"});
    EXPECT_TRUE(tagged("close").empty());
}

// Relative URLs resolve against the page: a page on a server asks that server, a game started
// from the package reads the package's files; a socket's URL resolves the same way. The
// engine's own request class takes URLs as passed.
TEST_P(BrowserNetworkTest, RelativeUrlsResolveAgainstThePage) {
    // A page from the server does not pass through start()'s replacements, so the prelude and the
    // port are put in here. From /game/index.js, '../rules.txt' gives /rules.txt and
    // '/decks/red.bin' starts at the server's root. The three requests are opened before setHref
    // moves the page to /lobby/, so only the socket resolves there, its scheme turning from http
    // to ws.
    m_http.route("/game/index.js",
                 HttpResponse::text(200, kPrelude + replaceAll(R"(
get('config', 'config.json?v=1', 'json');
get('rules', '../rules.txt');
get('deck', '/decks/red.bin', 'arraybuffer');
quarn.setHref('http://127.0.0.1:WSPORT/lobby/index.html');
var ws = new WebSocket('opponent');
log('socket', ws.url);
ws.onopen = function () { log('socket open'); ws.close(); };
)",
                                                               "WSPORT", std::to_string(m_ws.port()))));
    m_http.route("/game/config.json", HttpResponse::text(200, "{\"rounds\":3}"));
    m_http.route("/rules.txt", HttpResponse::text(200, "pairs"));
    m_http.route("/decks/red.bin", HttpResponse::text(200, std::string(5, 'r')));
    m_ws.route("/lobby/opponent", [](Connection& c) { c.waitForClientClose(); });
    start("", {}, m_http.url("/game/index.js"));
    ASSERT_TRUE(logged("socket open"));
    // A failed request logs a line under its tag too, so the wait ends and the comparisons below
    // show the error.
    ASSERT_TRUE(m_host->runUntil(
        [&] { return tagged("config").size() + tagged("rules").size() + tagged("deck").size() == 3; }));
    EXPECT_EQ(tagged("config"),
              std::vector<std::string>{"config|200|object|" + m_http.url("/game/config.json?v=1")});
    EXPECT_EQ(tagged("rules"), std::vector<std::string>{"rules|200|pairs|" + m_http.url("/rules.txt")});
    EXPECT_EQ(tagged("deck"), std::vector<std::string>{"deck|200|ab:5|" + m_http.url("/decks/red.bin")});
    EXPECT_EQ(tagged("socket"), std::vector<std::string>{"socket|" + m_ws.url("/lobby/opponent")});
    EXPECT_EQ(m_http.requestsFor("/game/config.json").at(0).query, "v=1");
    // The next start gets a new host with its own log, so the tags used above can be counted
    // afresh.
    m_host.reset();

    // From the package: its files, and nothing above its root.
    start(R"(
get('config', 'config.json');
get('deck', '/decks/red.bin', 'arraybuffer');
get('above', '../../index.js');
get('missing', 'missing.json');
var raw = new _XMLHttpRequest();
raw._open('GET', 'config.json', true);
raw.setPostCB(function () { log('raw', 'ok'); }, function (c) { log('raw', 'error'); });
raw.getData('config.json');
)",
          {{"game/config.json", "\xEF\xBB\xBF{\"rounds\":3}"}, {"decks/red.bin", std::string(5, 'r')}});
    ASSERT_TRUE(m_host->runUntil([&] {
        return tagged("config").size() + tagged("deck").size() + tagged("above").size() +
                   tagged("missing").size() + tagged("raw").size() ==
               5;
    }));
    // The file begins with the three bytes of a UTF-8 byte order mark, which the text response
    // leaves out.
    EXPECT_EQ(tagged("config"),
              std::vector<std::string>{"config|200|{\"rounds\":3}|file:///game/config.json"});
    EXPECT_EQ(tagged("deck"), std::vector<std::string>{"deck|200|ab:5|file:///decks/red.bin"});
    EXPECT_EQ(tagged("above"), std::vector<std::string>{"above|error|"});
    EXPECT_EQ(tagged("missing"), std::vector<std::string>{"missing|error|"});
    // An error although game/config.json exists, which shows that the path was not resolved
    // against the page.
    EXPECT_EQ(tagged("raw"), std::vector<std::string>{"raw|error"});
}

// The fragment stays with the page: requests and sockets, relative or absolute, go without it.
TEST_P(BrowserNetworkTest, AUrlsFragmentIsNeverSent) {
    // The fragment '#a/b?c' holds a slash and a question mark, so the URL has to be cut at '#'
    // before its path and query are split; otherwise 'c' would pass for a query.
    m_http.route(
        "/game/index.js",
        HttpResponse::text(200, kPrelude + replaceAll(replaceAll(R"(
get('query', './z.txt?q=1#f');
get('only', 'z.txt#only');
get('absolute', 'http://127.0.0.1:HTTPPORT/game/z.txt#a/b?c');
var ws = new WebSocket('ws://127.0.0.1:WSPORT/lobby?seat=2#me');
log('socket', ws.url);
ws.onopen = function () { log('socket open'); ws.close(); };
)",
                                                                 "WSPORT", std::to_string(m_ws.port())),
                                                      "HTTPPORT", std::to_string(m_http.port()))));
    m_http.route("/game/z.txt", HttpResponse::text(200, "z"));
    m_ws.route("/lobby", [](Connection& c) { c.waitForClientClose(); });
    start("", {}, m_http.url("/game/index.js"));
    ASSERT_TRUE(logged("socket open"));
    ASSERT_TRUE(m_host->runUntil(
        [&] { return tagged("query").size() + tagged("only").size() + tagged("absolute").size() == 3; }));
    EXPECT_EQ(tagged("query"), std::vector<std::string>{"query|200|z|" + m_http.url("/game/z.txt?q=1")});
    EXPECT_EQ(tagged("only"), std::vector<std::string>{"only|200|z|" + m_http.url("/game/z.txt")});
    EXPECT_EQ(tagged("absolute"), std::vector<std::string>{"absolute|200|z|" + m_http.url("/game/z.txt")});
    std::vector<std::string> queries;
    for (const auto& request : m_http.requestsFor("/game/z.txt"))
        queries.push_back(request.query);
    // The three requests may arrive in any order; sorting puts the two empty queries before "q=1".
    std::sort(queries.begin(), queries.end());
    EXPECT_EQ(queries, (std::vector<std::string>{"", "", "q=1"}));
    EXPECT_EQ(tagged("socket"), std::vector<std::string>{"socket|" + m_ws.url("/lobby?seat=2")});
    // The server's record of the handshake is read from its ended connections, so the game's close
    // has to reach it first.
    ASSERT_TRUE(m_host->runUntil([&] { return !m_ws.ended().empty(); }));
    EXPECT_EQ(m_ws.ended().at(0).handshake.target, "/lobby?seat=2");
}

// Runs each test once per thread mode. Test names must be unique, and a third value would also be
// named "Double", so adding one means extending the name function.
INSTANTIATE_TEST_SUITE_P(BothThreadModes, BrowserNetworkTest, ::testing::Values(1, 2),
                         [](const auto& p) { return p.param == 1 ? "Single" : "Double"; });
