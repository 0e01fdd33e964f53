// Draws checked before GL runs them, as WebGL layers check theirs: each case sets up vertex
// state through the command stream, draws, and is judged by the wrapper's getError and by
// the pixels read back (a refused draw leaves the black screen, an admitted one paints it
// white). Boundaries are tested from both sides: the last draw that fits, the first that
// does not.
#include "RenderFixture.h"
#include "host/test/CapturingSystemLog.h"

#include <functional>

namespace orva::test {
namespace {

const char* kWhiteFS = "precision mediump float; void main() { gl_FragColor = vec4(1.0); }";
// aPos at 0, a per-instance offset at 1 (all zeros, so every instance covers the screen).
const char* kInstancedVS = "attribute vec2 aPos; attribute vec2 aOffset;\n"
                           "void main() { gl_Position = vec4(aPos + aOffset, 0.0, 1.0); }\n";

// Program `id` (shaders id+1, id+2) with the attributes bound at 0, 1, ... in order.
Stream& program(Stream& s, int32_t id, const char* vs, const char* fs,
                std::initializer_list<const char*> attribs) {
    s.c(createShader, {id + 1, GL_VERTEX_SHADER})
        .c(shaderSource, {id + 1})
        .text(vs)
        .c(compileShader, {id + 1});
    s.c(createShader, {id + 2, GL_FRAGMENT_SHADER})
        .c(shaderSource, {id + 2})
        .text(fs)
        .c(compileShader, {id + 2});
    s.c(createProgram, {id}).c(attachShader, {id, id + 1}).c(attachShader, {id, id + 2});
    int32_t location = 0;
    for (const char* name : attribs)
        s.c(bindAttribLocation, {id, location++}).text(name);
    return s.c(linkProgram, {id});
}

template <typename T>
Stream& buffer(Stream& s, int32_t id, uint32_t target, std::initializer_list<T> values) {
    s.c(createBuffer, {id}).c(bindBuffer, {target, id});
    return s.c(bufferData, {target, GL_STATIC_DRAW}).blob(values.begin(), int32_t(values.size() * sizeof(T)));
}

// Program 1 painting white, the quad (4 vertices, 32 bytes) in buffer 4 at attribute 0;
// u16 indices in buffer 8: 0 1 2 3, then 1 2 3 60000 from byte 8.
Stream baseSetup() {
    Stream s;
    quadSetup(s, kQuadVS, kWhiteFS);
    buffer<uint16_t>(s, 8, GL_ELEMENT_ARRAY_BUFFER, {0, 1, 2, 3, 1, 2, 3, 60000});
    return s;
}

// Program 10 reading aPos (buffer 4) and an offset per instance (buffer 11: 2 instances).
Stream& instancedSetup(Stream& s, int32_t divisor = 1) {
    program(s, 10, kInstancedVS, kWhiteFS, {"aPos", "aOffset"}).c(useProgram, {10});
    buffer<float>(s, 11, GL_ARRAY_BUFFER, {0, 0, 0, 0});
    s.c(enableVertexAttribArray, {1}).c(vertexAttribPointer, {1, 2, GL_FLOAT, 0, 0, 0});
    return s.c(vertexAttribDivisor, {1, divisor});
}

constexpr int kNotChecked = -1;

struct DrawCase {
    const char* name;
    std::function<void(Stream&, JCOrvaGL&)> build; // after baseSetup
    uint32_t error;                                // first error getError reports
    int drawn;                                     // 1: the screen turned white, 0: it stayed black
};

std::vector<DrawCase> drawCases() {
    return {
        {"LastVertexInTheBuffer",
         [](Stream& s, JCOrvaGL&) {
             s.c(drawArrays, {GL_TRIANGLE_STRIP, 0, 4});
         },
         GL_NO_ERROR, 1},
        {"OneVertexPastTheBuffer",
         [](Stream& s, JCOrvaGL&) {
             s.c(drawArrays, {GL_TRIANGLE_STRIP, 0, 5});
         },
         GL_INVALID_OPERATION, 0},
        {"FirstMovesThePastTheEnd",
         [](Stream& s, JCOrvaGL&) {
             s.c(drawArrays, {GL_TRIANGLE_STRIP, 1, 4});
         },
         GL_INVALID_OPERATION, 0},
        {"LargestCount",
         [](Stream& s, JCOrvaGL&) {
             s.c(drawArrays, {GL_TRIANGLES, 0, 0x7fffffff});
         },
         GL_INVALID_OPERATION, 0},
        {"LargestFirst",
         [](Stream& s, JCOrvaGL&) {
             s.c(drawArrays, {GL_TRIANGLE_STRIP, 0x7fffffff, 4});
         },
         GL_INVALID_OPERATION, 0},
        {"NegativeFirst",
         [](Stream& s, JCOrvaGL&) {
             s.c(drawArrays, {GL_TRIANGLE_STRIP, -1, 4});
         },
         GL_INVALID_VALUE, 0},
        {"NegativeCount",
         [](Stream& s, JCOrvaGL&) {
             s.c(drawArrays, {GL_TRIANGLE_STRIP, 0, -4});
         },
         GL_INVALID_VALUE, 0},
        {"ZeroCountIsNothing",
         [](Stream& s, JCOrvaGL&) {
             s.c(drawArrays, {GL_TRIANGLE_STRIP, 0, 0});
         },
         GL_NO_ERROR, 0},
        {"NoProgram",
         [](Stream& s, JCOrvaGL&) {
             s.c(useProgram, {0}).c(drawArrays, {GL_TRIANGLE_STRIP, 0, 4});
         },
         GL_INVALID_OPERATION, 0},
        // Stride 16 from byte 8 over 32 bytes: two vec2 fit (8..16 and 24..32), not three.
        {"StrideAndOffsetFit",
         [](Stream& s, JCOrvaGL&) {
             s.c(vertexAttribPointer, {0, 2, GL_FLOAT, 0, 16, 8}).c(drawArrays, {GL_POINTS, 0, 2});
         },
         GL_NO_ERROR, kNotChecked},
        {"StrideAndOffsetOnePast",
         [](Stream& s, JCOrvaGL&) {
             s.c(vertexAttribPointer, {0, 2, GL_FLOAT, 0, 16, 8}).c(drawArrays, {GL_POINTS, 0, 3});
         },
         GL_INVALID_OPERATION, kNotChecked},
        // Two bytes a vertex from byte 24: four fit in 32 bytes.
        {"ByteAttributeFits",
         [](Stream& s, JCOrvaGL&) {
             s.c(vertexAttribPointer, {0, 2, GL_BYTE, 1, 0, 24}).c(drawArrays, {GL_POINTS, 0, 4});
         },
         GL_NO_ERROR, kNotChecked},
        {"ByteAttributeOnePast",
         [](Stream& s, JCOrvaGL&) {
             s.c(vertexAttribPointer, {0, 2, GL_BYTE, 1, 0, 24}).c(drawArrays, {GL_POINTS, 0, 5});
         },
         GL_INVALID_OPERATION, kNotChecked},
        // A refused pointer never reaches GL: the old one is what the draw reads and checks.
        {"RefusedPointerLeavesTheOldOne",
         [](Stream& s, JCOrvaGL&) {
             s.c(vertexAttribPointer, {0, 2, GL_FLOAT, 0, 0, -8})
                 .c(vertexAttribPointer, {0, 5, GL_FLOAT, 0, 0, 0});
             s.c(vertexAttribPointer, {0, 2, 0x1234, 0, 0, 0}).c(drawArrays, {GL_TRIANGLE_STRIP, 0, 4});
         },
         GL_INVALID_VALUE, 1},
        // An enabled attribute the program does not read is not checked, as WebGL does.
        {"StaleAttributeTheProgramDoesNotRead",
         [](Stream& s, JCOrvaGL&) {
             s.c(enableVertexAttribArray, {3}).c(vertexAttribPointer, {3, 4, GL_FLOAT, 0, 0, 16});
             s.c(drawArrays, {GL_TRIANGLE_STRIP, 0, 4});
         },
         GL_NO_ERROR, 1},
        {"EnabledAttributeWithNoPointer",
         [](Stream& s, JCOrvaGL&) {
             s.c(enableVertexAttribArray, {2}).c(drawArrays, {GL_TRIANGLE_STRIP, 0, 4});
         },
         GL_INVALID_OPERATION, 0},
        // GL refuses a program that does not link and keeps the one in use: so do the draws.
        {"UnlinkedProgramKeepsTheOneInUse",
         [](Stream& s, JCOrvaGL&) {
             s.c(createProgram, {20}).c(linkProgram, {20}).c(useProgram, {20});
             s.c(drawArrays, {GL_TRIANGLE_STRIP, 0, 4});
         },
         GL_INVALID_OPERATION, 1},
        {"IndicesInRange",
         [](Stream& s, JCOrvaGL&) {
             s.c(drawElements, {GL_TRIANGLE_STRIP, 4, GL_UNSIGNED_SHORT, 0});
         },
         GL_NO_ERROR, 1},
        {"IndexPastTheVertices",
         [](Stream& s, JCOrvaGL&) {
             s.c(drawElements, {GL_TRIANGLE_STRIP, 4, GL_UNSIGNED_SHORT, 8});
         },
         GL_INVALID_OPERATION, 0},
        {"IndicesPastTheirBuffer",
         [](Stream& s, JCOrvaGL&) {
             s.c(drawElements, {GL_TRIANGLE_STRIP, 9, GL_UNSIGNED_SHORT, 0});
         },
         GL_INVALID_OPERATION, 0},
        {"IndicesFromTheLastIndex",
         [](Stream& s, JCOrvaGL&) {
             s.c(drawElements, {GL_TRIANGLE_STRIP, 1, GL_UNSIGNED_SHORT, 16});
         },
         GL_INVALID_OPERATION, 0},
        {"NotAnIndexType",
         [](Stream& s, JCOrvaGL&) {
             s.c(drawElements, {GL_TRIANGLE_STRIP, 4, GL_FLOAT, 0});
         },
         GL_INVALID_ENUM, 0},
        {"NegativeIndexOffset",
         [](Stream& s, JCOrvaGL&) {
             s.c(drawElements, {GL_TRIANGLE_STRIP, 4, GL_UNSIGNED_SHORT, -2});
         },
         GL_INVALID_VALUE, 0},
        {"RestartIndexSkippedWhileRestartIsOn",
         [](Stream& s, JCOrvaGL&) {
             buffer<uint16_t>(s, 9, GL_ELEMENT_ARRAY_BUFFER, {0, 1, 2, 3, 0xffff});
             s.c(enable, {GL_PRIMITIVE_RESTART_FIXED_INDEX});
             s.c(drawElements, {GL_TRIANGLE_STRIP, 5, GL_UNSIGNED_SHORT, 0});
             s.c(disable, {GL_PRIMITIVE_RESTART_FIXED_INDEX});
         },
         GL_NO_ERROR, 1},
        {"RestartIndexIsAnIndexWhileRestartIsOff",
         [](Stream& s, JCOrvaGL&) {
             buffer<uint16_t>(s, 9, GL_ELEMENT_ARRAY_BUFFER, {0, 1, 2, 3, 0xffff});
             s.c(drawElements, {GL_TRIANGLE_STRIP, 5, GL_UNSIGNED_SHORT, 0});
         },
         GL_INVALID_OPERATION, 0},
        // The largest index is remembered per range until the buffer changes.
        {"ChangedIndicesAreCheckedAgain",
         [](Stream& s, JCOrvaGL&) {
             const uint16_t far = 60000;
             s.c(drawElements, {GL_TRIANGLE_STRIP, 4, GL_UNSIGNED_SHORT, 0});
             s.c(bufferSubData, {GL_ELEMENT_ARRAY_BUFFER, 2}).blob(&far, 2);
             s.c(clear, {GL_COLOR_BUFFER_BIT});
             s.c(drawElements, {GL_TRIANGLE_STRIP, 4, GL_UNSIGNED_SHORT, 0});
         },
         GL_INVALID_OPERATION, 0},
        {"ReplacedIndicesAreCheckedAgain",
         [](Stream& s, JCOrvaGL&) {
             const uint16_t far[4] = {0, 1, 2, 4};
             s.c(drawElements, {GL_TRIANGLE_STRIP, 4, GL_UNSIGNED_SHORT, 0});
             s.c(bufferData, {GL_ELEMENT_ARRAY_BUFFER, GL_STATIC_DRAW}).blob(far, 8);
             s.c(clear, {GL_COLOR_BUFFER_BIT});
             s.c(drawElements, {GL_TRIANGLE_STRIP, 4, GL_UNSIGNED_SHORT, 0});
         },
         GL_INVALID_OPERATION, 0},
        {"IndicesMadeValidAgainDraw",
         [](Stream& s, JCOrvaGL&) {
             const uint16_t near = 3;
             s.c(bufferSubData, {GL_ELEMENT_ARRAY_BUFFER, 14}).blob(&near, 2);
             s.c(drawElements, {GL_TRIANGLE_STRIP, 4, GL_UNSIGNED_SHORT, 8});
         },
         GL_NO_ERROR, 1},
        // Indices given through another target are read back from GL when first drawn.
        {"IndicesGivenAsVertexDataInRange",
         [](Stream& s, JCOrvaGL&) {
             buffer<uint16_t>(s, 9, GL_ARRAY_BUFFER, {0, 1, 2, 3});
             s.c(bindBuffer, {GL_ARRAY_BUFFER, 4}).c(bindBuffer, {GL_ELEMENT_ARRAY_BUFFER, 9});
             s.c(drawElements, {GL_TRIANGLE_STRIP, 4, GL_UNSIGNED_SHORT, 0});
         },
         GL_NO_ERROR, 1},
        {"IndicesGivenAsVertexDataPastTheVertices",
         [](Stream& s, JCOrvaGL&) {
             buffer<uint16_t>(s, 9, GL_ARRAY_BUFFER, {0, 1, 2, 300});
             s.c(bindBuffer, {GL_ARRAY_BUFFER, 4}).c(bindBuffer, {GL_ELEMENT_ARRAY_BUFFER, 9});
             s.c(drawElements, {GL_TRIANGLE_STRIP, 4, GL_UNSIGNED_SHORT, 0});
         },
         GL_INVALID_OPERATION, 0},
        // An index buffer allocated without data holds zeros, on GL's side too.
        {"IndicesAllocatedWithoutData",
         [](Stream& s, JCOrvaGL&) {
             s.c(createBuffer, {9}).c(bindBuffer, {GL_ELEMENT_ARRAY_BUFFER, 9});
             s.c(bufferDataSize, {GL_ELEMENT_ARRAY_BUFFER, 8, GL_STATIC_DRAW});
             s.c(drawElements, {GL_POINTS, 4, GL_UNSIGNED_SHORT, 0});
         },
         GL_NO_ERROR, kNotChecked},
        {"InstancesWithinTheirBuffer",
         [](Stream& s, JCOrvaGL&) {
             instancedSetup(s).c(drawArraysInstanced, {GL_TRIANGLE_STRIP, 0, 4, 2});
         },
         GL_NO_ERROR, 1},
        {"OneInstancePastItsBuffer",
         [](Stream& s, JCOrvaGL&) {
             instancedSetup(s).c(drawArraysInstanced, {GL_TRIANGLE_STRIP, 0, 4, 3});
         },
         GL_INVALID_OPERATION, 0},
        // Divisor 2: four instances read two offsets, five read three.
        {"DivisorTwoFits",
         [](Stream& s, JCOrvaGL&) {
             instancedSetup(s, 2).c(drawArraysInstanced, {GL_TRIANGLE_STRIP, 0, 4, 4});
         },
         GL_NO_ERROR, 1},
        {"DivisorTwoOnePast",
         [](Stream& s, JCOrvaGL&) {
             instancedSetup(s, 2).c(drawArraysInstanced, {GL_TRIANGLE_STRIP, 0, 4, 5});
         },
         GL_INVALID_OPERATION, 0},
        {"IndexedInstances",
         [](Stream& s, JCOrvaGL&) {
             instancedSetup(s).c(drawElementsInstanced, {GL_TRIANGLE_STRIP, 4, GL_UNSIGNED_SHORT, 0, 2});
         },
         GL_NO_ERROR, 1},
        {"IndexedInstancesIndexPast",
         [](Stream& s, JCOrvaGL&) {
             instancedSetup(s).c(drawElementsInstanced, {GL_TRIANGLE_STRIP, 4, GL_UNSIGNED_SHORT, 8, 2});
         },
         GL_INVALID_OPERATION, 0},
        {"ZeroInstancesIsNothing",
         [](Stream& s, JCOrvaGL&) {
             instancedSetup(s).c(drawArraysInstanced, {GL_TRIANGLE_STRIP, 0, 4, 0});
         },
         GL_NO_ERROR, 0},
        {"InstancedWithNoProgram",
         [](Stream& s, JCOrvaGL&) {
             s.c(useProgram, {0}).c(drawArraysInstanced, {GL_TRIANGLES, 0, 65536, 65536});
         },
         GL_INVALID_OPERATION, 0},
        // The per-draw bound: count x instances against the limit, from both sides.
        {"InvocationsAtTheLimit",
         [](Stream& s, JCOrvaGL& gl) {
             gl.setMaxDrawInvocations(8);
             instancedSetup(s).c(drawArraysInstanced, {GL_TRIANGLE_STRIP, 0, 4, 2});
         },
         GL_NO_ERROR, 1},
        {"InvocationsPastTheLimit",
         [](Stream& s, JCOrvaGL& gl) {
             gl.setMaxDrawInvocations(7);
             instancedSetup(s).c(drawArraysInstanced, {GL_TRIANGLE_STRIP, 0, 4, 2});
         },
         GL_INVALID_OPERATION, 0},
        // A vertex array keeps reading a buffer deleted while another was bound; its size is
        // no longer known, even when a new buffer gets the same name.
        {"BufferDeletedUnderAnotherVertexArray",
         [](Stream& s, JCOrvaGL&) {
             s.c(createVertexArray, {30}).c(bindVertexArray, {30});
             s.c(enableVertexAttribArray, {0}).c(vertexAttribPointer, {0, 2, GL_FLOAT, 0, 0, 0});
             s.c(bindVertexArray, {0}).c(deleteBuffer, {4});
             buffer<float>(
                 s, 31, GL_ARRAY_BUFFER,
                 std::initializer_list<float>({-1, -1, 1, -1, -1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
             s.c(bindVertexArray, {30}).c(drawArrays, {GL_TRIANGLE_STRIP, 0, 4});
         },
         GL_INVALID_OPERATION, 0},
        {"VertexArrayOfItsOwn",
         [](Stream& s, JCOrvaGL&) {
             s.c(createVertexArray, {30}).c(bindVertexArray, {30});
             s.c(enableVertexAttribArray, {0}).c(vertexAttribPointer, {0, 2, GL_FLOAT, 0, 0, 0});
             s.c(bindVertexArray, {0}).c(disableVertexAttribArray, {0});
             s.c(bindVertexArray, {30}).c(drawArrays, {GL_TRIANGLE_STRIP, 0, 4});
         },
         GL_NO_ERROR, 1},
    };
}

TEST(DrawValidation, EachDrawIsAdmittedOrRefusedAsWebGLWould) {
    for (const DrawCase& c : drawCases()) {
        SCOPED_TRACE(c.name);
        RenderFixture f(1);
        QUARN_REQUIRE_GL(f.m_gl);
        f.runFrame(baseSetup());
        ASSERT_EQ(f.m_orva->getError(), GLenum(GL_NO_ERROR));
        Stream s;
        s.c(clearColor, {0.0f, 0.0f, 0.0f, 1.0f}).c(clear, {GL_COLOR_BUFFER_BIT});
        c.build(s, *f.m_orva);
        f.runFrame(s);
        EXPECT_EQ(f.m_orva->getError(), c.error);
        if (c.drawn != kNotChecked) {
            EXPECT_EQ(f.m_gl.pixel(32, 32), c.drawn ? (Rgba{255, 255, 255, 255}) : (Rgba{0, 0, 0, 255}));
        }
        while (f.m_orva->getError() != GL_NO_ERROR) {
        }
        // Whatever the case left, a valid draw still draws.
        f.runFrame(Stream()
                       .c(bindVertexArray, {0})
                       .c(useProgram, {1})
                       .c(bindBuffer, {GL_ARRAY_BUFFER, 4})
                       .c(enableVertexAttribArray, {0})
                       .c(vertexAttribPointer, {0, 2, GL_FLOAT, 0, 0, 0})
                       .c(clear, {GL_COLOR_BUFFER_BIT}));
        if (std::string(c.name) == "BufferDeletedUnderAnotherVertexArray") continue; // buffer 4 is gone
        f.runFrame(Stream()
                       .c(disableVertexAttribArray, {1})
                       .c(disableVertexAttribArray, {2})
                       .c(drawArrays, {GL_TRIANGLE_STRIP, 0, 4}));
        EXPECT_EQ(f.m_gl.pixel(32, 32), (Rgba{255, 255, 255, 255}));
    }
}

// A program that reads no attribute: only the invocation bound holds its draws.
TEST(DrawValidation, TheInvocationBoundHoldsDrawsThatReadNoBuffer) {
    RenderFixture f(1);
    QUARN_REQUIRE_GL(f.m_gl);
    Stream s;
    program(s, 1,
            "#version 300 es\nvoid main() { gl_Position = vec4(0.0, 0.0, 0.0, 1.0); gl_PointSize = 1.0; }\n",
            "#version 300 es\nprecision mediump float; out vec4 c; void main() { c = vec4(1.0); }\n", {});
    s.c(useProgram, {1}).c(createBuffer, {2}).c(bindBuffer, {GL_ARRAY_BUFFER, 2});
    f.runFrame(s);
    const int32_t limit = int32_t(JCDrawValidator::kDefaultMaxInvocations);
    for (const Stream& hostile : {Stream().c(drawArrays, {GL_POINTS, 0, limit + 1}),
                                  Stream().c(drawArraysInstanced, {GL_POINTS, 0, limit / 4, 5}),
                                  Stream().c(drawArraysInstanced, {GL_POINTS, 0, 65536, 65536}),
                                  Stream().c(drawArrays, {GL_POINTS, 0, 0x7fffffff})}) {
        f.runFrame(hostile);
        EXPECT_EQ(f.m_orva->getError(), GLenum(GL_INVALID_OPERATION));
    }
    // Settable: at the limit a draw goes, one past it does not.
    f.m_orva->setMaxDrawInvocations(4000);
    f.runFrame(Stream().c(drawArrays, {GL_POINTS, 0, 4000}).c(drawArraysInstanced, {GL_POINTS, 0, 1000, 4}));
    EXPECT_EQ(f.m_orva->getError(), GLenum(GL_NO_ERROR));
    f.runFrame(Stream().c(drawArraysInstanced, {GL_POINTS, 0, 1000, 5}));
    EXPECT_EQ(f.m_orva->getError(), GLenum(GL_INVALID_OPERATION));
    f.runFrame(Stream().c(drawElementsInstanced, {GL_POINTS, 4001, GL_UNSIGNED_SHORT, 0, 1}));
    EXPECT_EQ(f.m_orva->getError(), GLenum(GL_INVALID_OPERATION));
}

TEST(DrawValidation, WrapperErrorsComeBeforeGLsAndEachKindIsLoggedOnce) {
    RenderFixture f(1);
    QUARN_REQUIRE_GL(f.m_gl);
    host::CapturingSystemLog log;
    f.runFrame(baseSetup());
    for (int frame = 0; frame < 3; ++frame)
        f.runFrame(Stream()
                       .c(drawArrays, {GL_TRIANGLE_STRIP, 0, 5})
                       .c(drawElements, {GL_TRIANGLE_STRIP, 4, GL_UNSIGNED_SHORT, 8}));
    EXPECT_EQ(log.count("JCOrvaGL::drawArrays refused: an attribute would read past its buffer"), 1u);
    EXPECT_EQ(log.count("refused: an attribute would read past its buffer"), 1u);
    f.runFrame(Stream().c(useProgram, {0}).c(drawArrays, {GL_TRIANGLE_STRIP, 0, 4}));
    EXPECT_EQ(log.count("JCOrvaGL::drawArrays refused: no current program"), 1u);
    // The wrapper's first error, then GL's own, then none.
    glEnable(0x1234);
    EXPECT_EQ(f.m_orva->getError(), GLenum(GL_INVALID_OPERATION));
    EXPECT_EQ(f.m_orva->getError(), GLenum(GL_INVALID_ENUM));
    EXPECT_EQ(f.m_orva->getError(), GLenum(GL_NO_ERROR));
    // After a reload the refusals are logged again.
    f.m_orva->releaseAllGLObjects();
    f.runFrame(baseSetup().c(drawArrays, {GL_TRIANGLE_STRIP, 0, 5}));
    EXPECT_EQ(log.count("JCOrvaGL::drawArrays refused: an attribute would read past its buffer"), 2u);
}

} // namespace
} // namespace orva::test
