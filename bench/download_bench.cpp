// Download throughput on loopback through the download manager, each case against raw libcurl
// easy transfers in this process doing the same work: one 256 MiB body into one buffer sized
// from Content-Length, the same body into a file, and 2,000 small files over as many threads
// as the manager has (a free one takes the next download). Both sides fetch from the same test server in the
// same run, alternating, so a server-side limit falls on both; its request log is emptied
// before every run, as its growth would otherwise slow whichever side it happened to hit.
// The into-memory headline gives the raw block the same huge-page advice as the manager's; the
// variant without it on the raw side is printed after it, labelled as the flattering one.
// The worker renews its easy handle (curl_easy_duphandle) after every transfer: its cost is
// shown on 1 KiB and 64 KiB files, one thread, kept connections, as raw libcurl renewing
// its handle the same way against raw libcurl reusing one (identical options otherwise), and
// as the engine's worker itself against the reused raw handle.
// The cookie jar: 2-byte GETs with the jar full of other hosts' cookies (3,000 of 4 KB), the
// engine's worker against raw libcurl whose handle holds the host's own two, and both again
// with no cookies at all: a request's cost must not grow with other hosts' cookies.
// Reports through BenchCompare.
#include "support/HttpTestServer.cpp" // the test server, compiled into this program
#include "support/LoopbackListener.cpp"

#include "BenchCompare.h"

#include "core/JCLog.h"
#include "resource/Curl.h"
#include "resource/JCCookieJar.h"
#include "resource/JCDownloadMgr.h"

#include <curl/curl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using orva::JCBuffer;
using orva::JCDownloadMgr;
using orva::test::HttpResponse;
using orva::test::HttpTestServer;
namespace bench = orva::bench;

constexpr int64_t kLargeSize = int64_t(256) << 20;
constexpr int kSmallCount = 2000;
constexpr int kSmallSize = 2048;
constexpr int kThreads = 3; // the manager's threads, each taking the next download when free
// The receive buffer the manager asks libcurl for; the raw side gets the same.
constexpr long kCurlBufferSize = 512L * 1024;

bool g_bFailed = false;

void fail(const char* what) {
    if (!g_bFailed) std::fprintf(stderr, "FAILED: %s\n", what);
    g_bFailed = true;
}

// A few bytes of the generated body, checked on both sides so neither can skip the work.
bool bodyLooksRight(const char* data, int64_t length) {
    if (length != kLargeSize || !data) return false;
    for (int64_t i : {int64_t(0), int64_t(4097), kLargeSize / 2 + 13, kLargeSize - 1})
        if (uint8_t(data[i]) != HttpResponse::byteAt(i)) return false;
    return true;
}

// Waits for a number of manager completions; only the last one wakes the waiter, as the raw
// side has nobody to wake either.
struct Completions {
    explicit Completions(int count) : expected(count) {}
    const int expected;
    std::mutex mutex;
    std::condition_variable cond;
    int done = 0;
    int failures = 0;
    int64_t bytes = 0;
    bool bodyOk = true;
    bool checkBody = false;

    orva::DownloadCompleteCallback callback() {
        return [this](JCBuffer& data, const std::string&, const std::string&, int32_t code, int32_t status,
                      const std::string&) {
            const bool ok = !checkBody || bodyLooksRight(data.m_pPtr, data.m_nLen);
            std::lock_guard lock(mutex);
            if (code != 0 || status < 200 || status > 299) ++failures;
            if (!ok) bodyOk = false;
            bytes += data.m_nLen;
            if (++done == expected) cond.notify_all();
        };
    }
    void wait() {
        std::unique_lock lock(mutex);
        cond.wait(lock, [&] { return done >= expected; });
    }
};

// The same advice as the manager's receive block: the 2 MiB-aligned interior of a block of
// at least 16 MiB.
void adviseHuge(char* block, int64_t size) {
    constexpr uintptr_t kHuge = uintptr_t(2) << 20;
    if (size < int64_t(8 * kHuge)) return;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + uintptr_t(size)) & ~(kHuge - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// A piece of a body into one block sized from Content-Length at the first piece, filled in
// place; the piece's size, or 0 (the transfer ends) when the body does not fit.
size_t takeIntoBlock(CURL* curl, char*& r_data, int64_t& r_length, int64_t& r_capacity, const char* bytes,
                     size_t n, bool adviseHugePages) {
    if (!r_data) {
        curl_off_t expected = -1;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
        if (expected <= 0) return 0;
        r_data = new char[size_t(expected)];
        r_capacity = int64_t(expected);
        if (adviseHugePages) adviseHuge(r_data, r_capacity);
    }
    if (r_length + int64_t(n) > r_capacity) return 0;
    std::memcpy(r_data + r_length, bytes, n);
    r_length += int64_t(n);
    return n;
}

// One raw libcurl easy handle, reused across runs as a download thread reuses its own.
struct RawCurl {
    CURL* curl = curl_easy_init();
    // Into memory: one block sized from Content-Length at the first byte, filled in place.
    char* data = nullptr;
    int64_t length = 0;
    int64_t capacity = 0;
    FILE* file = nullptr;
    // Give large blocks the huge-page advice the download manager gives its own.
    bool adviseHugePages = false;

    RawCurl() {
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kCurlBufferSize);
    }
    ~RawCurl() {
        delete[] data;
        curl_easy_cleanup(curl);
    }

    static size_t toMemory(char* bytes, size_t size, size_t count, void* user) {
        auto* self = static_cast<RawCurl*>(user);
        return takeIntoBlock(self->curl, self->data, self->length, self->capacity, bytes, size * count,
                             self->adviseHugePages);
    }
    static size_t toFile(char* bytes, size_t size, size_t count, void* user) {
        return std::fwrite(bytes, 1, size * count, static_cast<RawCurl*>(user)->file);
    }

    // A GET into memory; the body stays in `data` until dropBody.
    bool getIntoMemory(const std::string& url, bool checkLarge) {
        length = capacity = 0;
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &RawCurl::toMemory);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
        long status = 0;
        const bool ok = curl_easy_perform(curl) == CURLE_OK &&
                        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK &&
                        status == 200 && (!checkLarge || bodyLooksRight(data, length));
        return ok;
    }
    void dropBody() {
        delete[] data;
        data = nullptr;
    }
    bool getIntoFile(const std::string& url, const std::string& path) {
        file = std::fopen(path.c_str(), "wb");
        if (!file) return false;
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &RawCurl::toFile);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
        long status = 0;
        const bool ok = curl_easy_perform(curl) == CURLE_OK &&
                        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200;
        return std::fclose(file) == 0 && ok;
    }
};

// Raw libcurl set up as the engine's worker sets up its handle: a share for connections, TLS
// sessions and DNS, the cookie engine on, header and progress callbacks, the same buffer. With
// `renew` it replaces its handle after every transfer as the worker does (a copy, the held
// cookies carried over, the old one cleaned up); without, it keeps one handle.
struct SmallRaw {
    CURLSH* share = curl_share_init();
    CURL* curl = curl_easy_init();
    bool renew = false;
    long connects = 0; // new connections made, over all transfers
    std::string headers;
    char* data = nullptr;
    int64_t length = 0;
    int64_t capacity = 0;

    explicit SmallRaw(bool renewPerTransfer) : renew(renewPerTransfer) {
        for (const curl_lock_data d :
             {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_SSL_SESSION, CURL_LOCK_DATA_DNS})
            curl_share_setopt(share, CURLSHOPT_SHARE, d);
        curl_easy_setopt(curl, CURLOPT_SHARE, share);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kCurlBufferSize);
        curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &SmallRaw::onHeader);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &headers);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &SmallRaw::onProgress);
        curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
        curl_easy_setopt(curl, CURLOPT_COOKIELIST, "SESS");
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &SmallRaw::toMemory);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    }
    ~SmallRaw() {
        delete[] data;
        curl_easy_cleanup(curl);
        curl_share_cleanup(share);
    }
    static size_t onHeader(char* bytes, size_t size, size_t count, void* user) {
        static_cast<std::string*>(user)->append(bytes, size * count);
        return size * count;
    }
    static int onProgress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) { return 0; }
    static size_t toMemory(char* bytes, size_t size, size_t count, void* user) {
        auto* self = static_cast<SmallRaw*>(user);
        return takeIntoBlock(self->curl, self->data, self->length, self->capacity, bytes, size * count,
                             false);
    }
    void renewHandle() {
        CURL* fresh = curl_easy_duphandle(curl);
        if (!fresh) return;
        // As the engine does: the copy is given the share again, or it opens a new connection
        // for every transfer.
        curl_easy_setopt(fresh, CURLOPT_SHARE, nullptr);
        curl_easy_setopt(fresh, CURLOPT_SHARE, share);
        curl_slist* held = nullptr;
        if (curl_easy_getinfo(curl, CURLINFO_COOKIELIST, &held) != CURLE_OK) held = nullptr;
        for (const curl_slist* it = held; it; it = it->next)
            curl_easy_setopt(fresh, CURLOPT_COOKIELIST, it->data);
        curl_slist_free_all(held);
        curl_easy_setopt(curl, CURLOPT_COOKIEJAR, nullptr);
        curl_easy_cleanup(curl);
        curl = fresh;
    }
    // One GET into a block sized from Content-Length, freed again; the body's length or -1.
    int64_t get(const std::string& url) {
        headers.clear();
        length = capacity = 0;
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        long status = 0;
        const bool ok = curl_easy_perform(curl) == CURLE_OK &&
                        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200;
        long made = 0;
        if (curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &made) == CURLE_OK) connects += made;
        delete[] data;
        data = nullptr;
        if (renew) renewHandle();
        return ok ? length : -1;
    }
};

std::string benchFile(const char* tag) {
    return "/tmp/quarn_bench_" + std::to_string(getpid()) + "_" + tag;
}

int64_t fileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

struct Bench {
    HttpTestServer server;
    JCDownloadMgr mgr;
    std::string bigUrl;
    std::vector<std::string> smallUrls;
    RawCurl raw;
    std::vector<std::unique_ptr<RawCurl>> rawSmall;
    int runs = 5;

    bool start() {
        if (!server.start()) return false;
        HttpResponse big;
        big.generatedLength = kLargeSize;
        // A new connection, so a new server thread, for every large body: with kept connections
        // the cores the two ends happened to land on at the start set the result of the whole
        // program run (identical sides measured 0.89 to 1.26 of each other that way).
        big.headers.push_back({"Connection", "close"});
        server.route("/big", big);
        bigUrl = server.url("/big");
        HttpResponse small;
        small.body.assign(size_t(kSmallSize), 's');
        for (int i = 0; i < kSmallCount; ++i) {
            const std::string path = "/s/" + std::to_string(i);
            server.route(path, small);
            smallUrls.push_back(server.url(path));
        }
        mgr.init(kThreads);
        for (int i = 0; i < kThreads; ++i)
            rawSmall.push_back(std::make_unique<RawCurl>());
        return true;
    }

    // Each side's time ends when the whole body is in one block: at the completion for the
    // manager (which frees the block on its thread after the completion returns), at the end
    // of the perform for the raw side (freed after the timing). The raw side with huge pages
    // does exactly the manager's memory work: that is the headline. Without them the raw side
    // faults its block in 4 KiB pages, which flatters the manager.
    bench::Comparison intoMemory(bool hugePages) {
        const bench::Side ours{"download manager", [&] {
                                   Completions c(1);
                                   c.checkBody = true;
                                   const double t = bench::timeSeconds([&] {
                                       mgr.download(bigUrl.c_str(), 0, nullptr, c.callback(), 120);
                                       c.wait();
                                   });
                                   if (c.failures || !c.bodyOk) fail("manager: large body into memory");
                                   return t;
                               }};
        const bench::Side base{hugePages ? "raw libcurl, one buffer, THP" : "raw libcurl, one buffer", [&] {
                                   raw.adviseHugePages = hugePages;
                                   bool ok = false;
                                   const double t =
                                       bench::timeSeconds([&] { ok = raw.getIntoMemory(bigUrl, true); });
                                   raw.dropBody();
                                   if (!ok) fail("raw libcurl: large body into memory");
                                   return t;
                               }};
        if (hugePages)
            return bench::compare(
                "HEADLINE 256 MiB body into memory, both sides with the same huge-page advice", runs, ours,
                base, double(kLargeSize), "MiB/s", 1 << 20, 0.95);
        return bench::compare("FLATTERING 256 MiB body into memory, huge-page advice on our side only", runs,
                              ours, base, double(kLargeSize), "MiB/s", 1 << 20);
    }

    bench::Comparison intoFile() {
        const std::string mgrFile = benchFile("mgr"), rawFile = benchFile("raw");
        const bench::Side ours{"download manager", [&] {
                                   std::remove(mgrFile.c_str());
                                   Completions c(1);
                                   const double t = bench::timeSeconds([&] {
                                       mgr.downloadBigFile(bigUrl.c_str(), mgrFile.c_str(), nullptr,
                                                           c.callback(), 120);
                                       c.wait();
                                   });
                                   if (c.failures || fileSize(mgrFile) != kLargeSize)
                                       fail("manager: large body into a file");
                                   return t;
                               }};
        const bench::Side base{"raw libcurl, fwrite", [&] {
                                   std::remove(rawFile.c_str());
                                   bool ok = false;
                                   const double t =
                                       bench::timeSeconds([&] { ok = raw.getIntoFile(bigUrl, rawFile); });
                                   if (!ok || fileSize(rawFile) != kLargeSize)
                                       fail("raw libcurl: large body into a file");
                                   return t;
                               }};
        const bench::Comparison c = bench::compare("256 MiB body into a file", runs, ours, base,
                                                   double(kLargeSize), "MiB/s", 1 << 20);
        std::remove(mgrFile.c_str());
        std::remove(rawFile.c_str());
        return c;
    }

    // The cost of renewing the handle per transfer, `count` sequential GETs of `size` bytes on
    // kept connections: raw renewing against raw reusing (the renewal alone), then the engine's
    // worker against raw reusing (all the worker does per transfer).
    void handleRenewal(int size, int count) {
        const std::string path = "/h/" + std::to_string(size);
        HttpResponse response;
        response.body.assign(size_t(size), 'h');
        server.route(path, response);
        const std::string url = server.url(path);
        SmallRaw renewing(true), reusing(false);
        orva::Curl worker;
        worker.init();
        auto rawSide = [&](SmallRaw& raw) {
            return [&] {
                server.clearRequests();
                int failures = 0;
                const double t = bench::timeSeconds([&] {
                    for (int i = 0; i < count; ++i)
                        if (raw.get(url) != size) ++failures;
                });
                if (failures) fail("raw libcurl: handle renewal files");
                return t;
            };
        };
        const bench::Side base{"raw libcurl, one handle", rawSide(reusing)};
        const std::string kib = std::to_string(size / 1024) + " KiB";
        const bench::Comparison renewal = bench::compare(
            (std::to_string(count) + " files of " + kib +
             ", one thread: raw libcurl renewing its "
             "handle per transfer vs reusing one")
                .c_str(),
            runs, {"raw libcurl, duphandle each", rawSide(renewing)}, base, double(count), "files/s", 1);
        const bench::Side engine{"engine Curl worker", [&] {
                                     server.clearRequests();
                                     int failures = 0;
                                     const double t = bench::timeSeconds([&] {
                                         for (int i = 0; i < count; ++i) {
                                             char* data = nullptr;
                                             int64_t length = 0;
                                             worker.download(url, data, length, nullptr, 0, false, 30, 8, {},
                                                             nullptr);
                                             if (length != size) ++failures;
                                             delete[] data;
                                         }
                                     });
                                     if (failures) fail("engine worker: handle renewal files");
                                     return t;
                                 }};
        const bench::Comparison whole =
            bench::compare((std::to_string(count) + " files of " + kib +
                            ", one thread: the engine's worker vs raw libcurl reusing "
                            "one handle")
                               .c_str(),
                           runs, engine, base, double(count), "files/s", 1);
        const double perTransfer = (renewal.ours.median - renewal.baseline.median) / count * 1e6;
        const double perWorker = (whole.ours.median - whole.baseline.median) / count * 1e6;
        std::printf("  per transfer of %s, by the medians: duphandle renewal %+.1f us (a reused raw transfer "
                    "takes %.1f us); the whole worker %+.1f us\n",
                    kib.c_str(), perTransfer, renewal.baseline.median / count * 1e6, perWorker);
        const double transfers = double(count) * double(2 * runs + 2);
        std::printf("  new connections per transfer: raw renewing %.3f, raw reusing %.3f\n",
                    double(renewing.connects) / transfers, double(reusing.connects) / transfers);
        std::fflush(stdout);
    }

    // `count` sequential 2-byte GETs to 127.0.0.1 carrying its two cookies, one thread, kept
    // connections: with a full jar (the others all of other hosts), then with no cookies.
    void cookieJar(int count) {
        server.route("/c", HttpResponse::text(200, "ok"));
        const std::string url = server.url("/c");
        const auto line = [](const std::string& host, const std::string& name, const std::string& value) {
            return host + "\tFALSE\t/\tFALSE\t4102444800\t" + name + "\t" + value;
        };
        const std::vector<std::string> own{line("127.0.0.1", "session", "s"), line("127.0.0.1", "keep", "k")};
        std::vector<std::string> all = own;
        const std::string big(4000, 'x');
        for (size_t i = 0; all.size() < orva::JCCookieJar::kMaxCookies; ++i)
            all.push_back(line("h" + std::to_string(i / 170) + ".test", "c" + std::to_string(i), big));
        orva::JCCookieJar full, hostOnly, none;
        full.update({}, all);
        hostOnly.update({}, own);
        if (full.size() != orva::JCCookieJar::kMaxCookies) fail("the jar does not take 3,000 cookies");
        orva::Curl worker;
        worker.init();
        SmallRaw withOwn(false), withNone(false);
        for (const std::string& cookie : own)
            curl_easy_setopt(withOwn.curl, CURLOPT_COOKIELIST, cookie.c_str());
        // `count` GETs by `get` (it returns the bytes it got), timed, then the cookies the last
        // one carried checked.
        const auto timedGets = [&](const std::string& who, const std::string& expected, auto get) {
            server.clearRequests();
            int failures = 0;
            const double t = bench::timeSeconds([&] {
                for (int i = 0; i < count; ++i)
                    if (get() != 2) ++failures;
            });
            if (failures) fail((who + ": cookie GETs").c_str());
            const auto seen = server.requestsFor("/c");
            if (seen.empty() || seen.back().header("Cookie") != expected)
                fail((who + ": the cookies sent").c_str());
            return t;
        };
        const auto engineSide = [&](const char* name, orva::JCCookieJar& jar, const std::string& expected) {
            return bench::Side{name, [&, expected] {
                                   worker.setCookieJar(&jar);
                                   return timedGets("engine worker", expected, [&] {
                                       char* data = nullptr;
                                       int64_t length = 0;
                                       worker.download(url, data, length, nullptr, 0, false, 30, 8, {},
                                                       nullptr);
                                       delete[] data;
                                       return length;
                                   });
                               }};
        };
        const auto rawSide = [&](const char* name, SmallRaw& raw, const std::string& expected) {
            return bench::Side{name, [&, expected] {
                                   return timedGets("raw libcurl", expected, [&] { return raw.get(url); });
                               }};
        };
        const auto compareGets = [&](const std::string& what, const bench::Side& ours,
                                     const bench::Side& base) {
            return bench::compare((std::to_string(count) + " GETs of 2 bytes, " + what).c_str(), runs, ours,
                                  base, double(count), "GETs/s", 1);
        };
        const std::string sent = "session=s; keep=k";
        const bench::Comparison withJar = compareGets(
            "a full jar of 3,000 cookies (4 KB, the host's two among them): the engine's worker vs raw "
            "libcurl holding the host's two",
            engineSide("engine Curl worker, full jar", full, sent),
            rawSide("raw libcurl, host's 2 cookies", withOwn, sent));
        const bench::Comparison empty = compareGets("no cookies: the engine's worker vs raw libcurl",
                                                    engineSide("engine Curl worker, empty jar", none, ""),
                                                    rawSide("raw libcurl, no cookies", withNone, ""));
        // The other hosts' cookies alone: the same worker with a jar of the host's two only.
        const bench::Comparison others = compareGets(
            "the engine's worker: a full jar vs a jar of the host's two only (no baseline: what the "
            "other hosts' cookies cost)",
            engineSide("engine Curl worker, full jar", full, sent),
            engineSide("engine Curl worker, host's 2 only", hostOnly, sent));
        std::printf(
            "  per GET, by the medians: engine with the full jar %.1f us, with the host's two only %.1f us, "
            "with none %.1f us; raw libcurl with the host's two %.1f us, with none %.1f us\n",
            others.ours.median / count * 1e6, others.baseline.median / count * 1e6,
            empty.ours.median / count * 1e6, withJar.baseline.median / count * 1e6,
            empty.baseline.median / count * 1e6);
        std::fflush(stdout);
        worker.setCookieJar(nullptr);
    }

    bench::Comparison smallFiles() {
        const bench::Side ours{"download manager", [&] {
                                   server.clearRequests();
                                   Completions c(kSmallCount);
                                   const double t = bench::timeSeconds([&] {
                                       for (const std::string& url : smallUrls)
                                           mgr.download(url.c_str(), 0, nullptr, c.callback(), 30);
                                       c.wait();
                                   });
                                   if (c.failures || c.bytes != int64_t(kSmallCount) * kSmallSize)
                                       fail("manager: small files");
                                   return t;
                               }};
        const bench::Side base{"raw libcurl, 3 threads", [&] {
                                   server.clearRequests();
                                   std::atomic<int> next{0};
                                   std::atomic<int> failures{0};
                                   const double t = bench::timeSeconds([&] {
                                       std::vector<std::thread> threads;
                                       for (auto& handle : rawSmall)
                                           threads.emplace_back([&, h = handle.get()] {
                                               for (int i = next++; i < kSmallCount; i = next++) {
                                                   if (!h->getIntoMemory(smallUrls[size_t(i)], false))
                                                       ++failures;
                                                   h->dropBody();
                                               }
                                           });
                                       for (auto& thread : threads)
                                           thread.join();
                                   });
                                   if (failures) fail("raw libcurl: small files");
                                   return t;
                               }};
        return bench::compare("2000 small files (2 KiB) into memory over 3 threads", runs, ours, base,
                              double(kSmallCount), "files/s", 1);
    }
};

} // namespace

int main(int argc, char** argv) {
    // --case memory|memory-thp|file|small|handle|cookies runs only that (for profiling).
    std::string only;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--case") == 0) only = argv[i + 1];
    orva::gDebugLevel = 1;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    {
        Bench b;
        b.runs = bench::runsFromArgs(argc, argv, 21);
        if (!b.start()) {
            std::fprintf(stderr, "no test server\n");
            return 1;
        }
        if (only.empty() || only == "memory" || only == "memory-thp") b.intoMemory(true);
        if (only.empty() || only == "memory") b.intoMemory(false);
        if (only.empty() || only == "file") b.intoFile();
        if (only.empty() || only == "small") b.smallFiles();
        if (only.empty() || only == "handle") {
            b.handleRenewal(1024, 400);
            b.handleRenewal(64 * 1024, 200);
        }
        if (only.empty() || only == "cookies") b.cookieJar(200);
    }
    curl_global_cleanup();
    return g_bFailed ? 1 : 0;
}
