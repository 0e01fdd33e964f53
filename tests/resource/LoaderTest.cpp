/*
 * Runs an engine host against a test HTTP server and checks through the log how a game script is
 * fetched and started. The fixture starts the server, a test sets its route before it creates the
 * host, and options() passes the URL and the thread mode. Each test runs in thread modes 1 and 2.
 */
#include "support/EngineHost.h"
#include "support/HttpTestServer.h"

#include <gtest/gtest.h>

using namespace orva;
using orva::test::EngineHost;
using orva::test::HttpResponse;
using orva::test::HttpTestServer;

namespace {

class LoaderTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { ASSERT_TRUE(server.start()); }
    EngineHost::Options options(const std::string& url) {
        EngineHost::Options o;
        o.threadMode = GetParam();
        o.url = url;
        return o;
    }
    HttpTestServer server;
};

} // namespace

TEST_P(LoaderTest, TheLoaderFetchesTheGameOverHttpAndStartsIt) {
    // The script starts with a UTF-8 byte order mark, which must not stop it from running. The
    // literal is split because the c of console is a hex digit and would otherwise join the \xBF
    // escape.
    server.route("/game/index.js", HttpResponse::text(200, "\xEF\xBB\xBF"
                                                           "console.log('served game ' + quarn.presetUrl);"));
    EngineHost host(options(server.url("/game/index.js")));
    ASSERT_TRUE(host.runUntilLogged("served game "));
    EXPECT_TRUE(host.log().contains("served game " + server.url("/game/index.js")));
    EXPECT_EQ(server.requestsFor("/game/index.js").size(), 1u);
}

TEST_P(LoaderTest, AMissingGameIsReportedAndTheEngineKeepsRunning) {
    server.route("/game/index.js", HttpResponse::text(404, "not here"));
    EngineHost host(options(server.url("/game/index.js")));
    ASSERT_TRUE(host.runUntilLogged("apploader: "));
    EXPECT_TRUE(host.log().contains("answered 404"));
    host.runFrames(3);
}

INSTANTIATE_TEST_SUITE_P(BothThreadModes, LoaderTest, ::testing::Values(1, 2),
                         [](const auto& p) { return p.param == 1 ? "Single" : "Double"; });
