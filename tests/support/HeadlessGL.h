// HeadlessGL: a headless GL view for tests, current on the test thread, and pixel helpers.
#pragma once

#include "host/GLView.h"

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

} // namespace orva::test
