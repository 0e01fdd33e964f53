// Render command dispatch against the same GL calls made directly, on one headless ES 3
// context in the same run (BenchCompare: alternating runs, median and spread per side, the
// ratio of the medians). Cases:
//   state commands            enable/blendFunc/depthMask/disable, no drawing
//   uniform + draw            a uniform and a three-vertex drawArrays, repeated
//   small indexed draws       a sprite batch drawn as many six-index drawElements over an
//                             interleaved three-attribute buffer: the cost of draw validation
//   ... with indices rewritten the same, after a bufferSubData of the whole index buffer
//                             each run, so every range's largest index is found again
// Target: dispatch within 1.2x of direct calls (ratio >= 0.83). --only state|draw|batch|rewrite
// runs one case.
#include "BenchCompare.h"

#include "host/GLView.h"
#include "render/JCOrvaGL.h"
#include "render/JCOrvaGLDispatch.h"

#include <GLES3/gl3.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

using namespace orva;

namespace {

// Plays prepared command streams through JCOrvaGLDispatch and times them against functions that
// make the matching GL calls. A stream is a vector of 32-bit words, each command's id followed by
// its arguments, built before the clock starts. Context owns the GL view, the wrapper, and the
// programs and buffers that both sides use. The streams carry no vertex setup, so main calls
// useSimple before the draw case and useBatch before the two batch cases. The wrapper has to be
// made current before the first stream runs, and its error state is checked after the last.
constexpr int kCommands = 4096;
// Four vertices a quad gives 4,096 vertices, so the largest index is 4,095; 16-bit indices would
// allow up to 16,384 quads.
constexpr int kQuads = 1024;
constexpr double kTarget = 1.0 / 1.2;

// Streams hold integer words, so a float travels as its bit pattern: 1.0f becomes 0x3F800000.
// Copying the bytes avoids reading a float through an int pointer, which the language does not
// allow.
int32_t bits(float f) {
    int32_t v;
    std::memcpy(&v, &f, 4);
    return v;
}

// If no view can be made, gl stays null and main stops there. The view is declared before the
// wrapper, so the wrapper is destroyed while the view still exists.
struct Context {
    std::unique_ptr<host::GLView> view;
    std::unique_ptr<JCOrvaGL> gl;
    GLuint program = 0, buffer = 0, batchProgram = 0, batchVertices = 0, batchIndices = 0;
    // GL's own location, for the direct calls; the stream uses the wrapper's number 1 instead.
    GLint location = -1;
    std::vector<uint16_t> indices;

    Context() {
        host::GLViewConfig config;
        config.widthPoints = config.heightPoints = 64;
        std::string error;
        view = host::createHeadlessGLView(config, &error);
        if (!view) {
            std::fprintf(stderr, "no GL context: %s\n", error.c_str());
            return;
        }
        // GL calls need a current context, so this comes before the wrapper and all objects are
        // made.
        view->makeCurrent();
        glBindFramebuffer(GL_FRAMEBUFFER, view->defaultFramebuffer());
        glViewport(0, 0, 64, 64);
        gl = std::make_unique<JCOrvaGL>(64, 64, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                        view->defaultFramebuffer());
        // Everything is made through the wrapper, so the draw checks know it; the direct
        // runs use the same GL names.
        const char* vs = "attribute vec2 p; void main() { gl_Position = vec4(p * 0.01, 0.0, 1.0); }";
        const char* fs = "precision mediump float; uniform vec4 c; void main() { gl_FragColor = c; }";
        makeProgram(3, vs, fs, {"p"});
        // Ties number 1 to the uniform c; drawStream passes that 1 as the location of its
        // uniform4f.
        gl->getUniformLocation(3, 1, "c");
        // The shader scales positions by 0.01, so on a 64-pixel viewport the triangle's legs are
        // about 0.32 pixels long and filling costs next to nothing.
        const float tri[] = {0, 0, 1, 0, 0, 1};
        gl->createBuffer(4);
        gl->bindBuffer(GL_ARRAY_BUFFER, 4);
        gl->bufferData(GL_ARRAY_BUFFER, sizeof tri, tri, GL_STATIC_DRAW);
        program = gl->glName(3);
        buffer = gl->glName(4);
        location = glGetUniformLocation(program, "c");

        // The sprite batch: position, texture coordinate and colour, 20 bytes a vertex.
        const char* batchVS =
            "attribute vec2 p; attribute vec2 t; attribute vec4 c; varying vec4 v;\n"
            "void main() { v = c + vec4(t, 0.0, 0.0); gl_Position = vec4(p * 0.001, 0.0, 1.0); }";
        const char* batchFS = "precision mediump float; varying vec4 v; void main() { gl_FragColor = v; }";
        makeProgram(10, batchVS, batchFS, {"p", "t", "c"});
        std::vector<uint8_t> vertices(size_t(kQuads) * 4 * 20);
        // The four vertices of a quad share one row of 32, so they lie on a line: quad 9 has
        // vertices 36 to 39, at x 4 to 7 and y 1. Its triangles have no area, which keeps the
        // measured work in submitting draws.
        for (size_t i = 0; i < vertices.size() / 20; ++i) {
            const float xy[4] = {float(i % 32), float(i / 32), 0.5f, 0.5f};
            std::memcpy(vertices.data() + i * 20, xy, 16);
            std::memset(vertices.data() + i * 20 + 16, 200, 4);
        }
        // Quad 1 gives 4, 5, 6, 6, 5, 7. All quads together make 6,144 indices, or 12,288 bytes.
        for (int q = 0; q < kQuads; ++q)
            for (int k : {0, 1, 2, 2, 1, 3})
                indices.push_back(uint16_t(q * 4 + k));
        gl->createBuffer(11);
        gl->bindBuffer(GL_ARRAY_BUFFER, 11);
        gl->bufferData(GL_ARRAY_BUFFER, int32_t(vertices.size()), vertices.data(), GL_STATIC_DRAW);
        gl->createBuffer(12);
        gl->bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 12);
        gl->bufferData(GL_ELEMENT_ARRAY_BUFFER, int32_t(indices.size() * 2), indices.data(), GL_DYNAMIC_DRAW);
        batchProgram = gl->glName(10);
        batchVertices = gl->glName(11);
        batchIndices = gl->glName(12);
    }

    // Takes three ids in a row: the program's, then one for each shader, so id 10 also uses 11 and
    // 12.
    void makeProgram(uint32_t id, const char* vs, const char* fs,
                     std::initializer_list<const char*> attribs) {
        gl->createShader(id + 1, GL_VERTEX_SHADER);
        gl->shaderSource(id + 1, vs, int32_t(strlen(vs)));
        gl->compileShader(id + 1);
        gl->createShader(id + 2, GL_FRAGMENT_SHADER);
        gl->shaderSource(id + 2, fs, int32_t(strlen(fs)));
        gl->compileShader(id + 2);
        gl->createProgram(id);
        gl->attachShader(id, id + 1);
        gl->attachShader(id, id + 2);
        uint32_t index = 0;
        // Locations follow the order of the list and take effect at linking, so they are bound
        // before linkProgram. useSimple and useBatch rely on these numbers.
        for (const char* name : attribs)
            gl->bindAttribLocation(id, index++, name);
        gl->linkProgram(id);
    }

    // The state both sides start each run from, set through the wrapper.
    void useSimple() {
        // vertexAttribPointer records the buffer bound at that moment, so the bind has to come
        // first. Attributes 1 and 2 are turned off because this program reads just p, at 0.
        gl->useProgram(3);
        gl->bindBuffer(GL_ARRAY_BUFFER, 4);
        gl->enableVertexAttribArray(0);
        gl->disableVertexAttribArray(1);
        gl->disableVertexAttribArray(2);
        gl->vertexAttribPointer(0, 2, GL_FLOAT, false, 0, 0);
    }
    void useBatch() {
        gl->useProgram(10);
        gl->bindBuffer(GL_ARRAY_BUFFER, 11);
        gl->bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 12);
        for (uint32_t i = 0; i < 3; ++i)
            gl->enableVertexAttribArray(i);
        // The offsets follow the 20-byte vertex: two floats at 0, two at 8, four colour bytes at
        // 16. The colour is normalised, so a byte of 200 reaches the shader as about 0.78.
        gl->vertexAttribPointer(0, 2, GL_FLOAT, false, 20, 0);
        gl->vertexAttribPointer(1, 2, GL_FLOAT, false, 20, 8);
        gl->vertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, true, 20, 16);
    }
};

// Cheap state commands, as a game's frame is mostly made of.
std::vector<int32_t> stateStream() {
    // Four commands a round, 1,024 rounds, 4,096 in all. The blend factor and depth mask alternate
    // between rounds so that the values really change. The last round, 1,023, is odd, so a pass
    // ends with depth writes on and blending off. stateDirect must stay in step with this.
    std::vector<int32_t> w;
    for (int i = 0; i < kCommands / 4; ++i) {
        w.insert(w.end(), {enable, GL_BLEND});
        w.insert(w.end(), {blendFunc, GL_SRC_ALPHA, (i & 1) ? GL_ONE_MINUS_SRC_ALPHA : GL_ONE});
        w.insert(w.end(), {depthMask, i & 1});
        w.insert(w.end(), {disable, GL_BLEND});
    }
    return w;
}

void stateDirect() {
    for (int i = 0; i < kCommands / 4; ++i) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, (i & 1) ? GL_ONE_MINUS_SRC_ALPHA : GL_ONE);
        glDepthMask(GLboolean(i & 1));
        glDisable(GL_BLEND);
    }
}

// A uniform and a draw, repeated.
std::vector<int32_t> drawStream() {
    // Two commands a round, so half of kCommands rounds keeps the total at 4,096. The red value
    // steps from 0 to 1 over 256 draws, so successive uniforms differ.
    std::vector<int32_t> w;
    for (int i = 0; i < kCommands / 2; ++i) {
        w.insert(w.end(), {uniform4f, 1, bits(float(i & 255) / 255.0f), bits(0.5f), bits(0.25f), bits(1.0f)});
        w.insert(w.end(), {drawArrays, GL_TRIANGLES, 0, 3});
    }
    return w;
}

void drawDirect(GLint location) {
    for (int i = 0; i < kCommands / 2; ++i) {
        glUniform4f(location, float(i & 255) / 255.0f, 0.5f, 0.25f, 1.0f);
        glDrawArrays(GL_TRIANGLES, 0, 3);
    }
}

// One six-index draw per quad, as a batch broken up by texture changes is drawn.
std::vector<int32_t> batchStream() {
    // The last word is a byte offset into the index buffer: six 2-byte indices make 12 bytes, so
    // quad 5 starts at 60.
    std::vector<int32_t> w;
    for (int q = 0; q < kQuads; ++q)
        w.insert(w.end(), {drawElements, GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, q * 12});
    return w;
}

void batchDirect() {
    // With an element buffer bound, GL reads the pointer argument as a byte offset, hence the
    // cast.
    for (int q = 0; q < kQuads; ++q)
        glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(intptr_t(q * 12)));
}

// The indices rewritten (same values), then the draws: the stream carries the data inline.
std::vector<int32_t> rewriteStream(const std::vector<uint16_t>& indices) {
    // Four words of header: the command, the target, the offset and the size in bytes, with the
    // data following directly.
    std::vector<int32_t> w = {bufferSubData, GL_ELEMENT_ARRAY_BUFFER, 0, int32_t(indices.size() * 2)};
    const size_t at = w.size();
    // Rounds the bytes up to whole words, zeros filling any remainder, so that the next command
    // starts on a word. Here 12,288 bytes make exactly 3,072 words.
    w.resize(at + (indices.size() * 2 + 3) / 4, 0);
    std::memcpy(w.data() + at, indices.data(), indices.size() * 2);
    const std::vector<int32_t> draws = batchStream();
    w.insert(w.end(), draws.begin(), draws.end());
    return w;
}

// The reader is made outside the timed part and given the stream again for each repeat. With
// finish set, one glFinish after all repeats makes the time include the GPU's work, as on the
// direct side.
double runStream(std::vector<int32_t>& words, int repeats, bool finish) {
    JCCommandEncoderBuffer reader(0, 0);
    return bench::timeSeconds([&] {
        for (int r = 0; r < repeats; ++r) {
            reader.attachStream(reinterpret_cast<uint8_t*>(words.data()), uint32_t(words.size() * 4));
            JCOrvaGLDispatch::dispatchAll(reader);
        }
        if (finish) glFinish();
    });
}

} // namespace

int main(int argc, char** argv) {
    const int runs = bench::runsFromArgs(argc, argv);
    // --only state|draw|batch|rewrite: that case alone (for a profile of it).
    const char* only = nullptr;
    // The bound leaves room for a value, so a trailing --only is ignored. If it is given twice the
    // last one counts, and a name that matches no case runs none.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--only") == 0) only = argv[i + 1];
    auto wanted = [&](const char* name) { return !only || std::strcmp(only, name) == 0; };
    Context c;
    if (!c.gl) return 1;
    // dispatchAll is handed just the reader, so the wrapper it works on has to be set here first.
    JCOrvaGL::setCurrent(c.gl.get());

    std::vector<int32_t> state = stateStream();
    // 40 passes of 4,096 commands make 163,840 in each timed run.
    constexpr int kStateRepeats = 40;
    if (wanted("state"))
        bench::compare("State commands through the dispatch vs direct GL", runs,
                       {"dispatch", [&] { return runStream(state, kStateRepeats, false); }},
                       {"direct GL",
                        [&] {
                            return bench::timeSeconds([&] {
                                for (int r = 0; r < kStateRepeats; ++r)
                                    stateDirect();
                            });
                        }},
                       double(kCommands) * kStateRepeats, "Mcmd/s", 1e6, kTarget);

    // Done even when the draw case is skipped; useBatch later sets all that its own cases need.
    c.useSimple();
    std::vector<int32_t> draws = drawStream();
    constexpr int kDrawRepeats = 4;
    if (wanted("draw"))
        bench::compare("Uniform + drawArrays through the dispatch vs direct GL (finished)", runs,
                       {"dispatch", [&] { return runStream(draws, kDrawRepeats, true); }},
                       {"direct GL",
                        [&] {
                            return bench::timeSeconds([&] {
                                for (int r = 0; r < kDrawRepeats; ++r)
                                    drawDirect(c.location);
                                glFinish();
                            });
                        }},
                       double(kCommands) * kDrawRepeats, "Mcmd/s", 1e6, kTarget);

    // The state for both remaining cases; the rewrite case has no setup of its own.
    c.useBatch();
    std::vector<int32_t> batch = batchStream();
    constexpr int kBatchRepeats = 8;
    if (wanted("batch"))
        bench::compare("Small validated drawElements through the dispatch vs direct GL (finished)", runs,
                       {"dispatch", [&] { return runStream(batch, kBatchRepeats, true); }},
                       {"direct GL",
                        [&] {
                            return bench::timeSeconds([&] {
                                for (int r = 0; r < kBatchRepeats; ++r)
                                    batchDirect();
                                glFinish();
                            });
                        }},
                       double(kQuads) * kBatchRepeats, "Mdraw/s", 1e6, kTarget);

    // Holds the same values the buffer already has, so the draws stay the same and the added cost
    // is the upload and what follows from it. The rate below still counts draws alone.
    std::vector<int32_t> rewrite = rewriteStream(c.indices);
    if (wanted("rewrite"))
        bench::compare("... with the indices rewritten before each batch (finished)", runs,
                       {"dispatch", [&] { return runStream(rewrite, kBatchRepeats, true); }},
                       {"direct GL",
                        [&] {
                            return bench::timeSeconds([&] {
                                for (int r = 0; r < kBatchRepeats; ++r) {
                                    // This goes past the wrapper, but the values are unchanged, so
                                    // what it knows of the buffer still holds.
                                    glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0,
                                                    GLsizeiptr(c.indices.size() * 2), c.indices.data());
                                    batchDirect();
                                }
                                glFinish();
                            });
                        }},
                       double(kQuads) * kBatchRepeats, "Mdraw/s", 1e6, kTarget);

    // Checked once, after the timings, so that the check costs them nothing. A stream with
    // rejected commands would not be doing the direct side's work, so the program then exits with
    // 1.
    if (c.gl->getError() != GL_NO_ERROR) {
        std::fprintf(stderr, "a benchmark stream raised a GL error\n");
        return 1;
    }
    // Cleared before c goes out of scope and destroys the wrapper, so no pointer to it stays set.
    JCOrvaGL::setCurrent(nullptr);
    return 0;
}
