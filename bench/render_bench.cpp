// Render command dispatch against the same GL calls made directly, on one headless ES 3
// context in the same run, plus the decode cost alone with the GL calls made no-ops.
// Counters: ns per command. Target: dispatch within 1.2x of direct calls.
#include "host/GLView.h"
#include "render/JCOrvaGL.h"
#include "render/JCOrvaGLDispatch.h"

#include <GLES3/gl3.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace orva;

namespace {

constexpr int kCommands = 4096;

struct Context {
    std::unique_ptr<host::GLView> view;
    std::unique_ptr<JCOrvaGL> gl;
    GLuint program = 0, buffer = 0;
    Context() {
        host::GLViewConfig config;
        config.widthPoints = config.heightPoints = 64;
        std::string error;
        view = host::createHeadlessGLView(config, &error);
        if (!view) return;
        view->makeCurrent();
        glBindFramebuffer(GL_FRAMEBUFFER, view->defaultFramebuffer());
        glViewport(0, 0, 64, 64);
        gl = std::make_unique<JCOrvaGL>(64, 64, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                        view->defaultFramebuffer());
        // A tiny program and a one-triangle buffer, made through the wrapper so the draw
        // guards see them; the direct runs use the same GL names.
        const char* vs = "attribute vec2 p; void main() { gl_Position = vec4(p * 0.01, 0.0, 1.0); }";
        const char* fs = "precision mediump float; uniform vec4 c; void main() { gl_FragColor = c; }";
        gl->createShader(1, GL_VERTEX_SHADER);
        gl->shaderSource(1, vs, int32_t(strlen(vs)));
        gl->compileShader(1);
        gl->createShader(2, GL_FRAGMENT_SHADER);
        gl->shaderSource(2, fs, int32_t(strlen(fs)));
        gl->compileShader(2);
        gl->createProgram(3);
        gl->attachShader(3, 1);
        gl->attachShader(3, 2);
        gl->bindAttribLocation(3, 0, "p");
        gl->linkProgram(3);
        gl->useProgram(3);
        gl->getUniformLocation(3, 1, "c");
        const float tri[] = {0, 0, 1, 0, 0, 1};
        gl->createBuffer(4);
        gl->bindBuffer(GL_ARRAY_BUFFER, 4);
        gl->bufferData(GL_ARRAY_BUFFER, sizeof tri, tri, GL_STATIC_DRAW);
        gl->enableVertexAttribArray(0);
        gl->vertexAttribPointer(0, 2, GL_FLOAT, false, 0, 0);
        program = gl->glName(3);
        buffer = gl->glName(4);
    }
};

Context& context() {
    static Context c;
    return c;
}

int32_t bits(float f) {
    int32_t v;
    std::memcpy(&v, &f, 4);
    return v;
}

// Cheap state commands, as a game's frame is mostly made of.
std::vector<int32_t> stateStream() {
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

void runStream(benchmark::State& state, std::vector<int32_t>& words, bool finish) {
    JCCommandEncoderBuffer reader(0, 0);
    for (auto _ : state) {
        reader.attachStream(reinterpret_cast<uint8_t*>(words.data()), uint32_t(words.size() * 4));
        JCOrvaGLDispatch::dispatchAll(reader);
        if (finish) glFinish();
    }
    state.counters["ns/cmd"] = benchmark::Counter(double(state.iterations()) * kCommands,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void perCommand(benchmark::State& state) {
    state.counters["ns/cmd"] = benchmark::Counter(double(state.iterations()) * kCommands,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_State_Dispatch(benchmark::State& state) {
    if (!context().gl) return state.SkipWithError("no GL context");
    JCOrvaGL::setCurrent(context().gl.get());
    std::vector<int32_t> words = stateStream();
    runStream(state, words, false);
}

void BM_State_Direct(benchmark::State& state) {
    if (!context().gl) return state.SkipWithError("no GL context");
    for (auto _ : state)
        stateDirect();
    perCommand(state);
}

void BM_Draw_Dispatch(benchmark::State& state) {
    if (!context().gl) return state.SkipWithError("no GL context");
    JCOrvaGL::setCurrent(context().gl.get());
    std::vector<int32_t> words = drawStream();
    runStream(state, words, true);
}

void BM_Draw_Direct(benchmark::State& state) {
    if (!context().gl) return state.SkipWithError("no GL context");
    const GLint location = glGetUniformLocation(context().program, "c");
    glUseProgram(context().program);
    glBindBuffer(GL_ARRAY_BUFFER, context().buffer);
    for (auto _ : state) {
        drawDirect(location);
        glFinish();
    }
    perCommand(state);
}

// The wrapper with every operation the streams use made a no-op: what is left is decoding.
class NoopGL : public JCOrvaGL {
public:
    NoopGL() : JCOrvaGL(64, 64, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0) {}
    void enable(uint32_t) override {}
    void disable(uint32_t) override {}
    void blendFunc(uint32_t, uint32_t) override {}
    void depthMask(bool) override {}
    void uniform4f(uint32_t, float, float, float, float) override {}
    void drawArrays(uint32_t, int32_t, int32_t) override {}
};

void BM_State_DecodeOnly(benchmark::State& state) {
    if (!context().gl) return state.SkipWithError("no GL context");
    NoopGL noop;
    std::vector<int32_t> words = stateStream();
    runStream(state, words, false);
    JCOrvaGL::setCurrent(context().gl.get());
}

void BM_Draw_DecodeOnly(benchmark::State& state) {
    if (!context().gl) return state.SkipWithError("no GL context");
    NoopGL noop;
    std::vector<int32_t> words = drawStream();
    runStream(state, words, false);
    JCOrvaGL::setCurrent(context().gl.get());
}

} // namespace

BENCHMARK(BM_State_Direct);
BENCHMARK(BM_State_Dispatch);
BENCHMARK(BM_State_DecodeOnly);
BENCHMARK(BM_Draw_Direct);
BENCHMARK(BM_Draw_Dispatch);
BENCHMARK(BM_Draw_DecodeOnly);
BENCHMARK_MAIN();
