// The server-file cache against plain file reads doing the same work, in the same run,
// alternating (bench/BenchCompare.h):
//   a cache hit of a 1 MiB file through the resource layer (URL, file id, table checksum,
//   entry read and checked, ready callback)   vs  fopen + fread of the same entry file
//   the JS thread's lookup of a 64 KiB entry while two download threads store 8 MiB files
//   into the cache                            vs  fread of the same file while two threads
//                                                 write, flush and rename the same files
// Target for the hit: within 1.5x of fread plus 0.2 ms, by the medians.
// Usage: bench_cache_bench [--runs N]
#include "BenchCompare.h"
#include "support/TempDir.h"

#include "core/JCHash.h"
#include "core/JCLog.h"
#include "resource/JCFileRes.h"
#include "resource/JCFileResManager.h"
#include "resource/JCServerFileCache.h"

#include <boost/filesystem.hpp>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace orva;

namespace {

constexpr const char* kApp = "http://bench.example/game/";
constexpr int32_t kHitSize = 1 << 20;
constexpr int kHitsPerRun = 40;
constexpr int32_t kSmallSize = 64 << 10;
constexpr int32_t kLargeSize = 8 << 20;
constexpr int kLookupsPerRun = 200;

std::string randomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string out(n, '\0');
    for (char& c : out)
        c = char(rng());
    return out;
}

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// What fread does for the baseline: the whole file into a new block.
bool freadWhole(const std::string& path, std::vector<char>* keep = nullptr) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    std::unique_ptr<char[]> block(new char[size_t(size)]);
    const bool ok = std::fread(block.get(), 1, size_t(size), f) == size_t(size);
    std::fclose(f);
    if (keep) keep->assign(block.get(), block.get() + size);
    return ok;
}

// What the cache's writer does, written plainly: temp file, flush to disk, rename.
void rawAtomicWrite(const std::string& path, const std::string& bytes) {
    const std::string tmp = path + ".raw" + std::to_string(getpid());
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fflush(f);
    fsync(fileno(f));
    std::fclose(f);
    std::rename(tmp.c_str(), path.c_str());
}

// Two threads writing large files until stopped.
class Writers {
public:
    template <class Fn> explicit Writers(Fn write) {
        for (int t = 0; t < 2; ++t)
            m_threads.emplace_back([this, write, t] {
                for (int i = 0; !m_stop; ++i)
                    write(t, i);
            });
    }
    ~Writers() {
        m_stop = true;
        for (auto& t : m_threads)
            t.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

struct Fixture {
    // Gone after the cache that writes into it.
    const test::TempDir folder;
    const std::string& root = folder.path();
    std::shared_ptr<JCServerFileCache> cache = std::make_shared<JCServerFileCache>();
    JCFileResManager manager{nullptr};
    uint32_t hitID = 0, hitSum = 0, smallID = 0, smallSum = 0;
    std::string hitPath, smallPath;
    std::string large = randomBytes(size_t(kLargeSize), 9);

    Fixture() {
        cache->setCachePath((root + "/appCache").c_str());
        cache->switchToApp(kApp);
        const std::string big = randomBytes(size_t(kHitSize), 1);
        const std::string small = randomBytes(size_t(kSmallSize), 2);
        hitID = crc32String("/big.bin");
        hitSum = xorFoldChecksum(big.data(), kHitSize);
        smallID = crc32String("/small.bin");
        smallSum = xorFoldChecksum(small.data(), kSmallSize);
        char table[64];
        std::snprintf(table, sizeof table, "%x %x %x %x", hitID, hitSum, smallID, smallSum);
        cache->setFileTable(table);
        hitPath = cache->onFileDownloaded(hitID, big.data(), kHitSize, hitSum, false, 0, false);
        smallPath = cache->onFileDownloaded(smallID, small.data(), kSmallSize, smallSum, false, 0, false);
        manager.setServerFileCache(cache);
    }
};

void benchHit(Fixture& f, int runs) {
    const std::string url = std::string(kApp) + "big.bin";
    JCFileRes* res = f.manager.getRes(url.c_str());
    int64_t seen = 0;
    bench::Side ours{"cache hit through JCFileRes", [&] {
                         return bench::timeSeconds([&] {
                                    // A released resource loads again when a consumer attaches.
                                    for (int i = 0; i < kHitsPerRun; ++i)
                                        res->setOnReadyCB(
                                            [&](JCResStateDispatcher*) { seen += res->length(); });
                                }) /
                                kHitsPerRun;
                     }};
    bench::Side raw{"fopen + fread of the entry", [&] {
                        return bench::timeSeconds([&] {
                                   for (int i = 0; i < kHitsPerRun; ++i)
                                       freadWhole(f.hitPath);
                               }) /
                               kHitsPerRun;
                    }};
    const bench::Comparison c = bench::compare("1 MiB cache hit vs fread (per read)", runs, ours, raw);
    const double limit = 1.5 * c.baseline.median + 0.0002;
    std::printf("  target: ours %.3f ms <= 1.5 x %.3f ms + 0.2 ms = %.3f ms: %s\n", c.ours.median * 1e3,
                c.baseline.median * 1e3, limit * 1e3, c.ours.median <= limit ? "met" : "NOT MET");
    if (seen % kHitSize != 0 || seen == 0)
        std::printf("  (the hits delivered %lld bytes)\n", (long long)seen);
}

void benchLookupUnderWrites(Fixture& f, int runs) {
    std::vector<double> oursTail, rawTail;
    // One run: the per-lookup latencies while the writers are busy; the run's median is
    // compared, its 99th percentile kept for the report below.
    auto measure = [&](auto lookup, std::vector<double>& tail) {
        std::vector<double> lat;
        lat.reserve(kLookupsPerRun);
        for (int i = 0; i < kLookupsPerRun; ++i) {
            const double t0 = now();
            lookup();
            lat.push_back(now() - t0);
        }
        const bench::Summary s = bench::summarize(lat);
        std::sort(lat.begin(), lat.end());
        tail.push_back(bench::quantile(lat, 0.99));
        return s.median;
    };
    bench::Side ours{"cache lookup, 2 cache writers", [&] {
                         Writers writers([&](int t, int i) {
                             const std::string& d = f.large;
                             f.cache->onFileDownloaded(0x40000000u + uint32_t(t * 4 + i % 4), d.data(),
                                                       kLargeSize, 0, false, 0, true);
                         });
                         return measure(
                             [&] {
                                 std::shared_ptr<char[]> bytes;
                                 int32_t length = 0;
                                 f.cache->load(f.smallID, f.smallSum, bytes, length, false, true);
                             },
                             oursTail);
                     }};
    bench::Side raw{"fread, 2 plain writers", [&] {
                        Writers writers([&](int t, int i) {
                            char name[64];
                            std::snprintf(name, sizeof name, "/raw-%d-%d", t, i % 4);
                            rawAtomicWrite(f.root + name, f.large);
                        });
                        return measure([&] { freadWhole(f.smallPath); }, rawTail);
                    }};
    bench::compare("64 KiB lookup while two threads write 8 MiB files (median latency per run)", runs, ours,
                   raw);
    const bench::Summary a = bench::summarize(oursTail), b = bench::summarize(rawTail);
    std::printf("  p99 latency per run, median of runs: ours %.3f ms (max %.3f), raw %.3f ms (max %.3f)\n",
                a.median * 1e3, a.max * 1e3, b.median * 1e3, b.max * 1e3);
}

} // namespace

int main(int argc, char** argv) {
    gDebugLevel = 1;
    const int runs = bench::runsFromArgs(argc, argv);
    Fixture f;
    if (f.hitPath.empty() || f.smallPath.empty()) {
        std::fprintf(stderr, "cannot write the cache entries\n");
        return 1;
    }
    benchHit(f, runs);
    benchLookupUnderWrites(f, runs);
    return 0;
}
