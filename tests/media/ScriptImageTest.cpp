// The script class quarnImage in the running engine, in both thread modes: loads from file
// and HTTP URLs, raw pixels, encoded bytes and Base64 with their events on the JS thread,
// restore files, ids and their reuse after destroy, a second load into the same image, an
// image of an ended context, a texture drawn by id through the script's own command stream,
// and resident memory over 10,000 create/destroy cycles.
#include "ImageFixtures.h"
#include "support/Timeouts.h"

#include "core/JCBase64.h"
#include "core/JCQuarn.h"
#include "core/JCQuarnRender.h"
#include "core/JCRuntimeGlobals.h"
#include "core/JCScriptRuntime.h"
#include "core/JCThreadLocals.h"
#include "core/quarnRuntime.h"
#include "host/Platform.h"
#include "media/JCImage.h"
#include "media/JCImageManager.h"
#include "render/RenderFixture.h"
#include "resource/JCDownloadMgr.h"
#include "resource/JCImageIO.h"
#include "support/EngineHost.h"
#include "support/HttpTestServer.h"
#include "support/MainLoopThread.h"
#include "support/ProcessMemory.h"
#include "support/TempDir.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>


#include <atomic>
#include <fstream>
#include <sstream>

using namespace orva;
using namespace orva::test;

namespace {

// From the top row: red, green / blue, white; alphas 255, 128, 255, 64.
const Bytes kCard = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 255, 255, 255, 255, 64};
const Bytes kOther = {9, 9, 9, 255, 8, 8, 8, 255, 7, 7, 7, 255, 6, 6, 6, 255};

const char* kGame = R"(
function hex(ab) {
  if (!(ab instanceof ArrayBuffer)) return String(ab);
  var b = new Uint8Array(ab), s = '';
  for (var i = 0; i < b.length; i++) s += (b[i] < 16 ? '0' : '') + b[i].toString(16);
  return s;
}
function buffer(list) { return new Uint8Array(list).buffer; }
// Logs the image's events under a tag, with what the handler sees as `this`.
function watch(img, tag) {
  img.onload = function () {
    console.log(tag + ' onload ' + this.width + 'x' + this.height + ' complete=' + this.complete);
  };
  img.onerror = function (code) { console.log(tag + ' onerror ' + code); };
  return img;
}
var images = {};
// The renderer takes the frame's commands only from a game that draws.
quarn.setOnDraw(function () {});
console.log('ready');
)";

std::string asText(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

std::string hexOf(const Bytes& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (uint8_t b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

std::string listOf(const Bytes& bytes) {
    std::string s;
    for (uint8_t b : bytes)
        s += (s.empty() ? "" : ",") + std::to_string(b);
    return "[" + s + "]";
}

size_t restoreFileCount() {
    namespace fs = boost::filesystem;
    size_t n = 0;
    boost::system::error_code ec;
    for (fs::directory_iterator it(JCQuarn::instance()->getAppCachePath(), ec), end; !ec && it != end;
         it.increment(ec))
        n += it->path().extension() == ".QuilletImg";
    return n;
}

class ScriptImageTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_server.start());
        EngineHost::Options o;
        o.threadMode = GetParam();
        o.echoLog = std::getenv("QUARN_ECHO_LOG") != nullptr;
        o.files = {{"game/index.js", kGame},
                   {"game/card.png", asText(pngRgba(2, 2, kCard))},
                   {"game/other.png", asText(pngRgba(2, 2, kOther))},
                   {"game/broken.png", "\x89PNG not really"}};
        host = std::make_unique<EngineHost>(o);
        ASSERT_TRUE(host->runUntilLogged("ready"));
    }
    void TearDown() override {
        host.reset();
        m_server.stop();
        JCDownloadMgr::getInstance()->resetUrlRules();
    }

    std::string eval(const std::string& expression) { return host->eval(expression); }
    // Runs statements in the game's context and waits until they have run.
    void run(const std::string& script) {
        const std::string mark = "ran " + std::to_string(++m_nRuns);
        host->runtime().runJS(script + "\nconsole.log('" + mark + "');");
        ASSERT_TRUE(logged(mark));
    }
    // A full collection on the JS thread.
    void collect() {
        const auto done = postScriptThenCollect("");
        ASSERT_TRUE(host->runUntil([&] { return done->load(); }));
    }
    std::string fileUrl(const std::string& name) { return "file://" + host->package().file(name); }
    static std::string quoted(const std::string& text) { return "'" + text + "'"; }
    // Starts a load of the URL into images[tag].
    void load(const std::string& tag, const std::string& url) {
        eval("(images." + tag + " = watch(new quarnImage(), '" + tag + "')).src = " + quoted(url));
    }
    bool logged(const std::string& text, int timeoutMs = test::kStateWaitMs) {
        return host->runUntilLogged(text, timeoutMs);
    }
    JCImageManager* manager() { return JCQuarnRender::instance()->imageManager(); }
    // The record entered under the id, once the renderer has it (mode 2: after a frame).
    JCImage* entered(int32_t id) {
        JCImage* image = nullptr;
        host->runUntil([&] { return (image = manager()->getImage(id)) != nullptr; }, 3000);
        return image;
    }
    // Frames until the manager's update has run the queued deletions (every 60th frame).
    void runUpdates() { host->runFrames(125); }

    HttpTestServer m_server;
    std::unique_ptr<EngineHost> host;
    int m_nRuns = 0;
};

} // namespace

TEST_P(ScriptImageTest, NewImagesTakeConsecutiveIdsAndStartEmpty) {
    EXPECT_EQ(eval("(images.a = new quarnImage(), images.b = new quarnImage(), "
                   "[images.a.quarnImgId, images.b.quarnImgId, images.b.getImageID()]).join()"),
              "0,1,1");
    EXPECT_EQ(eval("[images.a.width, images.a.height, images.a.complete, images.a.src === '', "
                   "images.a.syncRestoreResource(), images.a.getImageData(0, 0, 1, 1)].join()"),
              "0,0,false,true,false,");
    EXPECT_EQ(eval("images.a.obj = {n: 5}, images.a.obj.n"), "5");
    EXPECT_EQ(eval("typeof images.a.onload + ',' + (new quarnImage() instanceof quarnImage)"),
              "undefined,true");
}

TEST_P(ScriptImageTest, LoadsAFileUrlDecodesOffTheScriptThreadAndCallsOnload) {
    load("a", fileUrl("game/card.png"));
    ASSERT_TRUE(logged("a onload 2x2 complete=true"));
    EXPECT_EQ(eval("images.a.src"), fileUrl("game/card.png"));
    EXPECT_EQ(eval("hex(images.a.getImageData(0, 0, 2, 2))"), hexOf(kCard));
    EXPECT_EQ(eval("hex(images.a.getImageData(1, 0, 1, 2))"), hexOf({0, 255, 0, 128, 255, 255, 255, 64}));
    for (const char* rect :
         {"2, 0, 1, 1", "0, 0, 3, 1", "-1, 0, 1, 1", "0, 1, 1, 2", "0, 0, 0, 1", "1, 1, 1, -1"})
        EXPECT_EQ(eval(std::string("images.a.getImageData(") + rect + ")"), "null") << rect;
    // The record reaches the renderer under the image's id, with its source.
    JCImage* record = entered(0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->getUrl(), fileUrl("game/card.png"));
    EXPECT_FALSE(record->isRaw());
    EXPECT_EQ(record->getImageType(), BitmapData::TYPE_PNG);
    // Pixels freed on the render side come back for getImageData.
    record->releaseBitmapData();
    EXPECT_EQ(eval("hex(images.a.getImageData(0, 0, 2, 2))"), hexOf(kCard));
}

TEST_P(ScriptImageTest, LoadsOverHttpThroughTheResourceLayer) {
    m_server.route("/card.png",
                   HttpResponse{200, {{"Content-Type", "image/png"}}, asText(pngRgba(2, 2, kCard))});
    m_server.route("/missing.png", HttpResponse::text(404, "no"));
    m_server.route("/empty.png", HttpResponse::text(200, ""));
    load("a", m_server.url("/card.png"));
    ASSERT_TRUE(logged("a onload 2x2 complete=true"));
    EXPECT_EQ(eval("hex(images.a.getImageData(0, 0, 2, 2))"), hexOf(kCard));
    // Freed pixels come back from the download's bytes, with no AppCache and no new request.
    JCImage* record = entered(0);
    ASSERT_NE(record, nullptr);
    record->releaseBitmapData();
    EXPECT_EQ(eval("hex(images.a.getImageData(0, 0, 2, 2))"), hexOf(kCard));
    EXPECT_EQ(m_server.requestsFor("/card.png").size(), 1u);
    load("b", m_server.url("/missing.png"));
    ASSERT_TRUE(logged("b onerror"));
    EXPECT_TRUE(host->log().contains("download image file error! " + m_server.url("/missing.png")));
    EXPECT_EQ(eval("images.b.complete"), "false");
    // Ready without any bytes counts as an error of code 1.
    load("c", m_server.url("/empty.png"));
    ASSERT_TRUE(logged("c onerror 1"));
}

TEST_P(ScriptImageTest, FailedLoadsCallOnerrorWithTheirCode) {
    load("missing", fileUrl("game/none.png"));
    ASSERT_TRUE(logged("missing onerror 1"));
    load("broken", fileUrl("game/broken.png"));
    ASSERT_TRUE(logged("broken onerror 500"));
    eval("watch(images.b64 = new quarnImage(), 'b64').setBase64('this is no image')");
    ASSERT_TRUE(logged("b64 onerror 500"));
    EXPECT_EQ(eval("[images.missing.complete, images.broken.complete, images.b64.width].join()"),
              "false,false,0");
}

TEST_P(ScriptImageTest, SettingSrcWhileLoadingKeepsTheNewSrcButStartsNoSecondLoad) {
    HttpResponse slow{200, {}, asText(pngRgba(2, 2, kCard))};
    slow.delayMs = 400;
    m_server.route("/slow.png", slow);
    m_server.route("/second.png", HttpResponse{200, {}, asText(pngRgba(2, 2, kOther))});
    load("a", m_server.url("/slow.png"));
    eval("images.a.src = " + quoted(m_server.url("/second.png")));
    ASSERT_TRUE(logged("a onload 2x2"));
    host->runFrames(30);
    EXPECT_EQ(host->log().count("a onload"), 1u);
    EXPECT_EQ(eval("images.a.src"), m_server.url("/second.png"));
    EXPECT_EQ(m_server.requestsFor("/second.png").size(), 0u);
    EXPECT_EQ(eval("hex(images.a.getImageData(0, 0, 2, 2))"), hexOf(kCard));
    // The record restores from where its pixels came, not from the src set meanwhile.
    JCImage* record = entered(0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->getUrl(), m_server.url("/slow.png"));
}

TEST_P(ScriptImageTest, RawPixelsGoToARestoreFileAndOnloadComesAfterTheCallingScript) {
    eval("watch(images.a = new quarnImage(), 'a'), images.a.putBitmapData(buffer([1,2,3,4,5,6,7,8]), 2, 1), "
         "console.log('after put ' + images.a.width + 'x' + images.a.height)");
    ASSERT_TRUE(logged("a onload 2x1 complete=true"));
    const std::vector<std::string> entries = host->log().entries();
    size_t after = 0, onload = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].find("after put 2x1") != std::string::npos) after = i + 1;
        if (entries[i].find("a onload") != std::string::npos) onload = i + 1;
    }
    EXPECT_GT(after, 0u);
    EXPECT_GT(onload, after);
    const std::string src = eval("images.a.src");
    const std::string folder = JCQuarn::instance()->getAppCachePath() + "/";
    ASSERT_EQ(src.compare(0, folder.size(), folder), 0) << src;
    EXPECT_EQ(src.compare(folder.size(), 2, "0_"), 0) << src;
    EXPECT_EQ(src.substr(src.size() - 11), ".QuilletImg");
    EXPECT_EQ(readBytes(src), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    JCImage* record = entered(0);
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->isRaw());
    // Freed and restored from the file.
    record->releaseBitmapData();
    EXPECT_EQ(eval("hex(images.a.getImageData(0, 0, 2, 1))"), "0102030405060708");

    // Short or wrong buffers: the error lines, no event, nothing changes.
    eval("watch(images.b = new quarnImage(), 'b'), images.b.putBitmapData(buffer([1,2,3,4,5,6,7]), 2, 1)");
    eval("images.b.putBitmapData('not a buffer', 1, 1), images.b.putBitmapData(buffer([1,2,3,4]), -1, -1)");
    host->runFrames(10);
    EXPECT_TRUE(host->log().contains("JSImage::pushBitmapData array buffer size < width * height * 4"));
    EXPECT_TRUE(host->log().contains("JSImage::pushBitmapData param is not an ArrayBuffer!"));
    EXPECT_FALSE(host->log().contains("b onload"));
    EXPECT_EQ(eval("[images.b.width, images.b.src === ''].join()"), "0,true");
}

TEST_P(ScriptImageTest, EncodedBytesAndBase64DecodeAndKeepTheirFile) {
    const Bytes png = pngRgba(2, 2, kOther);
    eval("watch(images.a = new quarnImage(), 'a').putData(buffer(" + listOf(png) + "))");
    ASSERT_TRUE(logged("a onload 2x2"));
    EXPECT_EQ(eval("hex(images.a.getImageData(0, 0, 2, 2))"), hexOf(kOther));
    EXPECT_EQ(readBytes(eval("images.a.src")), png);

    std::vector<char> text(png.size() * 2 + 8);
    base64Encode(text.data(), png.data(), png.size());
    eval("watch(images.b = new quarnImage(), 'b').setBase64('" + std::string(text.data()) + "')");
    ASSERT_TRUE(logged("b onload 2x2"));
    EXPECT_EQ(eval("hex(images.b.getImageData(0, 0, 2, 2))"), hexOf(kOther));
    EXPECT_EQ(readBytes(eval("images.b.src")), png);
    // Different owners, different files.
    EXPECT_NE(eval("images.a.src"), eval("images.b.src"));

    eval("images.a.putData(7)");
    EXPECT_TRUE(host->log().contains("JSImage::putData param is not an ArrayBuffer!"));
    eval("images.a.putData(new ArrayBuffer(0))");
    host->runFrames(10);
    EXPECT_EQ(host->log().count("a onload"), 1u);
}

TEST_P(ScriptImageTest, ASecondLoadReplacesThePixelsWithoutEnteringTheRecordAgain) {
    load("a", fileUrl("game/card.png"));
    ASSERT_TRUE(logged("a onload 2x2"));
    JCImage* record = entered(0);
    ASSERT_NE(record, nullptr);
    eval("images.a.src = " + quoted(fileUrl("game/other.png")));
    ASSERT_TRUE(host->runUntil([&] { return host->log().count("a onload") == 2; }));
    host->runFrames(5);
    EXPECT_EQ(manager()->getImage(0), record);
    EXPECT_FALSE(host->log().contains("JCImageManager::setImage error"));
    EXPECT_EQ(record->getUrl(), fileUrl("game/other.png"));
    EXPECT_EQ(eval("hex(images.a.getImageData(0, 0, 2, 2))"), hexOf(kOther));
    // Raw pixels after an encoded load: the record then restores them as raw.
    eval("images.a.putBitmapData(buffer(" + listOf(kCard) + "), 2, 2)");
    ASSERT_TRUE(host->runUntil([&] { return host->log().count("a onload") == 3; }));
    EXPECT_TRUE(record->isRaw());
    record->releaseBitmapData();
    EXPECT_EQ(eval("hex(images.a.getImageData(0, 0, 2, 2))"), hexOf(kCard));
}

TEST_P(ScriptImageTest, DestroyQueuesTheDeletionOnceAndTheIdGoesToTheNextImage) {
    load("a", fileUrl("game/card.png"));
    ASSERT_TRUE(logged("a onload"));
    ASSERT_NE(entered(0), nullptr);
    eval("images.a.destroy()");
    runUpdates();
    EXPECT_EQ(manager()->getImage(0), nullptr);
    // The freed id goes to the next image, which loads other pixels.
    EXPECT_EQ(eval("(images.b = watch(new quarnImage(), 'b')).quarnImgId"), "0");
    eval("images.b.src = " + quoted(fileUrl("game/other.png")));
    ASSERT_TRUE(logged("b onload"));
    JCImage* second = entered(0);
    ASSERT_NE(second, nullptr);
    // The destroyed image forgot its record: no size, no pixels, no second deletion, no load.
    EXPECT_EQ(eval("[images.a.width, images.a.getImageData(0, 0, 1, 1), images.a.complete].join()"),
              "0,,true");
    eval("images.a.destroy(), images.a.src = " + quoted(fileUrl("game/card.png")));
    runUpdates();
    EXPECT_EQ(manager()->getImage(0), second);
    EXPECT_EQ(eval("hex(images.b.getImageData(0, 0, 2, 2))"), hexOf(kOther));
    EXPECT_EQ(host->log().count("a onload"), 1u);
}

TEST_P(ScriptImageTest, SuccessiveOwnersOfAnIdKeepRestoreFilesOfTheirOwn) {
    eval("watch(images.a = new quarnImage(), 'a').putBitmapData(buffer(" + listOf(kCard) + "), 2, 2)");
    ASSERT_TRUE(logged("a onload"));
    const std::string first = eval("images.a.src");
    ASSERT_NE(entered(0), nullptr);
    eval("images.a.destroy()");
    runUpdates();
    ASSERT_EQ(manager()->getImage(0), nullptr);
    // The record went, and its file with it.
    EXPECT_TRUE(readBytes(first).empty());
    eval("watch(images.b = new quarnImage(), 'b').putBitmapData(buffer(" + listOf(kOther) + "), 2, 2)");
    ASSERT_TRUE(logged("b onload"));
    EXPECT_EQ(eval("images.b.quarnImgId"), "0");
    const std::string second = eval("images.b.src");
    EXPECT_NE(second, first);
    EXPECT_EQ(readBytes(second), kOther);
    EXPECT_TRUE(readBytes(first).empty());
}

TEST_P(ScriptImageTest, ACollectedImageIsDeletedAndItsRestoreFileRemoved) {
    eval("(function () { var img = new quarnImage(); img.onload = function () { console.log('tmp loaded'); };"
         " img.putBitmapData(buffer([1,2,3,4]), 1, 1); })()");
    ASSERT_TRUE(logged("tmp loaded"));
    ASSERT_NE(entered(0), nullptr);
    EXPECT_EQ(restoreFileCount(), 1u);
    collect();
    runUpdates();
    EXPECT_EQ(manager()->getImage(0), nullptr);
    EXPECT_EQ(restoreFileCount(), 0u);
    EXPECT_EQ(eval("new quarnImage().quarnImgId"), "0");
}

// The common pattern: a local image, handlers, a source, and no reference kept. A collection
// before the event comes must not take the image with it, on any of the loading paths.
TEST_P(ScriptImageTest, AnImageWhoseOnlyReferenceIsDroppedStillGetsItsEvent) {
    const std::string script =
        "function start(tag, load) { var img = watch(new quarnImage(), tag); load(img); }"
        "start('raw', function (i) { i.putBitmapData(buffer([1,2,3,4]), 1, 1); });"
        "start('bytes', function (i) { i.putData(buffer(" +
        listOf(pngRgba(2, 2, kCard)) +
        ")); });"
        "start('url', function (i) { i.src = '" +
        fileUrl("game/card.png") +
        "'; });"
        "start('missing', function (i) { i.src = '" +
        fileUrl("game/none.png") + "'; });";
    // One task: the script, then a full collection before any of the loads can answer.
    const auto done = postScriptThenCollect(script);
    ASSERT_TRUE(host->runUntil([&] { return done->load(); }));
    for (int i = 0; i < 3; ++i)
        collect();
    EXPECT_TRUE(logged("raw onload 1x1"));
    EXPECT_TRUE(logged("bytes onload 2x2"));
    EXPECT_TRUE(logged("url onload 2x2"));
    EXPECT_TRUE(logged("missing onerror"));
    // Once the events are out, nothing holds them any more.
    collect();
    runUpdates();
    EXPECT_EQ(restoreFileCount(), 0u);
}

TEST_P(ScriptImageTest, PremultiplyBeforeAnyLoadDoesNothingAfterwardsItReachesTheRecord) {
    eval("(images.a = watch(new quarnImage(), 'a')).setPremultiplyAlpha(true)");
    eval("images.a.src = " + quoted(fileUrl("game/card.png")));
    ASSERT_TRUE(logged("a onload"));
    JCImage* record = entered(0);
    ASSERT_NE(record, nullptr);
    host->runFrames(3);
    // Mode 2 sent the flag in a frame before the one that entered the record: no effect either.
    EXPECT_FALSE(record->getPremultiplyAlpha());
    eval("images.a.setPremultiplyAlpha(true)");
    EXPECT_TRUE(host->runUntil([&] { return record->getPremultiplyAlpha(); }, 3000));
    // Restored pixels are premultiplied: green 255 at alpha 128 becomes 128.
    record->releaseBitmapData();
    EXPECT_EQ(eval("hex(images.a.getImageData(1, 0, 1, 1))"), "00800080");
}

TEST_P(ScriptImageTest, PrintCorpseImagesListsImagesHoldingPixels) {
    eval("images.a = new quarnImage(), images.a.putBitmapData(buffer(" + listOf(kCard) + "), 2, 2)");
    ASSERT_NE(entered(0), nullptr);
    eval("quarn.printCorpseImages()");
    EXPECT_TRUE(logged("memory size count=16"));
    EXPECT_TRUE(host->log().contains("image id=0,memorySize=16,url=" + eval("images.a.src")));
}

// The script's own stream draws the image by id each frame into a texture made anew, so every
// frame's upload must find the pixels: the first from the load, the later ones restored.
TEST_P(ScriptImageTest, TheScriptDrawsTheImageByIdAfterItsPixelsWereFreed) {
    Stream s;
    quadSetup(s);
    s.c(deleteTexture, {5}).c(createTexture, {5}).c(bindTexture, {GL_TEXTURE_2D, 5});
    s.c(texParameteri, {GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST});
    s.c(texParameteri, {GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST});
    s.c(clearColor, {0.0f, 0.0f, 0.0f, 1.0f}).c(clear, {GL_COLOR_BUFFER_BIT});
    s.c(texImage2D, {GL_TEXTURE_2D, 0, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 1});
    s.c(uniform1i, {1, 0}).c(drawArrays, {GL_TRIANGLE_STRIP, 0, 4});
    std::string words;
    for (int32_t w : s.words)
        words += (words.empty() ? "" : ",") + std::to_string(w);
    struct Source {
        const char* name;
        std::string start; // loads the card into images.card (id 1; id 0 is a placeholder)
    };
    const Source sources[] = {
        {"file url", "images.card.src = " + quoted(fileUrl("game/card.png"))},
        {"raw pixels", "images.card.putBitmapData(buffer(" + listOf(kCard) + "), 2, 2)"},
        {"encoded bytes", "images.card.putData(buffer(" + listOf(pngRgba(2, 2, kCard)) + "))"},
        // No AppCache: the server-file cache holds no copy of a download.
        {"http url", "images.card.src = " + quoted(m_server.url("/card.png"))},
    };
    m_server.route("/card.png",
                   HttpResponse{200, {{"Content-Type", "image/png"}}, asText(pngRgba(2, 2, kCard))});
    for (const Source& source : sources) {
        SCOPED_TRACE(source.name);
        host->log().clear();
        eval("images.zero = new quarnImage(), watch(images.card = new quarnImage(), 'card').quarnImgId");
        eval(source.start);
        ASSERT_TRUE(logged("card onload 2x2"));
        run("var words = [" + words +
            "], encoder = new Int32Array(words.length + 1), drawn = 0;"
            "orvagl.setRootCommandEncoder(webglPlus.createArrayBufferRef(encoder.buffer, 1, false, 0).id);"
            "quarn.setOnDraw(function () { encoder.set(words, 1); encoder[0] = words.length + 1; ++drawn; "
            "});");
        auto expectCard = [&](const char* when) {
            const std::vector<uint8_t> shot = host->view().snapshot();
            auto at = [&](int x, int y) {
                const size_t i = (size_t(y) * 64 + size_t(x)) * 4;
                return Rgba{shot[i], shot[i + 1], shot[i + 2]};
            };
            EXPECT_EQ(at(10, 54), (Rgba{255, 0, 0})) << when;
            EXPECT_EQ(at(54, 54), (Rgba{0, 255, 0})) << when;
            EXPECT_EQ(at(10, 10), (Rgba{0, 0, 255})) << when;
            EXPECT_EQ(at(54, 10), (Rgba{255, 255, 255})) << when;
        };
        host->runFrames(5);
        expectCard("the first frames");
        JCImage* record = manager()->getImage(1);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->pixels(), nullptr);
        // Idle pixels are freed by the manager too; the frames after that restore them again.
        eval("quarnConfig.setImageReleaseSpaceTime(0)");
        host->runFrames(130);
        expectCard("after the idle release");
        EXPECT_EQ(eval("drawn > 100"), "true");
        eval("quarn.setOnDraw(function () {}), images.card.destroy(), images.zero.destroy(), "
             "quarnConfig.setImageReleaseSpaceTime(20000)");
        runUpdates();
    }
}

// A reload ends the context while a large decode is still on the worker: its result must not
// reach the next context, whose own image has the same id.
TEST_P(ScriptImageTest, AnImageOfAnEndedContextNeverReachesTheNextOne) {
    std::vector<uint8_t> big(size_t(2048) * 2048 * 4);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = uint8_t((i * 2654435761u) >> 13);
    const std::string path = host->package().file("game/big.png");
    {
        const Bytes png = pngRgba(2048, 2048, big);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), long(png.size()));
    }
    eval("watch(images.old = new quarnImage(), 'old').src = " + quoted("file://" + path) +
         ", reloadJS(), 'going'");
    ASSERT_TRUE(host->runUntil([&] { return host->log().count("ready") == 2; }, 10000));
    eval("watch(images.fresh = new quarnImage(), 'fresh').putBitmapData(buffer(" + listOf(kOther) +
         "), 2, 2)");
    ASSERT_TRUE(logged("fresh onload"));
    host->runFrames(60);
    EXPECT_FALSE(host->log().contains("old onload"));
    EXPECT_FALSE(host->log().contains("JCImageManager::setImage error"));
    JCImage* record = manager()->getImage(0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->getWidth(), 2);
    EXPECT_EQ(eval("hex(images.fresh.getImageData(0, 0, 2, 2))"), hexOf(kOther));
}

// The engine goes away while the worker is still decoding: the decode's result has nowhere
// to go and must not reach the script runtime that was freed before it.
TEST_P(ScriptImageTest, TearingDownDuringADecodeIsClean) {
    std::vector<uint8_t> big(size_t(2048) * 2048 * 4);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = uint8_t((i * 2654435761u) >> 13);
    const Bytes png = pngRgba(2048, 2048, big);
    const std::string path = host->package().file("game/big.png");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), long(png.size()));
    for (int i = 0; i < 3; ++i)
        eval("watch(new quarnImage(), 'big').src = " + quoted("file://" + path));
    host.reset();
    EXPECT_EQ(JCQuarn::instance(), nullptr);
}

TEST_P(ScriptImageTest, TenThousandCreateDestroyCyclesKeepResidentMemoryFlat) {
    // 4 KiB of pixels an image: a record, its pixels or its file kept per cycle would show.
    run("var cycles = 0, started = 0, pixels = new ArrayBuffer(32 * 32 * 4);"
        "function cycle() {"
        "  var img = new quarnImage(); ++started;"
        "  img.onload = function () { this.destroy(); if (++cycles % 1000 == 0) console.log('cycles ' + "
        "cycles); };"
        "  img.putBitmapData(pixels, 32, 32);"
        "}"
        "quarn.setOnDraw(function () { for (var i = 0; i < 100 && started < 10000; ++i) cycle(); });");
    ASSERT_TRUE(logged("cycles 2000", 60000));
    collect();
    runUpdates();
    const long warm = orva::test::residentKiB();
    ASSERT_TRUE(logged("cycles 10000", 120000));
    collect();
    runUpdates();
    const long end = orva::test::residentKiB();
    if (orva::test::kResidentSizeMeaningful) {
        EXPECT_LT(end - warm, 16 * 1024) << "resident KiB " << warm << " -> " << end;
    }
    // Every record went, and with it its restore file; the ids are free again.
    EXPECT_EQ(restoreFileCount(), 0u);
    EXPECT_EQ(eval("new quarnImage().quarnImgId"), "0");
}

// A few kilobytes of PNG that decode to a quarter of a gigabyte, one pixel wider than the
// context's largest texture: refused from its header, so the pixels are never made.
TEST_P(ScriptImageTest, AnImageWiderThanAnyTextureEndsInOnerrorWithoutItsPixels) {
    // Frames have run: the renderer's context has told its largest texture.
    host->runFrames(2);
    const int width = maxImageSide() + 1, height = 4000;
    PngLayout layout;
    layout.width = width;
    layout.height = height;
    layout.colorType = PNG_COLOR_TYPE_PALETTE;
    layout.bitDepth = 1;
    layout.palette = {255, 0, 0, 0, 0, 255};
    layout.rows.assign(size_t((width + 7) / 8) * size_t(height), 0x55);
    const Bytes png = encodePng(layout);
    layout.rows = {};
    ASSERT_LT(png.size(), size_t(64) << 10);
    const std::string path = host->package().file("game/wide.png");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), long(png.size()));
    const long before = orva::test::residentKiB();
    load("wide", "file://" + path);
    ASSERT_TRUE(logged("wide onerror 500", 20000));
    EXPECT_TRUE(host->log().contains("png error:image larger than any texture"));
    EXPECT_EQ(eval("[images.wide.width, images.wide.complete].join()"), "0,false");
    if (orva::test::kResidentSizeMeaningful) {
        EXPECT_LT(orva::test::residentKiB() - before, 64 * 1024);
    }
    // Smaller images load as before.
    load("card", fileUrl("game/card.png"));
    EXPECT_TRUE(logged("card onload 2x2"));
}

// Decoded pixels held at once are bounded: a load past the budget ends in onerror, the images
// already loaded keep their pixels, and the budget comes back when images are destroyed,
// collected or their idle pixels released.
TEST_P(ScriptImageTest, LoadsPastTheDecodedImageBudgetEndInOnerrorUntilImagesGiveTheirShareBack) {
    struct Budget {
        uint64_t kept = ImagePixelCharge::budget();
        ~Budget() { ImagePixelCharge::setBudget(kept); }
    } restore;
    constexpr int kSide = 64;
    constexpr uint64_t kBytes = kSide * kSide * 4;
    auto solid = [](uint8_t r, uint8_t g, uint8_t b) {
        Bytes rgba;
        for (int i = 0; i < kSide * kSide; ++i)
            rgba.insert(rgba.end(), {r, g, b, 255});
        return rgba;
    };
    const Bytes red = solid(255, 0, 0), green = solid(0, 255, 0), blue = solid(0, 0, 255);
    for (const auto& [name, rgba] : {std::pair{"red", red}, {"green", green}, {"blue", blue}}) {
        const Bytes png = pngRgba(kSide, kSide, rgba);
        std::ofstream(host->package().file(std::string("game/") + name + ".png"), std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), long(png.size()));
    }
    const uint64_t base = ImagePixelCharge::charged();
    ImagePixelCharge::setBudget(base + 2 * kBytes);
    auto pixelOf = [&](const std::string& tag) {
        return eval("hex(images." + tag + ".getImageData(10, 10, 1, 1))");
    };

    load("a", fileUrl("game/red.png"));
    ASSERT_TRUE(logged("a onload 64x64"));
    load("b", fileUrl("game/green.png"));
    ASSERT_TRUE(logged("b onload 64x64"));
    EXPECT_EQ(ImagePixelCharge::charged(), base + 2 * kBytes);
    load("c", fileUrl("game/blue.png"));
    ASSERT_TRUE(logged("c onerror 500"));
    EXPECT_TRUE(host->log().contains("png error:the decoded images are over their memory budget"));
    EXPECT_EQ(pixelOf("a"), "ff0000ff");
    EXPECT_EQ(pixelOf("b"), "00ff00ff");
    EXPECT_EQ(ImagePixelCharge::charged(), base + 2 * kBytes);

    // Destroyed: its share comes back once the renderer has let the record go.
    eval("images.a.destroy()");
    runUpdates();
    EXPECT_EQ(ImagePixelCharge::charged(), base + kBytes);
    eval("images.c.src = " + quoted(fileUrl("game/blue.png")));
    ASSERT_TRUE(logged("c onload 64x64"));
    EXPECT_EQ(pixelOf("c"), "0000ffff");
    load("d", fileUrl("game/red.png"));
    ASSERT_TRUE(logged("d onerror 500"));

    // Idle: the manager frees the pixels of records unused for the release time.
    eval("quarnConfig.setImageReleaseSpaceTime(0)");
    runUpdates();
    eval("quarnConfig.setImageReleaseSpaceTime(20000)");
    runUpdates();
    EXPECT_EQ(ImagePixelCharge::charged(), base);

    // Collected: an image nothing refers to once its event is out.
    eval("(function () { var img = new quarnImage(); img.onload = function () { console.log('tmp loaded'); };"
         " img.src = " +
         quoted(fileUrl("game/red.png")) + "; })()");
    ASSERT_TRUE(logged("tmp loaded"));
    EXPECT_EQ(ImagePixelCharge::charged(), base + kBytes);
    collect();
    runUpdates();
    EXPECT_EQ(ImagePixelCharge::charged(), base);

    eval("images.d.src = " + quoted(fileUrl("game/red.png")));
    ASSERT_TRUE(logged("d onload 64x64"));
    EXPECT_EQ(pixelOf("d"), "ff0000ff");
    // The released images come back from their files within the budget.
    EXPECT_EQ(pixelOf("b"), "00ff00ff");
    EXPECT_EQ(ImagePixelCharge::charged(), base + 2 * kBytes);
}

// Raw pixels from the script count as decoded pixels: wider than any texture or past the
// budget, they are refused with the error line and no event, and the image keeps what it had.
TEST_P(ScriptImageTest, RawPixelsPastTheSideLimitOrTheBudgetAreRefused) {
    struct Budget {
        uint64_t kept = ImagePixelCharge::budget();
        ~Budget() { ImagePixelCharge::setBudget(kept); }
    } restore;
    host->runFrames(2);
    const int wide = maxImageSide() + 1;
    eval("watch(images.a = new quarnImage(), 'a').putBitmapData(new ArrayBuffer(" + std::to_string(wide * 4) +
         "), " + std::to_string(wide) + ", 1)");
    EXPECT_TRUE(logged("JSImage::pushBitmapData " + std::to_string(wide) + "x1 is larger than any texture"));
    ImagePixelCharge::setBudget(ImagePixelCharge::charged() + 16);
    eval("images.a.putBitmapData(buffer(" + listOf(kCard) + "), 2, 2)");
    ASSERT_TRUE(logged("a onload 2x2"));
    eval("images.a.putBitmapData(new ArrayBuffer(16 * 4), 4, 4)");
    EXPECT_TRUE(logged("JSImage::pushBitmapData the decoded images are over their memory budget"));
    host->runFrames(5);
    EXPECT_EQ(host->log().count("a onload"), 1u);
    EXPECT_EQ(eval("images.a.width + 'x' + images.a.height"), "2x2");
    EXPECT_EQ(eval("hex(images.a.getImageData(0, 0, 2, 2))"), hexOf(kCard));
}

// Restore files belong to records of one run: the engine root removes what an earlier run left
// in the app-cache folder (also a write cut short), and nothing else.
TEST(ImageRestoreFiles, LeftoversOfAnEarlierRunGoAtStart) {
    MainLoopThread main;
    TempDir caches;
    runtimeGlobals().cacheRoot = caches.path();
    caches.write("appCache/3_7.QuilletImg", "old pixels");
    caches.write("appCache/4_2.QuilletImg.tmp", "half");
    caches.write("appCache/notes.txt", "keep");
    caches.write("appCache/game1/5_1.QuilletImg", "a game's own file");
    auto root = std::make_unique<JCQuarn>(3, 0, 0);
    EXPECT_TRUE(caches.read("appCache/3_7.QuilletImg").empty());
    EXPECT_TRUE(caches.read("appCache/4_2.QuilletImg.tmp").empty());
    EXPECT_EQ(caches.read("appCache/notes.txt"), "keep");
    EXPECT_EQ(caches.read("appCache/game1/5_1.QuilletImg"), "a game's own file");
    main.runSync([&] { root.reset(); });
}

INSTANTIATE_TEST_SUITE_P(BothThreadModes, ScriptImageTest, ::testing::Values(1, 2),
                         [](const auto& p) { return p.param == 1 ? "Single" : "Double"; });
