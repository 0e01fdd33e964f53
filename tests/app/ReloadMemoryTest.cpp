// Reloads with work in flight: every reload must give back what the ended context held, so a
// game that reloads for hours keeps a flat resident size.
#include "core/quarnRuntime.h"
#include "support/EngineHost.h"
#include "support/HttpTestServer.h"
#include "support/ProcessMemory.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

using namespace orva;
using orva::test::anonymousResidentKiB;
using orva::test::EngineHost;
using orva::test::HttpResponse;
using orva::test::HttpTestServer;

namespace {

// A game that leaves one of everything unfinished when it is reloaded: a request still
// stalled by its server, a finished one, a file read, a timer, an interval and a document.
std::string game(const HttpTestServer& server) {
    return "quarn.setOnFrame(function () {});\n"
           "var x = new XMLHttpRequest(); x.open('GET', '" +
           server.url("/stall") +
           "'); x.send();\n"
           "var y = new XMLHttpRequest(); y.open('GET', '" +
           server.url("/data") +
           "');\n"
           "y.onload = function () { console.log('got ' + y.responseText.length); }; y.send();\n"
           "var r = new FileReader(); r.onload = function () {}; r.readAsText(new File('" +
           server.url("/data") +
           "'));\n"
           "setTimeout(function () {}, 100000); setInterval(function () {}, 1);\n"
           "var doc = new _DOMParser().parseFromString('<a><b c=\"1\">t</b><b/></a>', 'text/xml');\n"
           "console.log('started ' + doc.childNodes.length);\n";
}

// Under a sanitizer the run looks for its reports only: resident size means nothing there.
constexpr int kReloads = orva::test::kResidentSizeMeaningful ? 1000 : 200;

// QUARN_RELOADS=3000 runs the long form (about two minutes in thread mode 2).
int reloadCount() {
    const char* value = std::getenv("QUARN_RELOADS");
    return value && std::atoi(value) > 200 ? std::atoi(value) : kReloads;
}

class ReloadMemory : public ::testing::TestWithParam<int> {};

} // namespace

// Thread mode 1 makes every context on the main thread, which outlives them all; thread mode 2
// on a JS thread that ends with its context.
TEST_P(ReloadMemory, AThousandReloadsWithWorkInFlightSettle) {
    // One malloc arena: a thread that finds the arenas busy makes a new one, more often the
    // busier the machine, and each arena keeps a heap of its own of a few MiB in use, which made
    // the readings step by 4 MiB now and then whatever the engine kept.
    mallopt(M_ARENA_MAX, 1);
    HttpTestServer server;
    ASSERT_TRUE(server.start());
    // Sends a little, then nothing: the reload must cut it, not wait for it.
    HttpResponse stall = HttpResponse::text(200, std::string(4096, 's'));
    stall.stallAfterBytes = 16;
    server.route("/stall", stall);
    server.route("/data", HttpResponse::text(200, std::string(2048, 'd')));

    EngineHost::Options o;
    o.threadMode = GetParam();
    o.files = {{"game/index.js", game(server)}};
    EngineHost host(o);
    ASSERT_TRUE(host.runUntilLogged("started "));
    // What the reloads keep, not when memory goes back: under load the collector runs later,
    // freed pages stay with the allocator and the latest reload's own start may be under way, so
    // each point is the middle of three readings of the process's own memory (library pages it
    // touched late are not kept memory), each after a full collection with the allocator's free
    // pages given back. Memory the reloads kept raises all three.
    auto keptKiB = [&] {
        std::array<long, 3> readings{};
        for (long& reading : readings) {
            const auto collected = test::postScriptThenCollect("");
            EXPECT_TRUE(host.runUntil([&] { return collected->load(); }));
            malloc_trim(0);
            reading = anonymousResidentKiB();
        }
        std::sort(readings.begin(), readings.end());
        return readings[1];
    };
    const int reloads = reloadCount();
    long at200 = 0;
    for (int i = 1; i <= reloads; ++i) {
        // The test's own records would grow too.
        host.log().clear();
        server.clearRequests();
        host.runtime().reloadUrl();
        ASSERT_TRUE(host.runUntilLogged("started ")) << "reload " << i;
        if (i == 200) at200 = keptKiB();
    }
    if (!orva::test::kResidentSizeMeaningful) return;
    const long atEnd = keptKiB();
    std::printf("resident KiB at reload 200: %ld, at reload %d: %ld\n", at200, reloads, atEnd);
    // Up to 3,000 reloads may add 1 MiB. The allocator's thread caches fill for the first two
    // thousand or so (a few hundred KiB that then stay), so a thousand get half.
    EXPECT_LT(atEnd - at200, reloads <= 1000 ? 512 : 1024)
        << "resident memory grew between reload 200 and " << reloads;
}

INSTANTIATE_TEST_SUITE_P(BothThreadModes, ReloadMemory, ::testing::Values(1, 2),
                         [](const auto& p) { return p.param == 1 ? "Single" : "Double"; });
