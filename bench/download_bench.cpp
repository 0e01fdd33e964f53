// Download throughput on loopback: one 256 MiB body and 2,000 small files through the download
// manager, each against the curl command line fetching the same URLs in the same run. The
// ratios (manager throughput / curl throughput) are printed at the end; the target for the
// large body is at least 0.8.
#include "support/HttpTestServer.cpp" // the test server, compiled into this program

#include "core/JCLog.h"
#include "resource/JCDownloadMgr.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

namespace {

using orva::JCBuffer;
using orva::JCDownloadMgr;
using orva::test::HttpResponse;
using orva::test::HttpTestServer;

constexpr int64_t kLargeSize = int64_t(256) << 20;
constexpr int kSmallCount = 2000;
constexpr int kSmallSize = 2048;
constexpr int kThreads = 3;

struct Fixture {
    HttpTestServer server;
    JCDownloadMgr mgr;
    std::string curlConfig;
    Fixture() {
        orva::gDebugLevel = 1;
        server.start();
        HttpResponse big;
        big.generatedLength = kLargeSize;
        server.route("/big", big);
        HttpResponse small;
        small.body.assign(size_t(kSmallSize), 's');
        curlConfig = "/tmp/quarn_bench_curl_" + std::to_string(getpid()) + ".cfg";
        std::ofstream cfg(curlConfig);
        for (int i = 0; i < kSmallCount; ++i) {
            const std::string path = "/s/" + std::to_string(i);
            server.route(path, small);
            cfg << "url = \"" << server.url(path) << "\"\noutput = \"/dev/null\"\n";
        }
        mgr.init(kThreads);
    }
    ~Fixture() { std::remove(curlConfig.c_str()); }
};

Fixture& fixture() {
    static Fixture s_fixture;
    return s_fixture;
}

double g_largeManager = 0, g_largeCurl = 0, g_smallManager = 0, g_smallCurl = 0;
double g_fileManager = 0, g_fileCurl = 0;

std::string benchFile(const char* tag) {
    return "/tmp/quarn_bench_" + std::to_string(getpid()) + "_" + tag;
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void keepBest(double& slot, double value) {
    if (slot == 0 || value < slot) slot = value;
}

// Waits for `count` completions of good downloads.
struct Counter {
    std::atomic<int> done{0};
    std::atomic<int64_t> bytes{0};
    std::atomic<int> failures{0};
    orva::DownloadCompleteCallback callback() {
        return [this](JCBuffer& data, const std::string&, const std::string&, int32_t code, int32_t status,
                      const std::string&) {
            if (code != 0 || status != 200) ++failures;
            bytes += data.m_nLen;
            ++done;
        };
    }
    void wait(int count) {
        while (done.load() < count)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
};

void BM_Large_Manager(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        Counter c;
        const auto start = std::chrono::steady_clock::now();
        f.mgr.download(f.server.url("/big").c_str(), 0, nullptr, c.callback(), 120);
        c.wait(1);
        const double t = seconds(start);
        state.SetIterationTime(t);
        keepBest(g_largeManager, t);
        if (c.failures || c.bytes != kLargeSize) state.SkipWithError("download failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kLargeSize);
}

void BM_Large_Curl(benchmark::State& state) {
    Fixture& f = fixture();
    const std::string cmd = "curl -s -f -o /dev/null '" + f.server.url("/big") + "'";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int rc = std::system(cmd.c_str());
        const double t = seconds(start);
        state.SetIterationTime(t);
        keepBest(g_largeCurl, t);
        if (rc != 0) state.SkipWithError("curl failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kLargeSize);
}

// The same body into a file: both sides write through the page cache.
void BM_LargeFile_Manager(benchmark::State& state) {
    Fixture& f = fixture();
    const std::string path = benchFile("mgr");
    for (auto _ : state) {
        std::remove(path.c_str());
        Counter c;
        const auto start = std::chrono::steady_clock::now();
        f.mgr.downloadBigFile(f.server.url("/big").c_str(), path.c_str(), nullptr, c.callback(), 120);
        c.wait(1);
        const double t = seconds(start);
        state.SetIterationTime(t);
        keepBest(g_fileManager, t);
        if (c.failures) state.SkipWithError("download failed");
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * kLargeSize);
}

void BM_LargeFile_Curl(benchmark::State& state) {
    Fixture& f = fixture();
    const std::string path = benchFile("curl");
    const std::string cmd = "curl -s -f -o '" + path + "' '" + f.server.url("/big") + "'";
    for (auto _ : state) {
        std::remove(path.c_str());
        const auto start = std::chrono::steady_clock::now();
        const int rc = std::system(cmd.c_str());
        const double t = seconds(start);
        state.SetIterationTime(t);
        keepBest(g_fileCurl, t);
        if (rc != 0) state.SkipWithError("curl failed");
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * kLargeSize);
}

void BM_Small_Manager(benchmark::State& state) {
    Fixture& f = fixture();
    std::vector<std::string> urls;
    for (int i = 0; i < kSmallCount; ++i)
        urls.push_back(f.server.url("/s/" + std::to_string(i)));
    for (auto _ : state) {
        Counter c;
        const auto start = std::chrono::steady_clock::now();
        for (const std::string& url : urls)
            f.mgr.download(url.c_str(), 0, nullptr, c.callback(), 30);
        c.wait(kSmallCount);
        const double t = seconds(start);
        state.SetIterationTime(t);
        keepBest(g_smallManager, t);
        if (c.failures) state.SkipWithError("download failed");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSmallCount);
}

void BM_Small_CurlParallel(benchmark::State& state) {
    Fixture& f = fixture();
    // As many parallel transfers as the manager has threads for ordinary downloads.
    const std::string cmd = "curl -s -S -f --no-progress-meter --parallel --parallel-max " +
                            std::to_string(kThreads - 1) + " -K '" + f.curlConfig + "'";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int rc = std::system(cmd.c_str());
        const double t = seconds(start);
        state.SetIterationTime(t);
        keepBest(g_smallCurl, t);
        if (rc != 0) state.SkipWithError("curl failed");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSmallCount);
}

BENCHMARK(BM_Large_Manager)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Large_Curl)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeFile_Manager)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeFile_Curl)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Small_Manager)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Small_CurlParallel)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Into memory the manager must fault in and zero 256 MiB of fresh pages, which curl writing
    // to /dev/null never touches.
    if (g_largeManager > 0 && g_largeCurl > 0)
        std::printf(
            "large body into memory: manager %.0f MiB/s, curl %.0f MiB/s, ratio %.2f (target >= 0.80)\n",
            256 / g_largeManager, 256 / g_largeCurl, g_largeCurl / g_largeManager);
    if (g_fileManager > 0 && g_fileCurl > 0)
        std::printf(
            "large body to a file: manager %.0f MiB/s, curl %.0f MiB/s, ratio %.2f (target >= 0.80)\n",
            256 / g_fileManager, 256 / g_fileCurl, g_fileCurl / g_fileManager);
    if (g_smallManager > 0 && g_smallCurl > 0)
        std::printf("small files: manager %.0f files/s, curl --parallel %.0f files/s, ratio %.2f\n",
                    kSmallCount / g_smallManager, kSmallCount / g_smallCurl, g_smallCurl / g_smallManager);
    return 0;
}
