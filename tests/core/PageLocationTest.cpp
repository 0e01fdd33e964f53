// The page's location across reloads: what quarn.setHref leaves is where reloadJS starts the
// game again, for a game started from its package as for one loaded over HTTP.
#include "support/EngineHost.h"
#include "support/HttpTestServer.h"

#include "core/quarnRuntime.h"

#include <gtest/gtest.h>

using orva::test::EngineHost;
using orva::test::HttpResponse;
using orva::test::HttpTestServer;

namespace {

// Each start logs where it is, then moves on: to itself through presetUrl, then to a sibling.
const char* kHref = R"(
console.log('href at ' + quarn.presetUrl);
if (!/^\/|^file:/.test(quarn.presetUrl)) quarn.setHref(quarn.presetUrl);
else quarn.setHref('other.js?from=href#top');
reloadJS();
)";
const char* kOther = "console.log('other at ' + quarn.presetUrl);";

class PageLocationTest : public ::testing::TestWithParam<int> {
protected:
    std::unique_ptr<EngineHost> start(const std::string& url, std::map<std::string, std::string> files = {}) {
        EngineHost::Options o;
        o.threadMode = GetParam();
        o.url = url;
        o.files = std::move(files);
        return std::make_unique<EngineHost>(std::move(o));
    }
};

} // namespace

TEST_P(PageLocationTest, AGameStartedFromItsPackageComesBackAfterSetHrefAndReload) {
    auto host = start("game/href.js", {{"game/href.js", kHref}, {"game/other.js", kOther}});
    ASSERT_TRUE(host->runUntilLogged("other at "));
    const auto lines = host->log().linesFrom("href at ");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "href at game/href.js");
    EXPECT_EQ(lines[1], "href at /game/href.js");
    EXPECT_EQ(host->log().linesFrom("other at "),
              std::vector<std::string>{"other at file:///game/other.js?from=href#top"});
    EXPECT_TRUE(host->log().linesFrom("apploader:").empty());
}

TEST_P(PageLocationTest, ARelativeHrefFromAServedPageStaysOnItsServer) {
    HttpTestServer server;
    ASSERT_TRUE(server.start());
    server.route("/game/index.js", HttpResponse::text(200, "console.log('index at ' + quarn.presetUrl);"
                                                           "quarn.setHref('other.js'); reloadJS();"));
    server.route("/game/other.js", HttpResponse::text(200, kOther));
    auto host = start(server.url("/game/index.js"));
    ASSERT_TRUE(host->runUntilLogged("other at "));
    EXPECT_EQ(host->log().linesFrom("other at "),
              std::vector<std::string>{"other at " + server.url("/game/other.js")});
}

INSTANTIATE_TEST_SUITE_P(BothThreadModes, PageLocationTest, ::testing::Values(1, 2),
                         [](const auto& p) { return p.param == 1 ? "Single" : "Double"; });
