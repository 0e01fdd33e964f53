// RenderFixture: a headless ES 3 context with the render layer wired as the frame driver
// wires it, a stream builder that writes commands as the script-side encoder does, and a
// frame runner for either thread mode.
#pragma once

#include "media/JCImageManager.h"
#include "render/JCFrameCommandBuffers.h"
#include "render/JCOrvaGL.h"
#include "render/JCOrvaGLDispatch.h"
#include "render/JCRegister.h"
#include "render/JCWebGLPlus.h"
#include "support/HeadlessGL.h"
#include "support/RenderFrames.h"

#include <GLES3/gl3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace orva::test {

// One stream word: an int, an enum or a float's bits.
struct Word {
    int32_t v;
    Word(int32_t i) : v(i) {}
    Word(uint32_t u) : v(int32_t(u)) {}
    Word(float f) { std::memcpy(&v, &f, 4); }
    Word(double d) {
        const float f = float(d);
        std::memcpy(&v, &f, 4);
    }
};

// Writes commands the way the script-side encoder does.
struct Stream {
    std::vector<int32_t> words;
    Stream& c(int32_t command, std::initializer_list<Word> args = {}) {
        words.push_back(command);
        for (const Word& w : args)
            words.push_back(w.v);
        return *this;
    }
    Stream& raw(int32_t value) {
        words.push_back(value);
        return *this;
    }
    // L and the bytes, padded to 4 when padded.
    Stream& blob(const void* data, int32_t length, bool padded = true) {
        words.push_back(length);
        const size_t n = padded ? (size_t(length) + 3) / 4 : size_t(length) / 4;
        const size_t at = words.size();
        words.resize(at + n, 0);
        std::memcpy(words.data() + at, data, size_t(length));
        return *this;
    }
    Stream& text(const std::string& s) { return blob(s.c_str(), int32_t(s.size() + 1)); }
    template <typename T> Stream& values(std::initializer_list<T> list) {
        return blob(list.begin(), int32_t(list.size() * 4), false);
    }
    // The encoder ArrayBuffer: word 0 = W, then the words.
    std::vector<uint8_t> encoder() const {
        std::vector<uint8_t> bytes((words.size() + 1) * 4);
        const int32_t w = int32_t(words.size() + 1);
        std::memcpy(bytes.data(), &w, 4);
        if (!words.empty()) std::memcpy(bytes.data() + 4, words.data(), words.size() * 4);
        return bytes;
    }
};

class RenderFixture {
public:
    explicit RenderFixture(int threadMode, int size = 64, bool forceES2 = false)
        : m_gl(size, size, 1.0f, forceES2), m_frames(threadMode) {
        m_webgl.init(threadMode);
        JCScreenGeometry screen;
        screen.width = size;
        screen.height = size;
        m_orva = std::make_unique<JCOrvaGL>(size, size, m_webgl.table(JCWebGLPlus::RenderTable), &m_images,
                                            nullptr, nullptr, &m_registers, &m_webgl,
                                            m_gl.view().defaultFramebuffer(), screen);
        m_webgl.bindUniformSetters(m_orva.get());
    }
    ~RenderFixture() {
        m_orva->releaseAllGLObjects();
        m_images.clearAllImages();
    }

    int mode() const { return m_frames.threadMode(); }
    // Registers bytes as a shared ArrayBuffer the renderer can read, as webglPlus would.
    int32_t share(std::vector<uint8_t>& bytes, int32_t type) {
        return shareScriptBuffer(m_webgl, mode(), bytes, type, m_vSyncIds);
    }
    // One frame through the thread mode's road.
    void runFrame(std::vector<uint8_t>& encoder) { runScriptFrame(m_webgl, m_frames, m_vSyncIds, encoder); }
    void runFrame(const Stream& stream) {
        std::vector<uint8_t> encoder = stream.encoder();
        runFrame(encoder);
    }
    // A frame that clears to green; the hostile cases end with one.
    void greenFrame() {
        runFrame(Stream()
                     .c(bindFramebuffer, {GL_FRAMEBUFFER, 0})
                     .c(disable, {GL_SCISSOR_TEST})
                     .c(clearColor, {0.0f, 1.0f, 0.0f, 1.0f})
                     .c(clear, {GL_COLOR_BUFFER_BIT}));
    }

    HeadlessGL m_gl;
    JCWebGLPlus m_webgl;
    JCImageManager m_images;
    JCRegister m_registers{32};
    JCFrameCommandBuffers m_frames;
    std::unique_ptr<JCOrvaGL> m_orva;
    std::vector<int32_t> m_vSyncIds;
};

constexpr Rgba kGreen{0, 255, 0, 255};

// A bitmap of the RGBA pixels (width * height * 4 bytes), as a decode of the type leaves it.
inline BitmapData bitmapOf(int32_t width, int32_t height, const std::vector<uint8_t>& rgba,
                           int32_t type = BitmapData::TYPE_PNG) {
    BitmapData bitmap;
    if (bitmap.resize(width, height, 32, type))
        std::memcpy(bitmap.m_pImageData.get(), rgba.data(),
                    std::min<size_t>(rgba.size(), bitmap.byteLength()));
    return bitmap;
}

// A new record holding those pixels.
inline JCImage* makeImage(int32_t width, int32_t height, const std::vector<uint8_t>& rgba,
                          int32_t type = BitmapData::TYPE_PNG) {
    auto* image = new JCImage();
    image->takeBitmapData(bitmapOf(width, height, rgba, type));
    return image;
}

inline const char* kQuadVS = "attribute vec2 aPos;\n"
                             "varying vec2 vUV;\n"
                             "void main() { vUV = aPos * 0.5 + 0.5; gl_Position = vec4(aPos, 0.0, 1.0); }\n";
inline const char* kQuadFS = "precision mediump float;\n"
                             "varying vec2 vUV;\n"
                             "uniform sampler2D uTex;\n"
                             "void main() { gl_FragColor = texture2D(uTex, vUV); }\n";

// Program id 1 (shaders 2, 3) with aPos at attribute 0, uTex at location id 1, and a
// full-screen quad in buffer id 4 bound to attribute 0.
inline Stream& quadSetup(Stream& s, const char* vs = kQuadVS, const char* fs = kQuadFS) {
    const float quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    s.c(createShader, {2, GL_VERTEX_SHADER}).c(shaderSource, {2}).text(vs).c(compileShader, {2});
    s.c(createShader, {3, GL_FRAGMENT_SHADER}).c(shaderSource, {3}).text(fs).c(compileShader, {3});
    s.c(createProgram, {1}).c(attachShader, {1, 2}).c(attachShader, {1, 3});
    s.c(bindAttribLocation, {1, 0}).text("aPos").c(linkProgram, {1}).c(useProgram, {1});
    s.c(getUniformLocation, {1, 1}).text("uTex");
    s.c(createBuffer, {4}).c(bindBuffer, {GL_ARRAY_BUFFER, 4});
    s.c(bufferData, {GL_ARRAY_BUFFER, GL_STATIC_DRAW}).blob(quad, sizeof quad);
    s.c(enableVertexAttribArray, {0}).c(vertexAttribPointer, {0, 2, GL_FLOAT, 0, 0, 0});
    return s;
}

// quadSetup plus a 2x2 nearest-filtered texture of texture id 5 (rows bottom to top as GL
// takes them: red, green / blue, white) and the draw. From the top, the screen shows blue and
// white, then red and green.
inline Stream texturedQuadStream() {
    static const uint8_t texels[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    Stream s;
    quadSetup(s);
    s.c(createTexture, {5}).c(activeTexture, {GL_TEXTURE0}).c(bindTexture, {GL_TEXTURE_2D, 5});
    s.c(texParameteri, {GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST});
    s.c(texParameteri, {GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST});
    s.c(texImage2DPixels, {GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE}).blob(texels, 16);
    s.c(uniform1i, {1, 0}).c(drawArrays, {GL_TRIANGLE_STRIP, 0, 4});
    return s;
}

} // namespace orva::test
