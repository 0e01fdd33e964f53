// GifDecoder: a strict decoder of GIF87a/GIF89a files for the image layer (decodeImage). It
// parses and LZW-decodes every image of the file at construction, keeping each frame's
// colour indices, and renders the first frame into RGBA8 on request. A damaged image
// anywhere makes the whole file fail. Sizes are checked in 64 bits and capped: the logical
// screen by imageSizeAllowed before any image is read, each frame by kMaxImagePixels, the
// frames by count and by their total size.
// Lives for one decode; no shared state, so any thread may use it.
#pragma once

#include "resource/BitmapData.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace orva {

class ImagePixelCharge;

class GifDecoder {
public:
    static constexpr int32_t kMaxFrames = 4096;
    // All frames' colour indices together, in bytes.
    static constexpr int64_t kMaxIndexBytes = int64_t(1) << 28;

    struct GraphicControl {
        bool m_bPresent = false;
        int32_t m_nDisposal = 0;
        bool m_bUserInput = false;
        bool m_bTransparent = false;
        uint16_t m_nDelay = 0;
        uint8_t m_nTransparentIndex = 0;
    };

    struct Frame {
        uint16_t m_nLeft = 0, m_nTop = 0, m_nWidth = 0, m_nHeight = 0;
        uint8_t m_bLocalTable = 0, m_bInterlace = 0, m_bSort = 0;
        int32_t m_nLocalTableSize = 0;
        std::vector<uint8_t> m_vLocalTable;
        // The frame's indices in stream order, of which the first m_nIndexCount were decoded;
        // any index past them (a stream that ended early) reads as 0.
        std::unique_ptr<uint8_t[]> m_pIndices;
        uint64_t m_nIndexCount = 0;
        GraphicControl m_Control;
    };

    GifDecoder(const uint8_t* bytes, size_t length);

    // The first frame on the logical screen as RGBA into the record (width, height, 32 bits,
    // a new buffer); the frame count, 0 on failure (the record then holds no buffer). With
    // r_charge the screen's pixels are charged to the decoded-image budget first.
    int32_t decodeFirstFrame(BitmapData* r_bitmap, ImagePixelCharge* r_charge = nullptr);
    int32_t frameCount() const { return int32_t(m_vFrames.size()); }
    const Frame& frame(int32_t i) const { return m_vFrames[size_t(i)]; }
    uint16_t screenWidth() const { return m_nScreenWidth; }
    uint16_t screenHeight() const { return m_nScreenHeight; }

private:
    bool readHeader();
    int32_t countImages();
    bool readFrames();
    bool readFrame(Frame& r_frame);
    bool decodeImageData(Frame& r_frame);
    bool skipSubBlocks();
    bool readByte(uint8_t& r_value);
    bool readUint16(uint16_t& r_value);
    bool skip(size_t count);
    void fail();

    const uint8_t* m_pBytes;
    size_t m_nLength;
    size_t m_nPos = 0;
    char m_sVersion[4] = {0, 0, 0, 0};
    uint16_t m_nScreenWidth = 0;
    uint16_t m_nScreenHeight = 0;
    bool m_bGlobalTable = false;
    int32_t m_nColorResolution = 0;
    bool m_bSort = false;
    int32_t m_nGlobalTableSize = 0;
    uint8_t m_nBackgroundIndex = 0;
    uint8_t m_nAspectRatio = 0;
    std::vector<uint8_t> m_vGlobalTable;
    GraphicControl m_PendingControl;
    int64_t m_nIndexBytes = 0;
    std::vector<Frame> m_vFrames;
};

} // namespace orva
