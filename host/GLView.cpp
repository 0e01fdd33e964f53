/*
 * Reads the view's default framebuffer back as RGBA8, allocating the memory before any GL work and
 * putting the earlier framebuffer binding back afterwards.
 */
#include "host/GLView.h"

#include <GLES2/gl2.h>

#include <cstring>
#include <new>

namespace orva::host {

std::vector<uint8_t> GLView::snapshot(SnapshotError* r_error) {
    SnapshotError ignored;
    SnapshotError& error = r_error ? *r_error : ignored;
    // Preset for the two exits that set no error themselves: a view without size and an incomplete
    // framebuffer.
    error = SnapshotError::NoPixels;
    const int w = pixelWidth(), h = pixelHeight();
    if (w <= 0 || h <= 0) return {};
    std::vector<uint8_t> pixels;
    try {
        pixels.resize(size_t(w) * size_t(h) * 4);
    } catch (const std::bad_alloc&) {
        error = SnapshotError::NoMemory;
        return {};
    }
    if (!makeCurrent()) {
        error = SnapshotError::NoContext;
        return {};
    }
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebuffer());
    // A read from an incomplete framebuffer fails and leaves the block as it was.
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (complete) {
        // Packs rows without padding; under an alignment of 8, rows 3 pixels wide would start 16
        // bytes apart instead of 12 and overrun the block.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    }
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
    if (!complete) return {};
    error = SnapshotError::None;
    // GL rows run bottom to top.
    const size_t row = size_t(w) * 4;
    std::vector<uint8_t> tmp(row);
    // Rows swap in pairs towards the middle: with h = 5, 0 and 4, then 1 and 3; row 2 stays.
    for (int y = 0; y < h / 2; ++y) {
        uint8_t* a = pixels.data() + size_t(y) * row;
        uint8_t* b = pixels.data() + size_t(h - 1 - y) * row;
        std::memcpy(tmp.data(), a, row);
        std::memcpy(a, b, row);
        std::memcpy(b, tmp.data(), row);
    }
    return pixels;
}

} // namespace orva::host
