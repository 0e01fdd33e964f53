// Streams a hostile script could write: each is survived without a crash or an access out of
// bounds, and the frame after it renders green. Runs in both thread modes.
#include "RenderFixture.h"
#include "host/test/CapturingSystemLog.h"

#include <functional>
#include <iterator>
#include <random>

namespace orva::test {
namespace {

// Word 0 of an encoder holds its length in words, itself included. This overwrites it after
// encoding, so the claimed length no longer agrees with the bytes that are there.
std::vector<uint8_t> encoderWithWordZero(const Stream& s, int32_t w0) {
    std::vector<uint8_t> bytes = s.encoder();
    std::memcpy(bytes.data(), &w0, 4);
    return bytes;
}

// One hostile frame. build returns the root encoder and puts nested buffers in the vector it is
// given, which the caller keeps until the frame has run. check may be null when surviving the
// frame and rendering green after it is all that is asked.
struct HostileCase {
    const char* name;
    // Builds the frame's encoder; may share nested buffers through the fixture.
    std::function<std::vector<uint8_t>(RenderFixture&, std::vector<std::vector<uint8_t>>&)> build;
    // Checked after the hostile frame.
    std::function<void(RenderFixture&)> check;
};

const float kQuad[] = {-1, -1, 1, -1, -1, 1, 1, 1};

// A refused draw records INVALID_OPERATION or INVALID_VALUE and leaves the screen unpainted.
void refusedAndNothingDrawn(RenderFixture& f) {
    const uint32_t error = f.m_orva->getError();
    EXPECT_TRUE(error == GL_INVALID_OPERATION || error == GL_INVALID_VALUE) << error;
    while (f.m_orva->getError() != GL_NO_ERROR) {
    }
    EXPECT_NE(f.m_gl.pixel(32, 32), (Rgba{255, 255, 255, 255}));
}

// c() appends a command with its words, raw() a single bare word, and blob(), text() and values()
// data with a length. Writing a length with raw() lets it disagree with the data that follows.
std::vector<HostileCase> hostileCases() {
    return {
        {"TruncatedCommand",
         [](RenderFixture&, auto&) {
             Stream s;
             s.c(clearColor, {1.0f, 0.0f}); // two of four words
             return s.encoder();
         },
         nullptr},
        {"LengthPastTheEnd",
         [](RenderFixture&, auto&) {
             Stream s;
             s.c(createBuffer, {1}).c(bindBuffer, {GL_ARRAY_BUFFER, 1});
             // The length says 1000 bytes, but two words, 8 bytes, follow it.
             s.c(bufferData, {GL_ARRAY_BUFFER, GL_STATIC_DRAW}).raw(1000).raw(0).raw(0);
             return s.encoder();
         },
         nullptr},
        {"NegativeLength",
         [](RenderFixture&, auto&) {
             Stream s;
             // A negative length would turn into a huge one if it were converted to unsigned
             // before the bounds check.
             s.c(createShader, {1, GL_VERTEX_SHADER}).c(shaderSource, {1}).raw(-8).raw(0).raw(0);
             return s.encoder();
         },
         nullptr},
        {"UnpaddedLengthNotWholeValues",
         [](RenderFixture&, auto&) {
             Stream s;
             // Six bytes are one and a half floats, so the length cannot be divided into whole
             // values.
             s.c(uniform4fv, {1}).raw(6).raw(0).raw(0);
             return s.encoder();
         },
         nullptr},
        {"WordZeroPastTheBuffer",
         [](RenderFixture&, auto&) {
             Stream s;
             s.c(clearColor, {1.0f, 0.0f, 0.0f, 1.0f}).c(clear, {GL_COLOR_BUFFER_BIT});
             // The count claims a million words. The reader has to take the smaller of the count
             // and the size of the buffer, and then both real commands run and the screen turns
             // red.
             return encoderWithWordZero(s, 1000000);
         },
         // The words the buffer really holds still ran.
         [](RenderFixture& f) {
             EXPECT_EQ(f.m_gl.pixel(3, 3), (Rgba{255, 0, 0, 255}));
         }},
        {"WordZeroNegative",
         [](RenderFixture&, auto&) {
             Stream s;
             s.c(clearColor, {1.0f, 0.0f, 0.0f, 1.0f});
             // A negative count must not be taken as a large unsigned one.
             return encoderWithWordZero(s, -7);
         },
         nullptr},
        {"UnknownCommandNumbers",
         [](RenderFixture&, auto&) {
             Stream s;
             // None of these three numbers names a command. As their argument counts are unknown,
             // one word is the most that can be skipped without losing the real commands behind
             // them.
             s.raw(300)
                 .raw(277)
                 .raw(-1)
                 .c(clearColor, {0.0f, 0.0f, 1.0f, 1.0f})
                 .c(clear, {GL_COLOR_BUFFER_BIT});
             return s.encoder();
         },
         // Skipped one word at a time; the commands after them ran.
         [](RenderFixture& f) {
             EXPECT_EQ(f.m_gl.pixel(3, 3), (Rgba{0, 0, 255, 255}));
         }},
        {"SelfReplay",
         [](RenderFixture& f, auto& keep) {
             // The 0 is a placeholder, as the buffer's id is not known until it has been shared.
             // Word 0 is the count, word 1 the command and word 2 the id, so the id is written at
             // byte 8.
             keep.push_back(Stream().c(runCommandBuffer, {0}).c(clear, {GL_COLOR_BUFFER_BIT}).encoder());
             const int32_t id = f.share(keep.back(), 1);
             std::memcpy(keep.back().data() + 8, &id, 4); // names itself
             return Stream().c(runCommandBuffer, {id}).encoder();
         },
         nullptr},
        {"ReplayRewritingItsOwnWordCount",
         [](RenderFixture& f, auto& keep) {
             // The encoder stores a growing register into its own word 0, then names itself.
             keep.push_back(Stream()
                                .c(operateRegister, {0, 0, 1, 4, 0, GL_INT})
                                .c(storeRegisterToArrayBuffer, {0, 0, 0, 4})
                                .c(runCommandBuffer, {0})
                                .encoder());
             const int32_t id = f.share(keep.back(), 1);
             // operateRegister takes words 1 to 7 and storeRegisterToArrayBuffer starts at word 8,
             // so its buffer id is word 9, at byte 4 + 4 x 8. The same sum puts the id for
             // runCommandBuffer in word 14.
             std::memcpy(keep.back().data() + 4 + 4 * 8, &id, 4);
             std::memcpy(keep.back().data() + 4 + 4 * 13, &id, 4);
             const int32_t one = 1;
             std::memcpy(f.m_registers.block(1), &one, 4);
             // The encoder is 15 words long. Register 0 starts at 15 and register 1 holds the step
             // of 1, so the first run stores 16 in word 0, one more than the buffer holds, and a
             // further run would store 17.
             const int32_t w0 = int32_t(keep.back().size() / 4);
             std::memcpy(f.m_registers.block(0), &w0, 4);
             return Stream().c(runCommandBuffer, {id}).encoder();
         },
         nullptr},
        {"NestingTooDeep",
         [](RenderFixture& f, auto& keep) {
             keep.reserve(40);
             int32_t next = 0;
             // Built from the inside out: each buffer names the one shared just before it, and the
             // innermost is given id 0. From the root the replays go twenty levels down.
             for (int i = 0; i < 20; ++i) {
                 keep.push_back(
                     Stream().c(clear, {GL_COLOR_BUFFER_BIT}).c(runCommandBuffer, {next}).encoder());
                 next = f.share(keep.back(), 1);
             }
             return Stream().c(runCommandBuffer, {next}).encoder();
         },
         nullptr},
        // Three buffers each replaying the next 100 times: a million replays of the last one,
        // which counts its runs in register 0, from a root of 100 commands.
        {"ReplaysMultiplyingAShortStream",
         [](RenderFixture& f, auto& keep) {
             keep.reserve(3);
             // Adds register 1 to register 0. The root sets register 1 to 1, so register 0 counts
             // the runs.
             keep.push_back(Stream().c(operateRegister, {0, 0, 1, 4, 0, GL_INT}).encoder());
             // Two levels of 100 replays, and 100 more from the root, make 100 x 100 x 100 =
             // 1,000,000 runs if nothing stops them.
             for (int level = 0; level < 2; ++level) {
                 const int32_t next = f.share(keep.back(), 1);
                 Stream s;
                 for (int i = 0; i < 100; ++i)
                     s.c(runCommandBuffer, {next});
                 keep.push_back(s.encoder());
             }
             const int32_t top = f.share(keep.back(), 1);
             Stream root;
             root.c(loadRegisterFromData, {1, 0}).values<int32_t>({1});
             for (int i = 0; i < 100; ++i)
                 root.c(runCommandBuffer, {top});
             return root.encoder();
         },
         [](RenderFixture& f) {
             int32_t runs = 0;
             std::memcpy(&runs, f.m_registers.block(0), 4);
             EXPECT_GT(runs, 0);
             // One run of the innermost buffer reads a command and its six arguments, 7 words or
             // 28 bytes. The limit on nested bytes divided by 28 is therefore the most runs it can
             // allow.
             EXPECT_LE(uint64_t(runs), JCOrvaGLDispatch::kMaxNestedBytes / 28);
         }},
        // A replayed encoder rewrites its own word 0 and names itself as a uniform description:
        // its reader, re-pointed under its own decoding, ran again from the start for ever.
        {"RunningEncoderAsUniformDescription",
         [](RenderFixture& f, auto& keep) {
             keep.push_back(Stream()
                                .c(storeRegisterToArrayBuffer, {0, 0, 0, 4})
                                .c(uploadShaderUniforms, {0, 0})
                                .c(operateRegister, {2, 2, 1, 4, 0, GL_INT})
                                .encoder());
             const int32_t id = f.share(keep.back(), 1);
             // Word 2 is the buffer that the store writes to, and words 7 and 8 are the two ids of
             // uploadShaderUniforms. All three now name the buffer they stand in.
             for (const size_t word : {2, 7, 8})
                 std::memcpy(keep.back().data() + 4 * word, &id, 4);
             const int32_t one = 1;
             // Register 0 is the value stored into word 0, so the running encoder shrinks its own
             // count to 1. Register 1 is the step for the counter in register 2.
             std::memcpy(f.m_registers.block(0), &one, 4);
             std::memcpy(f.m_registers.block(1), &one, 4);
             return Stream().c(runCommandBuffer, {id}).encoder();
         },
         [](RenderFixture& f) {
             int32_t runs = 0;
             std::memcpy(&runs, f.m_registers.block(2), 4);
             // The counter comes after the command that names its own buffer. A result of 1 shows
             // that decoding went on past that command with the length it began with, and did not
             // start again.
             EXPECT_EQ(runs, 1);
         }},
        // Sizes from 2^27 on made Mesa overrun its stack before it refused them.
        {"TextureSizesPastTheLimit",
         [](RenderFixture&, auto&) {
             Stream s;
             s.c(createTexture, {1}).c(bindTexture, {GL_TEXTURE_2D, 1});
             // The size is wrong in height at level 0 and in width at level 3. The length of 0
             // means no pixels come with it, so the size itself has to be refused and not a
             // shortage of data.
             s.c(texImage2DPixels, {GL_TEXTURE_2D, 0, GL_RGBA, 64, 1 << 27, 0, GL_RGBA, GL_UNSIGNED_BYTE})
                 .raw(0);
             s.c(texImage2DPixels, {GL_TEXTURE_2D, 3, GL_RGBA, 0x7fffffff, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE})
                 .raw(0);
             return s.encoder();
         },
         [](RenderFixture& f) { EXPECT_EQ(f.m_orva->getError(), GLenum(GL_INVALID_VALUE)); }},
        {"ForgedImageAddress",
         [](RenderFixture& f, auto&) {
             // A real image object, static so that it stays alive while the frame runs. Its
             // address is correct, which shows that even a valid pointer is not accepted from a
             // script.
             static std::unique_ptr<JCImage> decoy(makeImage(1, 1, {1, 2, 3, 4}));
             const uint64_t address = reinterpret_cast<uintptr_t>(decoy.get());
             Stream s;
             // The 64-bit address travels as two words, the low half first.
             s.c(setImage, {5}).raw(int32_t(address & 0xffffffffu)).raw(int32_t(address >> 32));
             s.c(setImage, {6}).raw(int32_t(0xdeadbeef)).raw(0x7fff);
             return s.encoder();
         },
         [](RenderFixture& f) {
             EXPECT_EQ(f.m_images.getImage(5), nullptr);
             EXPECT_EQ(f.m_images.getImage(6), nullptr);
         }},
        {"ScriptDeletesAnImage",
         [](RenderFixture& f, auto&) {
             f.m_images.setImage(3, makeImage(1, 1, {1, 2, 3, 4}));
             return Stream().c(deleteImage, {3}).encoder();
         },
         [](RenderFixture& f) {
             // The image must outlast both the frame and the update, so deleteImage from a script
             // has no effect on the store.
             f.m_images.update(1);
             EXPECT_NE(f.m_images.getImage(3), nullptr);
         }},
        {"VertexPointerWithNoBuffer",
         [](RenderFixture&, auto&) {
             Stream s;
             quadSetup(s, kQuadVS, "precision mediump float; void main() { gl_FragColor = vec4(1.0); }");
             // The pointer is set with no array buffer bound, where GL could take 0x1000 as an
             // address in client memory. Binding buffer 9 afterwards satisfies the check for a
             // bound buffer, so that check alone would not stop the draws.
             s.c(bindBuffer, {GL_ARRAY_BUFFER, 0}).c(enableVertexAttribArray, {1});
             s.c(vertexAttribPointer, {1, 4, GL_FLOAT, 0, 0, 0x1000});
             s.c(createBuffer, {9}).c(bindBuffer, {GL_ARRAY_BUFFER, 9});
             s.c(drawArrays, {GL_TRIANGLE_STRIP, 0, 4}).c(drawArraysInstanced, {GL_TRIANGLE_STRIP, 0, 4, 2});
             s.c(drawElements, {GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, 0x1000});
             return s.encoder();
         },
         // Nothing drew white over the cleared screen.
         [](RenderFixture& f) {
             EXPECT_NE(f.m_gl.pixel(32, 32), (Rgba{255, 255, 255, 255}));
         }},
        {"IndicesWithNoElementBuffer",
         [](RenderFixture&, auto&) {
             Stream s;
             quadSetup(s, kQuadVS, "precision mediump float; void main() { gl_FragColor = vec4(1.0); }");
             // With no element buffer bound, GL could read the offset 0x1000 as a client address.
             // The vertices are in order here, so the missing index buffer is the one reason to
             // refuse.
             s.c(drawElements, {GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, 0x1000});
             s.c(drawElementsInstanced, {GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, 0x1000, 2});
             return s.encoder();
         },
         [](RenderFixture& f) {
             EXPECT_NE(f.m_gl.pixel(32, 32), (Rgba{255, 255, 255, 255}));
         }},
        {"DeletedBufferLeavesNoClientPointer",
         [](RenderFixture&, auto&) {
             Stream s;
             quadSetup(s, kQuadVS, "precision mediump float; void main() { gl_FragColor = vec4(1.0); }");
             // Buffer 9 keeps the array target bound after buffer 4, which the quad's attribute
             // reads, has been deleted. The draw has to be refused because the attribute lost its
             // source, not because nothing is bound.
             s.c(createBuffer, {9}).c(bindBuffer, {GL_ARRAY_BUFFER, 9});
             s.c(deleteBuffer, {4}).c(drawArrays, {GL_TRIANGLE_STRIP, 0, 4});
             return s.encoder();
         },
         [](RenderFixture& f) {
             EXPECT_NE(f.m_gl.pixel(32, 32), (Rgba{255, 255, 255, 255}));
         }},
        {"DrawPastTheBufferEnd",
         [](RenderFixture&, auto&) {
             const uint16_t indices[4] = {0, 1, 60000, 2};
             Stream s;
             quadSetup(s, kQuadVS, "precision mediump float; void main() { gl_FragColor = vec4(1.0); }");
             // The offset of 1 MiB lies far past the quad's few vertices, and so does the first
             // vertex, 1000000, in the draw below.
             s.c(vertexAttribPointer, {0, 2, GL_FLOAT, 0, 0, 1 << 20});
             s.c(drawArrays, {GL_POINTS, 1000000, 100000});
             // The offset goes back to 0, so that the two indexed draws can fail by their indices
             // alone.
             s.c(vertexAttribPointer, {0, 2, GL_FLOAT, 0, 0, 0});
             s.c(createBuffer, {8}).c(bindBuffer, {GL_ELEMENT_ARRAY_BUFFER, 8});
             s.c(bufferData, {GL_ELEMENT_ARRAY_BUFFER, GL_STATIC_DRAW}).blob(indices, sizeof indices);
             // The last word is an offset in bytes. Starting at 2 skips one 16-bit index, so the
             // draw uses 1, 60000 and 2, and the middle one is past the vertex buffer.
             s.c(drawElements, {GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, 2});
             // 300 indices of 2 bytes need 600 bytes, and the buffer holds 8.
             s.c(drawElements, {GL_TRIANGLES, 300, GL_UNSIGNED_SHORT, 0});
             return s.encoder();
         },
         refusedAndNothingDrawn},
        // 2^31-1 vertices over a buffer of 3.
        {"HugeDrawOverASmallBuffer",
         [](RenderFixture&, auto&) {
             // A triangle with these corners covers the whole viewport, so drawing even the three
             // real vertices would turn the middle white.
             const float triangle[] = {-1, -1, 3, -1, -1, 3};
             Stream s;
             quadSetup(s, kQuadVS, "precision mediump float; void main() { gl_FragColor = vec4(1.0); }");
             s.c(bufferData, {GL_ARRAY_BUFFER, GL_STATIC_DRAW}).blob(triangle, sizeof triangle);
             s.c(drawArrays, {GL_TRIANGLES, 0, 0x7fffffff});
             return s.encoder();
         },
         refusedAndNothingDrawn},
        {"InstancedDrawWithNoProgram",
         [](RenderFixture&, auto&) {
             Stream s;
             s.c(createBuffer, {1}).c(bindBuffer, {GL_ARRAY_BUFFER, 1});
             // 65536 x 65536 is 2 to the power 32, which wraps to 0 in 32 bits. A product kept in
             // 32 bits would look like an empty draw.
             s.c(drawArraysInstanced, {GL_TRIANGLES, 0, 65536, 65536});
             return s.encoder();
         },
         refusedAndNothingDrawn},
        // A program that reads no buffer: only the bound on count x instances holds it.
        {"CountTimesInstancesPastTheBound",
         [](RenderFixture&, auto&) {
             Stream s;
             quadSetup(
                 s, "#version 300 es\nvoid main() { gl_Position = vec4(0.0, 0.0, 0.0, 1.0); }\n",
                 "#version 300 es\nprecision mediump float; out vec4 c; void main() { c = vec4(1.0); }\n");
             // Attribute 0 comes from quadSetup. Left enabled, it would let the check on the
             // vertex buffer refuse the draw before the count is looked at.
             s.c(disableVertexAttribArray, {0});
             // 4096 x 4096 is 16,777,216 vertices, although neither number is large by itself. The
             // bound has to be on the product.
             s.c(drawArraysInstanced, {GL_TRIANGLES, 0, 4096, 4096});
             s.c(drawElementsInstanced, {GL_TRIANGLES, 3, GL_UNSIGNED_BYTE, 0, 0x7fffffff});
             return s.encoder();
         },
         refusedAndNothingDrawn},
        {"FuzzedDraws",
         [](RenderFixture&, auto&) {
             Stream s;
             quadSetup(s,
                       "attribute vec2 aPos; attribute vec2 aOff; void main() { gl_Position = vec4(aPos + "
                       "aOff, 0.0, 1.0); }",
                       "precision mediump float; void main() { gl_FragColor = vec4(1.0); }");
             // A bound location takes effect at the next link, so the program is linked and put to
             // use again. From then on aOff is attribute 1.
             s.c(bindAttribLocation, {1, 1}).text("aOff").c(linkProgram, {1}).c(useProgram, {1});
             // Eight indices, 16 bytes. Most stay near the quad's vertices, while 65535 lies far
             // outside them, so both the range drawn and the values in it matter.
             const uint16_t indices[] = {0, 1, 2, 3, 65535, 7, 0, 2};
             s.c(createBuffer, {8}).c(bindBuffer, {GL_ELEMENT_ARRAY_BUFFER, 8});
             s.c(bufferData, {GL_ELEMENT_ARRAY_BUFFER, GL_STATIC_DRAW}).blob(indices, sizeof indices);
             // Two offsets of (5, 5). The quad runs from -1 to 1, so a shifted one lies between 4
             // and 6, outside what can be seen.
             const float offsets[] = {5, 5, 5, 5};
             s.c(createBuffer, {9}).c(bindBuffer, {GL_ARRAY_BUFFER, 9});
             s.c(bufferData, {GL_ARRAY_BUFFER, GL_STATIC_DRAW}).blob(offsets, sizeof offsets);
             s.c(enableVertexAttribArray, {1}).c(vertexAttribPointer, {1, 2, GL_FLOAT, 0, 0, 0});
             // With divisor 1 an instance takes one offset. Buffer 4 is bound again so that the
             // random vertexAttribPointer calls point into the quad's data.
             s.c(vertexAttribDivisor, {1, 1}).c(bindBuffer, {GL_ARRAY_BUFFER, 4});
             // The seed is fixed, so the same 400 commands come out on each run and a failure can
             // be repeated.
             std::mt19937 random(20261216);
             // Values at the edges of 8, 16 and 32 bits, with negative ones, where products and
             // sums of offsets tend to overflow.
             const int32_t values[] = {
                 0,     1,     2,       3,       4,          5,  7,      255,
                 65535, 65536, 1 << 20, 1 << 24, 0x7fffffff, -1, -65536, int32_t(0x80000000)};
             auto pick = [&] {
                 // One pick in four is any 32-bit value and the rest come from the list, since
                 // purely random numbers would rarely be small enough to be admitted.
                 return random() % 4 == 0 ? int32_t(random()) : values[random() % std::size(values)];
             };
             const uint32_t types[] = {GL_UNSIGNED_BYTE, GL_UNSIGNED_SHORT, GL_UNSIGNED_INT, GL_FLOAT, 0};
             for (int i = 0; i < 400; ++i) {
                 // One mode in eight is invalid. The rest are 0 to 6, the seven primitive types
                 // from GL_POINTS to GL_TRIANGLE_FAN.
                 const uint32_t mode = random() % 8 == 0 ? 0x1234u : uint32_t(random() % 7);
                 const uint32_t type = types[random() % std::size(types)];
                 switch (random() % 6) {
                 case 0:
                     s.c(drawArrays, {mode, pick(), pick()});
                     break;
                 case 1:
                     s.c(drawElements, {mode, pick(), type, pick()});
                     break;
                 case 2:
                     s.c(drawArraysInstanced, {mode, pick(), pick(), pick()});
                     break;
                 case 3:
                     s.c(drawElementsInstanced, {mode, pick(), type, pick(), pick()});
                     break;
                 case 4:
                     // The location is 0 or 2 and not 1, so the offsets stay attached to aOff. The
                     // check on the middle pixel rests on that. The component count runs from -5
                     // to 5.
                     s.c(vertexAttribPointer,
                         {int32_t(random() % 2) * 2, pick() % 6, GL_FLOAT, 0, pick(), pick()});
                     break;
                 default:
                     // Changing the divisor changes which offset is read, but both are (5, 5), so
                     // the quad stays off screen.
                     s.c(vertexAttribDivisor, {1, pick()});
                     break;
                 }
             }
             return s.encoder();
         },
         [](RenderFixture& f) {
             // The offsets move every instance off screen: nothing admitted painted the middle.
             EXPECT_NE(f.m_orva->getError(), GLenum(GL_NO_ERROR));
             EXPECT_NE(f.m_gl.pixel(32, 32), (Rgba{255, 255, 255, 255}));
         }},
        {"MultiValueQuery",
         [](RenderFixture& f, auto&) {
             // A list longer than any fixed slot answers all its values.
             std::vector<double> values;
             GLint formats = 0;
             glGetIntegerv(GL_NUM_COMPRESSED_TEXTURE_FORMATS, &formats);
             // Checked against GL's own count, whatever the driver reports. The queries run while
             // the case is built, and the frame itself is empty.
             EXPECT_EQ(f.m_orva->getParameter(GL_COMPRESSED_TEXTURE_FORMATS, values), formats);
             EXPECT_EQ(values.size(), size_t(formats));
             EXPECT_EQ(f.m_orva->getParameter(GL_NUM_COMPRESSED_TEXTURE_FORMATS + 0x1000, values), -1);
             return Stream().encoder();
         },
         nullptr},
        {"ShortTextureUpload",
         [](RenderFixture&, auto&) {
             const uint8_t sixteen[16] = {};
             Stream s;
             s.c(createTexture, {1}).c(bindTexture, {GL_TEXTURE_2D, 1});
             // 64 x 64 RGBA pixels need 16384 bytes and 16 are given.
             s.c(texImage2DPixels, {GL_TEXTURE_2D, 0, GL_RGBA, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE})
                 .blob(sixteen, 16);
             // Here the type is at fault: 2 x 2 pixels of four floats need 64 bytes. A check that
             // counted one byte a channel would let it pass.
             s.c(texImage2DPixels, {GL_TEXTURE_2D, 0, GL_RGBA32F, 2, 2, 0, GL_RGBA, GL_FLOAT})
                 .blob(sixteen, 16);
             // The type is unknown, so no size in bytes can be worked out for it.
             s.c(texImage2DPixels, {GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, 0x1234}).blob(sixteen, 16);
             // This one fits exactly, 2 x 2 x 4 = 16 bytes, and gives the partial uploads below a
             // texture to write to.
             s.c(texImage2DPixels, {GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE})
                 .blob(sixteen, 16);
             s.c(texSubImage2DPixels, {GL_TEXTURE_2D, 0, 0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE})
                 .blob(sixteen, 16);
             s.c(pixelStorei, {37440, 1});
             // Three rows of two RGB pixels take 18 bytes when tightly packed. Flipping begins
             // with the last row, which covers bytes 12 to 17, two of them past the 16 given.
             s.c(texSubImage2DPixels, {GL_TEXTURE_2D, 0, 0, 0, 2, 3, GL_RGB, GL_UNSIGNED_BYTE})
                 .blob(sixteen, 16);
             s.c(pixelStorei, {37440, 0});
             return s.encoder();
         },
         nullptr},
        {"ImageUploadAskingForMoreThanTheImageHolds",
         [](RenderFixture& f, auto&) {
             f.m_images.setImage(4, makeImage(2, 2, std::vector<uint8_t>(16, 7)));
             Stream s;
             s.c(createTexture, {1}).c(bindTexture, {GL_TEXTURE_2D, 1});
             // The image has 2 x 2 x 4 = 16 bytes, while float RGBA of that size needs 64. The
             // size has to be checked against the format and type, not just the width and height.
             s.c(texImage2D, {GL_TEXTURE_2D, 0, GL_RGBA32F, GL_RGBA, GL_FLOAT, 4});
             s.c(texSubImage2D, {GL_TEXTURE_2D, 0, 0, 0, GL_RGBA, GL_FLOAT, 4});
             // No image was set under id 99, so the lookup finds nothing to upload.
             s.c(texImage2D, {GL_TEXTURE_2D, 0, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 99});
             return s.encoder();
         },
         nullptr},
        {"ShortVertexAttribVector",
         [](RenderFixture&, auto&) {
             // A four-component attribute with one float supplied, so three would be read from
             // beyond the data.
             return Stream().c(vertexAttrib4fv, {0}).values<float>({1.0f}).encoder();
         },
         nullptr},
        {"HugeObjectIds",
         [](RenderFixture&, auto&) {
             Stream s;
             s.c(createTexture, {0x7fffffff}).c(createBuffer, {int32_t(0x80000000u)});
             // The second word is the id under which the location would be filed. uniform1f below
             // uses that same id, so both storing and looking up are tried with it.
             s.c(createProgram, {1}).c(getUniformLocation, {1, 0x7ffffff0}).text("u");
             s.c(bindTexture, {GL_TEXTURE_2D, 0x7fffffff}).c(uniform1f, {0x7ffffff0, 1.0f});
             return s.encoder();
         },
         [](RenderFixture& f) { EXPECT_LE(f.m_orva->idTableSize(), size_t(JCOrvaGL::kMaxObjectID) + 1); }},
        {"ForbiddenPixelStore",
         [](RenderFixture&, auto&) {
             const uint8_t four[4] = {};
             Stream s;
             // If GL took these, it would step 100000 rows of 100000 pixels forward before reading
             // the one pixel, whose data is 4 bytes long.
             s.c(pixelStorei, {GL_UNPACK_ROW_LENGTH, 100000}).c(pixelStorei, {GL_UNPACK_SKIP_ROWS, 100000});
             s.c(createTexture, {1}).c(bindTexture, {GL_TEXTURE_2D, 1});
             s.c(texImage2DPixels, {GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE})
                 .blob(four, 4);
             return s.encoder();
         },
         nullptr},
        // Sizes past GL's int range after the screen transform: GL clamps what it is given.
        {"HugeViewportAndScissor",
         [](RenderFixture&, auto&) {
             Stream s;
             s.c(viewport, {0, 0, 0x7fffffff, 0x7fffffff}).c(scissor, {0, 0, 0x7fffffff, 0x7fffffff});
             // The corners sit at both ends of the int range, so even adding a small offset to y
             // could overflow if it were done in 32 bits.
             s.c(viewport, {int32_t(0x80000000), 0x7fffffff, 64, 64});
             return s.encoder();
         },
         [](RenderFixture& f) {
             EXPECT_EQ(f.m_orva->getError(), GLenum(GL_NO_ERROR));
             GLint box[4] = {};
             glGetIntegerv(GL_SCISSOR_BOX, box);
             // A doubled 0x7fffffff wraps to a negative number in 32 bits. A positive box shows
             // that the size was held within range before GL received it.
             EXPECT_GT(box[2], 0);
             EXPECT_GT(box[3], 0);
         }},
        // One text compiled as a fragment shader, then as a vertex shader where it cannot
        // compile, then linked: Mesa remembered the text as compiling and read freed memory
        // when it compiled it again at the link.
        {"OneTextInTwoStages",
         [](RenderFixture&, auto&) {
             const char* text = "precision mediump float; void main() { gl_FragColor = vec4(0.25); }";
             Stream s;
             s.c(createShader, {2, GL_FRAGMENT_SHADER}).c(shaderSource, {2}).text(text).c(compileShader, {2});
             s.c(createShader, {3, GL_VERTEX_SHADER}).c(shaderSource, {3}).text(text).c(compileShader, {3});
             s.c(createProgram, {1}).c(attachShader, {1, 3}).c(attachShader, {1, 2}).c(linkProgram, {1});
             return s.encoder();
         },
         [](RenderFixture& f) {
             // gl_FragColor exists only in fragment shaders, so the same text compiles for shader
             // 2 and fails for shader 3, and with it the link.
             EXPECT_EQ(f.m_orva->getShaderParameter(2, GL_COMPILE_STATUS), 1);
             EXPECT_EQ(f.m_orva->getShaderParameter(3, GL_COMPILE_STATUS), 0);
             EXPECT_EQ(f.m_orva->getProgramParameter(1, GL_LINK_STATUS), 0);
             const std::string text = "precision mediump float; void main() { gl_FragColor = vec4(0.25); }";
             // The script must read back exactly the text it gave, whatever was passed to GL for
             // it. The length GL reports counts the closing zero byte, hence the + 1.
             EXPECT_EQ(f.m_orva->getShaderSource(3), text);
             EXPECT_EQ(f.m_orva->getShaderParameter(3, GL_SHADER_SOURCE_LENGTH), int32_t(text.size() + 1));
         }},
        {"UniformRecordsOutOfRange",
         [](RenderFixture& f, auto& keep) {
             // Partial record, offsets far outside the data, ids that name nothing.
             std::vector<int32_t> words = {1 + 6 + 3, 0, 0, 1, 0, 1 << 28, 0, 0, 1, 2};
             keep.emplace_back(words.size() * 4);
             std::memcpy(keep.back().data(), words.data(), keep.back().size());
             const int32_t desc = f.share(keep.back(), 1);
             return Stream()
                 .c(uploadShaderUniforms, {desc, desc})
                 .c(uniformMatrix4fvEx, {1, 0, 12345})
                 .encoder();
         },
         nullptr},
    };
}

class HostileStream : public testing::TestWithParam<int> {};

// Each case gets a fixture of its own, so state left by one stream cannot hide or cause a failure
// in the next. The trace carries the case's name into the failure message.
TEST_P(HostileStream, EachIsSurvivedAndTheNextFrameRendersGreen) {
    for (const HostileCase& c : hostileCases()) {
        SCOPED_TRACE(c.name);
        RenderFixture f(GetParam());
        QUARN_REQUIRE_GL(f.m_gl);
        // A black start makes the colours the cases look for, red, blue or white, tell whether a
        // command ran.
        f.runFrame(Stream().c(clearColor, {0.0f, 0.0f, 0.0f, 1.0f}).c(clear, {GL_COLOR_BUFFER_BIT}));
        // Owns the nested buffers and has to live past runFrame, as the frame replays them by id
        // after build has returned.
        std::vector<std::vector<uint8_t>> keep;
        std::vector<uint8_t> encoder = c.build(f, keep);
        f.runFrame(encoder);
        if (c.check) c.check(f);
        f.greenFrame();
        EXPECT_EQ(f.m_gl.pixel(32, 32), kGreen);
        // A corner as well as the middle, so a viewport or scissor left over from the hostile
        // frame shows up here.
        EXPECT_EQ(f.m_gl.pixel(0, 63), kGreen);
    }
}

TEST(HostileStreamMode2, TruncatedScriptSegmentDoesNotSwallowTheNativeCommandAfterIt) {
    RenderFixture f(2);
    QUARN_REQUIRE_GL(f.m_gl);
    Stream s;
    s.c(clearColor, {1.0f, 0.0f}); // runs short
    std::vector<uint8_t> encoder = s.encoder();
    auto* image = makeImage(1, 1, {1, 2, 3, 4});
    // The script's words so far go in along with the image, so the native command that sets the
    // image comes right after a clearColor with two words missing. Read as one run, clearColor
    // would take those two from the native command and the image would be lost.
    f.m_frames.setImageToRender(f.m_images, 9, image, encoder.data(), encoder.size());
    std::vector<uint8_t> empty = Stream().encoder();
    f.runFrame(empty);
    EXPECT_EQ(f.m_images.getImage(9), image);
    f.greenFrame();
    EXPECT_EQ(f.m_gl.pixel(32, 32), kGreen);
}

TEST(HostileStreamMode2, NativeCommandsKeepTheirPlaceAmongScriptCommands) {
    RenderFixture f(2);
    QUARN_REQUIRE_GL(f.m_gl);
    // Script words before the hand-over, the hand-over, script words after it.
    std::vector<uint8_t> before = Stream().c(releaseImageBitmap, {9}).encoder();
    auto* image = makeImage(1, 1, {1, 2, 3, 4});
    f.m_frames.flushRootEncoder(before.data(), before.size());
    f.m_frames.setImageToRender(f.m_images, 9, image, before.data(), before.size());
    std::vector<uint8_t> after = Stream().c(setImagePremultiplyAlpha, {9, 1}).encoder();
    f.runFrame(after);
    ASSERT_EQ(f.m_images.getImage(9), image);
    // The release ran before the image existed, the premultiply flag after.
    EXPECT_NE(image->pixels(), nullptr);
    // The flag can be set only once the image is stored, so this shows that the last script words
    // ran after the hand-over.
    EXPECT_TRUE(image->getPremultiplyAlpha());
}

TEST(DispatchTable, CommandsConsumeExactlyTheirWords) {
    RenderFixture f(1);
    QUARN_REQUIRE_GL(f.m_gl);
    // 3 skips five words, 17 and 189 read none, 9 reads two, 139 reads one.
    Stream s;
    // A command that read one word too many or too few would put the decoder out of step with the
    // stream. The clear at the end would then be missed, so the blue pixel checks the whole chain.
    s.c(addShaderUniform, {1, 2, 3, 4, 5}).raw(17).raw(189).raw(263).raw(9).raw(1).raw(2);
    s.c(139, {0}).c(clearColor, {0.0f, 0.0f, 1.0f, 1.0f}).c(clear, {GL_COLOR_BUFFER_BIT});
    // The counter is static and shared by the whole process, so it is compared with its earlier
    // value and not with 0.
    const int32_t stopped = JCOrvaGLDispatch::stoppedStreams();
    f.runFrame(s);
    EXPECT_EQ(f.m_gl.pixel(1, 1), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(JCOrvaGLDispatch::stoppedStreams(), stopped);
    // L = 0 consumes only the fixed words; 245 with L = 12 sets count 0 and skips 12 bytes.
    Stream t;
    t.c(bufferData, {GL_ARRAY_BUFFER, GL_STATIC_DRAW}).raw(0);
    t.c(compressedTexImage2D, {GL_TEXTURE_2D, 0, 0, 4, 4, 0}).raw(0);
    // Twelve bytes are less than one vec4 of 16, so the count rounds down to 0, but the bytes
    // still have to be skipped for the next command to be found.
    t.c(uniform4fv, {1}).values<float>({1, 2, 3});
    t.c(clearColor, {1.0f, 0.0f, 1.0f, 1.0f}).c(clear, {GL_COLOR_BUFFER_BIT});
    f.runFrame(t);
    EXPECT_EQ(f.m_gl.pixel(1, 1), (Rgba{255, 0, 255, 255}));
    EXPECT_EQ(JCOrvaGLDispatch::stoppedStreams(), stopped);
    // A number within the range is used to index this table, so an empty entry would be a call
    // through a null pointer.
    for (int32_t i = 0; i < JCOrvaGLDispatch::kCommandCount; ++i)
        EXPECT_NE(JCOrvaGLDispatch::s_handlers[i], nullptr);
}

TEST(DispatchTable, BadStreamsAreLoggedWithoutFlooding) {
    RenderFixture f(1);
    QUARN_REQUIRE_GL(f.m_gl);
    host::CapturingSystemLog log;
    f.runFrame(Stream().raw(277).raw(-1).c(clear, {GL_COLOR_BUFFER_BIT}));
    EXPECT_EQ(log.count("Wrong command number!,cmd=277"), 1u);
    EXPECT_EQ(log.count("Wrong command number!,cmd=-1"), 1u);
    log.clear();
    Stream noise;
    // A thousand different bad numbers, 300 to 1299, so that the limit is on the number of lines
    // and not on repeats of one text.
    for (int i = 0; i < 1000; ++i)
        noise.raw(300 + i);
    f.runFrame(noise);
    // The count reaches the full limit although two lines were logged in the frame before, so the
    // earlier frame did not use up this one's allowance.
    EXPECT_EQ(log.count("Wrong command number!"), size_t(JCOrvaGLDispatch::kMaxWrongCommandLogs));
    log.clear();
    // One word of the four. The message names the handler, which tells which command ran short.
    f.runFrame(Stream().c(clearColor, {1.0f}));
    EXPECT_EQ(log.count("JCOrvaGLDispatch::_orvaGL_clearColor command runs past the stream"), 1u);
    log.clear();
    f.runFrame(Stream().c(shaderSource, {1}).raw(-4));
    EXPECT_EQ(log.count("JCOrvaGLDispatch::_orvaGL_shaderSource bad data length -4"), 1u);
}

// Runs the suite once in each thread mode. The names become Mode1 and Mode2, as gtest allows just
// letters, digits and underscores in them.
INSTANTIATE_TEST_SUITE_P(ThreadModes, HostileStream, testing::Values(1, 2),
                         [](const testing::TestParamInfo<int>& p) {
                             return "Mode" + std::to_string(p.param);
                         });

} // namespace
} // namespace orva::test
