// JPEG and PNG decoding from memory into RGBA8 pixels and encoding to a file or to memory.
// Decoders refuse, from the size the header states and before decoding, images with a side
// past maxImageSide() (no texture could hold them), and, when the caller asks for a charge,
// images whose pixels would pass the decoded-image budget (ImagePixelCharge). Every failure
// leaves no library object or open file behind.
#pragma once

#include "resource/BitmapData.h"

#include <cstddef>
#include <cstdint>

namespace orva {

// Largest width x height an encoder accepts (a 16384 x 16384 image).
constexpr int64_t kMaxImagePixels = int64_t(16384) * 16384;
// The side limit of decoded images until a GL context has told its largest texture.
constexpr int32_t kDefaultMaxImageSide = 8192;
// The decoded pixels all images may hold at once: far above what a card game shows.
constexpr uint64_t kDefaultImagePixelBudget = uint64_t(1) << 30;

// The largest width or height a decoder accepts: the GL context's GL_MAX_TEXTURE_SIZE once
// the renderer has queried it (setMaxImageSide), else kDefaultMaxImageSide. Any thread.
int32_t maxImageSide();
// Values that are not positive are ignored.
void setMaxImageSide(int32_t side);
// Both sides positive and within maxImageSide(), and no more than kMaxImagePixels.
bool imageSizeAllowed(int64_t width, int64_t height);

// A share of the decoded-image budget, held as long as the pixels it stands for: move-only,
// given back when reset or destroyed. The budget is process-wide; any thread.
class ImagePixelCharge {
public:
    ImagePixelCharge() = default;
    ~ImagePixelCharge() { reset(); }
    ImagePixelCharge(ImagePixelCharge&& other) noexcept : m_nBytes(other.m_nBytes) { other.m_nBytes = 0; }
    ImagePixelCharge& operator=(ImagePixelCharge&& other) noexcept;
    ImagePixelCharge(const ImagePixelCharge&) = delete;
    ImagePixelCharge& operator=(const ImagePixelCharge&) = delete;

    // Takes bytes from the budget; false (and nothing held) when they would pass it. A charge
    // held before is given back first.
    bool reserve(uint64_t bytes);
    void reset();
    uint64_t bytes() const { return m_nBytes; }

    // The budget (kDefaultImagePixelBudget until set) and the bytes charged now.
    static uint64_t budget();
    static void setBudget(uint64_t bytes);
    static uint64_t charged();

private:
    uint64_t m_nBytes = 0;
};

// Grey and colour JPEGs to RGBA (alpha 255), type JPEG; the record's image id is kept. A stream
// that ends early or hits a marker inside its data fails. With r_charge the pixels are charged
// to the budget before they are allocated; the charge stays there on success.
bool loadJpegFromMemory(const uint8_t* bytes, size_t length, BitmapData& r_bitmap,
                        ImagePixelCharge* r_charge = nullptr);
bool loadJpegFromFile(const char* path, BitmapData& r_bitmap);
// bpp 8..15 writes greyscale from one byte per pixel, 24..31 RGB from three.
bool saveAsJpegFile(int width, int height, int bpp, const uint8_t* pixels, int quality, const char* path);
// 32-bit pixels lose their alpha; the result is malloc'ed (free), null on failure.
uint8_t* convertBitmapToJpeg(const uint8_t* pixels, int width, int height, int bpp, size_t& r_length);

// RGBA pixels (malloc'ed, free), null on any error or truncated data.
uint8_t* loadPngFromMemory(const uint8_t* bytes, size_t length, int& r_width, int& r_height);
// The same into a bitmap record (new[] block, type PNG); its image id is kept. False on error.
// r_charge as for loadJpegFromMemory.
bool loadPngFromMemory(const uint8_t* bytes, size_t length, BitmapData& r_bitmap,
                       ImagePixelCharge* r_charge = nullptr);
uint8_t* loadPngFromFile(const char* path, int& r_width, int& r_height);
// Writes an RGBA PNG (colour type 6) from row pointers; errors end the write without output.
// Returns whether the file was written.
bool saveAsPngFile(const char* path, const uint8_t* const* rows, int width, int height, int bitDepth);
// RGBA pixels to a PNG in memory (malloc'ed, free); null and 0 on failure.
uint8_t* convertBitmapToPng(const uint8_t* pixels, int width, int height, size_t& r_length);

} // namespace orva
