// The hot-update cache in the running engine, in both thread modes: the game makes an AppCache
// for its URL on a loopback server and reads files with FileReader; the server counts what is
// asked, the cache folder is read back byte by byte. First loads ask for "?<checksum>" and
// write the entry, later runs ask for nothing; mismatches, version queries, pre-packed copies,
// the asset-id sync, stale and damaged entries, scrambled files and the AppCache methods.
#include "CacheTestUtil.h"
#include "support/EngineHost.h"
#include "support/HttpTestServer.h"

#include "core/JCHash.h"
#include "core/JCResourceKey.h"
#include "core/JCRuntimeGlobals.h"
#include "core/quarnRuntime.h"
#include "resource/JCFileRes.h"
#include "resource/JCServerFileCache.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <sys/time.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>

using namespace orva;
using orva::test::EngineHost;
using orva::test::HttpResponse;
using orva::test::HttpTestServer;
using namespace orva::test;

namespace {

namespace fs = boost::filesystem;

const char* kGame = R"(
function log() { console.log(Array.prototype.join.call(arguments, '|')); }
var cache = null;
function open(app) { cache = new AppCache(app); }
function read(tag, url) {
  var r = new FileReader();
  r.onload = function () { log(tag, 'load', r.result); };
  r.onerror = function (name) { log(tag, 'error', r.getHttpCode()); };
  r.readAsText(new File(url));
}
log('ready');
)";

uint32_t sumOf(const std::string& bytes) {
    return xorFoldChecksum(bytes.data(), int32_t(bytes.size()));
}
uint32_t idOf(const std::string& path) {
    return crc32String(path.c_str());
}
std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class AppCacheTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_server.start());
        m_app = m_server.url("/game/");
        // The package cache folder name of that app URL.
        m_packageName = "127.0.0.1." + std::to_string(m_server.port()) + "_game";
    }
    void TearDown() override {
        m_host.reset();
        m_server.stop();
        JCFileRes::setDownloadVersionString(nullptr);
    }

    void start(std::map<std::string, std::string> files = {}) {
        EngineHost::Options o;
        o.threadMode = GetParam();
        o.files = std::move(files);
        o.files["game/index.js"] = kGame;
        o.echoLog = std::getenv("APPCACHE_ECHO") != nullptr;
        m_host = std::make_unique<EngineHost>(std::move(o));
        ASSERT_TRUE(m_host->runUntilLogged("ready"));
        m_appPath = underCacheRoot("appCache/app");
    }
    // A new context, as a reload makes it; the game opens its cache again.
    void restart() {
        const size_t before = m_host->log().count("ready");
        m_host->runtime().reloadUrl();
        ASSERT_TRUE(m_host->runUntil([&] { return m_host->log().count("ready") > before; }));
        open();
    }
    void open() { eval("(open('" + m_app + "'), 'opened')"); }
    void run(const std::string& script) { m_host->runtime().runJS(script); }
    std::string eval(const std::string& expression) { return m_host->eval(expression); }

    // Reads the URL with FileReader and returns "load|<text>" or "error|<status>".
    std::string read(const std::string& url) {
        const std::string tag = "r" + std::to_string(++m_nReads);
        run("read('" + tag + "', '" + url + "');");
        std::string found;
        m_host->runUntil([&] {
            for (const std::string& e : m_host->log().entries()) {
                const size_t at = e.find(tag + "|");
                if (at != std::string::npos) {
                    found = e.substr(at + tag.size() + 1);
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    size_t asked(const std::string& path) { return m_server.requestsFor(path).size(); }
    std::string lastQuery(const std::string& path) {
        auto requests = m_server.requestsFor(path);
        return requests.empty() ? "<none>" : requests.back().query;
    }
    std::string entryPath(uint32_t id) const {
        const std::string h = hex8(id);
        return m_appPath + "/files/" + h.substr(0, 2) + "/" + h.substr(2);
    }
    void useTable(const std::string& table) {
        eval("(cache.saveFileTable('" + table + "'), cache.setFileTable('" + table + "'), 'table')");
    }

    HttpTestServer m_server;
    std::unique_ptr<EngineHost> m_host;
    std::string m_app;
    std::string m_packageName;
    std::string m_appPath;
    int m_nReads = 0;
};

} // namespace

TEST_P(AppCacheTest, AFirstLoadAsksForTheChecksumAndALaterRunAsksForNothing) {
    const std::string body = "hello cache";
    m_server.route("/game/a.txt", HttpResponse::text(200, body));
    start();
    open();
    const uint32_t id = idOf("/a.txt"), sum = sumOf(body);
    useTable(hex8(id) + " " + hexOf(sum));
    EXPECT_EQ(read(m_app + "a.txt"), "load|" + body);
    ASSERT_EQ(asked("/game/a.txt"), 1u);
    EXPECT_EQ(lastQuery("/game/a.txt"), hexOf(sum));
    EXPECT_EQ(fileText(entryPath(id)), headerBytes(0x01083002, sum) + body);
    EXPECT_EQ(eval("cache.isUrlNeedDownload('" + m_app + "a.txt')"), "false");
    EXPECT_EQ(eval("cache.loadCachedURL('" + m_app + "a.txt')"), body);

    // A new context reads the table back from disk and finds the entry.
    restart();
    EXPECT_EQ(read(m_app + "a.txt"), "load|" + body);
    EXPECT_EQ(asked("/game/a.txt"), 1u);
    // A context that makes no AppCache still has the last one's cache.
    m_host->runtime().reloadUrl();
    ASSERT_TRUE(m_host->runUntil([&] { return m_host->log().count("ready") >= 3; }));
    EXPECT_EQ(read(m_app + "a.txt"), "load|" + body);
    EXPECT_EQ(asked("/game/a.txt"), 1u);
}

TEST_P(AppCacheTest, AMismatchIsDeliveredStoredUnverifiedAndFetchedAgain) {
    const std::string body = "real content";
    m_server.route("/game/b.txt", HttpResponse::text(200, body));
    start();
    open();
    const uint32_t id = idOf("/b.txt"), wrong = sumOf(body) ^ 0x5a;
    useTable(hex8(id) + " " + hexOf(wrong));
    EXPECT_EQ(read(m_app + "b.txt"), "load|" + body);
    EXPECT_EQ(lastQuery("/game/b.txt"), hexOf(wrong));
    EXPECT_EQ(fileText(entryPath(id)), headerBytes(0x11083002, 0) + body);
    EXPECT_EQ(read(m_app + "b.txt"), "load|" + body);
    EXPECT_EQ(asked("/game/b.txt"), 2u);
}

TEST_P(AppCacheTest, VersionQueriesNameTheirContent) {
    m_server.route("/game/c.txt", HttpResponse::text(200, "versioned"));
    m_server.route("/game/d.txt", HttpResponse::text(200, "tabled"));
    start();
    open();
    eval("(quarnConfig.setDownloadVersionString('v'), 'set')");
    const uint32_t id = idOf("/c.txt");
    EXPECT_EQ(read(m_app + "c.txt?v=3"), "load|versioned");
    EXPECT_EQ(lastQuery("/game/c.txt"), "v=3"); // the URL itself, no checksum tail
    EXPECT_EQ(fileText(entryPath(id)), headerBytes(0x05083002, crc32String("3")) + "versioned");
    EXPECT_EQ(read(m_app + "c.txt?v=3"), "load|versioned");
    EXPECT_EQ(asked("/game/c.txt"), 1u);
    EXPECT_EQ(read(m_app + "c.txt?v=4"), "load|versioned");
    EXPECT_EQ(asked("/game/c.txt"), 2u);
    // Not a version query: cached under the id of the whole text.
    EXPECT_EQ(read(m_app + "c.txt?v=4&x=1"), "load|versioned");
    EXPECT_EQ(lastQuery("/game/c.txt"), "v=4&x=1");

    // "0" asks for the table's checksum, and the copy so fetched is found again.
    const uint32_t sum = sumOf("tabled");
    useTable(hex8(idOf("/d.txt")) + " " + hexOf(sum));
    EXPECT_EQ(read(m_app + "d.txt?v=0"), "load|tabled");
    EXPECT_EQ(lastQuery("/game/d.txt"), "v=0?" + hexOf(sum));
    EXPECT_EQ(read(m_app + "d.txt?v=0"), "load|tabled");
    EXPECT_EQ(asked("/game/d.txt"), 1u);
}

TEST_P(AppCacheTest, PrePackedCopiesNeedNoRequestAndTheirTableComesAlong) {
    const std::string packed = "packed bytes";
    const uint32_t id = idOf("/p.txt"), sum = sumOf(packed);
    const std::string table = hex8(id) + " " + hexOf(sum);
    const std::string folder = "cache/" + m_packageName + "/";
    start({{folder + hex8(id), packed}, {folder + "filetable.txt", table}, {folder + "assetsid.txt", "7"}});
    open();
    EXPECT_EQ(fileText(m_appPath + "/filetable.txt"), table);
    EXPECT_EQ(eval("cache.getResourceID('assetsid')"), "7");
    EXPECT_EQ(eval("cache.isFileTableValid()"), "true");
    EXPECT_EQ(eval("cache.isUrlNeedDownload('" + m_app + "p.txt')"), "false");
    EXPECT_EQ(read(m_app + "p.txt"), "load|" + packed);
    EXPECT_EQ(fileText(entryPath(id)), headerBytes(0x01183002, sum));
    EXPECT_EQ(read(m_app + "p.txt"), "load|" + packed);
    EXPECT_EQ(asked("/game/p.txt"), 0u);

    // A table the script saved stays while the asset id does not change ...
    useTable(table + " 1 2");
    restart();
    EXPECT_EQ(fileText(m_appPath + "/filetable.txt"), table + " 1 2");
    // ... and a new package asset id brings the new package table.
    m_host->package().write(folder + "assetsid.txt", "8");
    m_host->package().write(folder + "filetable.txt", "3 4");
    restart();
    EXPECT_EQ(fileText(m_appPath + "/filetable.txt"), "3 4");
    EXPECT_EQ(eval("cache.getResourceID('assetsid')"), "8");
}

TEST_P(AppCacheTest, OddTablesAndUncheckedFilesFollowTheStorageRules) {
    m_server.route("/game/e.txt", HttpResponse::text(200, "script"));
    m_server.route("/game/e.png", HttpResponse::text(200, "image"));
    start();
    open();
    // An odd number of tokens: no table entries at all.
    useTable(hex8(idOf("/e.txt")) + " " + hexOf(sumOf("script")) + " 3c");
    EXPECT_EQ(read(m_app + "e.txt"), "load|script");
    EXPECT_EQ(lastQuery("/game/e.txt"), "");
    // A script without a checksum is not kept; an image name is, unverified.
    EXPECT_EQ(read(m_app + "e.txt"), "load|script");
    EXPECT_EQ(asked("/game/e.txt"), 2u);
    EXPECT_EQ(fileText(entryPath(idOf("/e.txt"))), "<missing>");
    EXPECT_EQ(read(m_app + "e.png"), "load|image");
    EXPECT_EQ(read(m_app + "e.png"), "load|image");
    EXPECT_EQ(asked("/game/e.png"), 1u);
    EXPECT_EQ(fileText(entryPath(idOf("/e.png"))), headerBytes(0x11083002, 0) + "image");
}

TEST_P(AppCacheTest, ACopyWithoutChecksumFromBeforeTheAppWasSelectedIsStale) {
    m_server.route("/game/f.png", HttpResponse::text(200, "fresh"));
    start();
    open();
    EXPECT_EQ(read(m_app + "f.png"), "load|fresh");
    const std::string path = entryPath(idOf("/f.png"));
    ASSERT_TRUE(setModified(path, std::time(nullptr) - 100));
    restart();
    EXPECT_EQ(read(m_app + "f.png"), "load|fresh");
    EXPECT_EQ(asked("/game/f.png"), 2u);
    // Written again after the switch: used.
    EXPECT_EQ(read(m_app + "f.png"), "load|fresh");
    EXPECT_EQ(asked("/game/f.png"), 2u);
}

TEST_P(AppCacheTest, AnEntryDamagedOnDiskIsFetchedAgainNeverServed) {
    const std::string body = "a body long enough to be cut somewhere in its middle";
    const uint32_t sum = sumOf(body);
    struct Case {
        const char* name;
        std::string onDisk;
    } cases[] = {
        {"cut.txt", headerBytes(0x01083002, sum) + body.substr(0, 20)},
        {"torn.txt", headerBytes(0x01003002, sum) + body.substr(0, 20)},
        {"short.txt", headerBytes(0x01083002, sum).substr(0, 30)},
    };
    std::string table;
    for (const Case& c : cases) {
        m_server.route(std::string("/game/") + c.name, HttpResponse::text(200, body));
        table += hex8(idOf(std::string("/") + c.name)) + " " + hexOf(sum) + " ";
    }
    start();
    open();
    useTable(table);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string url = m_app + c.name, path = "/game/" + std::string(c.name);
        EXPECT_EQ(read(url), "load|" + body);
        // What a crash, a full disk or a bad sector leaves.
        std::ofstream(entryPath(idOf(std::string("/") + c.name)), std::ios::binary | std::ios::trunc)
            << c.onDisk;
        EXPECT_EQ(eval("cache.isUrlNeedDownload('" + url + "') || cache.loadCachedURL('" + url + "') !== '" +
                       body + "'"),
                  "true");
        restart();
        EXPECT_EQ(read(url), "load|" + body);
        EXPECT_EQ(asked(path), 2u);
        EXPECT_EQ(fileText(entryPath(idOf(std::string("/") + c.name))), headerBytes(0x01083002, sum) + body);
    }
}

TEST_P(AppCacheTest, ScrambledFilesStayScrambledOnDiskAndLoadPlain) {
    start();
    setResourceSeed("0123456789abcdef");
    const std::string key = initResourceKey("cdn.example");
    const std::string plain = "a secret level";
    std::string scrambled = "!#$QUILLET";
    for (size_t i = 0; i < plain.size(); ++i)
        scrambled.push_back(char(plain[i] ^ key[i % 32]));
    m_server.route("/game/s.txt", HttpResponse::text(200, scrambled));
    open();
    const uint32_t id = idOf("/s.txt"), sum = sumOf(scrambled);
    useTable(hex8(id) + " " + hexOf(sum));
    EXPECT_EQ(read(m_app + "s.txt"), "load|" + plain);
    EXPECT_EQ(fileText(entryPath(id)), headerBytes(0x01083002, sum) + scrambled);
    restart();
    EXPECT_EQ(read(m_app + "s.txt"), "load|" + plain);
    EXPECT_EQ(asked("/game/s.txt"), 1u);
}

TEST_P(AppCacheTest, TheScriptMethodsReadAndWriteTheCache) {
    m_server.route("/game/u.txt", HttpResponse::text(200, "from server"));
    m_server.route("/game/mapped.txt", HttpResponse::text(200, "mapped"));
    start();
    open();
    const uint32_t id = idOf("/u.txt");
    struct Case {
        std::string expression, result;
        bool thenWaitForTheLoad = false;
    } cases[] = {
        {"cache.cacheSize + '|' + cache.url2Local('x') + '|' + cache.getAppSize('x')", "0||0"},
        {"cache.enableCache + '|' + (cache.enableCache = false, cache.enableCache)", "true|false"},
        {"cache.hashstr('/u.txt')", std::to_string(int32_t(id))},
        {"cache.getCachePath()", m_appPath},
        {"cache.isFileTableValid()", "false"},
        {"(cache.setResourceID('appurl', '" + m_app + "'), cache.getResourceID('appurl'))", m_app},
        {"(cache.setResourceID('../../escape', 'x'), cache.getResourceID('../../escape'))", ""},
        {"JSON.stringify(cache.getAppList())", "[{\"path\":\"app\",\"url\":\"" + m_app + "\"}]"},
        // Its load must have ended before updateFile below, or a read joins it.
        {"cache.loadCachedURL('" + m_app + "u.txt')", "", true},
        {"cache.isUrlNeedDownload('" + m_app + "u.txt')", "true"},
        // updateFile: listed with that checksum, listed with another, not listed, forced.
        {"(cache.setFileTable('" + hex8(id) + " " + hexOf(sumOf("local")) + "'), " + "cache.updateFile(" +
             std::to_string(int32_t(id)) + ", 0, new TextEncoderLite('local'), false))",
         "true"},
        {"cache.updateFile(" + std::to_string(int32_t(id)) + ", 5, new TextEncoderLite('local'), false)",
         "false"},
        {"cache.updateFile(77, 0, new TextEncoderLite('local'), false)", "false"},
        {"cache.updateFile(" + std::to_string(int32_t(id)) + ", 0, new Uint8Array(0), true)", "false"},
        {"cache.isUrlNeedDownload('" + m_app + "u.txt')", "false"},
    };
    run("function TextEncoderLite(s) { var u = new Uint8Array(s.length);"
        " for (var i = 0; i < s.length; i++) u[i] = s.charCodeAt(i); return u; }");
    for (const Case& c : cases) {
        EXPECT_EQ(eval(c.expression), c.result) << c.expression;
        if (c.thenWaitForTheLoad) {
            // Logged on the download thread before the result goes to the script's queue, so the
            // next case's eval comes after it.
            ASSERT_TRUE(m_host->runUntilLogged("/game/u.txt@"));
        }
    }
    EXPECT_TRUE(m_host->log().contains("updateFileErr:S:"));
    EXPECT_TRUE(m_host->log().contains("updateFile error, not in table:4d"));
    EXPECT_EQ(read(m_app + "u.txt"), "load|local");
    // Only loadCachedURL's own first load asked the server (it starts like any new resource).
    EXPECT_EQ(asked("/game/u.txt"), 1u);
    EXPECT_EQ(
        eval("cache.updateFile(" + std::to_string(int32_t(id)) + ", 0, new TextEncoderLite('forced'), true)"),
        "true");
    EXPECT_EQ(fileText(entryPath(id)), headerBytes(0x05083002, sumOf("forced")) + "forced");

    // The transform decides the id a URL is cached under: a URL elsewhere reads mapped.txt's entry.
    const std::string other = m_server.url("/other/x.txt");
    eval("cache.updateFile(" + std::to_string(int32_t(idOf("/mapped.txt"))) +
         ", 0, new TextEncoderLite('m'), true)");
    EXPECT_EQ(eval("cache.isUrlNeedDownload('" + other + "')"), "true");
    eval("(cache.transUrlToCachedUrl(function (u) { return '" + m_app + "mapped.txt'; }), 'set')");
    EXPECT_EQ(read(other), "load|m");
    EXPECT_EQ(asked("/other/x.txt"), 0u);

    // Clearing reports what happened; the entries are gone.
    EXPECT_EQ(eval("cache.delAppCache('ignored')"), "true");
    EXPECT_EQ(fileText(entryPath(id)), "<missing>");
    EXPECT_EQ(eval("cache.delAllCache()"), "undefined");
    EXPECT_EQ(eval("cache.delCurAppCache()"), "undefined");
}

TEST_P(AppCacheTest, OnlyTheNewestAppCacheActs) {
    start();
    open();
    eval("(cache.setResourceID('k', 'first'), 'set')");
    EXPECT_EQ(
        eval("(old = cache, open('" + m_app + "'), old.getResourceID('k') + '|' + cache.getResourceID('k'))"),
        "|first");
    EXPECT_EQ(eval("old.delAppCache('x') + '|' + old.isUrlNeedDownload('" + m_app + "a')"), "false|true");
    // Without a URL no app is selected: the "app" folder of the cache root is still read.
    EXPECT_EQ(eval("(bare = new AppCache(), bare.getCachePath() + '|' + bare.getResourceID('k'))"),
              m_appPath + "|first");
    EXPECT_EQ(eval("bare.delAppCache('x')"), "false");
}

INSTANTIATE_TEST_SUITE_P(BothThreadModes, AppCacheTest, ::testing::Values(1, 2),
                         [](const auto& p) { return p.param == 1 ? "Single" : "Double"; });
