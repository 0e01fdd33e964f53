// The command buffer record: growth, padding, the reader over an encoder, and the segments
// that keep native commands apart from script words.
#include "RenderFixture.h"

#include "media/JCImageDecoder.h"
#include "media/JCImageManager.h"
#include "render/JCCommandEncoderBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace orva {
namespace {

using test::makeImage;

TEST(CommandEncoderBuffer, GrowsByTheStepBeyondTheNeed) {
    JCCommandEncoderBuffer frame(102400, 1280);
    // The first argument is the space needed and the second the step added to it, but a need of 0
    // allocates nothing until the first append.
    EXPECT_EQ(frame.capacity(), 102400u + 1280u);
    JCCommandEncoderBuffer empty(0, 16);
    EXPECT_EQ(empty.capacity(), 0u);
    empty.appendInt(7);
    EXPECT_EQ(empty.capacity(), 4u + 16u);
    EXPECT_EQ(empty.used(), 4u);
    // A null source returns null and adds nothing, which the count of 16 below relies on.
    EXPECT_EQ(empty.appendBlob(nullptr, 4), nullptr);
    // Five bytes take eight in a padded blob.
    const char five[5] = {1, 2, 3, 4, 5};
    // The caller writes the length word itself; appendBlob adds only the padded bytes. So 4 + 4 +
    // 8 gives 16.
    empty.appendInt(5);
    ASSERT_NE(empty.appendBlob(five, 5), nullptr);
    EXPECT_EQ(empty.used(), 16u);
    // A pointer takes eight bytes in the buffer: 16 + 8 gives 24.
    empty.appendPointer(0x1122334455667788ull);
    EXPECT_EQ(empty.used(), 24u);
}

TEST(CommandEncoderBuffer, ReaderOverAnEncoderIsCutToTheBuffer) {
    std::vector<int32_t> words = {3, 10, 20};
    JCCommandEncoderBuffer reader(0, 0);
    reader.attachEncoder(reinterpret_cast<uint8_t*>(words.data()), 12);
    // Word zero counts itself, so 3 means two words of content, 8 bytes. They stay in the caller's
    // vector, which must outlive the reader.
    EXPECT_EQ(reader.used(), 8u);
    EXPECT_FALSE(reader.ownsData());
    words[0] = 99;
    reader.attachEncoder(reinterpret_cast<uint8_t*>(words.data()), 12);
    // A count of 99 is cut to the 12 bytes given less word zero, again 8.
    EXPECT_EQ(reader.used(), 8u);
    words[0] = 0;
    reader.attachEncoder(reinterpret_cast<uint8_t*>(words.data()), 12);
    EXPECT_EQ(reader.used(), 0u);
    // Two bytes are too few for word zero, so the reader is empty.
    reader.attachEncoder(reinterpret_cast<uint8_t*>(words.data()), 2);
    EXPECT_EQ(reader.used(), 0u);
}

TEST(CommandEncoderBuffer, ReadsStopAtTheLimit) {
    std::vector<int32_t> words = {4, 1, 2, 8, 0};
    JCCommandEncoderBuffer reader(0, 0);
    // Unlike attachEncoder, a stream has no count word in front: the 4 here is ordinary content,
    // taken by words(1) below.
    reader.attachStream(reinterpret_cast<uint8_t*>(words.data()), 20);
    // The segment sets the range that reads are checked against, here all 20 bytes.
    reader.beginSegment(0, 20, false);
    ASSERT_NE(reader.words(1), nullptr);
    auto blob = reader.blob(true); // length 1: one padded word
    EXPECT_TRUE(blob.ok);
    EXPECT_EQ(blob.length, 1);
    blob = reader.blob(true); // length 8 with 4 bytes left
    EXPECT_FALSE(blob.ok);
    // Three words need 12 bytes, more than is left, so the read gives null and not a shorter run.
    EXPECT_EQ(reader.words(3), nullptr);
}

TEST(CommandEncoderBuffer, SegmentsKeepScriptAndNativeApart) {
    JCCommandEncoderBuffer frame(64, 64);
    const int32_t script[2] = {150, 0};
    frame.appendScriptBlob(script, 8);
    // Two native appends in a row share one segment, bytes 8 to 16, while each script blob opens
    // its own.
    frame.appendInt(64);
    frame.appendInt(3);
    frame.appendScriptBlob(script, 8);
    frame.appendScriptBlob(script, 8);
    JCCommandEncoderBuffer deferred(16, 16);
    deferred.appendInt(65);
    deferred.appendInt(3);
    // The deferred commands arrive as a native segment after four pieces of 8 bytes, hence the
    // begin of 32.
    frame.appendBuffer(deferred);
    const auto& s = frame.segments();
    ASSERT_EQ(s.size(), 5u);
    EXPECT_FALSE(s[0].native);
    EXPECT_TRUE(s[1].native);
    EXPECT_EQ(s[1].end - s[1].begin, 8u);
    EXPECT_FALSE(s[2].native);
    EXPECT_FALSE(s[3].native); // each flush is its own segment
    EXPECT_TRUE(s[4].native);
    EXPECT_EQ(s[4].begin, 32u);
    JCCommandEncoderBuffer other(0, 0);
    // The segments move with the bytes. Left behind, they would describe ranges of the wrong
    // buffer.
    frame.swap(other);
    EXPECT_TRUE(frame.segments().empty());
    EXPECT_EQ(other.segments().size(), 5u);
    other.clear();
    EXPECT_EQ(other.used(), 0u);
    EXPECT_TRUE(other.segments().empty());
}

TEST(ImageManager, TableRefusesTakenSlotsAndDeletesAtUpdate) {
    JCImageManager images;
    auto* a = makeImage(1, 1, {1, 2, 3, 4});
    EXPECT_TRUE(images.setImage(2, a));
    EXPECT_EQ(images.getImage(2), a);
    // setImage also writes the slot number into the image.
    EXPECT_EQ(a->getImageID(), 2);
    EXPECT_FALSE(images.setImage(2, makeImage(1, 1, {0, 0, 0, 0})));
    EXPECT_FALSE(images.setImage(JCImageManager::kMaxImageID + 1, new JCImage()));
    EXPECT_EQ(images.getImage(-1), nullptr);
    EXPECT_EQ(images.getImage(100), nullptr);
    EXPECT_FALSE(images.deleteImage(-1));
    // A delete only marks the slot, so the pointer stays usable until update runs.
    EXPECT_TRUE(images.deleteImage(2));
    EXPECT_EQ(images.getImage(2), a); // deleted at the next update
    images.update(1);
    EXPECT_EQ(images.getImage(2), nullptr);
}

TEST(ImageManager, IdlePixelsAreReleasedEveryFifthUpdate) {
    JCImageManager images;
    auto* a = makeImage(1, 1, {1, 2, 3, 4});
    images.setImage(1, a);
    // With a limit of -1 the test need not wait for time to pass.
    images.setReleaseSpaceTime(-1); // everything counts as idle
    images.update(3);
    EXPECT_NE(a->pixels(), nullptr);
    // The update at 3 released nothing and the one at 5 does. Only the pixels go: the image object
    // is still there to be asked.
    images.update(5);
    EXPECT_EQ(a->pixels(), nullptr);
}

TEST(ImageManager, HandOverTableAndIds) {
    JCImageManager images;
    EXPECT_EQ(images.getImageID(), 0);
    EXPECT_EQ(images.getImageID(), 1);
    images.resetImageIDs();
    EXPECT_EQ(images.getImageID(), 0);
    auto* a = new JCImage();
    images.postImageHandover(4, a);
    // Asking for an id with nothing parked gives null and leaves the image under 4 alone.
    EXPECT_EQ(images.takeImageHandover(5), nullptr);
    EXPECT_EQ(images.takeImageHandover(4).get(), a);
    // Taking an image empties its place, so it can be taken once.
    EXPECT_EQ(images.takeImageHandover(4), nullptr);
    // Parked images never taken are freed when the next context starts.
    images.postImageHandover(6, new JCImage());
    images.resetImageIDs();
    EXPECT_EQ(images.takeImageHandover(6), nullptr);
}

TEST(Image, ConvertKeepsTheChannelsTheFormatNeeds) {
    const uint8_t rgba[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<uint8_t> owned;
    size_t length = 0;
    const uint8_t* alpha = convertBitmapDataFormat(rgba, 8, 6406, owned, &length);
    // Format 6406 keeps the fourth byte of each pixel. The result is compared before the next
    // call, which is given the same owned vector.
    EXPECT_EQ(std::vector<uint8_t>(alpha, alpha + length), (std::vector<uint8_t>{4, 8}));
    const uint8_t* rgb = convertBitmapDataFormat(rgba, 8, 6407, owned, &length);
    EXPECT_EQ(std::vector<uint8_t>(rgb, rgb + length), (std::vector<uint8_t>{1, 2, 3, 5, 6, 7}));
    // With all four channels kept there is nothing to convert: the source pointer itself comes
    // back, so the source must outlive the result.
    EXPECT_EQ(convertBitmapDataFormat(rgba, 8, 6408, owned, &length), rgba);
    EXPECT_EQ(length, 8u);
    std::unique_ptr<JCImage> premultiplied(makeImage(1, 1, {200, 100, 50, 128}));
    premultiplied->setPremultiplyAlpha(true);
    EXPECT_TRUE(premultiplied->gpuRestoreRes());
    // 200 x 128 / 255 is about 100.4, stored as 100. Multiplied a second time it would fall to
    // about 50, which the repeated call below rules out.
    EXPECT_EQ(premultiplied->pixels()[0], 100);
    EXPECT_TRUE(premultiplied->gpuRestoreRes()); // once only
    EXPECT_EQ(premultiplied->pixels()[0], 100);
}

} // namespace
} // namespace orva
