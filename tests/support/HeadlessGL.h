// HeadlessGL: a headless GL view for tests, current on the test thread, and pixel helpers.
#pragma once

#include "host/GLView.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace orva::test {

using Rgba = std::array<uint8_t, 4>;

class HeadlessGL {
public:
    explicit HeadlessGL(int width = 64, int height = 64, float scale = 1.0f, bool forceES2 = false);
    host::GLView& view() { return *m_view; }
    bool ok() const { return m_view != nullptr; }
    const std::string& error() const { return m_error; }
    // Binds the view's framebuffer and viewport.
    void bindDefault();
    // The pixel at (x, y), counted from the top-left, read back from the default framebuffer.
    Rgba pixel(int x, int y);

private:
    std::string m_error;
    std::unique_ptr<host::GLView> m_view;
};

// The GL state the engine caches, set to unusual values for an overlay drawn over the frame:
// expectKept() checks that the overlay put every piece back. Made with the context current.
class CachedGLState {
public:
    CachedGLState();
    ~CachedGLState();
    CachedGLState(const CachedGLState&) = delete;
    CachedGLState& operator=(const CachedGLState&) = delete;
    void expectKept() const;

private:
    unsigned m_buffer = 0;
    unsigned m_texture = 0;
};

// Whether a test may skip for want of a GL context: only when QUARN_ALLOW_NO_GL=1 says so,
// so a machine whose Mesa fails cannot pass the suite without testing rendering.
bool glSkipAllowed();

} // namespace orva::test

// Stops a GL test that has no context: a failure, or a skip where QUARN_ALLOW_NO_GL allows it.
#define QUARN_REQUIRE_GL(gl)                                                                                 \
    do {                                                                                                     \
        if (!(gl).ok()) {                                                                                    \
            if (::orva::test::glSkipAllowed()) GTEST_SKIP() << (gl).error();                                 \
            FAIL() << "no GL context (set QUARN_ALLOW_NO_GL=1 to skip): " << (gl).error();                   \
        }                                                                                                    \
    } while (0)
