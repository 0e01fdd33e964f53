/*
 * Sends single touches through a JCTouchFilter and checks what its callback receives. The filter
 * keeps state between calls, so each test makes its own Recorder and the order of the sends
 * matters. A dropped event shows only as an entry absent from sent.
 */
#include "core/quarnRuntime.h"
#include "platform/ios/JCTouchFilter.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace orva;

namespace {

using Sent = std::array<int32_t, 4>; // code, id, x, y

struct Recorder {
    std::vector<Sent> sent;
    JCTouchFilter filter{[this](int32_t c, int32_t i, int32_t x, int32_t y) {
        sent.push_back({c, i, x, y});
    }};
    void send(int32_t type, int32_t id, int32_t x, int32_t y, float ratio = 1.0f, int32_t offset = 0) {
        IOSTouch t{};
        t.type = type;
        t.count = 1;
        t.id[0] = id;
        t.x[0] = x;
        t.y[0] = y;
        filter.sendTouchEvent(t, offset, ratio);
    }
};

} // namespace

TEST(JCTouchFilter, ScalesToPixelsClampsNegativesAndAddsTheOffset) {
    Recorder r;
    r.send(0, 0, 10, 20, 2.0f);
    // x is -10 after scaling and ends at 0; the offset joins y after scaling, 30 * 2 + 7 = 67.
    r.send(2, 0, -5, 30, 2.0f, 7);
    EXPECT_EQ(r.sent, (std::vector<Sent>{{0, 0, 20, 40}, {2, 0, 0, 67}}));
}

TEST(JCTouchFilter, MovesWithinTheThresholdAndRepeatsAreDropped) {
    Recorder r;
    r.send(0, 3, 100, 100);
    r.send(2, 3, 105, 95);
    r.send(2, 3, 110, 110);
    // 11 from the down passes the threshold that 10 did not; after that a step of 1 is sent too.
    r.send(2, 3, 111, 100);
    r.send(2, 3, 111, 101);
    r.send(2, 3, 111, 101);
    EXPECT_EQ(r.sent, (std::vector<Sent>{{0, 3, 100, 100}, {2, 3, 111, 100}, {2, 3, 111, 101}}));
}

TEST(JCTouchFilter, UntrackedTouchesAreSentUnfiltered) {
    Recorder r;
    r.send(2, 4, 1, 1); // its down was never seen
    for (int id = 0; id < 10; ++id)
        r.send(id == 0 ? 0 : 5, id, 50, 50);
    r.send(5, 11, 50, 50); // no free slot: sent, not tracked, id above 10 sent as 0
    // One pixel from its down, yet sent: without a slot there is nothing to measure against.
    r.send(2, 11, 51, 51);
    r.send(1, 0, 50, 50); // all up frees every slot
    r.send(2, 0, 50, 50);
    ASSERT_EQ(r.sent.size(), 15u);
    EXPECT_EQ(r.sent[0], (Sent{2, 4, 1, 1}));
    EXPECT_EQ(r.sent[11], (Sent{5, 0, 50, 50}));
    EXPECT_EQ(r.sent[12], (Sent{2, 0, 51, 51}));
    EXPECT_EQ(r.sent[14], (Sent{2, 0, 50, 50}));
}
