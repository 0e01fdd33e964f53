// Uniform description records (commands 4 and 5, and the matrix commands by ArrayBuffer id)
// set the values the records name, in both thread modes.
#include "RenderFixture.h"

namespace orva::test {
namespace {

// Each uniform feeds gl_FragColor, since a linker may drop an unused one and its location would
// then be -1. Reading uV3[1] and uMA[1] keeps the second array elements active too.
const char* kUniformFS = "precision mediump float;\n"
                         "uniform float uF; uniform int uI; uniform vec3 uV3[2]; uniform vec4 uV4;\n"
                         "uniform mat4 uM; uniform mat4 uMA[2]; uniform sampler2D uS;\n"
                         "void main() { gl_FragColor = vec4(uF + float(uI) + uV3[0].x + uV3[1].y + uV4.x,\n"
                         "  uM[0][0] + uMA[1][3][3], texture2D(uS, vec2(0.5)).r, 1.0); }\n";

std::vector<uint8_t> bytesOf(std::initializer_list<float> values) {
    std::vector<uint8_t> out(values.size() * 4);
    std::memcpy(out.data(), values.begin(), out.size());
    return out;
}

// location is the id the script side gave to getUniformLocation, not a GL location. offset counts
// 4-byte words in the data block, so offset 5 means data[5].
struct Record {
    int32_t kind, location, offset, unit;
};

std::vector<uint8_t> description(std::initializer_list<Record> records) {
    // The first word is the total length in words, itself included: two records give 1 + 6 * 2 =
    // 13, and an empty list gives 1.
    std::vector<int32_t> words{int32_t(1 + 6 * records.size())};
    for (const Record& r : records) {
        for (int32_t w : {0, r.kind, r.location, 0, r.offset, r.unit})
            words.push_back(w);
    }
    std::vector<uint8_t> out(words.size() * 4);
    std::memcpy(out.data(), words.data(), out.size());
    return out;
}

class UniformUpload : public testing::TestWithParam<int> {
protected:
    void SetUp() override {
        f = std::make_unique<RenderFixture>(GetParam());
        QUARN_REQUIRE_GL(f->m_gl);
        Stream s;
        quadSetup(s, kQuadVS, kUniformFS);
        const char* names[] = {"uF", "uI", "uV3", "uV4", "uM", "uMA", "uS"};
        // The ids follow the order of names, uF = 10 up to uS = 16; the records and matrix
        // commands below use these numbers.
        for (int i = 0; i < 7; ++i)
            s.c(getUniformLocation, {1, 10 + i}).text(names[i]);
        s.c(createTexture, {20});
        f->runFrame(s);
        // The program name can be read only after the frame has run, because the frame's commands
        // create the program.
        program = f->m_orva->glName(1);
        ASSERT_NE(program, 0u);
    }
    // GL returns one array element per query, so the caller names it, as in "uV3[1]"; index then
    // picks a component. Sixteen floats hold the largest case, a mat4.
    float uniformF(const char* name, int index = 0) {
        float v[16] = {};
        glGetUniformfv(program, glGetUniformLocation(program, name), v);
        return v[index];
    }
    int uniformI(const char* name) {
        GLint v[4] = {};
        glGetUniformiv(program, glGetUniformLocation(program, name), v);
        return v[0];
    }
    std::unique_ptr<RenderFixture> f;
    GLuint program = 0;
};

TEST_P(UniformUpload, RecordsSetTheValuesTheyName) {
    std::vector<uint8_t> vec3s = bytesOf({1, 2, 3, 4, 5, 6});
    std::vector<uint8_t> vec4 = bytesOf({9, 8, 7, 6});
    std::vector<float> m(16, 0.0f);
    m[0] = 2.5f;
    std::vector<uint8_t> mat(64);
    std::memcpy(mat.data(), m.data(), 64);
    const int32_t vec3Id = f->share(vec3s, 0), vec4Id = f->share(vec4, 0), matId = f->share(mat, 0);
    // The failing records sit next to good ones on purpose: offset 999 comes after uF was set, so
    // 1.5 must survive it, and the sampler record without a unit comes before the one that picks
    // unit 3.
    std::vector<uint8_t> desc = description({{0, 10, 0, 0},
                                             {2, 11, 1, 0},
                                             {21, 10, 0, 0}, // unknown kinds are skipped,
                                             {-1, 10, 0, 0}, // the records after them still run
                                             {9, 12, 2, 0},
                                             {13, 13, 3, 0},
                                             {18, 14, 4, 0},
                                             {0, 10, 999, 0}, // offset outside the data block
                                             {19, 16, 5, INT32_MIN}, // no texture unit
                                             {19, 16, 5, GL_TEXTURE0 + 3}});
    const float onePointFive = 1.5f;
    // Scalars lie in the block itself, while the vector and matrix words hold ids of shared
    // buffers and the last word is texture id 20.
    int32_t data[6] = {0, 7, vec3Id, vec4Id, matId, 20};
    // The float's bits are copied in, as assigning 1.5f to an int32_t would store 1.
    std::memcpy(&data[0], &onePointFive, 4);
    std::vector<uint8_t> block(sizeof data);
    std::memcpy(block.data(), data, sizeof data);
    const int32_t descId = f->share(desc, 1), dataId = f->share(block, 0);
    f->runFrame(Stream().c(uploadShaderUniforms, {descId, dataId}));

    EXPECT_FLOAT_EQ(uniformF("uF"), 1.5f);
    EXPECT_EQ(uniformI("uI"), 7);
    EXPECT_FLOAT_EQ(uniformF("uV3[0]", 2), 3.0f);
    // The 24-byte buffer fills both array elements: uV3[1] gets 4, 5, 6, so component 1 is 5.
    EXPECT_FLOAT_EQ(uniformF("uV3[1]", 1), 5.0f);
    EXPECT_FLOAT_EQ(uniformF("uV4", 3), 6.0f);
    EXPECT_FLOAT_EQ(uniformF("uM", 0), 2.5f);
    EXPECT_EQ(uniformI("uS"), 3);
    GLint active = 0, bound = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    // This query answers for the active unit only, so together with the check of active it shows
    // texture 20 bound on unit 3.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(active, GL_TEXTURE0 + 3);
    EXPECT_EQ(GLuint(bound), f->m_orva->glName(20));
}

TEST_P(UniformUpload, InlineDataBlockAndShortVec4Buffer) {
    std::vector<uint8_t> shortVec4 = bytesOf({4, 4});
    const int32_t shortId = f->share(shortVec4, 0);
    std::vector<uint8_t> desc = description({{0, 10, 0, 0}, {13, 13, 1, 0}});
    const int32_t descId = f->share(desc, 1);
    const float value = -2.0f;
    int32_t data[2] = {0, shortId};
    std::memcpy(&data[0], &value, 4);
    // Here the data block travels inside the command stream; only the description and the vec4
    // buffer have ids.
    f->runFrame(Stream().c(uploadShaderUniformsBuffer, {descId}).blob(data, 8, false));
    EXPECT_FLOAT_EQ(uniformF("uF"), -2.0f);
    // A vec4 buffer shorter than one vec4 is not read past its end.
    EXPECT_FLOAT_EQ(uniformF("uV4", 0), 0.0f);
}

TEST_P(UniformUpload, EmptyDescriptionSetsNothing) {
    std::vector<uint8_t> desc = description({});
    int32_t word = 0x3fc00000; // 1.5
    std::vector<uint8_t> block(4);
    std::memcpy(block.data(), &word, 4);
    const int32_t descId = f->share(desc, 1), dataId = f->share(block, 0);
    // The second command names a data id that was never shared; with no records to run, neither
    // command may change uF from its initial 0.
    f->runFrame(Stream().c(uploadShaderUniforms, {descId, dataId}).c(uploadShaderUniforms, {descId, 999}));
    EXPECT_FLOAT_EQ(uniformF("uF"), 0.0f);
}

TEST_P(UniformUpload, MatrixFromArrayBufferId) {
    std::vector<float> m(32, 0.0f);
    // Matrices are stored by column, so element [c][r] of the second one is at 16 + 4 * c + r.
    m[16 + 15] = 4.0f; // uMA[1][3][3]
    m[16 + 3] = 6.0f;  // uMA[1][0][3], lands at [3][0] when transposed
    std::vector<uint8_t> mats(128);
    std::memcpy(mats.data(), m.data(), 128);
    const int32_t id = f->share(mats, 0);
    f->runFrame(Stream().c(uniformMatrix4fvEx, {15, 0, id}));
    EXPECT_FLOAT_EQ(uniformF("uMA[1]", 15), 4.0f);
    // Index 3 keeps its value because the transpose argument is 0; a transposed upload would put
    // the 6 at index 12.
    EXPECT_FLOAT_EQ(uniformF("uMA[1]", 3), 6.0f);
}

INSTANTIATE_TEST_SUITE_P(ThreadModes, UniformUpload, testing::Values(1, 2),
                         [](const testing::TestParamInfo<int>& p) {
                             // The suffix must be unique and free of punctuation for gtest, hence
                             // Mode1 and Mode2.
                             return "Mode" + std::to_string(p.param);
                         });

} // namespace
} // namespace orva::test
