// JCImage: one decoded image shared by the script side and the renderer. The render layer
// reads its size and RGBA pixels for texture uploads and releases the pixels afterwards;
// gpuRestoreRes brings them back (the media layer reloads from the image's URL). Owned by
// JCImageManager once handed to the renderer.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace orva {

class JCImage {
public:
    JCImage() = default;
    JCImage(int32_t width, int32_t height, std::vector<uint8_t> pixels);
    virtual ~JCImage() = default;
    JCImage(const JCImage&) = delete;
    JCImage& operator=(const JCImage&) = delete;

    // Makes sure the pixels are in memory; true when they are.
    virtual bool gpuRestoreRes();
    // Takes the newest frame (video images); nothing for a plain image.
    virtual void updateFrame() {}
    virtual bool isVideo() const { return false; }

    int32_t getWidth() const { return m_nWidth; }
    int32_t getHeight() const { return m_nHeight; }
    // RGBA, width * height * 4 bytes, or null when released.
    const uint8_t* pixels() const { return m_vPixels.empty() ? nullptr : m_vPixels.data(); }
    size_t pixelBytes() const { return m_vPixels.size(); }
    // Takes new pixels; a block that is not width * height * 4 bytes is refused.
    bool setBitmapData(int32_t width, int32_t height, std::vector<uint8_t> pixels);
    void releaseBitmapData();
    void setPremultiplyAlpha(bool flag) { m_bPremultiplyAlpha = flag; }
    bool premultiplyAlpha() const { return m_bPremultiplyAlpha; }

    int32_t m_nID = -1;
    double m_fLastUseTime = 0;

protected:
    void premultiplyPixels();

    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
    std::vector<uint8_t> m_vPixels;
    bool m_bPremultiplyAlpha = false;
    bool m_bPremultiplied = false;
};

inline JCImage::JCImage(int32_t width, int32_t height, std::vector<uint8_t> pixels) {
    setBitmapData(width, height, std::move(pixels));
}

inline bool JCImage::setBitmapData(int32_t width, int32_t height, std::vector<uint8_t> pixels) {
    if (width < 0 || height < 0 || uint64_t(width) * uint64_t(height) * 4 != pixels.size()) return false;
    m_nWidth = width;
    m_nHeight = height;
    m_vPixels = std::move(pixels);
    m_bPremultiplied = false;
    return true;
}

inline bool JCImage::gpuRestoreRes() {
    if (m_vPixels.empty()) return false;
    if (m_bPremultiplyAlpha && !m_bPremultiplied) premultiplyPixels();
    return true;
}

inline void JCImage::releaseBitmapData() {
    std::vector<uint8_t>().swap(m_vPixels);
    m_bPremultiplied = false;
}

inline void JCImage::premultiplyPixels() {
    for (size_t i = 0; i + 3 < m_vPixels.size(); i += 4) {
        const unsigned a = m_vPixels[i + 3];
        for (size_t c = 0; c < 3; ++c)
            m_vPixels[i + c] = uint8_t((m_vPixels[i + c] * a + 127) / 255);
    }
    m_bPremultiplied = true;
}

// For GL_ALPHA a new block of the alpha bytes, for GL_RGB one of red, green and blue; any
// other format answers the input itself. r_owned holds the new block when one was made.
inline const uint8_t* convertBitmapDataFormat(const uint8_t* pixels, size_t length, uint32_t glFormat,
                                              std::vector<uint8_t>& r_owned, size_t* r_length) {
    constexpr uint32_t kAlpha = 6406, kRgb = 6407;
    if (!pixels || (glFormat != kAlpha && glFormat != kRgb)) {
        *r_length = length;
        return pixels;
    }
    const size_t count = length / 4;
    const size_t channels = glFormat == kAlpha ? 1 : 3;
    r_owned.resize(count * channels);
    uint8_t* out = r_owned.data();
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = pixels + i * 4;
        if (channels == 1) {
            *out++ = p[3];
        } else {
            *out++ = p[0];
            *out++ = p[1];
            *out++ = p[2];
        }
    }
    *r_length = r_owned.size();
    return r_owned.data();
}

} // namespace orva
