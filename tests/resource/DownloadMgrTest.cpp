// The download manager and its transfer worker against real loopback servers.
#include "ResourceTestUtil.h"
#include "TestServerRoutes.h"
#include "support/HttpTestServer.h"
#include "support/MainLoopThread.h"
#include "support/ProcessMemory.h"
#include "support/TempDir.h"

#include "host/test/CapturingSystemLog.h"
#include "resource/Curl.h"
#include "resource/JCDownloadMgr.h"
#include "resource/JCFileSystem.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <utility>

namespace orva::test {
namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The names in a folder, sorted, without "." and "..".
std::vector<std::string> listFolder(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(path.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.push_back(e->d_name);
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

class DownloadMgrTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_server.start());
        m_savedWatchdog = gDownloadNoResponseTimeout.load();
        m_savedBodyLimit = gMaxDownloadBodySize.load();
        gDownloadNoResponseTimeout = 2000;
    }
    void TearDown() override {
        m_mgr.reset();
        m_server.stop();
        gDownloadNoResponseTimeout = m_savedWatchdog;
        gMaxDownloadBodySize = m_savedBodyLimit;
        gEncodeURI = true;
        setCurlCaFile("");
    }
    JCDownloadMgr& mgr(int threads = 3) {
        if (!m_mgr) {
            m_mgr = std::make_unique<JCDownloadMgr>();
            m_mgr->init(threads);
        }
        return *m_mgr;
    }
    DownloadResult get(const std::string& path, std::vector<std::string> headers = {}) {
        return getUrl(m_server.url(path), headers);
    }
    DownloadResult getUrl(const std::string& url, const std::vector<std::string>& headers = {}) {
        DownloadCollector c;
        mgr().downloadWithHeaders(url.c_str(), 0, nullptr, c.callback(url), 5, headers);
        EXPECT_TRUE(c.waitFor(1));
        return c.first();
    }

    bool waitForStall() {
        for (int i = 0; i < 400; ++i) {
            if (m_server.stallingCount() > 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    HttpTestServer m_server;
    std::unique_ptr<JCDownloadMgr> m_mgr;
    int32_t m_savedWatchdog = 0;
    int64_t m_savedBodyLimit = 0;
};

TEST_F(DownloadMgrTest, GetDeliversStatusBodyAndHeadersByOutcome) {
    HttpResponse ok = HttpResponse::text(200, "\xEF\xBB\xBFhello");
    ok.headers.push_back({"X-First", "1"});
    ok.headers.push_back({"X-Second", "2"});
    m_server.route("/ok", ok);
    m_server.route("/empty", HttpResponse::text(204, ""));
    m_server.route("/many", HttpResponse::text(300, "choose"));
    m_server.route("/zero", HttpResponse::text(200, ""));

    struct Case {
        const char* path;
        int32_t status;
        std::string body;
    } cases[] = {
        {"/ok", 200, "\xEF\xBB\xBFhello"},
        {"/empty", 204, ""},
        {"/many", 300, ""},
        {"/missing", 404, ""},
        {"/zero", 200, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const DownloadResult r = get(c.path);
        EXPECT_EQ(r.curlCode, 0);
        EXPECT_EQ(r.httpStatus, c.status);
        EXPECT_EQ(r.data, c.body);
        EXPECT_EQ(r.serverIP, "127.0.0.1");
    }
    const DownloadResult r = get("/ok");
    // Response headers arrive as received, in order; the body keeps its bytes.
    EXPECT_NE(r.headers.find("HTTP/1.1 200 OK\r\n"), std::string::npos);
    EXPECT_LT(r.headers.find("X-First: 1\r\n"), r.headers.find("X-Second: 2\r\n"));
    EXPECT_TRUE(r.dataOwned);
    JCBuffer text;
    text.wrap(const_cast<char*>(r.data.data()), int64_t(r.data.size()), false);
    EXPECT_EQ(text.textWithoutBom(), "hello");
}

TEST_F(DownloadMgrTest, ATransferThreadKeepsItsConnectionFromFileToFile) {
    m_server.route("/plain", HttpResponse::text(200, "fine"));
    mgr(1);
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(get("/plain").data, "fine");
    EXPECT_EQ(m_server.connectionCount(), 1u);
}

TEST_F(DownloadMgrTest, FoldedResponseHeaderLinesEndTheTransfer) {
    // Obsolete line folding: no server may send it, and the system libcurl's unfolding is
    // where a fuzzed response made it read freed memory.
    HttpResponse space = HttpResponse::text(200, "body");
    space.headers.push_back({"X-Long", "a\r\n  continued"});
    space.headers.push_back({"X-After", "1"});
    m_server.route("/space", space);
    HttpResponse tab = HttpResponse::text(200, "body");
    tab.headers.push_back({"X-Cut", "a/tt:\r\n\tCo\x01ge=-J-Long: a/t"});
    tab.headers.push_back({"Co\x01ge", "100"});
    m_server.route("/tab", tab);
    // Folded onto nothing of its own response, on a handle whose last response had headers.
    HttpResponse first = HttpResponse::text(200, "body");
    first.headers.push_back({" folded", "onto nothing"});
    m_server.route("/first", first);
    m_server.route("/plain", HttpResponse::text(200, "fine"));
    mgr(1); // one thread: every transfer reuses its handle
    for (const char* path : {"/space", "/tab", "/first", "/plain", "/first"}) {
        SCOPED_TRACE(path);
        const DownloadResult r = get(path);
        if (std::strcmp(path, "/plain") == 0) {
            EXPECT_EQ(r.curlCode, 0);
            EXPECT_EQ(r.data, "fine");
        } else {
            EXPECT_NE(r.curlCode, 0);
            EXPECT_TRUE(r.data.empty());
        }
    }
    // A file download asks for the size first: the same on its second request.
    TempDir dir;
    m_server.route("/file-first", first);
    DownloadCollector c;
    mgr().downloadBigFile(m_server.url("/file-first").c_str(), dir.file("f.bin").c_str(), nullptr,
                          c.callback("file"), 5);
    ASSERT_TRUE(c.waitFor(1));
    EXPECT_NE(c.first().curlCode, 0);
    EXPECT_FALSE(exists(dir.file("f.bin")));
    // The thread's handle goes on with the next transfer.
    const DownloadResult after = get("/plain");
    EXPECT_EQ(after.curlCode, 0);
    EXPECT_EQ(after.data, "fine");
}

TEST_F(DownloadMgrTest, RequestHeaderLinesAreSentInOrder) {
    m_server.route("/h", HttpResponse::text(200, "x"));
    get("/h", {"X-B: second-name-first", "X-A: 1", "Accept: text/plain"});
    const auto seen = m_server.requestsFor("/h");
    ASSERT_EQ(seen.size(), 1u);
    std::vector<std::string> names;
    for (const auto& h : seen[0].headers)
        if (h.first == "X-B" || h.first == "X-A") names.push_back(h.first);
    EXPECT_EQ(names, (std::vector<std::string>{"X-B", "X-A"}));
    EXPECT_EQ(seen[0].header("Accept"), "text/plain");
}

TEST_F(DownloadMgrTest, RefusedConnectionReportsCurlCode) {
    HttpTestServer closed;
    ASSERT_TRUE(closed.start());
    const std::string url = closed.url("/x");
    closed.stop();
    DownloadCollector c;
    mgr().download(url.c_str(), 0, nullptr, c.callback("x"), 5);
    ASSERT_TRUE(c.waitFor(1));
    EXPECT_EQ(c.first().curlCode, 7);
    EXPECT_TRUE(c.first().data.empty());
}

TEST_F(DownloadMgrTest, PostSendsBodyOnThreadZeroAndEmptyPostIsGet) {
    m_server.route("/p", HttpResponse::text(200, "posted"));
    DownloadCollector c;
    const std::string body = std::string("a\0b=c", 5);
    mgr().postData(m_server.url("/p").c_str(), body.data(), int32_t(body.size()), c.callback("post"),
                   {"Content-Type: application/octet-stream", "X-Order: 1"});
    mgr().postData(m_server.url("/p").c_str(), "", 0, c.callback("empty"));
    ASSERT_TRUE(c.waitFor(2));
    EXPECT_EQ(c.byTag("post").thread, 0);
    EXPECT_EQ(c.byTag("post").data, "posted");
    // The second may run beside the first, on a free thread.
    std::map<std::string, HttpRequestRecord> seen;
    for (const HttpRequestRecord& r : m_server.requestsFor("/p"))
        seen[r.method] = r;
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen["POST"].body, body);
    EXPECT_EQ(seen["POST"].header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(seen.count("GET"), 1u);
}

TEST_F(DownloadMgrTest, EmptyUrlLogsAndNeverCallsBack) {
    host::CapturingSystemLog log;
    DownloadCollector c;
    mgr().download("", 0, nullptr, c.callback("x"), 5);
    mgr().download(nullptr, 0, nullptr, c.callback("y"), 5);
    EXPECT_TRUE(log.contains("Error! downloadMgr::download url len=0"));
    EXPECT_FALSE(c.waitFor(1, 200));
}

// Thread 0 takes posts and first-thread requests, the others ordinary downloads; but no request
// waits behind a busy thread while another is free: with two transfers from a server that
// sends a byte at a time holding two threads, the third serves everything else.
TEST_F(DownloadMgrTest, AFreeThreadTakesTheOldestWaitingRequest) {
    m_server.route("/r", HttpResponse::text(200, "r"));
    HttpResponse slow;
    slow.generatedLength = 1 << 20;
    slow.trickleMs = 200; // well within the no-data limit: only the transfer limit would end it
    m_server.route("/slow", slow);
    DownloadCollector c;
    JCDownloadMgr& m = mgr(3);
    auto get = [&](const std::string& tag, const std::string& path, int first = 0) {
        m.download(m_server.url(path).c_str(), first, nullptr, c.callback(tag), 60);
    };
    get("idle post", "/r", 1);
    ASSERT_TRUE(c.waitFor(1));
    get("idle ordinary", "/r");
    ASSERT_TRUE(c.waitFor(2));
    EXPECT_EQ(c.byTag("idle post").thread, 0);
    EXPECT_NE(c.byTag("idle ordinary").thread, 0);

    get("slow", "/slow");
    get("slow", "/slow");
    ASSERT_TRUE(waitFor([&] { return m_server.tricklingCount() == 2; }));
    for (int i = 0; i < 4; ++i)
        get("during " + std::to_string(i), "/r");
    m.postData(m_server.url("/r").c_str(), "x", 1, c.callback("during post"));
    get("during first", "/r", 1);
    EXPECT_TRUE(c.waitFor(8));
    std::set<int32_t> during;
    for (const DownloadResult& r : c.results()) {
        EXPECT_EQ(r.data, "r") << r.tag;
        if (r.tag.rfind("during", 0) == 0) during.insert(r.thread);
    }
    EXPECT_EQ(during.size(), 1u);
    EXPECT_EQ(m_server.tricklingCount(), 2);
    m_mgr.reset(); // the slow ones call back as they end: before the collector goes
}

TEST_F(DownloadMgrTest, OneThreadRunsEverythingInOrder) {
    for (int i = 0; i < 4; ++i)
        m_server.route("/s" + std::to_string(i), HttpResponse::text(200, "s"));
    DownloadCollector c;
    JCDownloadMgr& m = mgr(1);
    for (int i = 0; i < 4; ++i)
        m.download(m_server.url("/s" + std::to_string(i)).c_str(), 0, nullptr, c.callback(std::to_string(i)),
                   5);
    ASSERT_TRUE(c.waitFor(4));
    const auto results = c.results();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(results[size_t(i)].tag, std::to_string(i));
        EXPECT_EQ(results[size_t(i)].thread, 0);
    }
}

TEST_F(DownloadMgrTest, HeaderOnlyDeliversHeaderTextThenNextGetIsBodyAlone) {
    m_server.route("/doc", HttpResponse::text(200, "the body"));
    DownloadCollector c;
    JCDownloadMgr& m = mgr(1);
    m.downloadGetHeader(m_server.url("/doc").c_str(), c.callback("head"), 5);
    m.download(m_server.url("/doc").c_str(), 0, nullptr, c.callback("get"), 5);
    ASSERT_TRUE(c.waitFor(2));
    EXPECT_EQ(c.byTag("head").data.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    EXPECT_NE(c.byTag("head").data.find("Content-Length: 8\r\n"), std::string::npos);
    EXPECT_EQ(c.byTag("get").data, "the body");
    EXPECT_EQ(m_server.requestsFor("/doc")[0].method, "HEAD");
}

TEST_F(DownloadMgrTest, FileDownloadResumesWithRange) {
    TempDir dir;
    std::string body(1000, '\0');
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = char('a' + i % 26);
    m_server.route("/big", HttpResponse::text(200, body));
    const std::string file = dir.file("big.bin");
    dir.write("big.bin", body.substr(0, 400));
    DownloadCollector c;
    mgr().downloadBigFile(m_server.url("/big").c_str(), file.c_str(), nullptr, c.callback("big"), 5);
    ASSERT_TRUE(c.waitFor(1));
    EXPECT_EQ(c.first().curlCode, 0);
    EXPECT_EQ(c.first().httpStatus, 206);
    EXPECT_TRUE(c.first().data.empty());
    EXPECT_EQ(readFile(file), body);
    const auto seen = m_server.requestsFor("/big");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "HEAD");
    EXPECT_EQ(seen[1].header("Range"), "bytes=400-");
}

TEST_F(DownloadMgrTest, FileDownloadRemovesPartsKilledDownloadsOfThePathLeft) {
    TempDir dir;
    m_server.route("/p.bin", HttpResponse::text(200, "new"));
    const std::string dead = std::to_string(test::endedPid());
    const std::string mine = std::to_string(::getpid());
    const std::vector<std::string> stale = {".p.bin." + dead + "-0.part", ".p.bin." + dead + "-17.part"};
    // Another path's parts, this process's own, and names that only look like parts.
    const std::vector<std::string> kept = {".q.bin." + dead + "-0.part",  ".x.p.bin." + dead + "-0.part",
                                           ".p.bin." + mine + "-0.part",  ".p.bin." + dead + "-0.partial",
                                           ".p.bin.x" + dead + "-0.part", "p.bin." + dead + "-0.part",
                                           ".p.bin." + dead + ".part",    ".p.bin.5." + dead + "-0.part"};
    for (const auto& name : stale)
        dir.write(name, "old");
    for (const auto& name : kept)
        dir.write(name, "keep");
    DownloadCollector c;
    mgr().downloadBigFile(m_server.url("/p.bin").c_str(), dir.file("p.bin").c_str(), nullptr, c.callback("p"),
                          5);
    ASSERT_TRUE(c.waitFor(1));
    EXPECT_EQ(c.first().curlCode, 0);
    EXPECT_EQ(readFile(dir.file("p.bin")), "new");
    for (const auto& name : stale)
        EXPECT_FALSE(exists(dir.file(name))) << name;
    for (const auto& name : kept)
        EXPECT_EQ(readFile(dir.file(name)), "keep") << name;
}

TEST_F(DownloadMgrTest, CompleteFileNeedsOnlyTheHeadRequest) {
    TempDir dir;
    const std::string body(1000, 'z');
    m_server.route("/done", HttpResponse::text(200, body));
    dir.write("done.bin", body);
    DownloadCollector c;
    mgr().downloadBigFile(m_server.url("/done").c_str(), dir.file("done.bin").c_str(), nullptr,
                          c.callback("d"), 5);
    ASSERT_TRUE(c.waitFor(1));
    EXPECT_EQ(c.first().curlCode, 0);
    EXPECT_EQ(c.first().httpStatus, 200);
    const auto seen = m_server.requestsFor("/done");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "HEAD");
}

TEST_F(DownloadMgrTest, FileDownloadNeverAppendsWrongBytes) {
    TempDir dir;
    HttpResponse noRange = HttpResponse::text(200, "0123456789");
    noRange.honourRange = false;
    m_server.route("/norange", noRange);
    dir.write("a.bin", "0123");
    dir.write("b.bin", "keep");
    DownloadCollector c;
    mgr().downloadBigFile(m_server.url("/norange").c_str(), dir.file("a.bin").c_str(), nullptr,
                          c.callback("a"), 5);
    mgr().downloadBigFile(m_server.url("/missing").c_str(), dir.file("b.bin").c_str(), nullptr,
                          c.callback("b"), 5);
    mgr().downloadBigFile(m_server.url("/missing").c_str(), dir.file("c.bin").c_str(), nullptr,
                          c.callback("c"), 5);
    ASSERT_TRUE(c.waitFor(3));
    // A server that ignores the range would duplicate the start of the file: refused.
    EXPECT_NE(c.byTag("a").curlCode, 0);
    EXPECT_EQ(readFile(dir.file("a.bin")), "0123");
    EXPECT_EQ(readFile(dir.file("b.bin")), "keep");
    // An error page never lands in the file.
    EXPECT_EQ(c.byTag("c").curlCode, 0);
    EXPECT_EQ(c.byTag("c").httpStatus, 404);
    EXPECT_FALSE(exists(dir.file("c.bin")));
}

TEST_F(DownloadMgrTest, FailedFileDownloadLeavesThePathAsItWas) {
    TempDir certs;
    ASSERT_TRUE(m_server.startTls(certs.path()));
    m_server.route("/secure.bin", HttpResponse::text(200, "secure"));
    HttpResponse cut;
    cut.generatedLength = 200000;
    cut.cutAfterBytes = 60000;
    m_server.route("/cut.bin", cut);
    const std::string badPort = "http://127.0.0.1:99999/x.bin";
    struct Case {
        const char* name;
        std::string url;
    } cases[] = {
        {"untrusted TLS", m_server.tlsUrl("/secure.bin")},     {"malformed URL", badPort},
        {"unsupported scheme", "ftp://127.0.0.1/x.bin"},       {"error status", m_server.url("/missing.bin")},
        {"connection cut mid-body", m_server.url("/cut.bin")},
    };
    const std::string previous = "an earlier file";
    for (const Case& c : cases) {
        // Once with nothing at the path, once over an earlier file (which a cut resume would
        // otherwise extend with a piece of the body).
        for (const bool earlier : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (earlier ? ", over an earlier file" : ", no earlier file"));
            TempDir dir;
            const std::string file = dir.file("target.bin");
            if (earlier) dir.write("target.bin", previous);
            DownloadCollector done;
            mgr().downloadBigFile(c.url.c_str(), file.c_str(), nullptr, done.callback(c.name), 5);
            ASSERT_TRUE(done.waitFor(1));
            const DownloadResult r = done.first();
            EXPECT_TRUE(r.curlCode != 0 || r.httpStatus < 200 || r.httpStatus > 299)
                << r.curlCode << " " << r.httpStatus;
            if (earlier) {
                EXPECT_TRUE(readFile(file) == previous) << readFile(file).size() << " bytes";
                EXPECT_EQ(listFolder(dir.path()), std::vector<std::string>{"target.bin"});
            } else {
                EXPECT_FALSE(exists(file));
                EXPECT_EQ(listFolder(dir.path()), std::vector<std::string>{});
            }
        }
    }
}

TEST_F(DownloadMgrTest, FileDownloadWritesBesideThePathUntilComplete) {
    HttpResponse stall;
    stall.generatedLength = 100000;
    stall.stallAfterBytes = 20000;
    m_server.route("/stall.bin", stall);
    HttpResponse whole;
    whole.generatedLength = 100000;
    m_server.route("/whole.bin", whole);
    TempDir dir;
    const std::string file = dir.file("asset.bin");
    DownloadCollector c;
    JCDownloadMgr& m = mgr(1);
    m.downloadBigFile(m_server.url("/stall.bin").c_str(), file.c_str(), nullptr, c.callback("stalled"), 30);
    ASSERT_TRUE(waitForStall());
    // The bytes so far are in one other file of the same folder; the path itself is not there.
    ASSERT_TRUE(waitFor([&] { return listFolder(dir.path()).size() == 1; }));
    EXPECT_FALSE(exists(file));
    m.stopCurTask();
    ASSERT_TRUE(c.waitFor(1));
    EXPECT_EQ(c.byTag("stalled").curlCode, 42);
    EXPECT_EQ(listFolder(dir.path()), std::vector<std::string>{});

    m.downloadBigFile(m_server.url("/whole.bin").c_str(), file.c_str(), nullptr, c.callback("whole"), 30);
    ASSERT_TRUE(c.waitFor(2));
    EXPECT_EQ(c.byTag("whole").curlCode, 0);
    EXPECT_EQ(listFolder(dir.path()), std::vector<std::string>{"asset.bin"});
    const std::string got = readFile(file);
    ASSERT_EQ(got.size(), 100000u);
    for (size_t i = 0; i < got.size(); i += 997)
        ASSERT_EQ(uint8_t(got[i]), HttpResponse::byteAt(int64_t(i))) << i;
}

TEST_F(DownloadMgrTest, WatchdogAbortsAStalledBody) {
    host::CapturingSystemLog log;
    gDownloadNoResponseTimeout = 300;
    HttpResponse stall;
    stall.generatedLength = 100000;
    stall.stallAfterBytes = 5000;
    m_server.route("/stall", stall);
    DownloadCollector c;
    mgr().download(m_server.url("/stall").c_str(), 0, nullptr, c.callback("s"), 30);
    ASSERT_TRUE(c.waitFor(1, 4000));
    EXPECT_EQ(c.first().curlCode, 42);
    EXPECT_TRUE(c.first().data.empty());
    EXPECT_TRUE(log.contains("no received data over 300 second,retry"));
}

TEST_F(DownloadMgrTest, OperationTimeoutEndsAStalledTransfer) {
    host::CapturingSystemLog log;
    // The watchdog starts with the first byte: a server that sends nothing meets the timeout.
    gDownloadNoResponseTimeout = 200;
    HttpResponse stall;
    stall.generatedLength = 100;
    stall.stallAfterBytes = 0;
    m_server.route("/silent", stall);
    DownloadCollector c;
    mgr().download(m_server.url("/silent").c_str(), 0, nullptr, c.callback("s"), 1);
    ASSERT_TRUE(c.waitFor(1, 4000));
    EXPECT_EQ(c.first().curlCode, 28);
    EXPECT_TRUE(log.contains("opttimeout=-1"));
    EXPECT_FALSE(log.contains("no received data"));
}

TEST_F(DownloadMgrTest, CompressedBodiesAreDecodedAndLimitedAfterDecoding) {
    const std::string plain(100000, 'q');
    m_server.route("/z", HttpResponse::deflated('q', int64_t(plain.size())));
    EXPECT_EQ(get("/z").data, plain);
    EXPECT_NE(m_server.requestsFor("/z").at(0).header("Accept-Encoding"), "");
    // A small compressed body cannot grow past the limit once decoded.
    gMaxDownloadBodySize = 50000;
    const DownloadResult r = get("/z");
    EXPECT_NE(r.curlCode, 0);
    EXPECT_TRUE(r.data.empty());
}

// A file download asks for the body as it is and keeps what the server sent, encoded or not:
// the file never holds more than came over the wire.
TEST_F(DownloadMgrTest, FileDownloadsKeepTheBytesAsSent) {
    TempDir dir;
    const std::string plain(4 << 20, 'q');
    const HttpResponse bomb = HttpResponse::deflated('q', int64_t(plain.size()));
    const std::string& packed = bomb.body;
    m_server.route("/bomb", bomb);
    DownloadCollector c;
    mgr().downloadBigFile(m_server.url("/bomb").c_str(), dir.file("bomb.bin").c_str(), nullptr,
                          c.callback("f"), 5);
    ASSERT_TRUE(c.waitFor(1));
    EXPECT_EQ(c.first().curlCode, 0);
    EXPECT_EQ(readFile(dir.file("bomb.bin")), packed);
    for (const auto& request : m_server.requestsFor("/bomb")) {
        const std::string accepted = request.header("Accept-Encoding");
        EXPECT_TRUE(accepted.empty() || accepted == "identity") << request.method << " " << accepted;
    }
    // The next download into memory decodes again.
    EXPECT_EQ(get("/bomb").data, plain);

    // An encoded answer's length is not the file's: a file of that many bytes is not complete.
    dir.write("same.bin", packed);
    DownloadCollector again;
    mgr().downloadBigFile(m_server.url("/bomb").c_str(), dir.file("same.bin").c_str(), nullptr,
                          again.callback("f"), 5);
    ASSERT_TRUE(again.waitFor(1));
    EXPECT_EQ(m_server.requestsFor("/bomb").back().method, "GET");
}

// Sizes past 32 bits are sizes: a remote file of 2^32 + 5 bytes is not the local 5-byte file.
TEST_F(DownloadMgrTest, FileSizesAre64Bit) {
    TempDir dir;
    dir.write("huge.bin", "01234");
    m_server.setHandler([](const HttpRequestRecord& r) -> std::optional<HttpResponse> {
        if (r.path != "/huge") return std::nullopt;
        if (r.method == "HEAD") {
            HttpResponse head;
            head.headers.push_back({"Content-Length", "4294967301"});
            return head;
        }
        HttpResponse cut = HttpResponse::text(200, "0123456789");
        cut.cutAfterBytes = 3;
        return cut;
    });
    DownloadCollector c;
    mgr().downloadBigFile(m_server.url("/huge").c_str(), dir.file("huge.bin").c_str(), nullptr,
                          c.callback("f"), 5);
    ASSERT_TRUE(c.waitFor(1));
    const auto seen = m_server.requestsFor("/huge");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].method, "GET");
    EXPECT_NE(c.first().curlCode, 0) << "a body cut short is not a finished download";
    EXPECT_EQ(readFile(dir.file("huge.bin")), "01234");
}

TEST_F(DownloadMgrTest, StopCurTaskAbortsRunningAndDropsQueued) {
    host::CapturingSystemLog log;
    HttpResponse stall;
    stall.generatedLength = 100000;
    stall.stallAfterBytes = 1000;
    m_server.route("/stall", stall);
    m_server.route("/after", HttpResponse::text(200, "after"));
    DownloadCollector c;
    JCDownloadMgr& m = mgr(2);
    // Both threads busy, so that the next one waits in the queue.
    m.download(m_server.url("/stall").c_str(), 0, nullptr, c.callback("running"), 30);
    m.download(m_server.url("/stall").c_str(), 0, nullptr, c.callback("running"), 30);
    ASSERT_TRUE(waitFor([&] { return m_server.stallingCount() == 2; }));
    m.download(m_server.url("/after").c_str(), 0, nullptr, c.callback("queued"), 30);
    m.stopCurTask();
    EXPECT_TRUE(log.contains("stopCurTask end stopnum=0"));
    ASSERT_TRUE(c.waitFor(2));
    for (const DownloadResult& r : c.results())
        EXPECT_EQ(r.curlCode, 42) << r.tag;
    m.download(m_server.url("/after").c_str(), 0, nullptr, c.callback("later"), 30);
    ASSERT_TRUE(c.waitFor(3));
    EXPECT_EQ(c.byTag("later").data, "after");
    EXPECT_EQ(c.byTag("queued").curlCode, -1);
    EXPECT_EQ(c.results().size(), 3u);
}

TEST_F(DownloadMgrTest, ClearAllQueuesDropsQueuedOnlyAndThreadsGoOn) {
    HttpResponse slow = HttpResponse::text(200, "slow");
    slow.delayMs = 200;
    m_server.route("/slow", slow);
    m_server.route("/q", HttpResponse::text(200, "q"));
    DownloadCollector c;
    JCDownloadMgr& m = mgr(1);
    m.download(m_server.url("/slow").c_str(), 0, nullptr, c.callback("slow"), 5);
    ASSERT_TRUE(waitFor([&] { return m_server.requestsFor("/slow").size() == 1; }));
    for (int i = 0; i < 3; ++i)
        m.download(m_server.url("/q").c_str(), 0, nullptr, c.callback("dropped"), 5);
    m.clearAllQueues();
    ASSERT_TRUE(c.waitFor(1));
    EXPECT_EQ(c.first().data, "slow");
    m.download(m_server.url("/q").c_str(), 0, nullptr, c.callback("after"), 5);
    ASSERT_TRUE(c.waitFor(2));
    EXPECT_EQ(c.byTag("after").data, "q");
    EXPECT_EQ(c.byTag("dropped").curlCode, -1);
}

TEST_F(DownloadMgrTest, StopCurTaskWithIdleThreadsReturnsAtOnce) {
    JCDownloadMgr& m = mgr(3);
    const auto start = std::chrono::steady_clock::now();
    m.stopCurTask();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
}

TEST_F(DownloadMgrTest, ProgressReportsAndCanAbort) {
    HttpResponse big;
    big.generatedLength = 4 << 20;
    m_server.route("/big", big);
    DownloadCollector c;
    std::atomic<int64_t> lastTotal{0}, lastReceived{0};
    mgr().download(
        m_server.url("/big").c_str(), 0,
        [&](int64_t total, int64_t received, float) {
            lastTotal = total;
            lastReceived = received;
            return int32_t(received > (1u << 20) ? 1 : 0);
        },
        c.callback("big"), 5);
    ASSERT_TRUE(c.waitFor(1));
    EXPECT_EQ(c.first().curlCode, 42);
    EXPECT_EQ(lastTotal.load(), 4u << 20);
    EXPECT_GT(lastReceived.load(), 1u << 20);
}

TEST_F(DownloadMgrTest, BodyLimitRefusesOversizedBodies) {
    gMaxDownloadBodySize = 1000;
    auto body = [](int64_t length, bool withLength) {
        HttpResponse r;
        r.generatedLength = length;
        r.omitContentLength = !withLength;
        return r;
    };
    m_server.route("/big", body(5000, true));
    m_server.route("/big-unsized", body(5000, false));
    m_server.route("/fits", body(1000, true));
    m_server.route("/fits-unsized", body(1000, false));
    struct Case {
        const char* path;
        int32_t curlCode; // -2: any failure
        int64_t delivered;
    } cases[] = {
        {"/big", 63, 0}, // refused from its Content-Length, before any body arrives
        {"/big-unsized", -2, 0},
        {"/fits", 0, 1000},
        {"/fits-unsized", 0, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const DownloadResult r = get(c.path);
        if (c.curlCode == -2)
            EXPECT_NE(r.curlCode, 0);
        else
            EXPECT_EQ(r.curlCode, c.curlCode);
        ASSERT_EQ(int64_t(r.data.size()), c.delivered);
        for (size_t i = 0; i < r.data.size(); ++i)
            ASSERT_EQ(uint8_t(r.data[i]), HttpResponse::byteAt(int64_t(i))) << i;
    }
}

TEST_F(DownloadMgrTest, RedirectsStayOnHttpAndAreLimited) {
    m_server.route("/final", HttpResponse::text(200, "landed"));
    m_server.route("/hop", HttpResponse::redirect("/final"));
    m_server.route("/file", HttpResponse::redirect("file:///etc/passwd"));
    m_server.route("/ftp", HttpResponse::redirect("ftp://127.0.0.1/x"));
    m_server.route("/loop", HttpResponse::redirect("/loop"));
    EXPECT_EQ(get("/hop").data, "landed");
    for (const char* path : {"/file", "/ftp"}) {
        const DownloadResult r = get(path);
        EXPECT_EQ(r.curlCode, 1) << path; // unsupported protocol
        EXPECT_TRUE(r.data.empty());
    }
    const DownloadResult loop = get("/loop");
    EXPECT_EQ(loop.curlCode, 47); // too many redirects
    EXPECT_LE(m_server.requestsFor("/loop").size(), size_t(kMaxRedirects + 1));
}

TEST_F(DownloadMgrTest, UntrustedTlsIsRefusedTrustedTlsWorks) {
    TempDir dir;
    ASSERT_TRUE(m_server.startTls(dir.path()));
    m_server.route("/secure", HttpResponse::text(200, "secret"));
    DownloadCollector c;
    gVerifyTlsPeers = false; // verification does not depend on it
    mgr().download(m_server.tlsUrl("/secure").c_str(), 0, nullptr, c.callback("untrusted"), 5);
    ASSERT_TRUE(c.waitFor(1));
    gVerifyTlsPeers = true;
    EXPECT_EQ(c.byTag("untrusted").curlCode, 60);
    EXPECT_TRUE(c.byTag("untrusted").data.empty());
    EXPECT_TRUE(m_server.requestsFor("/secure").empty());

    setCurlCaFile(m_server.caFile());
    mgr().download(m_server.tlsUrl("/secure").c_str(), 0, nullptr, c.callback("trusted"), 5);
    ASSERT_TRUE(c.waitFor(2));
    EXPECT_EQ(c.byTag("trusted").curlCode, 0);
    EXPECT_EQ(c.byTag("trusted").data, "secret");
}

TEST_F(DownloadMgrTest, UrlRewritingReachesTheServer) {
    m_server.route("/cdn/a.png", HttpResponse::text(200, "png"));
    m_server.route("/t.js", HttpResponse::text(200, "js"));
    JCDownloadMgr& m = mgr();
    m.setFinalReplacePath("res", "cdn\\");
    EXPECT_EQ(get("/res/a.png?x=1").data, "png");
    EXPECT_EQ(m_server.requestsFor("/cdn/a.png").at(0).query, "x=1");
    m.setDownloadTail(2, "v=3");
    get("/t.js");
    EXPECT_EQ(m_server.requestsFor("/t.js").at(0).query, "v=3");
    m.resetUrlRules();
    get("/t.js");
    EXPECT_EQ(m_server.requestsFor("/t.js").at(1).query, "");
}

TEST_F(DownloadMgrTest, EncodedUrlReachesTheServer) {
    m_server.route("/a%20b", HttpResponse::text(200, "spaced"));
    EXPECT_EQ(get("/a b").data, "spaced");
}

TEST_F(DownloadMgrTest, UnmaskXorsTheFirstBytesByExtension) {
    m_server.route("/a.png", HttpResponse::text(200, "ABCDEFG"));
    m_server.route("/b.png", HttpResponse::text(200, "AB"));
    m_server.route("/c.jpg", HttpResponse::text(200, "ABCD"));
    JCDownloadMgr& m = mgr();
    m.setDownloadUnmask(".PNG", 0x120 | 0x20, 4); // only the low byte counts
    auto x = [](const char* s) {
        std::string out(s);
        for (size_t i = 0; i < out.size() && i < 4; ++i)
            out[i] = char(out[i] ^ 0x20);
        return out;
    };
    EXPECT_EQ(get("/a.png").data, x("ABCD") + "EFG");
    EXPECT_EQ(get("/b.png").data, x("AB"));
    EXPECT_EQ(get("/c.jpg").data, "ABCD");
    m.setDownloadUnmask(".png", 0, 4);
    EXPECT_EQ(get("/a.png").data, "ABCDEFG");
}

TEST_F(DownloadMgrTest, CookieJarIsPrivateAndShared) {
    TempDir dir;
    HttpResponse set = HttpResponse::text(200, "set");
    set.headers.push_back({"Set-Cookie", "sid=42; Path=/; Max-Age=3600"});
    m_server.route("/login", set);
    m_server.route("/me", HttpResponse::text(200, "me"));
    const std::string jar = dir.file(JCDownloadMgr::cookieFileNameForHost("127.0.0.1:8080"));
    EXPECT_EQ(jar, dir.file("127.0.0.1.8080_curlcookie.txt"));
    JCDownloadMgr& m = mgr(1);
    m.setCookieFile(jar.c_str());
    get("/login");
    get("/me");
    EXPECT_EQ(m_server.requestsFor("/me").at(0).header("Cookie"), "sid=42");
    struct stat st {};
    ASSERT_EQ(stat(jar.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(readFile(jar).find("sid"), std::string::npos);
}

// A thread makes its transfer handle at its first transfer: a proxy set before that still
// carries it.
TEST_F(DownloadMgrTest, AProxySetBeforeTheFirstTransferCarriesIt) {
    m_server.route("/via", HttpResponse::text(200, "proxied"));
    JCDownloadMgr& m = mgr(1);
    m.setProxy(m_server.url("").c_str());
    DownloadCollector c;
    m.download("http://quarn-proxy-test.invalid/via", 0, nullptr, c.callback("via"), 5);
    ASSERT_TRUE(c.waitFor(1));
    EXPECT_EQ(c.first().data, "proxied");
    ASSERT_EQ(m_server.requestsFor("/via").size(), 1u);
    EXPECT_EQ(m_server.requestsFor("/via").at(0).target, "http://quarn-proxy-test.invalid/via");
}

// Counts the times files of a folder are opened, by name (the folder is watched, since a file
// replaced by a rename would take a watch on itself away). Closes are watched too: inotify
// merges an event with an identical one right before it, and an open is never next to an open.
class OpenCounter {
public:
    explicit OpenCounter(const std::string& folder) {
        m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd >= 0 && inotify_add_watch(m_fd, folder.c_str(), IN_OPEN | IN_CLOSE) < 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~OpenCounter() {
        if (m_fd >= 0) ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }
    // The opens of the named file since the last call.
    int take(const std::string& name) {
        alignas(inotify_event) char buf[8192];
        for (;;) {
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            if (n <= 0) break;
            for (ssize_t off = 0; off < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + off);
                if ((e->mask & IN_OPEN) && e->len > 0) ++m_counts[e->name];
                off += ssize_t(sizeof(inotify_event) + e->len);
            }
        }
        return std::exchange(m_counts[name], 0);
    }

private:
    int m_fd = -1;
    std::map<std::string, int> m_counts;
};

// Transfers never read the jar file: it is read when set and written when a response changed
// a cookie.
TEST_F(DownloadMgrTest, CookieJarIsReadWhenSetAndWrittenOnChange) {
    TempDir dir;
    HttpResponse set = HttpResponse::text(200, "set");
    set.headers.push_back({"Set-Cookie", "sid=42; Path=/; Max-Age=3600"});
    set.headers.push_back({"Set-Cookie", "h=1; Path=/; HttpOnly"});
    m_server.route("/login", set);
    m_server.route("/page", HttpResponse::text(200, "page"));
    JCDownloadMgr& m = mgr(1);
    m.setCookieFile(dir.file("jar.txt").c_str());
    OpenCounter opens(dir.path());
    ASSERT_TRUE(opens.ok());
    for (int i = 0; i < 5; ++i)
        get("/page");
    EXPECT_EQ(opens.take("jar.txt"), 0);
    get("/login");
    for (int i = 0; i < 5; ++i)
        get("/page");
    EXPECT_EQ(opens.take("jar.txt"), 0);
    EXPECT_NE(readFile(dir.file("jar.txt")).find("sid\t42"), std::string::npos);
    opens.take("jar.txt");
    const std::string sent = m_server.requestsFor("/page").back().header("Cookie");
    EXPECT_TRUE(sent == "h=1; sid=42" || sent == "sid=42; h=1") << sent;

    // A new jar: the persistent cookies held so far go on, saved to it; the session ones end;
    // the old jar is no longer read.
    m.setCookieFile(dir.file("jar2.txt").c_str());
    get("/page");
    EXPECT_EQ(m_server.requestsFor("/page").back().header("Cookie"), "sid=42");
    EXPECT_EQ(opens.take("jar.txt"), 0);
    EXPECT_NE(readFile(dir.file("jar2.txt")).find("sid\t42"), std::string::npos);

    // The next run reads the jar back.
    m_mgr.reset();
    JCDownloadMgr& next = mgr(1);
    next.setCookieFile(dir.file("jar2.txt").c_str());
    get("/page");
    EXPECT_EQ(m_server.requestsFor("/page").back().header("Cookie"), "sid=42");
    for (const std::string& name : listFolder(dir.path()))
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

// Transfers on every thread at once: each sees what the responses before it set or deleted,
// and the jar file holds the end state.
TEST_F(DownloadMgrTest, ConcurrentTransfersShareOneJar) {
    TempDir dir;
    m_server.setHandler([](const HttpRequestRecord& r) -> std::optional<HttpResponse> {
        HttpResponse answer = HttpResponse::text(200, r.header("Cookie"));
        answer.delayMs = 20; // so that the transfers overlap
        if (r.path == "/set")
            answer.headers.push_back({"Set-Cookie", "c" + r.query + "=v; Path=/; Max-Age=3600"});
        if (r.path == "/del")
            answer.headers.push_back({"Set-Cookie", "c" + r.query + "=; Path=/; Max-Age=0"});
        return answer;
    });
    JCDownloadMgr& m = mgr(4);
    m.setCookieFile(dir.file("jar.txt").c_str());
    auto parallel = [&](const std::string& path, const std::vector<int>& ids) {
        DownloadCollector c;
        for (int id : ids) {
            const std::string tag = path + "?" + std::to_string(id);
            m.download(m_server.url(tag).c_str(), 0, nullptr, c.callback(tag), 10);
        }
        EXPECT_TRUE(c.waitFor(ids.size()));
        return c.results();
    };
    auto cookiesOf = [](const std::string& header) {
        std::set<std::string> names;
        for (size_t at = 0; at < header.size();) {
            size_t end = header.find("; ", at);
            if (end == std::string::npos) end = header.size();
            names.insert(header.substr(at, header.find('=', at) - at));
            at = end + 2;
        }
        return names;
    };
    std::vector<int> all;
    std::set<std::string> expected;
    for (int i = 0; i < 12; ++i) {
        all.push_back(i);
        expected.insert("c" + std::to_string(i));
    }
    parallel("/set", all);
    for (const DownloadResult& r : parallel("/echo", std::vector<int>(15, 0)))
        EXPECT_EQ(cookiesOf(r.data), expected) << r.data;
    parallel("/del", {3, 7, 11});
    for (const char* gone : {"c3", "c7", "c11"})
        expected.erase(gone);
    for (const DownloadResult& r : parallel("/echo", std::vector<int>(15, 0)))
        EXPECT_EQ(cookiesOf(r.data), expected) << r.data;
    const std::string jar = readFile(dir.file("jar.txt"));
    for (int i = 0; i < 12; ++i) {
        const bool kept = expected.count("c" + std::to_string(i)) > 0;
        EXPECT_EQ(jar.find("\tc" + std::to_string(i) + "\tv") != std::string::npos, kept) << i;
    }
}

// One host sends 62 responses of 50 persistent 4,000-byte cookies, far past the jar's bounds; a
// login on another host then sets its two cookies: the next requests to it carry both, in this
// run and the next, and the jar file keeps the first host to its share.
TEST_F(DownloadMgrTest, OneHostsCookiesNeverCrowdOutAnothersNewOnes) {
    TempDir dir;
    m_server.setHandler([](const HttpRequestRecord& r) -> std::optional<HttpResponse> {
        HttpResponse answer = HttpResponse::text(200, r.header("Cookie").empty() ? "-" : r.header("Cookie"));
        addFloodCookies(r, answer);
        return answer;
    });
    const std::string jar = dir.file("jar.txt");
    mgr(3).setCookieFile(jar.c_str());
    for (int i = 0; i < 62; ++i)
        ASSERT_EQ(get("/flood?" + std::to_string(i)).curlCode, 0);
    const std::string login = "http://localhost:" + std::to_string(m_server.port());
    getUrl(login + "/login");
    EXPECT_EQ(getUrl(login + "/me").data, "session=s; keep=k");
    std::ifstream in(jar);
    size_t floodLines = 0;
    for (std::string line; std::getline(in, line);)
        floodLines += line.rfind("127.0.0.1\t", 0) == 0;
    EXPECT_EQ(floodLines, JCCookieJar::kMaxCookiesPerHost);

    m_mgr.reset();
    mgr(3).setCookieFile(jar.c_str());
    EXPECT_EQ(getUrl(login + "/me").data, "session=s; keep=k");
}

// The names derived from hosts are one safe path component.
TEST(DownloadNames, CookieFileNamesAreSinglePathComponents) {
    for (const char* host : {"../../etc", "a/b", "..", "", "h\\x:1"}) {
        const std::string name = JCDownloadMgr::cookieFileNameForHost(host);
        EXPECT_EQ(name.find('/'), std::string::npos) << host;
        EXPECT_EQ(name.find('\\'), std::string::npos) << host;
        EXPECT_NE(name, "..");
    }
}

TEST(DownloadRules, FinalUrlReplacementAndTail) {
    JCDownloadMgr m;
    m.setFinalReplacePath("/res/", "/res2/");
    EXPECT_EQ(m.getFinalUrl("http://h/res/img.png?x=1"), "http://h/res2/img.png?x=1");
    EXPECT_EQ(m.getFinalUrl("http://h/a.js?p=/res/"), "http://h/a.js?p=/res/");
    m.setFinalReplacePath("/", "/x/");
    EXPECT_EQ(m.getFinalUrl("http://h/res/a"), "http://h/res/a");
    m.setFinalReplacePath("//", "/x/");
    EXPECT_EQ(m.getFinalUrl("http://h//a"), "http://h//a");
    m.setFinalReplacePath("", "");

    m.setDownloadTail(1, nullptr);
    const std::string a = m.getFinalUrl("http://h/a.js");
    EXPECT_EQ(a.rfind("http://h/a.js?rnd=", 0), 0u);
    EXPECT_EQ(m.getFinalUrl("http://h/a.js?v=1").rfind("http://h/a.js?v=1&rnd=", 0), 0u);
    m.setDownloadTail(2, "v=3");
    EXPECT_EQ(m.getFinalUrl("http://h/a.js"), "http://h/a.js?v=3");
    m.setDownloadTail(2, nullptr); // no text: random mode
    EXPECT_NE(m.getFinalUrl("http://h/a.js").find("rnd="), std::string::npos);
    m.setDownloadTail(-5, nullptr);
    EXPECT_NE(m.getFinalUrl("http://h/a.js").find("rnd="), std::string::npos);
    m.setDownloadTail(0, nullptr);
    EXPECT_EQ(m.getFinalUrl("http://h/a.js"), "http://h/a.js");
}

// The first random tail of a new process (this binary run again for this test alone).
std::string firstTailOfANewProcess() {
    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return {};
    const std::string command =
        "QUARN_TAIL_CHILD=1 '" + std::string(self) +
        "' --gtest_filter=DownloadRules.EveryProcessDrawsItsOwnRandomTails 2>/dev/null";
    FILE* child = popen(command.c_str(), "r");
    if (!child) return {};
    std::string output;
    char chunk[4096];
    while (size_t got = fread(chunk, 1, sizeof chunk, child))
        output.append(chunk, got);
    pclose(child);
    const size_t at = output.find("tail=");
    return at == std::string::npos ? std::string() : output.substr(at, output.find('\n', at) - at);
}

TEST(DownloadRules, EveryProcessDrawsItsOwnRandomTails) {
    JCDownloadMgr first;
    first.setDownloadTail(1, nullptr);
    const std::string url = first.getFinalUrl("http://h/a.js");
    if (std::getenv("QUARN_TAIL_CHILD")) {
        std::printf("tail=%s\n", url.c_str());
        return;
    }
    // A cache that saw one run's first download must not be asked the same URL by the next.
    const std::string a = firstTailOfANewProcess(), b = firstTailOfANewProcess();
    ASSERT_EQ(a.rfind("tail=http://h/a.js?rnd=", 0), 0u) << a;
    ASSERT_EQ(b.rfind("tail=http://h/a.js?rnd=", 0), 0u) << b;
    EXPECT_NE(a, b);
    // One generator for the process: a second manager does not start the sequence over.
    JCDownloadMgr second;
    second.setDownloadTail(1, nullptr);
    EXPECT_NE(second.getFinalUrl("http://h/a.js"), url);
}

TEST(DownloadRules, EncodeDownloadUrl) {
    const std::pair<const char*, const char*> cases[] = {
        {"a b|c?x|y", "a%20b%7Cc?x|y"},
        {"http://h/a#b", "http://h/a%23b"},
        {"http://h/it's?q='", "http://h/it's?q=%27"},
        {"http://h/%41^?^", "http://h/%41%5E?^"},
        {"http://h/\xC3\xA9{}", "http://h/%C3%A9%7B%7D"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(Curl::encodeDownloadUrl(in), out) << in;
}

TEST(DownloadRules, ProxyTextsAreChecked) {
    // Every form libcurl takes.
    for (const char* good :
         {"http://127.0.0.1:8080", "socks5://user:pw@proxy.example:1080", "127.0.0.1:8080", "proxy.example",
          "user:pw@proxy.example:3128", "HTTPS://h:1", "http://u:p/w@h:1", "http://us%40er:p;w=1@h:1"})
        EXPECT_TRUE(isValidProxyText(good)) << good;
    for (const char* bad : {"", "file:///x:1", "gopher://h:1", "http://", "http://h x:1", "http://u:p w@h:1",
                            "http://h:1\r\n", "http://h:1\t", "http://h\x7f:1", "h:1\n"})
        EXPECT_FALSE(isValidProxyText(bad)) << bad;
    EXPECT_FALSE(setCurlProxyText("http://h x:1"));
    EXPECT_EQ(getCurlProxyText(), "");

    const std::pair<const char*, const char*> logged[] = {
        {"http://user:secret@127.0.0.1:3128", "http://127.0.0.1:3128"},
        {"socks5h://us%40er:se;cret@[::1]:1080/", "socks5h://[::1]:1080"},
        {"http://h:1", "http://h:1"},
        {"user:secret@h:1", "h:1"},
        {"user:se/cret@h:1", "h:1"},
        {"http://user:se?cr#et@h:1/path", "http://h:1"},
        {"http://user:se cret@h:1", "(invalid)"},
        {"", ""},
    };
    for (const auto& [text, shown] : logged)
        EXPECT_EQ(proxyForLog(text), shown) << text;
}

} // namespace
} // namespace orva::test
