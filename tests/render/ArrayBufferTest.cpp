// Shared ArrayBuffers by id: id choice and reuse, updates and syncs, command readers, frame
// counting and the mode-2 carry-over at the swap.
#include "render/JCWebGLPlus.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace orva {
namespace {

// The words are stored in host byte order, four bytes each, so {41, 3} becomes 8 bytes, the length
// the tests then hand to createArrayBuffer.
std::vector<uint8_t> wordsOf(std::initializer_list<int32_t> words) {
    std::vector<uint8_t> out(words.size() * 4);
    std::memcpy(out.data(), words.begin(), out.size());
    return out;
}

TEST(ArrayBufferManager, IdsStartAtOneAndReuseTheLowestFreeId) {
    JCArrayBufferManager table;
    uint8_t bytes[4] = {};
    EXPECT_EQ(table.createArrayBuffer(bytes, 4, 0, false), 1);
    EXPECT_EQ(table.createArrayBuffer(bytes, 4, 0, false), 2);
    EXPECT_EQ(table.createArrayBuffer(bytes, 4, 0, false), 3);
    table.removeArrayBuffer(1);
    // Ids 2 and 3 are still taken, so the freed 1 goes out first and the next create has to extend
    // the table to 4.
    EXPECT_EQ(table.createArrayBuffer(bytes, 4, 0, false), 1);
    EXPECT_EQ(table.createArrayBuffer(bytes, 4, 0, false), 4);
    table.clearAll();
    EXPECT_EQ(table.createArrayBuffer(bytes, 4, 0, false), 1);
    // Zero, negative and out-of-range ids all give null, so a caller can test the pointer alone.
    EXPECT_EQ(table.getEntry(0), nullptr);
    EXPECT_EQ(table.getEntry(-5), nullptr);
    EXPECT_EQ(table.getEntry(99), nullptr);
}

TEST(ArrayBufferManager, UpdateAndSyncCheckIdsAndLengths) {
    JCArrayBufferManager table;
    std::vector<uint8_t> a = {1, 2, 3, 4};
    const int32_t id = table.createArrayBuffer(a.data(), 4, 0, true);
    // The slot count used as an id is refused: valid ids stay below it.
    EXPECT_FALSE(table.updateArrayBuffer(int32_t(table.slotCount()), a.data(), 4));
    const int32_t second = table.createArrayBuffer(a.data(), 4, 0, true);
    table.removeArrayBuffer(second);
    EXPECT_FALSE(table.updateArrayBuffer(second, a.data(), 4)); // empty slot: logged
    const uint8_t five[5] = {9, 9, 9, 9, 9};
    // Five bytes against an entry of four are refused whole. The first byte is still 1 afterwards,
    // so nothing was partly written.
    EXPECT_FALSE(table.syncArrayBufferDataToRuntime(id, five, 5));
    EXPECT_EQ(table.getEntry(id)->m_pData[0], 1);
    const uint8_t four[4] = {5, 6, 7, 8};
    EXPECT_TRUE(table.syncArrayBufferDataToRuntime(id, four, 4));
    EXPECT_EQ(table.getEntry(id)->m_pData[3], 8);
    // Re-pointing a copied entry at script bytes frees the copy and never the script's bytes.
    std::vector<uint8_t> script = {4, 3, 2, 1};
    // From here the entry only borrows the bytes, so the vector has to stay alive and unresized
    // for as long as the entry is read.
    EXPECT_TRUE(table.updateArrayBuffer(id, script.data(), 4));
    EXPECT_EQ(table.getEntry(id)->m_pData, script.data());
    EXPECT_EQ(table.getEntry(id)->m_nOwnsData, 0);
}

TEST(ArrayBufferManager, CommandReaderFollowsWordZero) {
    JCArrayBufferManager table;
    std::vector<uint8_t> bytes = wordsOf({0, 150, 0, 0, 0, 0});
    const int32_t id = table.createArrayBuffer(bytes.data(), int32_t(bytes.size()), 1, false);
    // The third argument of 1 at creation gives the entry a reader; the entry created with 0 at
    // the end has none.
    JCCommandEncoderBuffer* reader = table.getEntry(id)->getCommandReader();
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->used(), 0u);
    const int32_t five = 5;
    // The entry was created without a copy, so this write is seen by the next getCommandReader
    // call, which takes word zero afresh.
    std::memcpy(bytes.data(), &five, 4);
    // Word zero counts itself: 5 words less that one leave 4, or 16 bytes. A count of 0 gives 0
    // and does not go negative.
    EXPECT_EQ(table.getEntry(id)->getCommandReader()->used(), 16u);
    // A word count past the buffer is cut to what it holds.
    const int32_t huge = 100000;
    std::memcpy(bytes.data(), &huge, 4);
    // The buffer has 24 bytes, and without word zero 20 are left.
    EXPECT_EQ(table.getEntry(id)->getCommandReader()->used(), 20u);
    uint8_t plain[4] = {};
    EXPECT_EQ(table.getEntry(table.createArrayBuffer(plain, 4, 0, false))->getCommandReader(), nullptr);
}

TEST(WebGLPlus, InitOnceAndUnknownModeActsAsTwo) {
    JCWebGLPlus one;
    one.init(1);
    // In mode 1 tables 0 and 2 are one object, so an id made in either is found in both.
    EXPECT_EQ(one.table(0), one.table(2));
    // The first init wins: a later one with another mode changes nothing.
    one.init(2);
    EXPECT_EQ(one.threadMode(), 1);
    JCWebGLPlus three;
    three.init(3);
    EXPECT_EQ(three.threadMode(), 2);
    EXPECT_NE(three.table(0), three.table(2));
}

TEST(WebGLPlus, FrameCountingRaisesWordZeroAndTakesTheSyncCount) {
    JCWebGLPlus plus;
    plus.init(2);
    int32_t frame = 0, sync = 0;
    // No entry has id -1, so the count fails and the caller must check the result before using the
    // outputs.
    EXPECT_FALSE(plus.countFrame(-1, &frame, &sync));
    std::vector<uint8_t> counts = wordsOf({41, 3});
    const int32_t id = plus.table(0)->createArrayBuffer(counts.data(), 8, 0, false);
    EXPECT_TRUE(plus.countFrame(id, &frame, &sync));
    EXPECT_EQ(frame, 42);
    EXPECT_EQ(sync, 3);
    // The first call raised 41 to 42 and handed out the 3. This one goes on from 42 and finds the
    // sync count already taken, so a sync count is reported once.
    EXPECT_TRUE(plus.countFrame(id, &frame, &sync));
    EXPECT_EQ(frame, 43);
    EXPECT_EQ(sync, 0);
    std::vector<uint8_t> tiny = {1, 2};
    // Two bytes cannot hold even the frame word, so the entry is refused.
    EXPECT_FALSE(plus.countFrame(plus.table(0)->createArrayBuffer(tiny.data(), 2, 0, false), &frame, &sync));
}

TEST(WebGLPlus, SwapCopiesListedBuffersAndDefersDeletes) {
    JCWebGLPlus plus;
    plus.init(2);
    // Table 1 is the source of the copies and table 2 their target, under the same ids; the list
    // of ids is itself a buffer in table 0.
    JCArrayBufferManager* sync = plus.table(1);
    JCArrayBufferManager* render = plus.table(2);
    std::vector<uint8_t> a = wordsOf({1}), b = wordsOf({2});
    const int32_t idA = sync->createArrayBuffer(a.data(), 4, 0, false);
    const int32_t idB = sync->createArrayBuffer(b.data(), 4, 0, false);
    // The list claims 5 ids but holds 1: only what it holds is read.
    std::vector<uint8_t> list = wordsOf({idA});
    const int32_t listId = plus.table(0)->createArrayBuffer(list.data(), 4, 0, false);
    plus.syncArrayBuffers(listId, 5);
    ASSERT_NE(render->getEntry(idA), nullptr);
    EXPECT_NE(render->getEntry(idA)->m_pData, a.data()); // a copy
    EXPECT_EQ(render->getEntry(idB), nullptr);           // not listed, not copied
    // Collected: kept on the render side until the swap.
    sync->queueRemove(idA);
    EXPECT_NE(render->getEntry(idA), nullptr);
    // This call carries out the queued delete, and the id leaves both tables together.
    plus.releaseDeletedArrayBuffers();
    EXPECT_EQ(render->getEntry(idA), nullptr);
    EXPECT_EQ(sync->getEntry(idA), nullptr);
    // A listed id with no sync entry deletes the render entry.
    std::vector<uint8_t> listB = wordsOf({idB});
    const int32_t listBId = plus.table(0)->createArrayBuffer(listB.data(), 4, 0, false);
    // The first sync puts B on the render side. Without it the last check would pass on an entry
    // that never existed.
    plus.syncArrayBuffers(listBId, 1);
    ASSERT_NE(render->getEntry(idB), nullptr);
    // This removes the entry directly, not through the queue, so only the sync below can take B
    // off the render side.
    sync->removeArrayBuffer(idB);
    plus.syncArrayBuffers(listBId, 1);
    EXPECT_EQ(render->getEntry(idB), nullptr);
}

} // namespace
} // namespace orva
