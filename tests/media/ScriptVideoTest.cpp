// The script class QuarnVideo in the running engine, in both thread modes, with clips made by
// the ffmpeg command line and served by a local HTTP server: the events through the dispatch
// function in order, frames drawn by image id through the script's own command stream and
// read back from the headless GL view, loop and end, the download made once for every object
// of a URL, the queue of URLs, a failed load told to the script once and only to an object
// still waiting for it, the script interface's small rules, a collected video that hears
// nothing more, and a reload while a video plays.
#include "VideoFixtures.h"

#include "core/JCHash.h"
#include "core/JCQuarnRender.h"
#include "core/JCRuntimeGlobals.h"
#include "core/JCScriptRuntime.h"
#include "core/JCThreadLocals.h"
#include "core/quarnRuntime.h"
#include "media/JCImage.h"
#include "media/JCImageManager.h"
#include "media/VideoCache.h"
#include "render/RenderFixture.h"
#include "resource/JCDownloadMgr.h"
#include "support/EngineHost.h"
#include "support/HandlerGate.h"
#include "support/HttpTestServer.h"
#include "support/LoopbackListener.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <optional>

// Exported by JavaScriptCore but not in its public headers: a full, synchronous collection.
extern "C" JS_EXPORT void JSSynchronousGarbageCollectForDebugging(JSContextRef ctx);

using namespace orva;
using namespace orva::test;

namespace {

constexpr int kWaitMs = 30000;

const char* kGame = R"(
var videos = {};
// A video whose events are all registered and logged under its tag, with what the dispatch
// function sees as `this`.
function watchVideo(tag) {
  var v = new QuarnVideo();
  ['loadedmetadata', 'canplay', 'ended', 'error'].forEach(function (n) { v.addEvent(n); });
  v._setDispatchEventFunc(function (name) {
    console.log(tag + ' ' + name + ' state=' + this.readyState + ' size=' + this.videoWidth + 'x' +
                this.videoHeight + ' self=' + (this === videos[tag]));
  });
  videos[tag] = v;
  return v;
}
// The renderer takes the frame's commands only from a game that draws.
quarn.setOnDraw(function () {});
console.log('ready');
)";

class ScriptVideoTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        SKIP_WITHOUT_FFMPEG();
        VideoCache::clearMap();
        ASSERT_TRUE(m_server.start());
        m_strRed = fileBytes(makeColourClip(m_clips.file("red.mp4"), {"red"}));
        m_strSmallBlue = fileBytes(makeColourClip(m_clips.file("blue.mp4"), {"blue"}, 32));
        ASSERT_FALSE(m_strRed.empty()) << "ffmpeg failed";
        ASSERT_FALSE(m_strSmallBlue.empty()) << "ffmpeg failed";
        m_server.route("/red.mp4", HttpResponse{200, {{"Content-Type", "video/mp4"}}, m_strRed});
        m_server.route("/blue.mp4", HttpResponse{200, {{"Content-Type", "video/mp4"}}, m_strSmallBlue});
        EngineHost::Options o;
        o.threadMode = GetParam();
        o.echoLog = std::getenv("QUARN_ECHO_LOG") != nullptr;
        o.files = {{"game/index.js", kGame}};
        host = std::make_unique<EngineHost>(o);
        ASSERT_TRUE(host->runUntilLogged("ready"));
    }
    void TearDown() override {
        host.reset();
        m_server.stop();
        JCDownloadMgr::getInstance()->resetUrlRules();
        VideoCache::clearMap();
    }

    std::string eval(const std::string& expression) { return host->eval(expression); }
    // Runs statements in the game's context and waits until they have run.
    void run(const std::string& script) {
        const std::string mark = "ran " + std::to_string(++m_nRuns);
        host->runtime().runJS(script + "\nconsole.log('" + mark + "');");
        ASSERT_TRUE(logged(mark));
    }
    bool logged(const std::string& text, int timeoutMs = kWaitMs) {
        return host->runUntilLogged(text, timeoutMs);
    }
    bool loggedTimes(const std::string& text, size_t times) {
        return host->runUntil([&] { return host->log().count(text) >= times; }, kWaitMs);
    }
    static std::string quoted(const std::string& text) { return "'" + text + "'"; }
    void collect() {
        auto done = std::make_shared<std::atomic<bool>>(false);
        JCScriptRuntime::s_JSRT->m_pPoster->postToJS([done] {
            JSSynchronousGarbageCollectForDebugging(tls::currentJSContext());
            *done = true;
        });
        ASSERT_TRUE(host->runUntil([&] { return done->load(); }));
    }
    JCImageManager* manager() { return JCQuarnRender::instance()->imageManager(); }
    // Each frame the script draws the image id into a texture made anew, over the whole view.
    void drawImageEachFrame(int32_t id) {
        Stream s;
        quadSetup(s);
        s.c(deleteTexture, {5}).c(createTexture, {5}).c(bindTexture, {GL_TEXTURE_2D, 5});
        s.c(texParameteri, {GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST});
        s.c(texParameteri, {GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST});
        s.c(clearColor, {0.0f, 0.0f, 0.0f, 1.0f}).c(clear, {GL_COLOR_BUFFER_BIT});
        s.c(texImage2D, {GL_TEXTURE_2D, 0, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, id});
        s.c(uniform1i, {1, 0}).c(drawArrays, {GL_TRIANGLE_STRIP, 0, 4});
        std::string words;
        for (int32_t w : s.words)
            words += (words.empty() ? "" : ",") + std::to_string(w);
        run("var words = [" + words +
            "], encoder = new Int32Array(words.length + 1);"
            "orvagl.setRootCommandEncoder(webglPlus.createArrayBufferRef(encoder.buffer, 1, false, 0).id);"
            "quarn.setOnDraw(function () { encoder.set(words, 1); encoder[0] = words.length + 1; });");
    }
    Rgb centre() {
        const std::vector<uint8_t> shot = host->view().snapshot();
        const size_t i = (size_t(32) * 64 + 32) * 4;
        return shot.size() > i + 2 ? Rgb{shot[i], shot[i + 1], shot[i + 2]} : Rgb{-1, -1, -1};
    }
    bool screenShows(Rgb colour) {
        return host->runUntil([&] { return near(centre(), colour); }, kWaitMs);
    }
    // The position of the first log entry holding the text (1-based), 0 when none.
    size_t entryOf(const std::string& text) {
        const std::vector<std::string> entries = host->log().entries();
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].find(text) != std::string::npos) return i + 1;
        return 0;
    }
    std::string videoFolder() { return underCacheRoot("video"); }

    TempDir m_clips;
    std::string m_strRed;
    std::string m_strSmallBlue;
    HttpTestServer m_server;
    std::unique_ptr<EngineHost> host;
    int m_nRuns = 0;
};

} // namespace

TEST_P(ScriptVideoTest, EventsComeInOrderAndFramesReachTheTextureByImageId) {
    EXPECT_EQ(eval("watchVideo('a').quarnImgId + ',' + videos.a.readyState + ',' + videos.a.paused"),
              "0,0,true");
    // The record is the renderer's at once, before any frame exists.
    ASSERT_TRUE(host->runUntil([&] { return manager()->getImage(0) != nullptr; }));
    EXPECT_TRUE(manager()->getImage(0)->isVideo());
    eval("videos.a.loop = true, videos.a.autoplay = true, videos.a.src = " +
         quoted(m_server.url("/red.mp4")));
    ASSERT_TRUE(logged("a canplay state=4 size=64x64 self=true"));
    const size_t metadata = entryOf("a loadedmetadata state=4 size=64x64 self=true");
    EXPECT_GT(metadata, 0u);
    EXPECT_LT(metadata, entryOf("a canplay"));
    EXPECT_EQ(eval("[videos.a.src === videos.a.currentSrc, videos.a.loop, videos.a.autoplay, "
                   "Math.abs(videos.a.duration - 1) < 0.15].join()"),
              "true,true,true,true");
    // Autoplay: it plays, and every upload of its id takes the current frame.
    EXPECT_TRUE(host->runUntil([&] { return eval("videos.a.paused") == "false"; }));
    drawImageEachFrame(0);
    EXPECT_TRUE(screenShows(kRedRgb)) << toText(centre());
    // Paused, uploads copy nothing: the texture made anew each frame stays empty.
    eval("videos.a.pause()");
    EXPECT_TRUE(screenShows(Rgb{0, 0, 0})) << toText(centre());
    eval("videos.a.play()");
    EXPECT_TRUE(screenShows(kRedRgb)) << toText(centre());
    EXPECT_FALSE(host->log().contains("a error"));
}

// The game's first run may make its videos at once: their records outlive the renderer's
// clear of the context before.
TEST_P(ScriptVideoTest, AVideoMadeWhileTheLoaderRunsReachesTheScreen) {
    host.reset();
    EngineHost::Options o;
    o.threadMode = GetParam();
    o.files = {
        {"game/index.js", std::string(kGame) + "console.log('early ' + watchVideo('early').quarnImgId);"}};
    host = std::make_unique<EngineHost>(o);
    ASSERT_TRUE(logged("early 0"));
    host->runFrames(3);
    ASSERT_NE(manager()->getImage(0), nullptr);
    eval("videos.early.loop = true, videos.early.autoplay = true, videos.early.src = " +
         quoted(m_server.url("/red.mp4")));
    ASSERT_TRUE(logged("early canplay"));
    drawImageEachFrame(0);
    EXPECT_TRUE(screenShows(kRedRgb)) << toText(centre());
    EXPECT_FALSE(host->log().contains("image error"));
}

TEST_P(ScriptVideoTest, LoopRestartsAtEachEndAndWithoutLoopPlayStartsAgain) {
    eval("watchVideo('a').loop = true, videos.a.src = " + quoted(m_server.url("/red.mp4")));
    ASSERT_TRUE(logged("a canplay"));
    eval("videos.a.play()");
    ASSERT_TRUE(loggedTimes("a ended", 2));
    eval("videos.a.loop = false");
    const size_t ends = host->log().count("a ended");
    ASSERT_TRUE(loggedTimes("a ended", ends + 1));
    EXPECT_TRUE(host->runUntil([&] { return eval("videos.a.paused") == "true"; }));
    eval("videos.a.play()");
    EXPECT_EQ(eval("videos.a.paused"), "false");
    ASSERT_TRUE(loggedTimes("a ended", ends + 2));
    EXPECT_EQ(host->log().count("a canplay"), 1u);
}

TEST_P(ScriptVideoTest, ASecondObjectOfTheSameUrlLoadsFromDisk) {
    const std::string url = m_server.url("/red.mp4");
    eval("watchVideo('a').src = " + quoted(url));
    ASSERT_TRUE(logged("a canplay"));
    EXPECT_EQ(m_server.requestsFor("/red.mp4").size(), 1u);
    // Without an AppCache the copy goes into the cache root's video folder, by a hashed name.
    const std::string path = videoFolder() + "/" + VideoCache::cacheFileName(url);
    EXPECT_EQ(fileBytes(path), m_strRed);
    eval("watchVideo('b').src = " + quoted(url));
    ASSERT_TRUE(logged("b canplay state=4 size=64x64"));
    EXPECT_EQ(m_server.requestsFor("/red.mp4").size(), 1u);
    // A copy gone from disk is downloaded again.
    ASSERT_EQ(std::remove(path.c_str()), 0);
    eval("watchVideo('c').src = " + quoted(url));
    ASSERT_TRUE(logged("c canplay state=4 size=64x64"));
    EXPECT_EQ(m_server.requestsFor("/red.mp4").size(), 2u);
    EXPECT_EQ(fileBytes(path), m_strRed);
}

// A load that fails tells the script "error", once, whatever failed: the download (an error
// status, no bytes, a body cut short, no server), or the player, with a file it cannot open.
// The player stays in readyState 0 and the cache is free: the next src downloads and plays.
TEST_P(ScriptVideoTest, AFailedLoadTellsErrorOnceAndTheNextSrcPlays) {
    HttpResponse cut{200, {}, m_strRed};
    cut.cutAfterBytes = int64_t(m_strRed.size() / 2);
    m_server.route("/missing.mp4", HttpResponse::text(404, "no"));
    m_server.route("/empty.mp4", HttpResponse::text(200, ""));
    m_server.route("/cut.mp4", cut);
    m_server.route("/garbage.mp4",
                   HttpResponse{200, {{"Content-Type", "video/mp4"}}, std::string(4096, 'x')});
    const orva::test::RefusingPort closedPort;
    ASSERT_TRUE(closedPort.bound());
    const struct {
        const char* what;
        std::string url;
    } cases[] = {
        {"an error status", m_server.url("/missing.mp4")},
        {"no bytes", m_server.url("/empty.mp4")},
        {"a body cut short", m_server.url("/cut.mp4")},
        {"a refused connection", closedPort.url("http", "/refused.mp4")},
        {"a file the player cannot open", m_server.url("/garbage.mp4")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host->log().clear();
        VideoCache::clearMap();
        eval("watchVideo('a').src = " + quoted(c.url));
        ASSERT_TRUE(logged("a error state=0 size=0x0 self=true"));
        EXPECT_EQ(eval("videos.a.readyState"), "0");
        eval("videos.a.src = " + quoted(m_server.url("/blue.mp4")));
        ASSERT_TRUE(logged("a canplay state=4 size=32x32"));
        EXPECT_EQ(host->log().count("a error"), 1u);
        eval("videos.a._releaseHandler()");
    }
}

// A download that fails after its object was collected, or after the object's src moved on,
// tells that object nothing; an object still waiting for it hears "error".
TEST_P(ScriptVideoTest, AFailedDownloadReachesOnlyAnObjectStillWaitingForIt) {
    // The download is held until the objects are where the test wants them.
    HandlerGate gate;
    m_server.setHandler(
        [wait = gate.waiter()](const HttpRequestRecord& request) -> std::optional<HttpResponse> {
            if (request.path != "/held.mp4") return std::nullopt;
            wait();
            return HttpResponse::text(404, "no");
        });
    const std::string held = quoted(m_server.url("/held.mp4"));
    const std::string blue = quoted(m_server.url("/blue.mp4"));
    eval("watchVideo('b').src = " + blue);
    ASSERT_TRUE(logged("b canplay"));
    // Moved on to a file on disk while the download runs.
    eval("watchVideo('a').src = " + held + ", videos.a.src = " + blue);
    ASSERT_TRUE(logged("a canplay"));
    // Collected while the download runs.
    auto collected =
        postScriptThenCollect("(function () { var v = new QuarnVideo(); v.addEvent('error');"
                              " v._setDispatchEventFunc(function (n) { console.log('gone ' + n); });"
                              " v.src = " +
                              held + "; console.log('gone id ' + v.quarnImgId); })();");
    ASSERT_TRUE(host->runUntil([&] { return collected->load(); }));
    ASSERT_TRUE(logged("gone id 2"));
    ASSERT_TRUE(host->runUntil([&] { return manager()->getImage(2) == nullptr; }));
    // Waits for the same download, after the others: its event comes after any of theirs.
    eval("watchVideo('w').src = " + held);
    ASSERT_TRUE(host->runUntil([&] { return m_server.requestsFor("/held.mp4").size() == 1; }));
    gate.open();
    ASSERT_TRUE(logged("w error state=0"));
    EXPECT_FALSE(host->log().contains("a error"));
    EXPECT_FALSE(host->log().contains("gone error"));
    EXPECT_EQ(m_server.requestsFor("/held.mp4").size(), 1u);
}

// URLs set while a download runs wait in order; each is downloaded once, and the player
// loads the last src when the queue is done.
TEST_P(ScriptVideoTest, UrlsSetDuringADownloadWaitAndTheLastOnePlays) {
    HttpResponse slow{200, {}, m_strRed};
    slow.delayMs = 300;
    m_server.route("/slow.mp4", slow);
    m_server.route("/second.mp4", HttpResponse{200, {}, m_strRed});
    eval("watchVideo('a').src = " + quoted(m_server.url("/slow.mp4")) + ", videos.a.src = " +
         quoted(m_server.url("/second.mp4")) + ", videos.a.src = " + quoted(m_server.url("/blue.mp4")));
    ASSERT_TRUE(logged("a canplay"));
    EXPECT_TRUE(host->log().contains("a canplay state=4 size=32x32"));
    for (const char* path : {"/slow.mp4", "/second.mp4", "/blue.mp4"})
        EXPECT_EQ(m_server.requestsFor(path).size(), 1u) << path;
    host->runFrames(20);
    EXPECT_EQ(host->log().count("a canplay"), 1u);
    EXPECT_EQ(eval("videos.a.src"), m_server.url("/blue.mp4"));
}

TEST_P(ScriptVideoTest, TheScriptInterfaceKeepsItsSmallRules) {
    struct Case {
        const char* type;
        bool playable;
    };
    for (const Case& c : {Case{"video/mp4", true}, Case{"VIDEO/MP4", false}, Case{"video/webm", false},
                          Case{"", false}, Case{"video/mp4; codecs=avc1", false}})
        EXPECT_EQ(eval("new QuarnVideo().canPlayType(" + quoted(c.type) + ")"), c.playable ? "true" : "false")
            << c.type;
    // Counted registrations: added twice and removed once still dispatches; a name removed
    // as often as added does not; removing an unknown name is ignored.
    run("var v = watchVideo('a'); v.addEvent('canplay'); v.removeEvent('canplay'); v.removeEvent('nothing');"
        "v.removeEvent('loadedmetadata'); v.x = 100; v.y = 7; v.width = 30; v.height = 20; v.volume = 0.5;"
        "v.muted = true;"
        "v.src = " +
        quoted(m_server.url("/red.mp4")));
    ASSERT_TRUE(logged("a canplay"));
    EXPECT_FALSE(host->log().contains("a loadedmetadata"));
    EXPECT_EQ(eval("[v.x, v.y, v.width, v.height, v.volume, v.muted].join()"), "0,0,30,20,0.5,true");
    // The volume stays within 0 to 1 and a value that is no number changes nothing.
    EXPECT_EQ(eval("v.volume = 3, v.volume"), "1");
    EXPECT_EQ(eval("v.volume = -1, v.volume"), "0");
    EXPECT_EQ(eval("v.volume = 0.25, v.volume = NaN, v.volume"), "0.25");
    eval("v.play(), v.stop()");
    EXPECT_EQ(eval("v.paused"), "false");
    // Registered but without a dispatch function: posted, then nothing.
    run("var quiet = new QuarnVideo(); quiet.addEvent('canplay'); quiet.src = " +
        quoted(m_server.url("/red.mp4")) + ";");
    host->runUntil([&] { return eval("quiet.readyState") == "4"; });
    EXPECT_EQ(eval("quiet.readyState"), "4");
    // After _releaseHandler every call changes nothing and the getters read 0 or false.
    eval("v._releaseHandler(), v.play(), v.loop = true, v.currentTime = 0.5, v.src = " +
         quoted(m_server.url("/blue.mp4")));
    EXPECT_EQ(eval("[v.paused, v.loop, v.readyState, v.videoWidth, v.duration, v.currentTime, v.volume, "
                   "v.width, v.autoplay, v.muted].join()"),
              "false,false,0,0,0,0,0,0,false,false");
    EXPECT_EQ(eval("typeof v.quarnImgId"), "number");
}

// The object goes while its player loops: no event of it runs later, its record is deleted
// and its id is free again.
TEST_P(ScriptVideoTest, ACollectedVideoHearsNothingLater) {
    eval("(function () { var v = new QuarnVideo(); v.addEvent('canplay'); v.addEvent('ended');"
         " v._setDispatchEventFunc(function (n) { console.log('gone ' + n); });"
         " v.loop = true; v.autoplay = true; v.src = " +
         quoted(m_server.url("/red.mp4")) + "; })()");
    ASSERT_TRUE(logged("gone canplay"));
    collect();
    host->runFrames(125);
    EXPECT_EQ(manager()->getImage(0), nullptr);
    EXPECT_EQ(eval("new QuarnVideo().quarnImgId"), "0");
    host->log().clear();
    // Longer than the clip: a player still looping would have ended meanwhile.
    host->runUntil([] { return false; }, 1500);
    EXPECT_FALSE(host->log().contains("gone"));
}

// A reload ends the context while a video plays: its events never reach the next context,
// whose own video takes the same id and plays from the copy on disk.
TEST_P(ScriptVideoTest, AReloadWhileAVideoPlays) {
    const std::string url = m_server.url("/red.mp4");
    eval("watchVideo('old').loop = true, videos.old.autoplay = true, videos.old.src = " + quoted(url));
    ASSERT_TRUE(logged("old canplay"));
    drawImageEachFrame(0);
    ASSERT_TRUE(screenShows(kRedRgb)) << toText(centre());
    eval("reloadJS(), 'going'");
    ASSERT_TRUE(host->runUntil([&] { return host->log().count("ready") == 2; }, kWaitMs));
    host->log().clear();
    EXPECT_EQ(eval("watchVideo('fresh').quarnImgId"), "0");
    eval("videos.fresh.loop = true, videos.fresh.autoplay = true, videos.fresh.src = " + quoted(url));
    ASSERT_TRUE(logged("fresh canplay state=4 size=64x64 self=true"));
    EXPECT_EQ(m_server.requestsFor("/red.mp4").size(), 1u);
    drawImageEachFrame(0);
    EXPECT_TRUE(screenShows(kRedRgb)) << toText(centre());
    host->runUntil([] { return false; }, 1500);
    EXPECT_FALSE(host->log().contains("old ended"));
    EXPECT_FALSE(host->log().contains("old canplay"));
    EXPECT_FALSE(host->log().contains("JCImageManager::setImage error"));
}

// The engine goes away while a video plays: the player stops with its object, and no event
// of it reaches the script runtime freed before it.
TEST_P(ScriptVideoTest, TearingDownWhileAVideoPlaysIsClean) {
    eval("watchVideo('a').loop = true, videos.a.autoplay = true, videos.a.src = " +
         quoted(m_server.url("/red.mp4")));
    ASSERT_TRUE(logged("a canplay"));
    EXPECT_TRUE(host->runUntil([&] { return eval("videos.a.paused") == "false"; }));
    host.reset();
    EXPECT_EQ(JCScriptRuntime::s_JSRT, nullptr);
}

// A src that the resource layer has at hand answers inside the download: the player still
// loads it (and it is copied like any other download).
TEST_P(ScriptVideoTest, ASrcAtHandPlaysToo) {
    const std::string path = host->package().file("game/red.mp4");
    {
        std::ofstream out(path, std::ios::binary);
        out << m_strRed;
    }
    const std::string url = "file://" + path;
    eval("watchVideo('a').src = " + quoted(url));
    ASSERT_TRUE(logged("a canplay state=4 size=64x64"));
    // The resource is ready now: a second object's download answers at once.
    VideoCache::clearMap();
    eval("watchVideo('b').src = " + quoted(url));
    ASSERT_TRUE(logged("b canplay state=4 size=64x64"));
}

INSTANTIATE_TEST_SUITE_P(BothThreadModes, ScriptVideoTest, ::testing::Values(1, 2),
                         [](const auto& p) { return p.param == 1 ? "Single" : "Double"; });

// Local copies are named by the CRC-32 of the whole URL and the last path segment without
// its query; a segment that is not a plain file name is replaced by its MD5, so no URL can
// name a path outside the cache folder.
TEST(VideoCacheNames, AreOnePlainPathComponent) {
    auto crc = [](const std::string& url) {
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "%x_", unsigned(crc32String(url.c_str())));
        return std::string(prefix);
    };
    auto md5Of = [](const std::string& text) {
        uint8_t digest[16];
        md5(digest, text.data(), text.size());
        return md5ToHex(digest) + ".mp4";
    };
    const struct {
        std::string url;
        std::string name; // after the CRC prefix
    } cases[] = {
        {"http://h/a/clip.mp4", "clip.mp4"},
        {"http://h/a/clip.mp4?v=3&x=/y", "clip.mp4"},
        {"http://h/a/clip.mp4?back=\\y", "clip.mp4"},
        {"http://h/a/b\\c\\clip.mp4", "clip.mp4"},
        {"http://h/a/", md5Of("")},
        {"http://h/a/..", md5Of("..")},
        {"http://h/a/.hidden.mp4", md5Of(".hidden.mp4")},
        {"http://h/a/%2e%2e%2fescape.mp4", md5Of("%2e%2e%2fescape.mp4")},
        {"http://h/a/name with space.mp4", md5Of("name with space.mp4")},
        {"http://h/a/" + std::string(200, 'n') + ".mp4", md5Of(std::string(200, 'n') + ".mp4")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VideoCache::cacheFileName(c.url), crc(c.url) + c.name) << c.url;
}
