#include "core/JCQuarn.h"
#include "core/JCScriptRuntime.h"
#include "core/JCSystemConfig.h"
#include "core/bindings/JSRuntime.h"
#include "core/quarnRuntime.h"
#include "host/Platform.h"
#include "resource/JCDownloadMgr.h"
#include "resource/JCImageIO.h"
#include "resource/JCUrl.h"
#include "support/EngineHost.h"
#include "support/HttpTestServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

using namespace orva;
using orva::test::EngineHost;
using orva::test::HttpResponse;
using orva::test::HttpTestServer;
using orva::test::TempDir;

namespace {

const char* kGame = R"(
function hex(ab) {
  if (!(ab instanceof ArrayBuffer)) return String(ab);
  var b = new Uint8Array(ab), s = '';
  for (var i = 0; i < b.length; i++) s += (b[i] < 16 ? '0' : '') + b[i].toString(16);
  return s;
}
// A 2 x 2 RGBA image: red, green, blue, white (alpha 255, 128, 255, 0).
function pixels() {
  return new Uint8Array([255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 255, 255, 255, 255, 0]);
}
console.log('ready');
)";

bool fileExists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

std::vector<uint8_t> fromHex(const std::string& hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

class QuarnObjectTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        EngineHost::Options o;
        o.threadMode = GetParam();
        o.files = {{"game/index.js", kGame}, {"game/data.txt", "hello asset"}};
        host = std::make_unique<EngineHost>(o);
        ASSERT_TRUE(host->runUntilLogged("ready"));
    }
    void TearDown() override {
        host.reset();
        JCDownloadMgr::getInstance()->resetUrlRules();
    }

    std::string eval(const std::string& expression) { return host->eval(expression); }
    static std::string quoted(const std::string& text) { return "'" + text + "'"; }

    std::unique_ptr<EngineHost> host;
};

} // namespace

TEST_P(QuarnObjectTest, SetHrefResolvesAgainstThePreviousLocationAndMovesThePresetUrl) {
    eval("quarn.setHref('http://games.example:8080/game/index.html')");
    EXPECT_EQ(eval("quarn.presetUrl"), "http://games.example:8080/game/index.html");
    eval("quarn.setHref('level2/page.html')");
    EXPECT_EQ(eval("quarn.presetUrl"), "http://games.example:8080/game/level2/page.html");
    EXPECT_EQ(JCScriptRuntime::s_JSRT->m_Location.m_strHost, "games.example:8080");
    EXPECT_EQ(systemConfig().getPresetUrl(), "http://games.example:8080/game/level2/page.html");
}

TEST_P(QuarnObjectTest, SetHrefWithAnEmptyTextOrANumberChangesNothing) {
    eval("quarn.setHref('http://games.example/game/index.html')");
    for (const char* arg : {"''", "42", "null", "{}"}) {
        eval(std::string("quarn.setHref(") + arg + ")");
        EXPECT_EQ(eval("quarn.presetUrl"), "http://games.example/game/index.html") << arg;
    }
}

TEST_P(QuarnObjectTest, SetHrefResetsTheDownloadUrlRules) {
    JCDownloadMgr* downloads = JCDownloadMgr::getInstance();
    downloads->setDownloadTail(2, "v=3");
    downloads->setFinalReplacePath("http://a.example/", "http://b.example/");
    ASSERT_NE(downloads->getFinalUrl("http://a.example/x.png"), "http://a.example/x.png");
    eval("quarn.setHref('http://a.example/index.html')");
    EXPECT_EQ(downloads->getFinalUrl("http://a.example/x.png"), "http://a.example/x.png");
}

TEST_P(QuarnObjectTest, SetHrefPointsTheCookieJarAtTheHostsFileInTheStorageFolder) {
    HttpTestServer server;
    ASSERT_TRUE(server.start());
    HttpResponse login = HttpResponse::text(200, "ok");
    login.headers.push_back({"Set-Cookie", "sid=7; Path=/; Max-Age=3600"});
    server.route("/login", login);
    eval("quarn.setHref('" + server.url("/game/index.html") + "')");
    std::atomic<bool> done{false}; // set on the download thread
    JCDownloadMgr::getInstance()->download(
        server.url("/login").c_str(), 0, nullptr,
        [&](JCBuffer&, const std::string&, const std::string&, int32_t, int32_t, const std::string&) {
            done = true;
        },
        5);
    const std::string jar = JCQuarn::instance()->getLocalStoragePath() + "127.0.0.1." +
                            std::to_string(server.port()) + "_curlcookie.txt";
    ASSERT_TRUE(host->runUntil([&] { return done && fileExists(jar); }));
}

TEST(QuarnCookieFile, NamesFollowTheHostField) {
    struct Case {
        const char* url;
        const char* file;
    } cases[] = {
        {"http://host:8080/game/index.html", "/store/host.8080_curlcookie.txt"},
        {"https://host/index.html", "/store/host_curlcookie.txt"},
        {"http://user@host:8080/index.html", "/store/host_curlcookie.txt"}, // the port goes with a user
    };
    for (const Case& c : cases)
        EXPECT_EQ(JSRuntime::cookieFilePath(JCUrl(c.url), "/store/"), c.file) << c.url;
}

TEST_P(QuarnObjectTest, StrTobuferPadsTheTerminatedTextToWholeWords) {
    EXPECT_EQ(eval("hex(quarn.strTobufer('abc'))"), "61626300");
    EXPECT_EQ(eval("hex(quarn.strTobufer('abcd'))"), "6162636400000000");
    EXPECT_EQ(eval("hex(quarn.strTobufer(''))"), "00000000");
    EXPECT_EQ(eval("hex(quarn.strTobufer('\\u00e9'))"), "c3a90000");
}

TEST_P(QuarnObjectTest, UpdateArrayBufferRefRepointsASharedBuffer) {
    host->runtime().runJS("var ref = webglPlus.createArrayBufferRef(new ArrayBuffer(8), 0, false, 0);");
    EXPECT_EQ(eval("quarn.updateArrayBufferRef(ref.id, false, new ArrayBuffer(16))"), "true");
    EXPECT_EQ(eval("quarn.updateArrayBufferRef(ref.id, false, 42)"), "false");
    // The answer only says whether a buffer was given; an unknown id is the table's to log.
    EXPECT_EQ(eval("quarn.updateArrayBufferRef(ref.id + 100, false, new ArrayBuffer(4))"), "true");
}

TEST_P(QuarnObjectTest, ReadFileFromAssetGivesAStringABufferOrNull) {
    EXPECT_EQ(eval("quarn.readFileFromAsset('game/data.txt', 'utf8')"), "hello asset");
    EXPECT_EQ(eval("typeof quarn.readFileFromAsset('game/data.txt', 'utf8')"), "string");
    EXPECT_EQ(eval("quarn.readFileFromAsset('game/data.txt', 'raw').byteLength"), "11");
    EXPECT_EQ(eval("quarn.readFileFromAsset('game/data.txt', null) instanceof ArrayBuffer"), "true");
    EXPECT_EQ(eval("quarn.readFileFromAsset('game/missing.txt', 'utf8')"), "null");
    EXPECT_EQ(eval("quarn.readFileFromAsset('../outside.txt', 'utf8')"), "null");
}

TEST_P(QuarnObjectTest, SaveAsPngAnswersTrueAndWritesThePixels) {
    const std::string file = host::platform().cachesPath + "/shot.png";
    EXPECT_EQ(eval("quarn.saveAsPng(pixels(), 2, 2, " + quoted(file) + ")"), "true");
    int w = 0, h = 0;
    uint8_t* rgba = loadPngFromFile(file.c_str(), w, h);
    ASSERT_NE(rgba, nullptr);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 2);
    const std::vector<uint8_t> expected = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 255, 255, 255, 255, 0};
    EXPECT_EQ(std::vector<uint8_t>(rgba, rgba + 16), expected);
    std::free(rgba);
    // A typed array over the same bytes counts as the pixels too.
    EXPECT_EQ(eval("quarn.saveAsPng(new Uint8Array(pixels().buffer), 2, 2, " + quoted(file) + ")"), "true");
}

TEST_P(QuarnObjectTest, SaveAsJpegAnswersFalseEvenAfterWritingTheFile) {
    const std::string file = host::platform().documentsPath + "/shot.jpg";
    EXPECT_EQ(eval("quarn.saveAsJpeg(pixels(), 2, 2, " + quoted(file) + ")"), "false");
    BitmapData bitmap;
    ASSERT_TRUE(loadJpegFromFile(file.c_str(), bitmap));
    EXPECT_EQ(bitmap.m_nWidth, 2);
    EXPECT_EQ(bitmap.m_nHeight, 2);
}

// The folders the engine names to script are there before the game runs.
TEST_P(QuarnObjectTest, TheEnginesOwnFoldersTakeFilesFromTheStart) {
    for (const char* folder : {"quarn.getCachePath() + '/'", "quarnConfig.getStoragePath()"}) {
        EXPECT_EQ(eval(std::string("quarn.saveAsPng(pixels(), 2, 2, ") + folder + " + 'a.png')"), "true")
            << folder;
        const std::string file = eval(std::string(folder) + " + 'a.png'");
        int w = 0, h = 0;
        uint8_t* rgba = loadPngFromFile(file.c_str(), w, h);
        EXPECT_NE(rgba, nullptr) << file;
        std::free(rgba);
    }
    EXPECT_FALSE(host->log().contains("JSRuntime::saveAsPng:"));
}

TEST_P(QuarnObjectTest, SavesRefuseBadPixelsAndPathsOutsideTheAppsFolders) {
    TempDir outside;
    const std::string cache = host::platform().cachesPath;
    ASSERT_EQ(symlink(outside.file("via-link.png").c_str(), (cache + "/link.png").c_str()), 0);
    outside.write("there.png", "kept");
    ASSERT_EQ(symlink(outside.file("there.png").c_str(), (cache + "/there.png").c_str()), 0);
    // Each refusal is logged with its own cause.
    const std::pair<std::string, std::string> refusedPaths[] = {
        {outside.file("escape.png"), "the path is outside the app's folders"},
        {cache + "/../" + outside.path().substr(outside.path().rfind('/') + 1) + "/escape.png",
         "the path has a '..' element"},
        {cache + "/link.png", "the path is not a regular file"},
        {cache + "/there.png", "the path leads outside the app's folders"},
        {cache + "/x.png/", "the path names a folder"},
        {cache, "the path is an app folder itself"},
        {"relative.png", "the path is not absolute"},
        {cache + "/no-such-folder/x.png", "the folder does not exist"},
        {outside.path() + "/no-such-folder/x.png", "the path is outside the app's folders"},
        {"", "the path is not absolute"},
    };
    for (const auto& [path, cause] : refusedPaths) {
        for (const char* save : {"saveAsPng", "saveAsJpeg"}) {
            const std::string line = std::string("JSRuntime::") + save + ": " + cause;
            const size_t before = host->log().count(line);
            EXPECT_EQ(eval(std::string("quarn.") + save + "(pixels(), 2, 2, " + quoted(path) + ")"), "false")
                << path;
            EXPECT_EQ(host->log().count(line), before + 1) << path << ": " << line;
        }
    }
    EXPECT_FALSE(fileExists(outside.file("escape.png")));
    EXPECT_FALSE(fileExists(outside.file("via-link.png")));
    EXPECT_EQ(outside.read("there.png"), "kept");
    EXPECT_FALSE(fileExists("relative.png"));

    const std::string file = quoted(cache + "/bad.png");
    for (const std::string& call :
         {"pixels(), 2, 3, " + file, "pixels(), 0, 2, " + file, "pixels(), -2, -2, " + file,
          "'not pixels', 1, 1, " + file, "pixels(), 65536, 65536, " + file})
        EXPECT_EQ(eval("quarn.saveAsPng(" + call + ")"), "false") << call;
    EXPECT_FALSE(fileExists(cache + "/bad.png"));
}

TEST_P(QuarnObjectTest, ConvertedBitmapsDecodeBackToThePixels) {
    const std::vector<uint8_t> png = fromHex(eval("hex(quarn.convertBitmapToPng(pixels(), 2, 2))"));
    int w = 0, h = 0;
    uint8_t* rgba = loadPngFromMemory(png.data(), png.size(), w, h);
    ASSERT_NE(rgba, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(rgba, rgba + 16),
              (std::vector<uint8_t>{255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 255, 255, 255, 255, 0}));
    std::free(rgba);

    const std::vector<uint8_t> jpeg = fromHex(eval("hex(quarn.convertBitmapToJpeg(pixels(), 2, 2))"));
    BitmapData bitmap;
    ASSERT_TRUE(loadJpegFromMemory(jpeg.data(), jpeg.size(), bitmap));
    EXPECT_EQ(bitmap.m_nWidth, 2);
    EXPECT_EQ(bitmap.m_nHeight, 2);

    for (const char* call :
         {"convertBitmapToPng(pixels(), 4, 4)", "convertBitmapToJpeg('x', 1, 1)",
          "convertBitmapToPng(pixels(), 0, 0)", "convertBitmapToJpeg(pixels(), 2147483647, 2147483647)"})
        EXPECT_EQ(eval(std::string("quarn.") + call), "null") << call;
}

TEST_P(QuarnObjectTest, PlatformRequestsAreHandedToTheMainThread) {
    eval("quarn.setScreenWakeLock(true)");
    EXPECT_TRUE(host->runUntilLogged("[screen] wake lock on"));
    eval("quarn.setScreenWakeLock(false)");
    EXPECT_TRUE(host->runUntilLogged("[screen] wake lock off"));
    EXPECT_EQ(eval("quarn.printCorpseImages()"), "undefined");
    EXPECT_EQ(eval("quarn.exit()"), "undefined");
    EXPECT_EQ(eval("'still running'"), "still running");
}

INSTANTIATE_TEST_SUITE_P(BothThreadModes, QuarnObjectTest, ::testing::Values(1, 2),
                         [](const auto& p) { return p.param == 1 ? "Single" : "Double"; });
