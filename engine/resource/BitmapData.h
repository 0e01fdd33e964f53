// BitmapData: a decoded bitmap handed by value from the decoders to the image layer: size,
// 32 bits per pixel, RGBA bytes top row first with no padding (owned, array delete).
#pragma once

#include <cstdint>
#include <memory>

namespace orva {

struct BitmapData {
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
    int32_t m_nBpp = 32;
    int32_t m_nImageId = 0;
    std::unique_ptr<uint8_t[]> m_pImageData;
    int32_t m_nImageType = 0; // 0 none, 1 JPEG, 2 PNG, 3 GIF

    void releaseData() { m_pImageData.reset(); }
};

} // namespace orva
