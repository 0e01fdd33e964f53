// The script class "_XMLHttpRequest" in the running engine: requests from game script to a
// loopback server, results and errors back on the JS thread, the request collected or the
// game reloaded while a transfer runs.
#include "TestServerRoutes.h"
#include "support/EngineHost.h"
#include "support/HttpTestServer.h"
#include "support/JSTestContext.h"
#include "support/LoopbackListener.h"
#include "support/ScriptText.h"

#include "core/JCMemorySurvey.h"
#include "core/JCScriptRuntime.h"
#include "core/JCThreadLocals.h"
#include "core/quarnRuntime.h"
#include "platform/ios/Reflection.h"
#include "resource/Curl.h"
#include "resource/JCResponseBudget.h"

#include <JavaScriptCore/JavaScript.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <strings.h>
#include <thread>
#include <unistd.h>

// Runs small game scripts in a hosted engine against an HTTP server inside the test process, and
// judges them by the lines the script logs and the requests the server recorded. The fixture
// starts the server first, because start() writes the server's address into the script in place of
// BASE/. Results arrive asynchronously, so a test drives frames until an awaited line or server
// state shows up and only then reads the rest. Some tests change process-wide settings, such as
// the body limits, and put them back before they end. The last test runs without an engine at all,
// in a bare JS context.
extern "C" JS_EXPORT void JSSynchronousGarbageCollectForDebugging(JSContextRef ctx);

using namespace orva;
using orva::test::EngineHost;
using orva::test::HttpResponse;
using orva::test::HttpTestServer;
using orva::test::replaceAll;
using orva::test::SilentServer;

namespace {

// Shared by the games: log(...) joins its arguments; hex(buffer) spells an ArrayBuffer;
// healthy() loads BASE/ok and BASE/card.png as a game's other loads would, logging each.
const char* kPrelude = R"(
function log() { console.log(Array.prototype.join.call(arguments, '|')); }
function healthy() {
  var x = new XMLHttpRequest();
  x.onload = function () { log('xhr', x.status, x.responseText); };
  x.onerror = function () { log('xhr error'); };
  x.open('GET', 'BASE/ok');
  x.send();
  var img = new quarnImage();
  img.onload = function () { log('image', img.width + 'x' + img.height); };
  img.onerror = function (c) { log('image error', c); };
  img.src = 'BASE/card.png';
}
function hex(b) {
  var u = new Uint8Array(b), s = [];
  for (var i = 0; i < u.length; i++) s.push((u[i] < 16 ? '0' : '') + u[i].toString(16));
  return s.join('');
}
function request(code) { var x = new _XMLHttpRequest(); x.responseTypeCode = code || 0; return x; }
function get(tag, url, code) {
  var x = request(code);
  x._open('GET', url, true);
  x.setPostCB(function (a, b) { log(tag + ' ok', typeof a === 'string' ? a : 'ab:' + hex(a), b === undefined ? '-' : b); },
              function (c, s) { log(tag + ' err', c, s); });
  x.getData(url);
  return x;
}
)";

// The parameter is the engine's thread mode. googletest builds a fresh fixture for every test and
// mode, so routes and recorded requests do not carry over from one to the next.
class XMLHttpRequestTest : public ::testing::TestWithParam<int> {
protected:
    // A fatal failure in SetUp makes googletest skip the test body, so no script is built from the
    // address of a server that did not start.
    void SetUp() override { ASSERT_TRUE(m_server.start()); }
    // The hosts are locals of the test bodies and so are destroyed before this runs: a transfer
    // still open at engine shutdown still has its server.
    void TearDown() override { m_server.stop(); }

    // Prelude and game are joined before the replacement, so helpers such as healthy() get the
    // address too. As url("/") ends in a slash, 'BASE/b' in a script equals m_server.url("/b") on
    // the C++ side.
    std::unique_ptr<EngineHost> start(const std::string& game) {
        EngineHost::Options o;
        o.threadMode = GetParam();
        // Setting XHR_ECHO to any value, even an empty one, turns the echo on, since only its
        // presence is tested.
        o.echoLog = std::getenv("XHR_ECHO") != nullptr;
        o.files = {{"game/index.js", replaceAll(kPrelude + game, "BASE/", m_server.url("/"))}};
        return std::make_unique<EngineHost>(std::move(o));
    }

    // Runs fn on the JS thread and waits for it, driving frames meanwhile.
    void onJSThread(EngineHost& host, std::function<void()> fn) {
        // The job holds its own copy of fn and a share of the flag, so both stay valid if the wait
        // gives up and this helper returns before the job runs. Whatever fn captures by reference
        // must still outlive the job.
        auto done = std::make_shared<std::atomic<bool>>(false);
        // Call this only while a host is running; without an engine s_JSRT is null, as the last
        // test in this file checks.
        JCScriptRuntime::s_JSRT->m_pPoster->postToJS([fn, done] {
            fn();
            *done = true;
        });
        // A fatal assertion leaves only this helper. The test body carries on, with the failure
        // recorded.
        ASSERT_TRUE(host.runUntil([&] { return done->load(); }));
    }

    HttpTestServer m_server;
};

} // namespace

// Follows the ready state through three opens. GET moves it from 0 to 1 and tells the handler.
// 'Post' is accepted in mixed case and replaces the URL, but the state is already 1, so the
// handler is not called again. PUT puts the state back to 0 without a call and leaves the URL of
// the POST in place.
TEST_P(XMLHttpRequestTest, OpenMovesToOpenedOnceAndRefusesOtherMethods) {
    auto host = start(R"(
var x = request(), calls = [];
x.set_onreadystatechange(function (n) { calls.push(n); });
x._open('GET', 'BASE/a', true);
log('after get', x.get_readyState(), calls.join(','));
x._open('Post', 'BASE/b', false);
log('after post', x.get_readyState(), x.get_status(), calls.join(','), x.get_responseURL());
x._open('PUT', 'BASE/c', true);
log('after put', x.get_readyState(), calls.join(','), x.get_responseURL());
x._changeState(3); x._changeState(3); x._changeState(4);
log('changed', x.get_readyState(), calls.join(','), x.get_statusText(), x.get_upload());
x.abort();
log('done');
)");
    ASSERT_TRUE(host->runUntilLogged("done"));
    auto l = host->log().linesFrom("after ");
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[0], "after get|1|1");
    // The fields are ready state, status, the handler's calls so far and the URL. The single 1 in
    // the third field shows that the second open made no call.
    EXPECT_EQ(l[1], "after post|1|1|1|" + m_server.url("/b"));
    EXPECT_EQ(l[2], "after put|0|1|" + m_server.url("/b"));
    // The repeated _changeState(3) is reported once, so three changes add only 3 and 4 to the
    // list. The abort() that follows is checked only for letting the script reach "done".
    EXPECT_EQ(host->log().linesFrom("changed")[0], "changed|4|1,3,4|not implement|false");
}

// A header set before _open is lost, a second value for a name replaces the first, and an empty
// value is sent. Names with a blank or line break, and values with outer blanks, line breaks or
// non-ASCII characters, drop that header alone; the request still goes out.
TEST_P(XMLHttpRequestTest, RequestHeadersAreCheckedAndSentInNameOrder) {
    m_server.route("/h", HttpResponse::text(200, "ok"));
    auto host = start(R"(
var x = request();
x.setRequestHeader('Early', '1');
x._open('GET', 'BASE/h', true);
x.setRequestHeader('b', 'second');
x.setRequestHeader('a', 'first');
x.setRequestHeader('X Key', 'space in name');
x.setRequestHeader('X-Lead', ' leading');
x.setRequestHeader('X-Trail', 'trailing\t');
x.setRequestHeader('X-Inject', 'v\r\nInjected: 1');
x.setRequestHeader('X-Inject2\r\nInjected', '2');
x.setRequestHeader('X-Lf', 'v\nInjected: 3');
x.setRequestHeader('X-Utf', 'caf\u00e9');
x.setRequestHeader('X-Empty', '');
x.setRequestHeader('a', 'replaced');
x.setPostCB(function (t) { log('h ok', t); }, function (c, s) { log('h err', c, s); });
x.getData('BASE/h');
)");
    ASSERT_TRUE(host->runUntilLogged("h ok|ok"));
    auto seen = m_server.requestsFor("/h");
    ASSERT_EQ(seen.size(), 1u);
    std::vector<std::string> names;
    // Picks out the headers the script tried to set and skips those the transfer adds itself.
    // "Early" and "Injected" are in the filter so that they would show up as surplus entries in
    // the comparison below.
    for (auto& [name, value] : seen[0].headers)
        if (name == "a" || name == "b" || name.rfind("X-", 0) == 0 || name == "Early" || name == "Injected")
            names.push_back(name + "=" + value);
    // The vector keeps the order of arrival, so this checks sorting as well as content. Upper case
    // sorts before lower case ('X' is 88, 'a' is 97), which puts X-Empty first, and a precedes b
    // although b was set earlier.
    EXPECT_EQ(names, (std::vector<std::string>{"X-Empty=", "a=replaced", "b=second"}));
}

// The request headers browsers keep for themselves are refused (logged once) and the request
// goes without them; names and values that could start a header line of their own never pass.
TEST_P(XMLHttpRequestTest, ForbiddenRequestHeadersAreNotSent) {
    // Both requests go to this route; their queries, ?get and ?post, serve to tell them apart in
    // the failure trace.
    m_server.route("/f", HttpResponse::text(200, "ok"));
    // One header to try. The value keeps its script quotes and escapes, so it can be pasted into
    // the game as it stands, and sent says whether the server should receive it with that value.
    struct Case {
        const char* name;
        const char* value; // a script string literal
        bool sent;
    };
    // Some names are in unusual case because the match must ignore case. The look-alikes guard
    // against matching too widely: Proxy and Secret lack the hyphen of the Proxy- and Sec-
    // prefixes, and Hostname and X-Cookie merely contain a forbidden name.
    const Case cases[] = {
        {"Accept-Charset", "'utf-8'", false},
        {"accept-encoding", "'gzip'", false},
        {"Access-Control-Request-Headers", "'x'", false},
        {"Access-Control-Request-Method", "'PUT'", false},
        {"Connection", "'close'", false},
        {"CONTENT-LENGTH", "'1'", false},
        {"Cookie", "'session=stolen'", false},
        {"Cookie2", "'$Version=1'", false},
        {"Date", "'Thu, 01 Jan 1970 00:00:00 GMT'", false},
        {"DNT", "'1'", false},
        {"Expect", "'100-continue'", false},
        {"Host", "'evil.example'", false},
        {"Keep-Alive", "'timeout=5'", false},
        {"Origin", "'http://evil.example'", false},
        {"Referer", "'http://evil.example/'", false},
        {"Set-Cookie", "'a=b'", false},
        {"TE", "'trailers'", false},
        {"Trailer", "'X-T'", false},
        {"Transfer-Encoding", "'chunked'", false},
        {"Upgrade", "'websocket'", false},
        {"Via", "'1.1 evil'", false},
        {"Proxy-Authorization", "'Basic eDp5'", false},
        {"proxy-connection", "'keep-alive'", false},
        {"Sec-Fetch-Mode", "'cors'", false},
        {"sec-websocket-key", "'abc'", false},
        // Names that only look like forbidden ones.
        {"Proxy", "'p'", true},
        {"Secret", "'s'", true},
        {"Hostname", "'h'", true},
        {"X-Cookie", "'c'", true},
        {"Content-Type", "'text/plain'", true},
        // Control characters would end the line and start another.
        {"X-Nul-Value", "'v\\u0000Injected: 1'", false},
        {"X-Nul\\u0000Name", "'v'", false},
        {"X-Cr-Value", "'v\\rInjected: 2'", false},
        {"X-Lf-Name\\nInjected", "'3'", false},
    };
    std::string game = "function setAll(x) {\n";
    for (const Case& c : cases)
        game += std::string("  x.setRequestHeader('") + c.name + "', " + c.value + ");\n";
    game += R"(}
var g = request(); g._open('GET', 'BASE/f', true); setAll(g);
g.setPostCB(function (t) { log('get ok', t); }, function (c, s) { log('get err', c, s); });
g.getData('BASE/f?get');
var p = request(); p._open('POST', 'BASE/f', true); setAll(p);
p.setPostCB(function (t) { log('post ok', t); }, function (c, s) { log('post err', c, s); });
p.postData('BASE/f?post', 'twelve bytes');
)";
    auto host = start(game);
    ASSERT_TRUE(host->runUntilLogged("get ok|ok"));
    ASSERT_TRUE(host->runUntilLogged("post ok|ok"));
    // Two requests each try the 25 forbidden names, yet a single line is logged for all of these
    // refusals.
    EXPECT_EQ(host->log().linesFrom("refused forbidden header").size(), 1u) << "logged once";
    const auto seen = m_server.requestsFor("/f");
    ASSERT_EQ(seen.size(), 2u);
    // The Host header must name the server really contacted, which proves that the script's own
    // Host was not used.
    const std::string ownHost = "127.0.0.1:" + std::to_string(m_server.port());
    for (const auto& request : seen) {
        SCOPED_TRACE(request.query);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            std::string name = c.name;
            // Cuts a name at its first escape, so X-Lf-Name\nInjected is looked up as X-Lf-Name,
            // the part that would stand before the line break.
            if (name.find('\\') != std::string::npos) name = name.substr(0, name.find('\\'));
            // What the transfer sets itself may be there, never with the script's value.
            const std::string value = std::string(c.value).substr(1, std::strlen(c.value) - 2);
            bool withScriptValue = false;
            // Header names are compared without regard to case, values exactly. A Connection or
            // Date header of the transfer's own therefore does not count as the script's.
            for (const auto& [n, v] : request.headers)
                if (strcasecmp(n.c_str(), name.c_str()) == 0 && v == value) withScriptValue = true;
            EXPECT_EQ(withScriptValue, c.sent);
        }
        // Covers the rows with control characters: had one of them ended its line, the rest would
        // have arrived as a header named Injected.
        EXPECT_FALSE(request.hasHeader("Injected"));
        EXPECT_EQ(request.header("Host"), ownHost);
        EXPECT_FALSE(request.hasHeader("Cookie"));
        EXPECT_FALSE(request.hasHeader("Transfer-Encoding"));
    }
    // The two requests may reach the server in either order, so the POST is found by its method
    // and not by its position.
    const auto& post = seen[0].method == "POST" ? seen[0] : seen[1];
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.body, "twelve bytes");
    // The body 'twelve bytes' is 12 bytes long. The script had asked for a length of 1, so 12
    // shows that the transfer computed its own.
    EXPECT_EQ(post.header("Content-Length"), "12");
}

// Codes 4 and 5 hand the result handler an ArrayBuffer, with the text as second argument; codes 0
// and 2 hand it the text alone. Only the text-only results have the mark removed.
TEST_P(XMLHttpRequestTest, TextResponsesLoseTheirByteOrderMarkAndBinaryOnesKeepEveryByte) {
    m_server.route("/bom", HttpResponse::text(200, "\xEF\xBB\xBFhi"));
    // The explicit length of 5 is needed because a string built from the bare literal would end at
    // the embedded zero.
    m_server.route("/zero", HttpResponse::text(200, std::string("ab\0cd", 5)));
    auto host = start(R"(
get('text', 'BASE/bom', 0);
get('other', 'BASE/bom', 2);
get('ab4', 'BASE/bom', 4);
get('ab5', 'BASE/zero', 5);
get('textzero', 'BASE/zero', 0);
)");
    // Counts the results instead of waiting for a certain one, since the five transfers may finish
    // in any order.
    ASSERT_TRUE(host->runUntil([&] { return host->log().linesFrom(" ok|").size() == 5; }));
    auto has = [&](const std::string& line) { return host->log().contains(line); };
    EXPECT_TRUE(has("text ok|hi|-"));
    EXPECT_TRUE(has("other ok|hi|-"));
    // The buffer holds all five bytes, ef bb bf and then 68 69 for "hi", and the text beside it
    // keeps the mark as well.
    EXPECT_TRUE(has("ab4 ok|ab:efbbbf6869|\xEF\xBB\xBFhi"));
    // The buffer has all five bytes with the 00 in the middle, while its text ends at that zero
    // and reads "ab".
    EXPECT_TRUE(has("ab5 ok|ab:6162006364|ab"));
    EXPECT_TRUE(has("textzero ok|ab|-"));
}

// The error handler gets two numbers, the transfer's error code and the HTTP status. A bad status
// arrives as 0 plus the status, a failed transfer as the libcurl code plus 0. 204 and 300 still
// count as success, while a 301 without a Location is an error.
TEST_P(XMLHttpRequestTest, StatusCodesAndTransferFailuresReachTheRightHandler) {
    m_server.route("/204", HttpResponse::text(204, ""));
    m_server.route("/300", HttpResponse::text(300, "choose"));
    m_server.route("/301", HttpResponse::text(301, "moved, but no Location"));
    m_server.route("/404", HttpResponse::text(404, "missing"));
    m_server.route("/big", HttpResponse::text(200, std::string(4096, 'x')));
    // A port that was just free: nothing listens there.
    HttpTestServer closed;
    ASSERT_TRUE(closed.start());
    const std::string refused = closed.url("/gone");
    closed.stop();
    // The limit belongs to the whole process. It is lowered to 1024 before the game starts, so the
    // 4096-byte body of /big is over it.
    const int64_t savedLimit = gMaxDownloadBodySize.load();
    gMaxDownloadBodySize = 1024;
    auto host = start(replaceAll(R"(
get('r-204', 'BASE/204');
get('r-300', 'BASE/300');
get('r-301', 'BASE/301');
get('r-404', 'BASE/404');
get('r-big', 'BASE/big');
get('r-refused', 'REFUSED');
get('r-file', 'file:///etc/hostname');
get('r-empty', '');
)",
                                 "REFUSED", refused));
    // The outcome is kept in a variable so that the limit is restored first. An ASSERT here would
    // leave the test and pass the lowered limit on to later ones.
    const bool all = host->runUntil(
        [&] { return host->log().linesFrom(" ok|").size() + host->log().linesFrom(" err|").size() == 8; });
    gMaxDownloadBodySize = savedLimit;
    ASSERT_TRUE(all);
    struct Case {
        const char* tag;
        const char* line;
    };
    // The codes are libcurl's: 63 is a body over the size limit, 7 a refused connection, 1 a
    // protocol that is not allowed or supported (file:) and 3 a malformed URL (the empty one).
    const Case cases[] = {
        {"r-204", "r-204 ok||-"},     {"r-300", "r-300 ok||-"},       {"r-301", "r-301 err|0|301"},
        {"r-404", "r-404 err|0|404"}, {"r-big", "r-big err|63|0"},    {"r-refused", "r-refused err|7|0"},
        {"r-file", "r-file err|1|0"}, {"r-empty", "r-empty err|3|0"},
    };
    for (const Case& c : cases) {
        auto l = host->log().linesFrom(std::string(c.tag) + " ");
        // Exactly one line per tag also shows that no request called both of its handlers.
        ASSERT_EQ(l.size(), 1u) << c.tag;
        EXPECT_EQ(l[0], c.line) << c.tag;
    }
}

// Checks what goes over the wire for each kind of body: text as UTF-8, a buffer as its raw bytes,
// a view as only the part it covers. Empty bodies and the number 42 send nothing and call no
// handler. postString brings its own handlers, which take the place of those given to setPostCB.
TEST_P(XMLHttpRequestTest, PostsSendTextBytesAndViewsWithTheirHeaders) {
    // Each route answers with its own path, so a reply in the log can be matched to the request
    // that caused it.
    for (const char* path : {"/text", "/ab", "/view", "/string", "/string-get", "/unreported", "/empty"})
        m_server.route(path, HttpResponse::text(200, std::string("got ") + path));
    auto host = start(R"(
function post(tag, path, body, withHeader) {
  var x = request();
  x._open('POST', 'BASE/' + path, true);
  if (withHeader) { x.setRequestHeader('Content-Type', 'text/plain'); x.setRequestHeader('X-Tag', tag); }
  x.setPostCB(function (t) { log(tag + ' ok', t); }, function (c, s) { log(tag + ' err', c, s); });
  x.postData('BASE/' + path, body);
  return x;
}
post('p-text', 'text', 'caf\u00e9=1', true);
post('p-ab', 'ab', new Uint8Array([1, 2, 0, 255]).buffer, false);
post('p-view', 'view', new Uint8Array([9, 8, 7, 6, 5]).subarray(1, 4), true);
post('p-empty-ab', 'empty', new ArrayBuffer(0), true);
post('p-empty-text', 'empty', '', true);
post('p-bad', 'empty', 42, true);
var u = request();
u._open('POST', 'BASE/unreported', true);
u.postData('BASE/unreported', 'nobody listens');
var s = request();
s._open('POST', 'BASE/string', true);
s.setRequestHeader('X-Not-Sent', '1');
s.setPostCB(function () { log('s wrong handler'); }, function () { log('s wrong handler'); });
s.postString('BASE/string', 'a=1&b=2', function (t) { log('p-string ok', t); }, function (c, st) { log('p-string err', c, st); });
request().postString('BASE/string-get', '', function (t) { log('p-string-get ok', t); }, function (c, st) { log('p-string-get err', c, st); });
log('posted');
)");
    // The five are p-text, p-ab, p-view, p-string and p-string-get. The empty and invalid bodies
    // must stay silent and are not waited for.
    ASSERT_TRUE(host->runUntil([&] { return host->log().linesFrom(" ok|").size() == 5; }));
    // This request has no handlers, so the server's record is the only sign that it was sent.
    ASSERT_TRUE(host->runUntil([&] { return m_server.requestsFor("/unreported").size() == 1; }));
    // Leaves time for a late or duplicate callback to be logged before the counts are taken.
    host->runFrames(5);
    for (const char* tag : {"p-text", "p-ab", "p-view", "p-string", "p-string-get"})
        EXPECT_EQ(host->log().linesFrom(std::string(tag) + " ok|").size(), 1u) << tag;
    EXPECT_EQ(host->log().linesFrom(" err|").size(), 0u);
    EXPECT_FALSE(host->log().contains("wrong handler"));
    EXPECT_TRUE(host->log().contains("p-text ok|got /text"));
    EXPECT_TRUE(
        host->log().contains("XMLHttpRequest::JsPostData postData failed!! param 2 is not a valid type!"));
    EXPECT_TRUE(m_server.requestsFor("/empty").empty()) << "an empty body sends nothing";

    // Expects exactly one request for the path. With none it returns an empty record, so the
    // checks that follow fail normally instead of indexing into an empty vector.
    auto one = [&](const std::string& path) {
        auto r = m_server.requestsFor(path);
        EXPECT_EQ(r.size(), 1u) << path;
        return r.empty() ? orva::test::HttpRequestRecord{} : r[0];
    };
    auto text = one("/text");
    EXPECT_EQ(text.method, "POST");
    // The é of the script string, U+00E9, is sent as the two UTF-8 bytes C3 A9.
    EXPECT_EQ(text.body, "caf\xC3\xA9=1");
    EXPECT_EQ(text.header("Content-Type"), "text/plain");
    EXPECT_EQ(text.header("X-Tag"), "p-text");
    EXPECT_EQ(one("/ab").body, std::string("\x01\x02\x00\xFF", 4));
    auto view = one("/view");
    // subarray(1, 4) of 9, 8, 7, 6, 5 covers 8, 7, 6, so the view's offset and length are
    // respected and the rest of its buffer is not sent.
    EXPECT_EQ(view.body, "\x08\x07\x06");
    EXPECT_EQ(view.header("X-Tag"), "p-view");
    auto str = one("/string");
    EXPECT_EQ(str.method, "POST");
    EXPECT_EQ(str.body, "a=1&b=2");
    EXPECT_FALSE(str.hasHeader("X-Not-Sent")) << "postString sends no request headers";
    // With an empty text postString goes out as a GET, and it does so here without any _open
    // before it.
    EXPECT_EQ(one("/string-get").method, "GET");
}

TEST_P(XMLHttpRequestTest, HandlersRunOnTheJSThread) {
    m_server.route("/t", HttpResponse::text(200, "t"));
    m_server.route("/missing", HttpResponse::text(404, ""));
    // Guards calls: the handlers append on the JS thread while the test thread polls its size.
    std::mutex mutex;
    std::vector<std::pair<std::string, std::thread::id>> calls;
    ReflectionClass probe;
    probe.name = "XhrThreadProbe";
    // The tag is copied into the closure under its own name, because the loop variable is gone by
    // the time the script calls the method.
    for (const char* tag : {"result", "error"})
        probe.classMethods[tag] = [&, name = std::string(tag)](const ReflectionClass::Args&) {
            std::lock_guard lock(mutex);
            calls.emplace_back(name, std::this_thread::get_id());
            return ReflectionResult::none();
        };
    // Registered before the host starts, because the script's handlers call this class by name.
    Reflection::registerClass(probe);
    // One request object carries two transfers: /t ends in the result handler and the 404 of
    // /missing in the error handler, so both paths are seen with a single pair of handlers.
    auto host = start(R"(
function where(tag) { quarn.callMethod(-1, true, 'XhrThreadProbe', tag, '[]'); }
var x = request();
x._open('GET', 'BASE/t', true);
x.setPostCB(function () { where('result'); }, function () { where('error'); });
x.getData('BASE/t');
x.getData('BASE/missing');
)");
    std::thread::id jsThread;
    // The JS thread's identity is learned by running a job on it, which makes the comparison hold
    // for both thread modes.
    onJSThread(*host, [&] { jsThread = std::this_thread::get_id(); });
    ASSERT_TRUE(host->runUntil([&] {
        std::lock_guard lock(mutex);
        return calls.size() == 2;
    }));
    // The registered closures refer to locals of this test, so they are removed before those
    // locals go out of scope.
    Reflection::unregisterClass("XhrThreadProbe");
    std::lock_guard lock(mutex);
    for (auto& [tag, id] : calls)
        EXPECT_EQ(id, jsThread) << tag;
}

// Requests collected while their transfers wait on a silent server report nothing and give
// their download threads back: a request made after that completes.
TEST_P(XMLHttpRequestTest, ARequestCollectedMidFlightReportsNothingAndFreesItsThread) {
    // Declared before the host and so destroyed after it: the engine shuts down while these
    // connections are still unanswered.
    SilentServer silent;
    ASSERT_TRUE(silent.listening());
    m_server.route("/late", HttpResponse::text(200, "late"));
    // Turned on before the game runs, so that the report read below covers the requests it makes.
    JCMemorySurvey::getInstance()->setEnable(true);
    // Each request lives only in a local variable of lost(). Once the outer function returns, the
    // script holds no reference to any of them, although all three transfers are still waiting.
    auto host = start(replaceAll(R"(
(function () {
  function lost(method, path) {
    var x = request();
    x._open(method, 'SILENT' + path, true);
    x.setPostCB(function (t) { log('lost ok', t); }, function (c, s) { log('lost err', c, s); });
    if (method === 'POST') x.postData('SILENT' + path, 'body'); else x.getData('SILENT' + path);
  }
  lost('GET', '/1');
  lost('GET', '/2');
  lost('POST', '/3');
})();
log('sent');
)",
                                 "SILENT", silent.url("")));
    ASSERT_TRUE(host->runUntilLogged("sent"));
    std::string survey;
    // The collection runs as a job of its own on the JS thread. By then the script's frames have
    // left the stack, which JavaScriptCore scans conservatively and where a stale reference could
    // keep a request alive.
    onJSThread(*host, [&] {
        JSSynchronousGarbageCollectForDebugging(tls::currentJSContext());
        survey = JCMemorySurvey::getInstance()->printAll(host->package().path());
    });
    // The class is missing from the report altogether, so all three requests were freed while
    // their server had still not answered.
    EXPECT_EQ(survey.find("class=XMLHttpRequest"), std::string::npos) << survey;
    // The trailing ", 1" makes the value of the expression a number instead of the request object.
    host->eval("get('kept', '" + m_server.url("/late") + "'), 1");
    ASSERT_TRUE(host->runUntilLogged("kept ok|late"));
    host->runFrames(5);
    EXPECT_FALSE(host->log().contains("lost "));
    host.reset();
    JCMemorySurvey::getInstance()->setEnable(false);
}

// Requests the game abandoned (abort from ontimeout, abort, a second open) while a server that
// never answers holds them: loads started after that, from a healthy server, complete as if the
// silent one were not there.
TEST_P(XMLHttpRequestTest, AbandonedRequestsGiveTheirTransfersBackAtOnce) {
    SilentServer silent;
    ASSERT_TRUE(silent.listening());
    orva::test::routeHealthyLoads(m_server);
    // Each of the three timed requests aborts itself from ontimeout after 100 ms, and the last one
    // starts the healthy loads. Before that, /a is aborted at once and /o is opened again for a
    // URL that is never sent.
    auto host = start(replaceAll(R"(
quarn.setOnDraw(function () {});
var left = 3, events = [];
function silent(path, timeout) {
  var x = new XMLHttpRequest();
  ['abort', 'error', 'load', 'timeout'].forEach(function (type) {
    x.addEventListener(type, function () { events.push(path + ':' + type); });
  });
  x.timeout = timeout || 0;
  x.ontimeout = function () {
    x.abort();
    if (--left === 0) healthy();
  };
  x.open('GET', 'SILENT' + path);
  x.send();
  return x;
}
for (var i = 0; i < 3; i++) silent('/t' + i, 100);
silent('/a').abort();
silent('/o').open('GET', 'SILENT/o2');
log('sent');
)",
                                 "SILENT", silent.url("")));
    ASSERT_TRUE(host->runUntilLogged("xhr|200|fine"));
    ASSERT_TRUE(host->runUntilLogged("image|2x1"));
    // An abort from inside ontimeout adds no abort event after the timeout, and reopening /o
    // reports nothing at all. The list is sorted because the three timeouts may fire in any order.
    EXPECT_EQ(host->eval("events.sort().join(',')"), "/a:abort,/t0:timeout,/t1:timeout,/t2:timeout");
}

// Two requests without a timeout to a server that sends a byte at a time, never silent long
// enough for the no-data limit: loads started after them, from a healthy server, complete on
// the thread that is still free.
TEST_P(XMLHttpRequestTest, SlowServersHoldOnlyTheThreadsServingThem) {
    HttpResponse slow;
    // 1048576 bytes at one every 500 ms would take about six days, so neither slow transfer can
    // finish during the test.
    slow.generatedLength = 1 << 20;
    slow.trickleMs = 500;
    m_server.route("/slow", slow);
    orva::test::routeHealthyLoads(m_server);
    auto host = start(R"(
quarn.setOnDraw(function () {});
// Held, so that no collection abandons them.
var slow = [0, 1].map(function (i) {
  var x = new XMLHttpRequest();
  x.onload = x.onerror = function () { log('slow ended'); };
  x.open('GET', 'BASE/slow?' + i);
  x.send();
  return x;
});
log('sent');
)");
    // Waits until both slow bodies are under way, so the healthy loads start with those two
    // threads already taken.
    ASSERT_TRUE(host->runUntil([&] { return m_server.tricklingCount() == 2; }));
    host->runtime().runJS("healthy();");
    ASSERT_TRUE(host->runUntilLogged("xhr|200|fine"));
    ASSERT_TRUE(host->runUntilLogged("image|2x1"));
    EXPECT_FALSE(host->log().contains("slow ended"));
    // Both are still being served, so the healthy loads finished beside them and not after them.
    EXPECT_EQ(m_server.tricklingCount(), 2);
}

// Sets the process's bound of decoded response bytes for one test.
struct ResponseBudgetFor {
    // exchange() stores the new bound and returns the old one in a single step.
    explicit ResponseBudgetFor(int64_t bytes) : m_nSaved(gMaxResponseBytesHeld.exchange(bytes)) {}
    // Restoring in the destructor also covers a test left early by a failed ASSERT. Declared
    // before the host, the object outlives it, so the engine runs under the test's bound to its
    // end.
    ~ResponseBudgetFor() { gMaxResponseBytesHeld = m_nSaved; }
    int64_t m_nSaved;
};

// Bodies that inflate far past what came over the wire: together they never hold more than the
// process's bound; each one past it ends once, in its error handler, and a success carries the
// whole body.
TEST_P(XMLHttpRequestTest, DecodedResponsesAreBoundedForTheWholeProcess) {
    // The bound is 16 MiB. One /bomb body inflates to 32 MiB and can never fit, while /fits
    // inflates to 6 MiB and does.
    const ResponseBudgetFor budget(16 << 20);
    m_server.route("/bomb", HttpResponse::deflated('b', 32 << 20));
    m_server.route("/fits", HttpResponse::deflated('b', 6 << 20));
    auto host = start(R"(
function send(tag, path) {
  var x = request();
  x._open('GET', 'BASE/' + path, true);
  x.setPostCB(function (t) { log(tag + ' ok', t.length); }, function (c, s) { log(tag + ' err', c); });
  x.getData('BASE/' + path);
}
for (var i = 0; i < 4; i++) send('x-bomb', 'bomb');
)");
    ASSERT_TRUE(host->runUntil([&] { return host->log().linesFrom("x-bomb ").size() == 4; }));
    // 23 is libcurl's write error, which it reports when the receiving side declines the data.
    EXPECT_EQ(host->log().linesFrom("x-bomb err|23").size(), 4u);
    // The failed transfers have given back all they had counted; a leftover here would shrink the
    // room for every later response.
    EXPECT_EQ(JCResponseBudget::held(), 0);
    // The bound's room is back: one that fits arrives whole.
    host->runtime().runJS("send('x-fits', 'fits');");
    ASSERT_TRUE(host->runUntilLogged("x-fits "));
    host->runFrames(3);
    // 6 << 20 is 6291456, so the whole body arrived. Comparing the full list also rules out a
    // second line for the same request.
    EXPECT_EQ(host->log().linesFrom("x-fits "), std::vector<std::string>{"x-fits ok|6291456"});
    EXPECT_EQ(host->log().linesFrom("x-bomb ").size(), 4u) << "each ends once";
}

// ArrayBuffer results count against the bound until the collector frees them: one the game
// keeps leaves less room, one it dropped is collected before the room runs out.
TEST_P(XMLHttpRequestTest, ArrayBufferResultsCountUntilCollected) {
    const ResponseBudgetFor budget(16 << 20);
    m_server.route("/five", HttpResponse::deflated('b', 5 << 20));
    auto host = start(R"(
var kept = null, requests = [];
function fetch(tag) {
  var x = request(4);
  requests.push(x); // a request collected in flight would report nothing
  x._open('GET', 'BASE/five', true);
  x.setPostCB(function (b) { kept = b; log(tag + ' ok', b.byteLength); }, function (c) { log(tag + ' err', c); });
  x.getData('BASE/five');
}
fetch('first');
)");
    // 5 << 20 is 5242880. From here on the script variable kept holds the buffer, which keeps its
    // bytes counted.
    ASSERT_TRUE(host->runUntilLogged("first ok|5242880"));
    EXPECT_GE(JCResponseBudget::heldByScript(), 5 << 20);
    // The second fetch runs while kept still refers to the first buffer. As it ends in an error,
    // kept is not replaced.
    host->runtime().runJS("fetch('second');");
    ASSERT_TRUE(host->runUntilLogged("second "));
    EXPECT_TRUE(host->log().contains("second err|23")) << "the kept buffer leaves no room";
    // Dropping the reference does not free the buffer by itself. The script forces no collection,
    // so the third success shows that one took place before the room was refused.
    host->runtime().runJS("kept = null; fetch('third');");
    ASSERT_TRUE(host->runUntilLogged("third "));
    EXPECT_TRUE(host->log().contains("third ok|5242880"));
}

TEST_P(XMLHttpRequestTest, AReloadDuringATransferDropsTheOldGamesCompletion) {
    HttpResponse stalled = HttpResponse::text(200, "abcdefgh");
    // The server sends 2 of the 8 bytes and then holds the connection, which keeps the transfer in
    // progress for as long as the test needs.
    stalled.stallAfterBytes = 2;
    // The first request gets the stalled body and the next one "second". The reloaded game repeats
    // the same request under the same tag, so the text tells which game a result belongs to.
    m_server.routeSequence("/seq", {stalled, HttpResponse::text(200, "second")});
    auto host = start(R"(
get("xload", "BASE/seq");
log('sent');
)");
    ASSERT_TRUE(host->runUntilLogged("sent"));
    // "sent" proves only that the script ran. This waits until the server is in the middle of the
    // body, so that the reload hits a running transfer.
    ASSERT_TRUE(host->runUntil([&] { return m_server.stallingCount() == 1; }));
    host->runtime().reloadUrl();
    ASSERT_TRUE(host->runUntilLogged("xload ok|second|-"));
    host->runFrames(5);
    // One line in all: the old game's request reported neither a result nor an error, even after
    // the extra frames.
    EXPECT_EQ(host->log().linesFrom("xload ").size(), 1u);
    EXPECT_FALSE(host->log().contains("xload err"));
}

TEST_P(XMLHttpRequestTest, ShuttingTheEngineDownDuringATransferIsQuiet) {
    HttpResponse stalled = HttpResponse::text(200, "abcdefgh");
    stalled.stallAfterBytes = 2;
    m_server.route("/stall", stalled);
    auto host = start(R"(
get('shut', 'BASE/stall');
log('sent');
)");
    ASSERT_TRUE(host->runUntilLogged("sent"));
    // The engine must go down in the middle of a body, not before the connection is made. No check
    // follows the reset; the test passes if the shutdown returns and the process survives it.
    ASSERT_TRUE(host->runUntil([&] { return m_server.stallingCount() == 1; }));
    host.reset(); // the download threads abort the transfer after the script runtime is gone
}

// A context without the engine: no command target and no download threads.
TEST(XMLHttpRequestNoEngineTest, EverySendReportsMinusOneWithoutADownloadManager) {
    // Precondition for the case: a runtime left over from an earlier host would give the requests
    // somewhere to go.
    ASSERT_EQ(JCScriptRuntime::s_JSRT, nullptr);
    orva::test::JSTestContext js;
    // The list is read in the same script that sends, so the error handlers run before each call
    // returns. getData and postData report through the setPostCB handlers with -1 and 0, while
    // postString calls its own error handler with the code alone, hence the undefined.
    EXPECT_EQ(js.evalString(R"(
var out = [];
var x = new _XMLHttpRequest();
x._open('GET', 'http://127.0.0.1:1/', true);
x.setPostCB(function () { out.push('result'); }, function (c, s) { out.push('get ' + c + ',' + s); });
x.getData('http://127.0.0.1:1/');
x.postData('http://127.0.0.1:1/', 'body');
x.postString('http://127.0.0.1:1/', 'body', function () { out.push('result'); },
             function (c, s) { out.push('string ' + c + ',' + s); });
out.join('|');
)"),
              "get -1,0|get -1,0|string -1,undefined");
}

// Mode 1 is shown as Single and any other value as Double. googletest needs the names to be
// unique, so a third mode would need a name of its own here.
INSTANTIATE_TEST_SUITE_P(BothThreadModes, XMLHttpRequestTest, ::testing::Values(1, 2),
                         [](const auto& p) { return p.param == 1 ? "Single" : "Double"; });
