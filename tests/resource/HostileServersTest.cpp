// One game against every kind of hostile server at once, in both thread modes: a server that
// never answers, bodies that inflate far past what came over the wire, a cookie server hit by
// parallel requests, WebSocket servers that never read and servers that flood. The process's
// bounds hold together, nothing on disk outgrows what was sent, and the game's own loads and
// timers go on.
#include "TestServerRoutes.h"
#include "support/EngineHost.h"
#include "support/HttpTestServer.h"
#include "support/LoopbackListener.h"
#include "support/ProcessMemory.h"
#include "support/ScriptText.h"
#include "support/WebSocketTestServer.h"

#include "core/JCQuarn.h"
#include "core/quarnRuntime.h"
#include "host/Platform.h"
#include "host/PrivateFile.h"
#include "resource/Curl.h"
#include "resource/JCCookieJar.h"
#include "resource/JCDownloadMgr.h"
#include "resource/JCResponseBudget.h"
#include "resource/WebSocket.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

using namespace orva;
using orva::test::EngineHost;
using orva::test::HttpRequestRecord;
using orva::test::HttpResponse;
using orva::test::HttpTestServer;
using orva::test::replaceAll;
using orva::test::SilentServer;
using orva::test::WebSocketTestServer;
using Connection = orva::test::WebSocketTestServer::Connection;

namespace {

// What the servers may make the process hold at once beyond the game's own: the decoded
// response bytes, the WebSocket bytes waiting to be written and those waiting for delivery,
// and room for the script's heap as it parses the flood (the flood test alone needs 96 MiB).
long sweepPeakKiB() {
    return long((gMaxResponseBytesHeld.load() + kWebSocketSendBacklogProcessBytes +
                 kWebSocketBacklogProcessBytes) >>
                10) +
           128 * 1024;
}

const char* kGame = R"(
function log() { console.log(Array.prototype.join.call(arguments, '|')); }
quarn.setOnDraw(function () {});
var ticks = 0;
setInterval(function () { ticks++; }, 50);
function xhr(url, type, done) {
  var x = new XMLHttpRequest();
  if (type) x.responseType = type;
  x.onload = function () { done(x.status, type === 'arraybuffer' ? x.response.byteLength : x.responseText.length); };
  x.onerror = function () { done('error'); };
  x.open('GET', url);
  x.send();
  return x;
}
// Each url at once; then() once all have ended.
function together(urls, then) {
  var left = urls.length;
  urls.forEach(function (u) { xhr(u, '', function () { if (--left === 0) then(); }); });
}
function range(n, f) { var a = []; for (var i = 0; i < n; i++) a.push(f(i)); return a; }
function healthy(tag) {
  xhr('BASE/ok', '', function (s, n) { log(tag + ' xhr', s, n); });
  var img = new quarnImage();
  img.onload = function () { log(tag + ' image', img.width + 'x' + img.height); };
  img.onerror = function (c) { log(tag + ' image error', c); };
  img.src = 'BASE/card.png';
}

function silent() {
  range(3, function (i) {
    var x = new XMLHttpRequest();
    x.timeout = 100;
    x.ontimeout = function () { x.abort(); log('silent timeout'); };
    x.open('GET', 'SILENT/s' + i);
    x.send();
  });
}
// Four bombs at once, then two one after another, then a body that fits.
function bombs(caches) {
  var left = 4;
  function next(s) {
    log('bomb', s);
    if (--left > 0) return;
    xhr('BASE/bomb', 'arraybuffer', function (s) {
      log('bomb', s);
      xhr('BASE/bomb', '', function (s) {
        log('bomb', s);
        xhr('BASE/fits', 'arraybuffer', function (s, n) { log('fits', s, n); });
      });
    });
  }
  range(4, function (i) { xhr('BASE/bomb', i % 2 ? 'arraybuffer' : '', next); });
  downloadBigFile('BASE/bomb', caches + '/bomb.bin', function () {}, function (code, status) { log('file', code, status); }, 0, 120);
}
function cookies() {
  together(range(12, function (i) { return 'BASE/set/' + i; }), function () {
    together(range(15, function () { return 'BASE/echo/1'; }), function () {
      together(range(3, function (i) { return 'BASE/del/' + i; }), function () {
        together(range(5, function () { return 'BASE/echo/2'; }), function () { log('cookies done'); });
      });
    });
  });
}
var chunk = new Uint8Array(1 << 20), stalls = [];
function stalled() {
  var ws = new QuarnWebSocket('WS/stall');
  ws.onerror = function () { log('stall error', ws.bufferedAmount > 0); };
  ws.onopen = function pump() {
    for (var i = 0; i < 4 && ws.readyState === 1; i++) ws.send(chunk);
    if (ws.readyState === 1) requestAnimationFrame(pump);
  };
  stalls.push(ws);
}
var counts = [], bad = 0, floods = [];
function flooded(i) {
  counts[i] = 0;
  var ws = new QuarnWebSocket('WS/flood');
  ws._onmessage = function (m) { if (JSON.parse(m).n !== counts[i]) bad++; counts[i]++; };
  floods.push(ws);
}
function least() { return Math.min.apply(null, counts); }
function go(caches) {
  silent();
  bombs(caches);
  cookies();
  range(4, stalled);
  range(16, flooded);
  healthy('during');
}
log('ready');
)";

// The servers of slow, endless and cookie-flooding kinds, for the game above.
const char* kSlowEndlessAndCookies = R"(
function slow() {
  range(2, function (i) { xhr('BASE/slow?' + i, '', function () { log('slow ended'); }); });
}
function endless(caches) {
  var reports = 0, total = 0, received = 0;
  downloadBigFile('BASE/endless', caches + '/endless.bin',
    function (t, r) { reports++; total = t; received = r; },
    function (code, status) { log('file', code, status, reports > 0, total, received > 0); }, 0, 120);
}
// Sockets whose server sends each a 31 MiB message and never its last fragment.
var partials = [];
function unfinished(n) {
  range(n, function () { partials.push(new WebSocket('WS/partial')); });
}
// 62 responses of 50 big cookies from this host, then a login on the other.
function flood(other) {
  var n = 0;
  (function next() {
    if (n < 62) return xhr('BASE/flood?' + n++, '', next);
    xhr(other + '/login', '', function () { xhr(other + '/me', '', function (s) { log('me', s); }); });
  })();
}
)";

// Answers of the cookie flood, the login and the page that shows what a request carried.
std::optional<HttpResponse> cookieServer(const HttpRequestRecord& r) {
    if (r.path != "/flood" && r.path != "/login" && r.path != "/me") return std::nullopt;
    HttpResponse answer = HttpResponse::text(200, "c");
    orva::test::addFloodCookies(r, answer);
    return answer;
}

// A body with no length that never ends (as far as any disk goes here).
HttpResponse endlessBody() {
    HttpResponse r;
    r.generatedLength = int64_t(1) << 30;
    r.omitContentLength = true;
    return r;
}

// File downloads must leave all but 64 MiB of the folder's free space now: they stop that far in.
class DiskFloorNear {
public:
    explicit DiskFloorNear(const std::string& folder) {
        struct statvfs st {};
        EXPECT_EQ(::statvfs(folder.c_str(), &st), 0);
        m_nSaved = gMinFreeDiskBytes.exchange(int64_t(st.f_bavail) * int64_t(st.f_frsize) - (64 << 20));
    }
    ~DiskFloorNear() { gMinFreeDiskBytes = m_nSaved; }

private:
    int64_t m_nSaved = 0;
};

// A jar file of 100 MB: a good line, then one of 100 MB (a hole of the file: no disk is spent).
void plantHugeJar(const std::string& path) {
    const std::string good = "\tFALSE\t/\tFALSE\t4102444800\t";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const std::string head = "127.0.0.1" + good + "planted\tv\n127.0.0.1" + good + "big\t";
    ASSERT_EQ(::write(fd, head.data(), head.size()), ssize_t(head.size()));
    ASSERT_GE(::lseek(fd, 100 << 20, SEEK_CUR), 0);
    ASSERT_EQ(::write(fd, "\n", 1), 1);
    ::close(fd);
}

class HostileServersTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_http.start());
        ASSERT_TRUE(m_ws.start());
        ASSERT_TRUE(m_silent.listening());
    }
    void TearDown() override {
        m_ws.stop();
        m_http.stop();
    }

    std::unique_ptr<EngineHost> start(const std::string& game) {
        EngineHost::Options o;
        o.threadMode = GetParam();
        o.echoLog = std::getenv("HOSTILE_ECHO") != nullptr;
        std::string text = replaceAll(game, "BASE/", m_http.url("/"));
        text = replaceAll(text, "SILENT/", m_silent.url("/"));
        text = replaceAll(text, "WS/", m_ws.url("/"));
        o.files = {{"game/index.js", text}};
        return std::make_unique<EngineHost>(std::move(o));
    }

    HttpTestServer m_http;
    WebSocketTestServer m_ws;
    SilentServer m_silent;
};

} // namespace

TEST_P(HostileServersTest, TheGameGoesOnWhileEveryHostileServerPlaysAtOnce) {
    // Past the process's bound alone: every request of it must fail.
    const HttpResponse bomb = HttpResponse::deflated('\0', gMaxResponseBytesHeld.load() + (64 << 20));
    m_http.route("/bomb", bomb);
    m_http.route("/fits", HttpResponse::deflated('f', 8 << 20));
    orva::test::routeHealthyLoads(m_http);
    m_http.setHandler([](const HttpRequestRecord& r) -> std::optional<HttpResponse> {
        HttpResponse answer = HttpResponse::text(200, "c");
        if (r.path.rfind("/set/", 0) == 0)
            answer.headers.push_back(
                {"Set-Cookie", "c" + r.path.substr(5) + "=" + r.path.substr(5) + "; Path=/"});
        else if (r.path.rfind("/del/", 0) == 0)
            answer.headers.push_back({"Set-Cookie", "c" + r.path.substr(5) + "=; Path=/; Max-Age=0"});
        else if (r.path.rfind("/echo/", 0) != 0)
            return std::nullopt;
        return answer;
    });
    m_ws.route("/stall", [](Connection& c) { c.neverRead(); });
    m_ws.route("/flood", [](Connection& c) { c.floodNumberedTexts(); });

    const std::unique_ptr<EngineHost> started = start(kGame);
    EngineHost& host = *started;
    ASSERT_TRUE(host.runUntilLogged("ready"));
    host.runFrames(10);
    orva::test::resetPeakResident();
    const long peakBefore = orva::test::peakResidentKiB();

    const std::string caches = host::platform().cachesPath;
    host.runtime().runJS("go('" + caches + "');");
    const auto count = [&](const std::string& prefix) { return host.log().linesFrom(prefix).size(); };
    const std::pair<const char*, size_t> ends[] = {
        {"bomb|", 6},        {"fits|", 1},        {"file|", 1},         {"silent timeout", 3},
        {"stall error|", 4}, {"cookies done", 1}, {"during image|", 1}, {"during xhr|", 1}};
    const bool ended = host.runUntil(
        [&] {
            for (const auto& [prefix, n] : ends)
                if (count(prefix) != n) return false;
            return true;
        },
        120000);
    for (const auto& [prefix, n] : ends)
        EXPECT_EQ(count(prefix), n) << prefix;
    ASSERT_TRUE(ended) << host.eval("'ticks ' + ticks + ' least ' + least()");
    // The floods still run: the game's own loads and timers go on beside them.
    host.runtime().runJS(R"(
var ticksThen = ticks, leastThen = least();
healthy('after');
var later = setInterval(function () {
  if (ticks > ticksThen + 5 && least() > leastThen) { log('later'); clearInterval(later); }
}, 50);
)");
    ASSERT_TRUE(host.runUntil([&] { return count("after image|") == 1 && count("after xhr|") == 1; }));
    ASSERT_TRUE(host.runUntilLogged("later"));
    const long peak = orva::test::peakResidentKiB() - peakBefore;

    EXPECT_EQ(host.log().linesFrom("bomb|"), std::vector<std::string>(6, "bomb|error"));
    EXPECT_EQ(host.log().linesFrom("fits|"), std::vector<std::string>{"fits|200|8388608"});
    EXPECT_EQ(host.log().linesFrom("stall error|"), std::vector<std::string>(4, "stall error|true"));
    EXPECT_EQ(host.log().linesFrom("during xhr|"), std::vector<std::string>{"during xhr|200|4"});
    EXPECT_EQ(host.log().linesFrom("during image|"), std::vector<std::string>{"during image|2x1"});
    EXPECT_EQ(host.eval("bad"), "0");
    // The file holds what came over the wire, not what it decodes to.
    EXPECT_EQ(host.log().linesFrom("file|"), std::vector<std::string>{"file|0|200"});
    EXPECT_EQ(std::filesystem::file_size(caches + "/bomb.bin"), bomb.body.size());
    // Every request after a cookie's change carries it.
    const auto cookieOf = [](const HttpRequestRecord& r) { return r.header("Cookie"); };
    for (const HttpRequestRecord& r : m_http.requestsFor("/echo/1"))
        for (int i = 0; i < 12; ++i)
            EXPECT_NE(cookieOf(r).find("c" + std::to_string(i) + "=" + std::to_string(i)), std::string::npos)
                << cookieOf(r);
    for (const HttpRequestRecord& r : m_http.requestsFor("/echo/2")) {
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(cookieOf(r).find("c" + std::to_string(i) + "="), std::string::npos) << cookieOf(r);
        EXPECT_NE(cookieOf(r).find("c11=11"), std::string::npos) << cookieOf(r);
    }
    if (orva::test::kResidentSizeMeaningful) {
        EXPECT_LT(peak, sweepPeakKiB()) << "peak " << peak / 1024 << " MiB over the game's own";
    }
    EXPECT_EQ(JCResponseBudget::held(), JCResponseBudget::heldByScript());
    host.runtime().runJS("floods.concat(stalls).forEach(function (ws) { ws.close(); });");
    host.runFrames(2);
}

// A body with no length that never ends, into a file: the game hears of it as it grows (the
// total is unknown: -1), and it stops with an error before the disk's free space falls under
// the floor, its partial file removed.
TEST_P(HostileServersTest, AnEndlessFileDownloadStopsAtTheDiskFloor) {
    m_http.route("/endless", endlessBody());
    auto host = start(std::string(kGame) + kSlowEndlessAndCookies);
    ASSERT_TRUE(host->runUntilLogged("ready"));
    const std::string caches = host::platform().cachesPath;
    DiskFloorNear floor(caches);
    host->runtime().runJS("endless('" + caches + "');");
    ASSERT_TRUE(host->runUntilLogged("file|", 60000));
    EXPECT_EQ(host->log().linesFrom("file|"), std::vector<std::string>{"file|23|0|true|-1|true"});
    EXPECT_TRUE(host->log().contains("download error: the file would leave less than"));
    for (const auto& entry : std::filesystem::directory_iterator(caches))
        EXPECT_EQ(entry.path().filename().string().find("endless"), std::string::npos) << entry.path();
}

// The cookie flood, a jar file of 100 MB, two slow servers, an endless file download and
// WebSocket messages that never end, all at once against one game: its own requests complete,
// the login keeps its cookies, neither the jar nor any file outgrows its bound, and the process
// holds no more than the bounds allow.
TEST_P(HostileServersTest, TheGameGoesOnBesideCookieFloodsSlowServersAndEndlessFiles) {
    m_ws.route("/partial", [](Connection& c) {
        const std::string mib(size_t(1) << 20, 'p');
        for (int i = 0; i < 31 && c.sendFrame(i == 0 ? 2 : 0, mib, false); ++i) {
        }
        c.waitForClientClose();
    });
    // Ten of them are five times the process's bound: all but two at most fail.
    constexpr int kPartials = 10;
    const auto partialsFailed = [&] {
        int n = 0;
        for (const auto& r : m_ws.ended())
            n += r.handshake.target == "/partial";
        return n;
    };
    HttpResponse slow;
    slow.generatedLength = 1 << 20;
    slow.trickleMs = 1000;
    m_http.route("/slow", slow);
    m_http.route("/endless", endlessBody());
    orva::test::routeHealthyLoads(m_http);
    m_http.setHandler(cookieServer);
    auto host = start(std::string(kGame) + kSlowEndlessAndCookies);
    ASSERT_TRUE(host->runUntilLogged("ready"));
    const std::string caches = host::platform().cachesPath;
    const std::string storage = JCQuarn::instance()->getLocalStoragePath();
    ASSERT_TRUE(host::makePrivateFolder(storage));
    const std::string jar =
        storage + JCDownloadMgr::cookieFileNameForHost("127.0.0.1:" + std::to_string(m_http.port()));
    plantHugeJar(jar);
    DiskFloorNear floor(caches);
    host->runFrames(10);
    orva::test::resetPeakResident();
    const long peakBefore = orva::test::peakResidentKiB();

    const std::string other = "http://localhost:" + std::to_string(m_http.port());
    host->runtime().runJS("quarn.setHref('" + m_http.url("/game/") +
                          "'); var ticksThen = ticks; slow(); endless('" + caches + "'); flood('" + other +
                          "'); unfinished(" + std::to_string(kPartials) + "); healthy('during');");
    const auto count = [&](const std::string& prefix) { return host->log().linesFrom(prefix).size(); };
    ASSERT_TRUE(host->runUntil(
        [&] {
            return count("me|") + count("file|") + count("during xhr|") + count("during image|") == 4 &&
                   partialsFailed() >= kPartials - 2;
        },
        120000));
    const long peak = orva::test::peakResidentKiB() - peakBefore;
    EXPECT_EQ(host->log().linesFrom("during xhr|"), std::vector<std::string>{"during xhr|200|4"});
    EXPECT_EQ(host->log().linesFrom("during image|"), std::vector<std::string>{"during image|2x1"});
    EXPECT_EQ(host->log().linesFrom("me|"), std::vector<std::string>{"me|200"});
    EXPECT_EQ(m_http.requestsFor("/me").at(0).header("Cookie"), "session=s; keep=k");
    EXPECT_EQ(host->log().linesFrom("file|"), std::vector<std::string>{"file|23|0|true|-1|true"});
    EXPECT_FALSE(std::filesystem::exists(caches + "/endless.bin"));
    EXPECT_EQ(host->eval("ticks > ticksThen + 5"), "true");
    EXPECT_FALSE(host->log().contains("slow ended"));
    EXPECT_EQ(m_http.tricklingCount(), 2);

    EXPECT_LE(std::filesystem::file_size(jar), JCCookieJar::kMaxFileBytes);
    std::ifstream in(jar);
    size_t lines = 0, planted = 0;
    for (std::string line; std::getline(in, line); ++lines)
        planted += line.find("\tplanted\t") != std::string::npos;
    EXPECT_EQ(planted, 1u);
    EXPECT_LE(lines, JCCookieJar::kMaxCookiesPerHost + 3);

    for (const auto& r : m_ws.ended()) {
        if (r.handshake.target == "/partial") {
            EXPECT_EQ(r.closeCode, 1009);
        }
    }
    if (orva::test::kResidentSizeMeaningful) {
        EXPECT_LT(peak, sweepPeakKiB()) << "peak " << peak / 1024 << " MiB over the game's own";
    }
    host->runtime().runJS("partials.forEach(function (ws) { ws.close(); });");
    host->runFrames(2);
}

// A file download that a stalling server still holds when the game ends: the end aborts it,
// and its completion, which has no game left to call, is dropped.
TEST_P(HostileServersTest, AFileDownloadStillRunningWhenTheGameEndsIsDroppedQuietly) {
    HttpResponse stall;
    stall.generatedLength = 1 << 20;
    stall.stallAfterBytes = 1000;
    m_http.route("/stall", stall);
    auto host = start(kGame);
    ASSERT_TRUE(host->runUntilLogged("ready"));
    host->runtime().runJS("downloadBigFile('" + m_http.url("/stall") + "', '" + host::platform().cachesPath +
                          "/s.bin', function () {}, function (c) { log('done', c); }, 0, 120);");
    ASSERT_TRUE(host->runUntil([&] { return m_http.stallingCount() == 1; }));
    host.reset();
}

INSTANTIATE_TEST_SUITE_P(BothThreadModes, HostileServersTest, ::testing::Values(1, 2),
                         [](const auto& p) { return p.param == 1 ? "Single" : "Double"; });
