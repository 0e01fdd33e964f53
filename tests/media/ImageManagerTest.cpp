// JCImageManager's ids, table, deletion queue, idle release and report, and JCImage's restore
// of pixels through a real resource manager over files in a temp folder.
#include "ImageFixtures.h"

#include "core/JCLog.h"
#include "core/JCTime.h"
#include "host/test/CapturingSystemLog.h"
#include "media/JCImage.h"
#include "media/JCImageManager.h"
#include "resource/JCFileResManager.h"
#include "resource/JCFileSystem.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>

using namespace orva;
using namespace orva::test;

namespace {

BitmapData bitmapOf(int32_t width, int32_t height, const Bytes& rgba, int32_t type) {
    BitmapData b;
    if (b.resize(width, height, 32, type))
        std::memcpy(b.m_pImageData.get(), rgba.data(), size_t(b.byteLength()));
    return b;
}

std::shared_ptr<JCImage> imageOf(int32_t width, int32_t height, const Bytes& rgba,
                                 int32_t type = BitmapData::TYPE_PNG) {
    auto image = std::make_shared<JCImage>();
    image->takeBitmapData(bitmapOf(width, height, rgba, type));
    return image;
}

Bytes pixelsOf(const JCImage& image) {
    const uint8_t* p = image.pixels();
    return p ? Bytes(p, p + image.pixelBytes()) : Bytes();
}

struct DebugLevel {
    int32_t saved = gDebugLevel.load();
    explicit DebugLevel(int32_t level) { gDebugLevel = level; }
    ~DebugLevel() { gDebugLevel = saved; }
};

} // namespace

TEST(ImageIds, LowestFreeIdFirstThenTheCounter) {
    JCImageManager images;
    EXPECT_EQ(images.getImageID(), 0);
    EXPECT_EQ(images.getImageID(), 1);
    EXPECT_EQ(images.getImageID(), 2);
    EXPECT_EQ(images.getImageID(), 3);
    images.freeImageID(1);
    images.freeImageID(3);
    images.freeImageID(3); // twice changes nothing
    images.freeImageID(-5);
    images.freeImageID(99);
    EXPECT_EQ(images.getImageID(), 1);
    EXPECT_EQ(images.getImageID(), 3);
    EXPECT_EQ(images.getImageID(), 4);
    // A removal frees its id too, with or without a record in its slot.
    EXPECT_TRUE(images.removeImage(0));
    EXPECT_FALSE(images.removeImage(-1));
    EXPECT_EQ(images.getImageID(), 0);
    for (int i = 0; i < 5; ++i)
        images.getImageID();
    images.resetImageIDs();
    EXPECT_EQ(images.getImageID(), 0);
    EXPECT_EQ(images.getImageID(), 1);
}

TEST(ImageIds, RunOutAtTheCapInsteadOfGrowingWithoutBound) {
    JCImageManager images;
    for (int32_t i = 0; i <= JCImageManager::kMaxImageID; ++i)
        ASSERT_EQ(images.getImageID(), i);
    EXPECT_EQ(images.getImageID(), -1);
    images.freeImageID(77);
    EXPECT_EQ(images.getImageID(), 77);
}

TEST(ImageTable, EntersGrowsAndRefusesTakenSlots) {
    JCImageManager images;
    std::shared_ptr<JCImage> r = imageOf(1, 1, {1, 2, 3, 4});
    ASSERT_TRUE(images.setImage(5, r));
    EXPECT_EQ(images.slotCount(), 6u);
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(images.getImage(i), nullptr);
    EXPECT_EQ(images.getImage(5), r.get());
    EXPECT_EQ(r->getImageID(), 5);
    EXPECT_EQ(images.getImage(6), nullptr);
    EXPECT_EQ(images.getImage(-1), nullptr);

    // The same record again: an error, and its last use stays as it was.
    host::CapturingSystemLog log;
    const double stamped = r->m_dLastUseTime;
    EXPECT_GT(stamped, 0);
    EXPECT_FALSE(images.setImage(5, r));
    EXPECT_TRUE(log.contains("JCImageManager::setImage error m_vImages[5] != NULL"));
    EXPECT_EQ(r->m_dLastUseTime, stamped);
    // Another record for a taken slot is refused and, shared with its owner, still alive.
    std::shared_ptr<JCImage> other = imageOf(1, 1, {5, 6, 7, 8});
    EXPECT_FALSE(images.setImage(5, other));
    EXPECT_EQ(images.getImage(5), r.get());
    EXPECT_EQ(pixelsOf(*other), (Bytes{5, 6, 7, 8}));
    EXPECT_FALSE(images.setImage(JCImageManager::kMaxImageID + 1, other));
    EXPECT_FALSE(images.setImage(-3, other));
    EXPECT_EQ(images.slotCount(), 6u);
}

TEST(ImageTable, DeletionsWaitForTheNextUpdateAndKeepTheirCapacity) {
    JCImageManager images;
    EXPECT_FALSE(images.deleteImage(-1));
    std::vector<std::weak_ptr<JCImage>> watched;
    for (int32_t i = 0; i < 10; ++i) {
        ASSERT_EQ(images.getImageID(), i);
        auto* raw = new JCImage(); // adopted by the table
        watched.push_back(std::weak_ptr<JCImage>());
        images.setImage(i, raw);
        watched.back() = raw->weak_from_this();
    }
    for (int32_t i = 0; i < 10; ++i)
        EXPECT_TRUE(images.deleteImage(i));
    EXPECT_NE(images.getImage(3), nullptr);
    images.update(61);
    for (int32_t i = 0; i < 10; ++i) {
        EXPECT_EQ(images.getImage(i), nullptr);
        EXPECT_TRUE(watched[size_t(i)].expired());
    }
    EXPECT_GE(images.deleteQueueCapacity(), 10u);
    EXPECT_EQ(images.getImageID(), 0); // the ids are free again
    images.deleteImage(0);
    images.update(1);
    EXPECT_GE(images.deleteQueueCapacity(), 10u);
}

TEST(ImageTable, IdleReleaseOnEveryFifthFrameCountForRecordsEnteredLongAgo) {
    JCImageManager images;
    std::shared_ptr<JCImage> old = imageOf(1, 1, {1, 2, 3, 4});
    std::shared_ptr<JCImage> recent = imageOf(1, 1, {5, 6, 7, 8});
    images.setImage(0, old);
    images.setImage(1, recent);
    const double now = getTickCountMs();
    old->m_dLastUseTime = now - 21000;
    recent->m_dLastUseTime = now - 19000;
    images.update(61); // not a multiple of 5: deletions only
    EXPECT_NE(old->pixels(), nullptr);
    images.update(60);
    EXPECT_EQ(old->pixels(), nullptr);
    EXPECT_NE(recent->pixels(), nullptr);
    EXPECT_EQ(images.memoryMapSize(), 1u);
    EXPECT_EQ(old->getWidth(), 1); // the size stays for the restore
    // A shorter release time lets the recent one go too; the map then stays empty.
    images.setReleaseSpaceTime(1000);
    EXPECT_EQ(images.releaseSpaceTime(), 1000);
    images.update(120);
    EXPECT_EQ(recent->pixels(), nullptr);
    EXPECT_EQ(images.memoryMapSize(), 0u);
}

TEST(ImageTable, ClearAllDropsEveryRecordButKeepsTheIds) {
    JCImageManager images;
    ASSERT_EQ(images.getImageID(), 0);
    ASSERT_EQ(images.getImageID(), 1);
    auto* adopted = new JCImage();
    std::weak_ptr<JCImage> watch;
    images.setImage(0, adopted);
    watch = adopted->weak_from_this();
    std::shared_ptr<JCImage> owned = imageOf(1, 1, {1, 1, 1, 1});
    images.setImage(1, owned);
    images.clearAllImages();
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(images.getImage(1), nullptr);
    EXPECT_EQ(images.slotCount(), 0u);
    // A script image still holding its record keeps it whole.
    EXPECT_EQ(pixelsOf(*owned), (Bytes{1, 1, 1, 1}));
    EXPECT_EQ(images.getImageID(), 2);
}

TEST(ImageTable, HandOversWaitByIdAndGoWithTheirContext) {
    JCImageManager images;
    std::shared_ptr<JCImage> first = imageOf(1, 1, {1, 2, 3, 4});
    std::shared_ptr<JCImage> second = imageOf(1, 1, {5, 6, 7, 8});
    images.postImageHandover(4, first);
    images.postImageHandover(4, second);
    EXPECT_EQ(images.takeImageHandover(5), nullptr);
    EXPECT_EQ(images.takeImageHandover(4), second);
    EXPECT_EQ(images.takeImageHandover(4), nullptr);
    // A deletion of an id whose record was never entered drops the parked record.
    images.postImageHandover(6, first);
    images.deleteImage(6);
    images.update(1);
    EXPECT_EQ(images.takeImageHandover(6), nullptr);
    // A new context forgets what the ended one had parked or queued.
    ASSERT_EQ(images.getImageID(), 0);
    images.setImage(0, second);
    images.postImageHandover(7, first);
    images.deleteImage(0);
    images.resetImageIDs();
    EXPECT_EQ(images.takeImageHandover(7), nullptr);
    ASSERT_EQ(images.getImageID(), 0);
    images.update(60);
    // The ended context's deletion of id 0 did not free the new owner's id.
    EXPECT_EQ(images.getImageID(), 1);
}

TEST(ImageTable, PrintCorpseImagesReportsRecordsHoldingPixels) {
    DebugLevel level(3);
    host::CapturingSystemLog log;
    JCImageManager images;
    images.printCorpseImages();
    EXPECT_TRUE(log.contains("memory size count=0"));
    EXPECT_EQ(log.count("image id="), 0u);
    log.clear();
    std::shared_ptr<JCImage> a = imageOf(2, 3, Bytes(24, 1));
    a->setSource("http://user:secret@cards.example/ace.png?token=abc", false);
    std::shared_ptr<JCImage> b = imageOf(1, 1, {1, 2, 3, 4});
    images.setImage(0, a);
    images.setImage(2, b);
    b->releaseBitmapData();
    images.printCorpseImages();
    EXPECT_TRUE(log.contains("image id=0,memorySize=24,url=http://cards.example/ace.png"));
    EXPECT_FALSE(log.contains("secret"));
    EXPECT_FALSE(log.contains("token"));
    EXPECT_EQ(log.count("image id="), 1u);
    EXPECT_TRUE(log.contains("memory size count=24"));
}

// ---- JCImage ----

TEST(ImageRecord, PremultipliesPngAndGifPixelsOnceAndLeavesJpegsAlone) {
    struct Case {
        int32_t type;
        Bytes in, out;
    };
    const Case cases[] = {
        {BitmapData::TYPE_PNG, {200, 100, 50, 128, 9, 9, 9, 255}, {100, 50, 25, 128, 9, 9, 9, 255}},
        {BitmapData::TYPE_GIF, {255, 255, 255, 0, 255, 128, 1, 1}, {0, 0, 0, 0, 1, 0, 0, 1}},
        {BitmapData::TYPE_JPEG, {200, 100, 50, 128, 1, 2, 3, 4}, {200, 100, 50, 128, 1, 2, 3, 4}},
        {BitmapData::TYPE_NONE, {200, 100, 50, 128, 1, 2, 3, 4}, {200, 100, 50, 128, 1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        std::shared_ptr<JCImage> image = imageOf(2, 1, c.in, c.type);
        EXPECT_EQ(image->premultiplyAlpha(),
                  c.type == BitmapData::TYPE_PNG || c.type == BitmapData::TYPE_GIF);
        EXPECT_EQ(pixelsOf(*image), c.out) << c.type;
        // Through the restore path, with the flag: each loaded copy once, however often asked.
        image = imageOf(2, 1, c.in, c.type);
        image->setPremultiplyAlpha(true);
        EXPECT_TRUE(image->gpuRestoreRes());
        EXPECT_TRUE(image->gpuRestoreRes());
        EXPECT_EQ(pixelsOf(*image), c.out) << c.type;
    }
}

class ImageRestore : public ::testing::Test {
protected:
    void SetUp() override {
        m_res.addAllowedRoot(m_dir.path());
        m_image.setManagers(&m_res, &m_images);
    }
    std::string write(const std::string& name, const Bytes& bytes) {
        const std::string path = m_dir.file(name);
        EXPECT_TRUE(writeBinFile(path.c_str(), bytes.data(), bytes.size()));
        return path;
    }

    TempDir m_dir;
    JCFileResManager m_res{nullptr};
    JCImageManager m_images;
    JCImage m_image;
    host::CapturingSystemLog m_log;
};

TEST_F(ImageRestore, RawPixelsOfTheExactLengthComeBack) {
    const Bytes rgba = {1, 2, 3, 4, 5, 6, 7, 8};
    m_image.takeBitmapData(bitmapOf(2, 1, rgba, BitmapData::TYPE_NONE));
    m_image.setSource(write("raw.QuilletImg", rgba), true);
    m_image.releaseBitmapData();
    ASSERT_TRUE(m_image.gpuRestoreRes());
    EXPECT_EQ(pixelsOf(m_image), rgba);
}

TEST_F(ImageRestore, RawFileOneByteShortFailsAndKeepsNoPixels) {
    m_image.takeBitmapData(bitmapOf(2, 1, Bytes(8, 1), BitmapData::TYPE_NONE));
    m_image.setSource(write("short.QuilletImg", Bytes(7, 1)), true);
    m_image.releaseBitmapData();
    EXPECT_FALSE(m_image.gpuRestoreRes());
    EXPECT_EQ(m_image.pixels(), nullptr);
    EXPECT_TRUE(m_log.contains("JCImage::gpuRestoreRes image lenght != buffer.lenght"));
}

TEST_F(ImageRestore, EncodedFilesAreDecodedAgainWithTheirType) {
    const Bytes rgba = {10, 20, 30, 128, 40, 50, 60, 255};
    m_image.setSource("file://" + write("card.png", pngRgba(2, 1, rgba)), false);
    m_image.setPremultiplyAlpha(true);
    ASSERT_TRUE(m_image.gpuRestoreRes());
    EXPECT_EQ(m_image.getImageType(), BitmapData::TYPE_PNG);
    EXPECT_EQ(m_image.getWidth(), 2);
    EXPECT_EQ(pixelsOf(m_image), (Bytes{5, 10, 15, 128, 40, 50, 60, 255}));
    // Released and brought back again: premultiplied again, once.
    m_image.releaseBitmapData();
    ASSERT_TRUE(m_image.gpuRestoreRes());
    EXPECT_EQ(pixelsOf(m_image), (Bytes{5, 10, 15, 128, 40, 50, 60, 255}));
}

TEST_F(ImageRestore, FailuresAreLoggedWithTheUrlAndLeaveNoPixels) {
    struct Case {
        std::string url;
        const char* message;
    };
    write("garbage.png", Bytes(64, 0x55));
    const Case cases[] = {
        {m_dir.file("missing.png"), "JCImage::gpuRestoreRes load file error url="},
        {m_dir.file("garbage.png"), "JCImage::gpuRestoreRes decode image error url="},
        {"", "JCImage::gpuRestoreRes load file error url="},
        // Outside the resource manager's folders.
        {"/etc/hostname", "JCImage::gpuRestoreRes load file error url="},
    };
    for (const Case& c : cases) {
        m_log.clear();
        m_image.takeBitmapData(BitmapData());
        m_image.setSource(c.url, false);
        EXPECT_FALSE(m_image.gpuRestoreRes()) << c.url;
        EXPECT_EQ(m_image.pixels(), nullptr);
        EXPECT_TRUE(m_log.contains(c.message)) << c.url;
    }
    JCImage lonely; // no resource manager
    EXPECT_FALSE(lonely.gpuRestoreRes());
}

TEST_F(ImageRestore, ARecordsOwnRestoreFileGoesWithIt) {
    const std::string first = write("1_1.QuilletImg", {1});
    const std::string second = write("1_2.QuilletImg", {2});
    {
        JCImage record;
        record.setRestoreFile(first);
        record.setRestoreFile(first);
        EXPECT_FALSE(readBytes(first).empty());
        record.setRestoreFile(second);
        EXPECT_TRUE(readBytes(first).empty());
        EXPECT_FALSE(readBytes(second).empty());
    }
    EXPECT_TRUE(readBytes(second).empty());
}

// Kept download bytes serve a restore the resource layer cannot, and stay within their budget
// over all records, each record's share given back when it goes.
TEST_F(ImageRestore, KeptEncodedBytesRestoreAnHttpImageWithinTheirBudget) {
    const Bytes rgba = {10, 20, 30, 255, 40, 50, 60, 255};
    const Bytes png = pngRgba(2, 1, rgba);
    auto share = [](const Bytes& bytes) {
        std::shared_ptr<char[]> copy(new char[bytes.size()]);
        std::memcpy(copy.get(), bytes.data(), bytes.size());
        return copy;
    };
    const uint64_t before = JCImage::keptEncodedBytes();
    m_image.setSource("http://127.0.0.1:1/card.png", false);
    EXPECT_FALSE(m_image.gpuRestoreRes());
    ASSERT_TRUE(m_image.keepEncodedBytes(share(png), png.size()));
    EXPECT_EQ(JCImage::keptEncodedBytes(), before + png.size());
    ASSERT_TRUE(m_image.gpuRestoreRes());
    EXPECT_EQ(pixelsOf(m_image), rgba);
    {
        // A second record past the budget keeps nothing and leaves the total as it was.
        JCImage big;
        EXPECT_FALSE(big.keepEncodedBytes(share(png), size_t(JCImage::kMaxKeptEncodedBytes)));
        EXPECT_FALSE(big.hasEncodedBytes());
        EXPECT_EQ(JCImage::keptEncodedBytes(), before + png.size());
        EXPECT_TRUE(big.keepEncodedBytes(share(png), png.size()));
        EXPECT_EQ(JCImage::keptEncodedBytes(), before + 2 * png.size());
    }
    EXPECT_EQ(JCImage::keptEncodedBytes(), before + png.size());
    m_image.keepEncodedBytes(nullptr, 0);
    EXPECT_EQ(JCImage::keptEncodedBytes(), before);
}
