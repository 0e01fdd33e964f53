// Photo picking and cropping through the real thing: the script's imageOp: and uploadIcon:
// open the picker over a library folder of real PNG and JPEG files made here; the scripted
// user selects, crops or cancels; the replies are decoded back into pixels.
#include "app/FileUtils.h"
#include "app/LanguageHelper.h"
#include "app/PhotoPicker.h"
#include "core/JCBase64.h"
#include "media/JCImageDecoder.h"
#include "resource/JCImageIO.h"
#include "support/ScriptReplies.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <random>

using namespace orva;
using orva::app::Picture;
using orva::test::AppHost;

namespace {

// The user at the picker: each screen waits until the test answers it.
class ScriptedPhotoUI final : public app::PhotoPickerUI {
public:
    // A crop entry carries the aspect too, cut to whole numbers: a 300 x 200 picture asked for at
    // 1:1 is recorded as "crop 300x200 1:1".
    std::vector<std::string> shown; // "picker", "library", "crop WxH"
    // Callbacks of the screen presented last. A later screen overwrites the ones it shares with an
    // earlier one, so an answer goes to the newest request.
    std::function<void(std::vector<app::PhotoAsset>)> didSelect;
    std::function<void(app::PhotoAsset)> didPick;
    std::function<void(CropRect)> didCrop;
    std::function<void()> didCancel;
    std::vector<app::PhotoAsset> library;
    Picture cropImage;

    // Only stores the callbacks and returns, so the app carries on as it would while a real user
    // is still looking at the screen.
    void presentPicker(const std::vector<app::PhotoAsset>& assets,
                       std::function<void(std::vector<app::PhotoAsset>)> select,
                       std::function<void()> cancel) override {
        shown.push_back("picker");
        library = assets;
        didSelect = std::move(select);
        didCancel = std::move(cancel);
    }
    void presentLibrary(const std::vector<app::PhotoAsset>& assets, std::function<void(app::PhotoAsset)> pick,
                        std::function<void()> cancel) override {
        shown.push_back("library");
        library = assets;
        didPick = std::move(pick);
        didCancel = std::move(cancel);
    }
    // Takes over didCancel from the library screen, so cancel() after this call answers the crop
    // and not the library under it.
    void presentCrop(const Picture& image, double aspectWidth, double aspectHeight,
                     std::function<void(CropRect)> crop, std::function<void()> cancel) override {
        shown.push_back("crop " + std::to_string(image.width) + "x" + std::to_string(image.height) + " " +
                        std::to_string(int(aspectWidth)) + ":" + std::to_string(int(aspectHeight)));
        cropImage = image;
        didCrop = std::move(crop);
        didCancel = std::move(cancel);
    }
    // The indices refer to the assets of the last screen shown; at() throws on one out of range.
    // An empty list still calls back, with no photos.
    void select(std::vector<size_t> indices) {
        std::vector<app::PhotoAsset> chosen;
        for (size_t i : indices)
            chosen.push_back(library.at(i));
        // Moved into a local before the call because the app may present another screen from
        // inside the callback, which assigns the same member while the old function is still
        // running. After the move each answer can be given only once.
        auto f = std::move(didSelect);
        f(chosen);
    }
    void pick(size_t index) {
        auto f = std::move(didPick);
        f(library.at(index));
    }
    void cropCentred() {
        auto f = std::move(didCrop);
        f(centredCrop(cropImage, 1, 1));
    }
    void cancel() {
        // Cancelling a crop presents the library again before this returns, and that stores a new
        // didCancel; the local keeps the running one alive.
        auto f = std::move(didCancel);
        f();
    }
};

// Left half red, right half blue, or noise that JPEG cannot squeeze.
Picture makePicture(int width, int height, bool noise = false) {
    // Four bytes a pixel, RGBA, rows without padding. The sizes are widened before multiplying so
    // the product is not computed as int.
    Picture p{width, height, std::vector<uint8_t>(size_t(width) * size_t(height) * 4)};
    // The fixed seed gives the same noise on every run, so the compressed size does not change
    // from run to run.
    std::mt19937 random(7);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* px = &p.rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
            if (noise) {
                px[0] = uint8_t(random());
                px[1] = uint8_t(random());
                px[2] = uint8_t(random());
            } else {
                const bool left = x < width / 2;
                // 230 against 10 leaves wide room for JPEG loss: the tests only ask for more than
                // 180 on the strong channel and less than 60 on the weak one.
                px[0] = left ? 230 : 10;
                px[1] = 20;
                px[2] = left ? 10 : 230;
            }
            px[3] = 255;
        }
    return p;
}

// Replaces a file that is already there. The temporary stream is closed at the end of the
// statement, so the file can be read as soon as this returns.
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void writePng(const std::string& path, const Picture& p) {
    size_t length = 0;
    uint8_t* png = convertBitmapToPng(p.rgba.data(), p.width, p.height, length);
    // The encoder hands over a buffer that must be released with free, so the bytes are copied out
    // and written before that.
    writeFile(path, std::vector<uint8_t>(png, png + length));
    std::free(png);
}

std::vector<uint8_t> fromBase64(const std::string& text) {
    size_t length = 0;
    uint8_t* bytes = base64Decode(text.data(), text.size(), &length);
    std::vector<uint8_t> out;
    // Text that does not decode comes back as null and leaves the result empty; the delete[] below
    // accepts null as well.
    if (bytes) out.assign(bytes, bytes + length);
    delete[] bytes;
    return out;
}

// Holds zeros and no pixels when decoding failed. at() does not check its range, so the pixel
// count or the dimensions should be checked first. In a picture 1024 wide, pixel (100, 400) starts
// at byte (400 * 1024 + 100) * 4 = 1638800.
struct Decoded {
    int width = 0, height = 0, type = 0;
    std::vector<uint8_t> rgba;
    const uint8_t* at(int x, int y) const { return &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4]; }
};

Decoded decode(const std::vector<uint8_t>& bytes) {
    BitmapData bitmap;
    Decoded d;
    // A failed decode returns the empty result, so a test fails on its width check instead of
    // reading through a null pointer.
    if (!decodeImage(bytes.data(), bytes.size(), &bitmap) || !bitmap.m_pImageData) return d;
    d.width = bitmap.m_nWidth;
    d.height = bitmap.m_nHeight;
    d.type = bitmap.m_nImageType;
    // Copied because the bitmap owns its pixels and goes away when this function returns.
    d.rgba.assign(bitmap.m_pImageData.get(), bitmap.m_pImageData.get() + bitmap.byteLength());
    return d;
}

class PhotoPickTest : public ::testing::Test {
protected:
    // The letters in front of the names fix the order in which the picker lists the files, and the
    // tests pick by that index: 0 landscape, 1 portrait, 2 wide, 3 broken. The text file and .keep
    // are not listed.
    void SetUp() override {
        m_library.write(".keep", "");
        writeFile(m_library.file("a-landscape.jpg"),
                  app::FileUtils::encodeJpeg(makePicture(4000, 3000), 0.9));
        writePng(m_library.file("b-portrait.png"), makePicture(300, 600));
        writePng(m_library.file("c-wide.png"), makePicture(300, 200));
        m_library.write("d-notes.txt", "not a photo");
        // A correct PNG signature followed by text, so the file looks like a PNG from its name and
        // first bytes but cannot be decoded.
        m_library.write("e-broken.png", "\x89PNG\r\n\x1a\n broken");
        app::PhotoPickerWrapper::sharedInstance().setUI(&m_ui);
    }
    // The wrapper is a shared instance that outlives the fixture, so it must let go of the pointer
    // before m_ui is destroyed.
    void TearDown() override { app::PhotoPickerWrapper::sharedInstance().setUI(nullptr); }
    // The settings file points the app at this test's own folder, so the library holds just what
    // SetUp and the test wrote.
    AppHost::Options options() {
        AppHost::Options o;
        o.consentStored = true;
        o.files = {{"game/index.js", test::kReplyLoggingGame},
                   {"settings.ini", "photoLibrary=" + m_library.path() + "\n"}};
        return o;
    }
    // Needs at least one reply of that name, since back() on an empty list is undefined; wait for
    // the reply first.
    static nlohmann::json lastReply(AppHost& host, const std::string& name) {
        return nlohmann::json::parse(test::scriptRepliesNamed(host, name).back().value);
    }

    test::AppServicesGuard m_services;
    test::TempDir m_library;
    ScriptedPhotoUI m_ui;
};

TEST_F(PhotoPickTest, APickedPhotoComesBackFittedWithItsThumbnail) {
    AppHost host(options());
    ASSERT_TRUE(test::startReplyGame(host));
    test::runScriptAndSettle(host, "call('imageOp:', {mw: 1024, mh: 1024, opIdx: 7, thumb: 200})");
    ASSERT_EQ(m_ui.shown, (std::vector<std::string>{"picker"}));
    // The library: the photos only, by name (the broken file is listed and gives nothing).
    ASSERT_EQ(m_ui.library.size(), 4u);
    m_ui.select({0, 1, 2}); // only the first counts
    ASSERT_TRUE(test::waitScriptReplies(host, "oTj_imageOpReslt", 1));
    const nlohmann::json r = lastReply(host, "oTj_imageOpReslt");
    // The keys in their order.
    EXPECT_EQ(test::scriptRepliesNamed(host, "oTj_imageOpReslt").back().value.substr(0, 36),
              R"({"w":1024,"h":768,"opIdx":7,"img":"d)");
    const std::string img = r.at("img"), thumb = r.at("thumb");
    // rfind with position 0 can only match at the start, so this is a prefix test. The prefix is
    // 22 characters long, which is why substr(22) below yields the bare base64.
    ASSERT_EQ(img.rfind("data:image/jpg;base64,", 0), 0u);
    ASSERT_EQ(thumb.rfind("data:image/jpg;base64,", 0), 0u);
    EXPECT_EQ(img.find_first_of(" \r\n"), std::string::npos);
    const Decoded image = decode(fromBase64(img.substr(22)));
    // 4000 x 3000 in a 1024 box scales by 0.256 to 1024 x 768; in the thumbnail's 200 box it
    // becomes 200 x 150.
    EXPECT_EQ(image.width, 1024);
    EXPECT_EQ(image.height, 768);
    EXPECT_EQ(image.type, BitmapData::TYPE_JPEG);
    const Decoded small = decode(fromBase64(thumb.substr(22)));
    EXPECT_EQ(small.width, 200);
    EXPECT_EQ(small.height, 150);
    // The picture itself: red on the left, blue on the right.
    ASSERT_EQ(image.rgba.size(), size_t(1024) * 768 * 4);
    EXPECT_GT(image.at(100, 400)[0], 180);
    EXPECT_LT(image.at(100, 400)[2], 60);
    EXPECT_GT(image.at(900, 400)[2], 180);
    EXPECT_LT(small.at(190, 75)[0], 60);
}

TEST_F(PhotoPickTest, NoThumbnailUndecodableAndCancelledPicks) {
    AppHost host(options());
    ASSERT_TRUE(test::startReplyGame(host));
    // thumb 0, a photo smaller than the box: delivered at its own size.
    test::runScriptAndSettle(host, "call('imageOp:', {mw: 1024, mh: 1024, opIdx: 1, thumb: 0})");
    m_ui.select({1});
    ASSERT_TRUE(test::waitScriptReplies(host, "oTj_imageOpReslt", 1));
    nlohmann::json r = lastReply(host, "oTj_imageOpReslt");
    // 300 x 600 already fits the 1024 box and must not be enlarged.
    EXPECT_EQ(r.at("w"), 300);
    EXPECT_EQ(r.at("h"), 600);
    EXPECT_EQ(r.at("thumb"), "");

    // A file that does not decode: w 0, h 0, empty texts.
    test::runScriptAndSettle(host, "call('imageOp:', {mw: 64, mh: 64, opIdx: 2, thumb: 50})");
    m_ui.select({3});
    ASSERT_TRUE(test::waitScriptReplies(host, "oTj_imageOpReslt", 2));
    EXPECT_EQ(test::scriptRepliesNamed(host, "oTj_imageOpReslt").back().value,
              R"({"w":0,"h":0,"opIdx":2,"img":"","thumb":""})");

    // Cancelled, an empty selection, and a request taken over by a newer one: no reply.
    test::runScriptAndSettle(host, "call('imageOp:', {mw: 64, mh: 64, opIdx: 3})");
    m_ui.cancel();
    test::runScriptAndSettle(host, "call('imageOp:', {mw: 64, mh: 64, opIdx: 4})");
    m_ui.select({});
    test::runScriptAndSettle(host, "call('imageOp:', {mw: 64, mh: 64, opIdx: 5})");
    // Keeps a copy of request 5's callback, since presenting request 6 overwrites the member.
    auto stale = m_ui.didSelect;
    test::runScriptAndSettle(host, "call('imageOp:', {mw: 64, mh: 64, opIdx: 6})");
    // Answers the replaced request directly, leaving request 6's own callback in place for the
    // select further down.
    stale({m_ui.library.at(2)});
    // Gives a wrong reply time to arrive; without these frames the count of 2 could pass too
    // early.
    host.runFrames(6);
    EXPECT_EQ(test::scriptRepliesNamed(host, "oTj_imageOpReslt").size(), 2u);
    m_ui.select({2});
    ASSERT_TRUE(test::waitScriptReplies(host, "oTj_imageOpReslt", 3));
    r = lastReply(host, "oTj_imageOpReslt");
    EXPECT_EQ(r.at("opIdx"), 6);
    EXPECT_EQ(r.at("w"), 64);
    // 200 * 64 / 300 is 42.67, so the height is rounded to 43 and not cut to 42.
    EXPECT_EQ(r.at("h"), 43);
}

TEST_F(PhotoPickTest, ACropIsSquareThenDrawnAtTheAskedSize) {
    AppHost host(options());
    ASSERT_TRUE(test::startReplyGame(host));
    test::runScriptAndSettle(host, "call('uploadIcon:', {width: 200, height: 100, quality: 0.5})");
    m_ui.pick(2); // 300 x 200
    // No frames are run between pick and this check: the crop screen must appear within the pick
    // callback itself.
    ASSERT_EQ(m_ui.shown, (std::vector<std::string>{"library", "crop 300x200 1:1"}));
    // Cancelling the crop goes back to the library; the next pick crops again.
    m_ui.cancel();
    m_ui.pick(2);
    m_ui.cropCentred();
    EXPECT_EQ(m_ui.shown,
              (std::vector<std::string>{"library", "crop 300x200 1:1", "library", "crop 300x200 1:1"}));
    ASSERT_TRUE(test::waitScriptReplies(host, "oTj_UploadIcon", 1));
    const nlohmann::json r = lastReply(host, "oTj_UploadIcon");
    ASSERT_EQ(r.size(), 1u);
    const std::string text = r.at("imgBase64");
    // Unlike the picker's reply, this one is bare base64 without a data URL prefix.
    EXPECT_EQ(text.rfind("data:", 0), std::string::npos);
    const Decoded icon = decode(fromBase64(text));
    EXPECT_EQ(icon.type, BitmapData::TYPE_JPEG);
    EXPECT_EQ(icon.width, 200);
    EXPECT_EQ(icon.height, 100);
    // The centred square (x 50 to 250) stretched: red on the left half, blue on the right.
    EXPECT_GT(icon.at(20, 50)[0], 180);
    EXPECT_GT(icon.at(180, 50)[2], 180);
}

TEST_F(PhotoPickTest, WithoutASizeTheCropFitsTheByteBudget) {
    m_library.write("a-landscape.jpg", "");
    // Noise at quality 1 compresses badly, so the size limit really comes into play. The name
    // sorts behind the others, so the test can pick the last entry.
    writePng(m_library.file("f-noise.png"), makePicture(1400, 1400, true));
    AppHost host(options());
    ASSERT_TRUE(test::startReplyGame(host));
    // A width of 0 counts as no size at all, even though the height is given.
    test::runScriptAndSettle(host, "call('uploadIcon:', {width: 0, height: 300, quality: 1})");
    ASSERT_EQ(m_ui.library.back().path(), m_library.file("f-noise.png"));
    m_ui.pick(m_ui.library.size() - 1);
    m_ui.cropCentred();
    ASSERT_TRUE(test::waitScriptReplies(host, "oTj_UploadIcon", 1));
    const std::vector<uint8_t> bytes = fromBase64(lastReply(host, "oTj_UploadIcon").at("imgBase64"));
    EXPECT_LE(bytes.size(), app::PhotoCroper::kByteBudget);
    const Decoded icon = decode(bytes);
    EXPECT_EQ(icon.type, BitmapData::TYPE_JPEG);
    // The final side depends on how far the picture had to shrink, so only the square shape is
    // checked.
    EXPECT_EQ(icon.width, icon.height);

    // A size no image can have gives the empty text, and the reply all the same.
    test::runScriptAndSettle(host, "call('uploadIcon:', {width: 1e12, height: 1e12, quality: 1})");
    m_ui.pick(1);
    m_ui.cropCentred();
    ASSERT_TRUE(test::waitScriptReplies(host, "oTj_UploadIcon", 2));
    EXPECT_EQ(test::scriptRepliesNamed(host, "oTj_UploadIcon").back().value, R"({"imgBase64":""})");
}

TEST(PhotoDataUrl, FallsBackToPngThenToTheBarePrefix) {
    // With no picture there is nothing to encode, and the result is the PNG prefix with no data
    // after it.
    EXPECT_EQ(app::PhotoPicker::dataUrl(std::nullopt), "data:image/png;base64,");
    const std::string url = app::PhotoPicker::dataUrl(makePicture(8, 4));
    EXPECT_EQ(url.rfind("data:image/jpg;base64,", 0), 0u);
    const Decoded d = decode(fromBase64(url.substr(22)));
    EXPECT_EQ(d.width, 8);
    EXPECT_EQ(d.height, 4);
}

} // namespace

namespace {

TEST(PhotoPickerScreens, DoneButtonAndFooter) {
    AppHost::Options o;
    o.files = {{"game/index.js", test::kReplyLoggingGame}};
    AppHost host(o); // the package's strings, in English
    const auto none = app::PhotoPickerUIDelegate::doneButton(0);
    EXPECT_EQ(none.title, "Send");
    EXPECT_FALSE(none.enabled);
    const auto two = app::PhotoPickerUIDelegate::doneButton(2);
    EXPECT_EQ(two.title, "Send (2)");
    EXPECT_TRUE(two.enabled);
    EXPECT_EQ(app::PhotoPickerUIDelegate::footerHeight(34), 84);
    EXPECT_EQ(app::PhotoPickerUIDelegate::previewLabel(), "Preview");
}

} // namespace
