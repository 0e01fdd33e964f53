// The register file: element-wise and affine operations, and the load and store commands
// with their range checks, decoded from a stream in both thread modes.
#include "RenderFixture.h"

namespace orva::test {
namespace {

void setFloats(JCRegister& r, int32_t index, std::initializer_list<float> values) {
    std::memcpy(r.block(index), values.begin(), values.size() * 4);
}
void setInts(JCRegister& r, int32_t index, std::initializer_list<int32_t> values) {
    std::memcpy(r.block(index), values.begin(), values.size() * 4);
}
float floatAt(JCRegister& r, int32_t index, int i) {
    float v;
    std::memcpy(&v, r.block(index) + i * 4, 4);
    return v;
}
int32_t intAt(JCRegister& r, int32_t index, int i) {
    int32_t v;
    std::memcpy(&v, r.block(index) + i * 4, 4);
    return v;
}

TEST(Register, OperationsFollowTheirTables) {
    JCRegister r(32);
    setFloats(r, 0, {1, 2, 3, 4});
    setFloats(r, 1, {2, 2, 2, 2});
    EXPECT_TRUE(r.operate(2, 0, 1, 16, 2, GL_FLOAT));
    EXPECT_FLOAT_EQ(floatAt(r, 2, 3), 8.0f);
    setInts(r, 0, {9, -7, 5, int32_t(0x80000000u)});
    setInts(r, 1, {2, 2, 0, -1});
    EXPECT_TRUE(r.operate(2, 0, 1, 16, 2, GL_INT)); // integer 2 divides
    EXPECT_EQ(intAt(r, 2, 0), 4);
    EXPECT_EQ(intAt(r, 2, 1), -3);
    EXPECT_EQ(intAt(r, 2, 2), 0);
    EXPECT_EQ(intAt(r, 2, 3), int32_t(0x80000000u));
    // Byte size 6 treats one element, 3 none.
    setInts(r, 3, {0, 0});
    r.operate(3, 1, 1, 6, 0, GL_INT);
    EXPECT_EQ(intAt(r, 3, 0), 4);
    EXPECT_EQ(intAt(r, 3, 1), 0);
    r.operate(4, 1, 1, 3, 0, GL_INT);
    EXPECT_EQ(intAt(r, 4, 0), 0);
    // The affine product runs whatever the byte size, and may write over a source.
    setFloats(r, 5, {1, 0, 0, 1, 5, 0});
    setFloats(r, 6, {2, 0, 0, 2, 0, 0});
    r.operate(5, 5, 6, 0, 7, GL_FLOAT);
    for (int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(floatAt(r, 5, i), (std::vector<float>{2, 0, 0, 2, 10, 0}[i]));
    EXPECT_FALSE(r.operate(32, 0, 1, 16, 0, GL_FLOAT));
    EXPECT_FALSE(r.operate(0, -1, 1, 16, 0, GL_FLOAT));
}

class RegisterStream : public testing::TestWithParam<int> {};

TEST_P(RegisterStream, LoadOperateAndStoreThroughCommands) {
    RenderFixture f(GetParam());
    QUARN_REQUIRE_GL(f.m_gl);
    std::vector<uint8_t> source(16), target(16, 0);
    const float three[4] = {3, 3, 3, 3};
    std::memcpy(source.data(), three, 16);
    const int32_t sourceId = f.share(source, 0), targetId = f.share(target, 0);
    const float values[4] = {1, 2, 3, 4};
    Stream s;
    s.c(loadRegisterFromData, {0, 0}).blob(values, 16);
    s.c(loadRegisterFromArrayBuffer, {1, sourceId, 0, 16});
    s.c(operateRegister, {2, 0, 1, 16, 0, GL_FLOAT});
    s.c(storeRegisterToArrayBuffer, {targetId, 0, 2, 16});
    // Refused copies: register -1, length 80, a range past the buffer, an unknown id.
    s.c(storeRegisterToArrayBuffer, {targetId, 0, -1, 16})
        .c(storeRegisterToArrayBuffer, {targetId, 0, 2, 80});
    s.c(loadRegisterFromArrayBuffer, {3, sourceId, 8, 16}).c(loadRegisterFromArrayBuffer, {3, 999, 0, 4});
    s.c(loadRegisterFromData, {3, 1 << 20}).blob(values, 16);
    f.runFrame(s);
    EXPECT_FLOAT_EQ(floatAt(f.m_registers, 2, 0), 4.0f);
    EXPECT_FLOAT_EQ(floatAt(f.m_registers, 2, 3), 7.0f);
    EXPECT_FLOAT_EQ(floatAt(f.m_registers, 3, 0), 0.0f);
    // Mode 2 stores into the render side's copy; mode 1 into the script's bytes.
    JCArrayBufferEntry* entry = f.m_webgl.table(JCWebGLPlus::RenderTable)->getEntry(targetId);
    ASSERT_NE(entry, nullptr);
    float stored[4];
    std::memcpy(stored, entry->m_pData, 16);
    EXPECT_FLOAT_EQ(stored[1], 5.0f);
    f.greenFrame();
    EXPECT_EQ(f.m_gl.pixel(1, 1), kGreen);
}

INSTANTIATE_TEST_SUITE_P(ThreadModes, RegisterStream, testing::Values(1, 2),
                         [](const testing::TestParamInfo<int>& p) {
                             return "Mode" + std::to_string(p.param);
                         });

} // namespace
} // namespace orva::test
