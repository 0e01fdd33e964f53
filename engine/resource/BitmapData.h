// BitmapData: a decoded bitmap handed by value from the decoders to the image layer: size,
// 32 bits per pixel, the owning image's id, RGBA bytes top row first with no padding (owned,
// array delete) and the kind of file it came from. Whoever receives a record with pixels owns
// them; records move, they are never copied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace orva {

struct BitmapData {
    enum ImageType : int32_t { TYPE_NONE = 0, TYPE_JPEG = 1, TYPE_PNG = 2, TYPE_GIF = 3 };

    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
    int32_t m_nBpp = 32;
    int32_t m_nImageId = 0;
    std::unique_ptr<uint8_t[]> m_pImageData;
    int32_t m_nImageType = TYPE_NONE;

    void releaseData() { m_pImageData.reset(); }
    // width * height * bpp / 8, in 64 bits; 0 for a negative size.
    uint64_t byteLength() const {
        if (m_nWidth <= 0 || m_nHeight <= 0 || m_nBpp <= 0) return 0;
        return uint64_t(m_nWidth) * uint64_t(m_nHeight) * uint64_t(m_nBpp / 8);
    }
    // Stores the four values; a changed size or a missing buffer gets a new, uncleared one.
    // False (and no buffer) for a size that is not positive or cannot be allocated.
    bool resize(int32_t width, int32_t height, int32_t bpp, int32_t type) {
        const bool same = m_pImageData && width == m_nWidth && height == m_nHeight && bpp == m_nBpp;
        m_nWidth = width;
        m_nHeight = height;
        m_nBpp = bpp;
        m_nImageType = type;
        if (same) return true;
        m_pImageData.reset();
        const uint64_t length = byteLength();
        if (length == 0 || length > (uint64_t(1) << 32)) return false;
        m_pImageData.reset(new (std::nothrow) uint8_t[size_t(length)]);
        return m_pImageData != nullptr;
    }
};

} // namespace orva
