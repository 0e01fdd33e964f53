// saturatingCast at the edges of each integer type: truncation toward zero, the bounds
// themselves, the first value past them, infinities and NaN, from double and from float.
#include "core/JCNumber.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

using namespace orva;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The input is a double for every target type, so an integer literal in a table is rounded to a
// double before the cast under test sees it.
template <class I> struct Case {
    double in;
    I out;
};

template <class I> void expectAll(std::initializer_list<Case<I>> cases) {
    // EXPECT lets the loop go on after a failure, and the printed input tells which case failed.
    for (const Case<I>& c : cases)
        EXPECT_EQ(saturatingCast<I>(c.in), c.out) << "from " << c.in;
}

} // namespace

TEST(SaturatingCast, Int32) {
    constexpr int32_t lo = INT32_MIN, hi = INT32_MAX;
    // -2147483648.9 is cut to the lower bound itself, while -2147483649.0 lies past it and is
    // clamped: the same result by two routes. 2147483646.5 shows that a value just inside the
    // upper bound is cut and not rounded up.
    expectAll<int32_t>({{kNaN, 0},
                        {-kNaN, 0},
                        {kInf, hi},
                        {-kInf, lo},
                        {0.0, 0},
                        {-0.0, 0},
                        {-0.5, 0},
                        {0.99, 0},
                        {-1.99, -1},
                        {2147483646.5, hi - 1},
                        {2147483647.0, hi},
                        {2147483648.0, hi},
                        {-2147483648.0, lo},
                        {-2147483648.9, lo},
                        {-2147483649.0, lo},
                        {1e300, hi},
                        {-1e300, lo},
                        {std::ldexp(1.0, 63), hi}});
}

TEST(SaturatingCast, Int64) {
    // Turned into a double, hi becomes 2^63, one past the range, so a plain 'greater than hi'
    // check would let 2^63 through. 2^63 - 1024 is in range and equals hi - 1023. The last input,
    // 2^53 + 1, has no double and is already 2^53 when it arrives.
    constexpr int64_t lo = INT64_MIN, hi = INT64_MAX;
    // 2^63 - 1 has no double: the nearest below is 2^63 - 1024.
    expectAll<int64_t>({{kNaN, 0},
                        {kInf, hi},
                        {-kInf, lo},
                        {-0.5, 0},
                        {std::ldexp(1.0, 63), hi},
                        {std::ldexp(1.0, 63) - 1024, hi - 1023},
                        {-std::ldexp(1.0, 63), lo},
                        {-std::ldexp(1.0, 64), lo},
                        {9007199254740993.0, 9007199254740992}});
}

TEST(SaturatingCast, Unsigned) {
    expectAll<uint32_t>({{kNaN, 0u},
                         {-kInf, 0u},
                         {-0.5, 0u},
                         {-1.0, 0u},
                         {4294967295.0, UINT32_MAX},
                         {4294967296.0, UINT32_MAX},
                         {4294967294.9, 4294967294u}});
    expectAll<uint64_t>({{kInf, UINT64_MAX}, {std::ldexp(1.0, 64), UINT64_MAX}, {-1e300, 0u}});
    // 65535.5 is in range once its fraction is cut, while 65536.0 is the first value that needs
    // the clamp.
    expectAll<uint16_t>({{65535.5, 65535}, {65536.0, 65535}, {-3.0, 0}});
    expectAll<int16_t>({{-32768.5, -32768}, {40000.0, 32767}});
}

TEST(SaturatingCast, FloatInputIsTheSameNumber) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(saturatingCast<int32_t>(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(saturatingCast<int32_t>(inf), INT32_MAX);
    EXPECT_EQ(saturatingCast<int32_t>(-inf), INT32_MIN);
    // As a float INT32_MAX also rounds up to 2^31, so this input sits exactly on the first value
    // out of range.
    EXPECT_EQ(saturatingCast<int32_t>(2147483648.0f), INT32_MAX);
    EXPECT_EQ(saturatingCast<int32_t>(-2.75f), -2);
    EXPECT_EQ(saturatingCast<int64_t>(std::numeric_limits<float>::max()), INT64_MAX);
    // 2^24 + 1 has no float, so the literal is already 16777216 and the cast adds no error of its
    // own.
    EXPECT_EQ(saturatingCast<int64_t>(16777217.0f), 16777216);
}
