/*
 * Decodes in two walks over the same bytes: the first counts complete images, the second fills
 * that many frames with colour indices, and colours are applied only when a caller asks for the
 * first frame. The byte readers share one read position that never passes the length, which their
 * remaining-bytes subtractions rely on. A file that merely runs out keeps its complete images,
 * while a malformed block or image empties the frame list. An empty list is what decodeFirstFrame
 * treats as failure.
 */
#include "media/GifDecoder.h"

#include "resource/JCImageIO.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace orva {

namespace {

constexpr uint8_t kExtension = 0x21;  // '!'
constexpr uint8_t kDescriptor = 0x2C; // ','
constexpr uint8_t kTrailer = 0x3B;    // ';'
constexpr uint8_t kGraphicControl = 0xF9;
constexpr int kTableSize = 4096;

bool isSkippedLabel(uint8_t label) {
    return label == 0xFE || label == 0xFF || label == 0x01;
}

// The string table: each entry is a previous entry plus one byte.
struct LzwTable {
    // An entry's bytes are found backwards by following prefix; first and length spare that walk
    // when a new entry or the output size is needed.
    uint16_t prefix[kTableSize];
    uint8_t suffix[kTableSize];
    uint8_t first[kTableSize];
    uint16_t length[kTableSize];
};

} // namespace

GifDecoder::GifDecoder(const uint8_t* bytes, size_t length) : m_pBytes(bytes), m_nLength(bytes ? length : 0) {
    if (!readHeader()) return;
    const int32_t count = countImages();
    if (count <= 0) return;
    m_vFrames.resize(size_t(count));
    if (!readFrames()) fail();
}

void GifDecoder::fail() {
    m_vFrames.clear();
}

bool GifDecoder::readByte(uint8_t& r_value) {
    if (m_nPos >= m_nLength) return false;
    r_value = m_pBytes[m_nPos++];
    return true;
}

bool GifDecoder::readUint16(uint16_t& r_value) {
    if (m_nLength - m_nPos < 2) return false;
    r_value = uint16_t(m_pBytes[m_nPos] | (m_pBytes[m_nPos + 1] << 8));
    m_nPos += 2;
    return true;
}

bool GifDecoder::skip(size_t count) {
    // Compared by subtraction, so a large count cannot overflow the position. On failure the
    // position moves to the end, which also ends the block loops.
    if (m_nLength - m_nPos < count) {
        m_nPos = m_nLength;
        return false;
    }
    m_nPos += count;
    return true;
}

bool GifDecoder::skipSubBlocks() {
    for (;;) {
        uint8_t size;
        if (!readByte(size)) return false;
        if (size == 0) return true;
        if (!skip(size)) return false;
    }
}

bool GifDecoder::readHeader() {
    // Thirteen bytes cover the signature, version and screen fields, so the reads below cannot
    // fail and their results are ignored.
    if (m_nLength < 13 || std::memcmp(m_pBytes, "GIF", 3) != 0) return false;
    std::memcpy(m_sVersion, m_pBytes + 3, 3);
    // Versions compare as text: 87a and 89a pass, and whatever sorts after 89a is refused.
    if (std::strncmp(m_sVersion, "89a", 3) > 0) return false;
    m_nPos = 6;
    uint8_t packed = 0;
    readUint16(m_nScreenWidth);
    readUint16(m_nScreenHeight);
    readByte(packed);
    readByte(m_nBackgroundIndex);
    readByte(m_nAspectRatio);
    // No canvas this size could be a texture: refused before any image is decoded.
    if (!imageSizeAllowed(m_nScreenWidth, m_nScreenHeight)) return false;
    m_bGlobalTable = (packed & 0x80) != 0;
    m_nColorResolution = ((packed >> 4) & 7) + 1;
    m_bSort = (packed & 0x08) != 0;
    // A packed byte of 0xF7 gives 1 << 8 = 256 colours, a table of 768 bytes.
    m_nGlobalTableSize = 1 << ((packed & 7) + 1);
    if (m_bGlobalTable) {
        const size_t bytes = size_t(m_nGlobalTableSize) * 3;
        if (m_nLength - m_nPos < bytes) return false;
        m_vGlobalTable.assign(m_pBytes + m_nPos, m_pBytes + m_nPos + bytes);
        m_nPos += bytes;
    }
    return true;
}

// Walks the blocks without decoding. Data that runs out ends the walk with the images completed so
// far, while an unknown block or label, or more than kMaxFrames images, gives 0. The position is
// put back for readFrames.
int32_t GifDecoder::countImages() {
    const size_t start = m_nPos;
    int32_t count = 0;
    bool bad = false;
    while (m_nPos < m_nLength && !bad) {
        const uint8_t block = m_pBytes[m_nPos++];
        if (block == 0) continue;
        if (block == kTrailer) break;
        if (block == kExtension) {
            uint8_t label;
            if (!readByte(label)) break;
            if (label != kGraphicControl && !isSkippedLabel(label)) {
                bad = true;
                break;
            }
            if (!skipSubBlocks()) break;
        } else if (block == kDescriptor) {
            if (!skip(9)) break;
            // The last of the nine descriptor bytes holds the table flag and size: 0x87 skips 3 <<
            // 8 = 768 colour bytes.
            const uint8_t packed = m_pBytes[m_nPos - 1];
            if ((packed & 0x80) && !skip(size_t(3) << ((packed & 7) + 1))) break;
            if (!skip(1) || !skipSubBlocks()) break;
            if (++count > kMaxFrames) bad = true;
        } else {
            bad = true;
        }
    }
    m_nPos = start;
    return bad ? 0 : count;
}

// Returning false makes the constructor drop all frames; true also covers data that ran out
// between images.
bool GifDecoder::readFrames() {
    size_t next = 0;
    while (m_nPos < m_nLength) {
        const uint8_t block = m_pBytes[m_nPos++];
        if (block == 0) continue;
        if (block == kTrailer) return true;
        if (block == kExtension) {
            uint8_t label;
            if (!readByte(label)) return true;
            if (isSkippedLabel(label)) {
                if (!skipSubBlocks()) return true;
            } else if (label == kGraphicControl) {
                for (;;) {
                    uint8_t size;
                    if (!readByte(size)) return true;
                    if (size == 0) break;
                    // Only a sub-block of four bytes is read as control data; other sizes are just
                    // skipped. A first byte of 0x09 gives disposal 2 with a transparent index.
                    if (size == 4 && m_nLength - m_nPos >= 4) {
                        const uint8_t* p = m_pBytes + m_nPos;
                        m_PendingControl.m_bPresent = true;
                        m_PendingControl.m_nDisposal = (p[0] >> 2) & 7;
                        m_PendingControl.m_bUserInput = (p[0] & 2) != 0;
                        m_PendingControl.m_bTransparent = (p[0] & 1) != 0;
                        m_PendingControl.m_nDelay = uint16_t(p[1] | (p[2] << 8));
                        m_PendingControl.m_nTransparentIndex = p[3];
                    }
                    if (!skip(size)) return true;
                }
            } else {
                return false;
            }
        } else if (block == kDescriptor) {
            // The count walk stopped short of this image (its data ran out): nothing more.
            if (next >= m_vFrames.size()) return true;
            Frame& frame = m_vFrames[next++];
            if (!readFrame(frame)) return false;
            // Control data belongs to the next image only, so it is reset once taken.
            frame.m_Control = m_PendingControl;
            m_PendingControl = GraphicControl();
        } else {
            return false;
        }
    }
    return true;
}

bool GifDecoder::readFrame(Frame& r_frame) {
    uint8_t packed = 0;
    if (!readUint16(r_frame.m_nLeft) || !readUint16(r_frame.m_nTop) || !readUint16(r_frame.m_nWidth) ||
        !readUint16(r_frame.m_nHeight) || !readByte(packed))
        return false;
    r_frame.m_bLocalTable = (packed >> 7) & 1;
    r_frame.m_bInterlace = (packed >> 6) & 1;
    r_frame.m_bSort = (packed >> 5) & 1;
    r_frame.m_nLocalTableSize = 1 << ((packed & 7) + 1);
    if (r_frame.m_bLocalTable) {
        const size_t bytes = size_t(r_frame.m_nLocalTableSize) * 3;
        if (m_nLength - m_nPos < bytes) return false;
        r_frame.m_vLocalTable.assign(m_pBytes + m_nPos, m_pBytes + m_nPos + bytes);
        m_nPos += bytes;
    }
    // Two 16-bit sides can multiply past 32 bits, hence the 64-bit product. The running total
    // counts stated pixels, even where the data later fills fewer.
    const int64_t pixels = int64_t(r_frame.m_nWidth) * int64_t(r_frame.m_nHeight);
    if (pixels > kMaxImagePixels || m_nIndexBytes + pixels > kMaxIndexBytes) return false;
    m_nIndexBytes += pixels;
    return decodeImageData(r_frame);
}

bool GifDecoder::decodeImageData(Frame& r_frame) {
    uint8_t minCodeSize;
    // Codes grow to at most 12 bits and start one bit wider than this value, so 11 is the limit;
    // it also keeps clear + 2 inside the table.
    if (!readByte(minCodeSize) || minCodeSize > 11) return false;
    // A frame holds at most its stated pixels and at most what its data can give: n codes of
    // at least minCodeSize + 1 bits, the k-th after a clear spelling at most k indices. So a
    // few bytes stating a huge frame take no more memory than they can fill.
    uint64_t dataBytes = 0;
    for (size_t at = m_nPos; at < m_nLength && m_pBytes[at] != 0; at += 1 + m_pBytes[at])
        dataBytes += std::min<uint64_t>(m_pBytes[at], m_nLength - at - 1);
    // With minCodeSize 8, ten data bytes hold 80 / 9 = 8 codes, so at most 8 * 9 / 2 = 36 indices
    // are reserved.
    const uint64_t codes = dataBytes * 8 / (uint64_t(minCodeSize) + 1);
    const uint64_t capacity = std::min({uint64_t(r_frame.m_nWidth) * uint64_t(r_frame.m_nHeight),
                                        codes * (codes + 1) / 2, codes * kTableSize});
    // Not cleared: only decoded indices are read back.
    if (capacity > 0) {
        r_frame.m_pIndices.reset(new (std::nothrow) uint8_t[size_t(capacity)]);
        if (!r_frame.m_pIndices) return false;
    }
    uint8_t* out = r_frame.m_pIndices.get();

    // Codes come least significant bit first from the concatenated sub-blocks.
    size_t blockLeft = 0;
    bool dataEnd = false;
    uint32_t bits = 0;
    int bitCount = 0;
    // Adds bytes until a whole code is held, crossing sub-block borders as needed. Fewer than size
    // bits are held before each byte, so at most 19 of the 32 are in use. Bytes 0x00 0x01 at size
    // 9 give code 256 and leave 7 bits for the next code.
    auto readCode = [&](int size, int& r_code) {
        while (bitCount < size) {
            if (blockLeft == 0) {
                uint8_t length;
                if (dataEnd || !readByte(length) || length == 0) {
                    dataEnd = true;
                    return false;
                }
                blockLeft = length;
            }
            if (m_nPos >= m_nLength) {
                dataEnd = true;
                return false;
            }
            bits |= uint32_t(m_pBytes[m_nPos++]) << bitCount;
            bitCount += 8;
            --blockLeft;
        }
        r_code = int(bits & ((1u << size) - 1));
        bits >>= size;
        bitCount -= size;
        return true;
    };

    auto table = std::make_unique<LzwTable>();
    const int clear = 1 << minCodeSize;
    const int end = clear + 1;
    for (int i = 0; i < clear; ++i) {
        table->prefix[i] = 0;
        table->suffix[i] = uint8_t(i);
        table->first[i] = uint8_t(i);
        table->length[i] = 1;
    }
    // The clear and end codes follow the single-byte entries, so new entries start at 258 when
    // minCodeSize is 8.
    int next = clear + 2;
    int codeSize = minCodeSize + 1;
    int prev = -1;
    uint64_t pos = 0;
    bool complete = false;
    int code;
    while (!complete && readCode(codeSize, code)) {
        if (code == clear) {
            next = clear + 2;
            codeSize = minCodeSize + 1;
            // With no previous code, the next one is only written out and adds no entry.
            prev = -1;
            continue;
        }
        if (prev < 0) {
            // After a clear code the first code must be a single byte.
            if (code >= clear || pos + 1 > capacity) return false;
            out[pos++] = uint8_t(code);
            prev = code;
            continue;
        }
        if (code == end) {
            complete = true;
            break;
        }
        // A code not yet in the table means the previous string plus its own first byte. With
        // minCodeSize 2, codes 4, 1, 6 clear the table, write 1, then write 1 1, because entry 6
        // does not exist yet when it arrives.
        const bool exists = code < clear || (code > end && code < next);
        const int source = exists ? code : prev;
        const uint64_t length = uint64_t(table->length[source]) + (exists ? 0 : 1);
        if (pos + length > capacity) return false;
        // Written back to front from the entry's last byte.
        uint8_t* dst = out + pos + table->length[source] - 1;
        for (int c = source;; c = table->prefix[c]) {
            *dst = table->suffix[c];
            // Length 1 marks a single-byte entry. Its prefix could not, since that is 0, itself a
            // usable code.
            if (table->length[c] == 1) break;
            --dst;
        }
        if (!exists) out[pos + length - 1] = table->first[prev];
        pos += length;
        if (next >= kTableSize) return false;
        table->prefix[next] = uint16_t(prev);
        // The new entry is the previous string plus the first byte of the string just written.
        table->suffix[next] = exists ? table->first[code] : table->first[prev];
        table->first[next] = table->first[prev];
        table->length[next] = uint16_t(table->length[prev] + 1);
        const int added = next++;
        // Codes widen as soon as the next free number needs another bit: when next reaches 512,
        // from 9 bits to 10. Twelve is the ceiling.
        if (next == (1 << codeSize) && codeSize < 12) ++codeSize;
        // A code past the next free entry stands for the entry just made from it.
        prev = exists ? code : added;
    }
    r_frame.m_nIndexCount = pos;
    // What follows the end code in this image's sub-blocks is skipped.
    if (complete && !dataEnd) {
        // Leaves the position after the terminator, where readFrames looks for the next block.
        skip(blockLeft);
        skipSubBlocks();
    }
    return true;
}

int32_t GifDecoder::decodeFirstFrame(BitmapData* r_bitmap, ImagePixelCharge* r_charge) {
    if (!r_bitmap) return 0;
    r_bitmap->m_pImageData.reset();
    if (m_vFrames.empty()) return 0;
    const Frame& frame = m_vFrames[0];
    const int64_t screenPixels = int64_t(m_nScreenWidth) * int64_t(m_nScreenHeight);
    if (!imageSizeAllowed(m_nScreenWidth, m_nScreenHeight)) return 0;
    const std::vector<uint8_t>* colors = frame.m_bLocalTable ? &frame.m_vLocalTable
                                         : m_bGlobalTable    ? &m_vGlobalTable
                                                             : nullptr;
    if (!colors) return 0;
    const uint32_t colorCount = uint32_t(colors->size() / 3);
    if (r_charge && !r_charge->reserve(uint64_t(screenPixels) * 4)) return 0;
    // Zeroed memory leaves the screen area outside the frame fully transparent.
    std::unique_ptr<uint8_t[]> pixels(new (std::nothrow) uint8_t[size_t(screenPixels) * 4]());
    if (!pixels) {
        if (r_charge) r_charge->reset();
        return 0;
    }

    // Interlaced rows arrive in four passes; rowOf maps each frame row to its stream row.
    const uint32_t fw = frame.m_nWidth, fh = frame.m_nHeight;
    std::vector<uint32_t> rowOf(fh);
    if (frame.m_bInterlace) {
        // For eight rows the passes take row 0, then 4, then 2 and 6, then 1, 3, 5 and 7, so row 6
        // is read from stream row 3.
        static constexpr uint32_t kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
        uint32_t stream = 0;
        for (int pass = 0; pass < 4; ++pass)
            for (uint32_t y = kStart[pass]; y < fh; y += kStep[pass])
                rowOf[y] = stream++;
    } else {
        for (uint32_t y = 0; y < fh; ++y)
            rowOf[y] = y;
    }
    const GraphicControl& control = frame.m_Control;
    const uint32_t sw = m_nScreenWidth, sh = m_nScreenHeight;
    const uint32_t left = frame.m_nLeft, top = frame.m_nTop;
    // A frame reaching past the screen is clipped here, but the index rows below still step by the
    // full frame width.
    const uint32_t right = std::min<uint32_t>(left + fw, sw), bottom = std::min<uint32_t>(top + fh, sh);
    const uint8_t* indices = frame.m_pIndices.get();
    for (uint32_t y = top; y < bottom && left < right; ++y) {
        const uint64_t row = uint64_t(rowOf[y - top]) * fw;
        uint8_t* dst = pixels.get() + (uint64_t(y) * sw + left) * 4;
        for (uint32_t x = left; x < right; ++x, dst += 4) {
            const uint64_t i = row + (x - left);
            uint32_t index = i < frame.m_nIndexCount ? indices[i] : 0;
            // An index beyond the table becomes 0 before the transparency test, so that test sees
            // 0 and not the stored index.
            if (index >= colorCount) index = 0;
            const uint8_t* rgb = colors->data() + index * 3;
            dst[0] = rgb[0];
            dst[1] = rgb[1];
            dst[2] = rgb[2];
            dst[3] = control.m_bTransparent && index == control.m_nTransparentIndex ? 0 : 255;
        }
    }
    r_bitmap->m_nWidth = int32_t(sw);
    r_bitmap->m_nHeight = int32_t(sh);
    r_bitmap->m_nBpp = 32;
    r_bitmap->m_pImageData = std::move(pixels);
    return frameCount();
}

} // namespace orva
