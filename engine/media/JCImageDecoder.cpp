/*
 * Tells image formats apart by their leading bytes and lays RGBA out for GL or for files.
 * decodeImage clears the caller's charge and pixels before it looks at the input, so a rejected
 * input leaves neither behind. decodeImageAsync wraps that same call in a task that hands pixels
 * and charge on together. The other functions read tightly packed four-byte pixels.
 */
#include "media/JCImageDecoder.h"

#include "core/JCQuarn.h"
#include "core/JCWorkerThread.h"
#include "media/GifDecoder.h"
#include "resource/JCImageIO.h"

#include <cstring>
#include <new>

namespace orva {

bool decodeImage(const uint8_t* bytes, size_t length, BitmapData* r_bitmap, ImagePixelCharge* r_charge) {
    if (r_charge) r_charge->reset();
    if (!r_bitmap) return false;
    r_bitmap->m_pImageData.reset();
    // Four bytes are the longest signature compared below, so no test reads past the end.
    if (!bytes || length < 4) return false;
    r_bitmap->m_nBpp = 32;
    if (std::memcmp(bytes, "GIF8", 4) == 0) {
        r_bitmap->m_nImageType = BitmapData::TYPE_GIF;
        GifDecoder gif(bytes, length);
        return gif.decodeFirstFrame(r_bitmap, r_charge) != 0;
    }
    if (bytes[0] == 0x89 && std::memcmp(bytes + 1, "PNG", 3) == 0) {
        r_bitmap->m_nImageType = BitmapData::TYPE_PNG;
        return loadPngFromMemory(bytes, length, *r_bitmap, r_charge);
    }
    if (bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) {
        r_bitmap->m_nImageType = BitmapData::TYPE_JPEG;
        return loadJpegFromMemory(bytes, length, *r_bitmap, r_charge);
    }
    r_bitmap->m_nImageType = BitmapData::TYPE_NONE;
    return false;
}

void decodeImageAsync(std::shared_ptr<char[]> bytes, size_t length, DecodeCompletion completion) {
    // The task takes its own hold on the bytes because this function may return before the worker
    // runs it.
    auto task = [bytes = std::move(bytes), length, completion = std::move(completion)] {
        BitmapData bitmap;
        ImagePixelCharge charge;
        if (!decodeImage(reinterpret_cast<const uint8_t*>(bytes.get()), length, &bitmap, &charge))
            bitmap.m_pImageData.reset();
        // Called after a failed decode too, with no pixels, and on the decoding thread; without a
        // worker that is before decodeImageAsync returns.
        if (completion) completion(std::move(bitmap), std::move(charge));
    };
    if (JCWorkerThread* worker = JCQuarn::imageDecodeThread()) {
        worker->post(std::move(task));
        return;
    }
    task();
}

const uint8_t* convertBitmapDataFormat(const uint8_t* pixels, size_t length, uint32_t glFormat,
                                       std::vector<uint8_t>& r_owned, size_t* r_length) {
    constexpr uint32_t kAlpha = 6406, kRgb = 6407;
    if (!pixels || (glFormat != kAlpha && glFormat != kRgb)) {
        *r_length = length;
        // This result aliases the input and leaves r_owned alone, while the converted one points
        // into r_owned and lasts only until that vector reallocates or goes.
        return pixels;
    }
    // Bytes after the last whole pixel are ignored: 10 bytes make 2 pixels, so 2 alpha bytes or 6
    // RGB bytes.
    const size_t count = length / 4;
    const size_t channels = glFormat == kAlpha ? 1 : 3;
    r_owned.resize(count * channels);
    uint8_t* out = r_owned.data();
    if (channels == 1) {
        for (size_t i = 0; i < count; ++i)
            out[i] = pixels[i * 4 + 3];
    } else {
        for (size_t i = 0; i < count; ++i) {
            out[i * 3] = pixels[i * 4];
            out[i * 3 + 1] = pixels[i * 4 + 1];
            out[i * 3 + 2] = pixels[i * 4 + 2];
        }
    }
    *r_length = r_owned.size();
    return r_owned.data();
}

bool saveAsPng(const uint8_t* pixels, int32_t width, int32_t height, const char* path) {
    // The cast widens the product before the limit test: 50000 x 50000 would overflow 32 bits.
    if (!pixels || width <= 0 || height <= 0 || int64_t(width) * height > kMaxImagePixels) return true;
    std::vector<const uint8_t*> rows(static_cast<size_t>(height));
    // Rows point into the caller's pixels, so no pixel is copied.
    for (int32_t i = 0; i < height; ++i)
        rows[size_t(i)] = pixels + size_t(i) * size_t(width) * 4;
    saveAsPngFile(path, rows.data(), width, height, 8);
    return true;
}

bool saveAsJpeg(const uint8_t* pixels, const BitmapData& info, const char* path) {
    const int32_t width = info.m_nWidth, height = info.m_nHeight;
    if (!pixels || info.m_nBpp != 32 || width <= 0 || height <= 0 ||
        int64_t(width) * height > kMaxImagePixels)
        return false;
    const size_t count = size_t(width) * size_t(height);
    std::unique_ptr<uint8_t[]> rgb(new (std::nothrow) uint8_t[count * 3]);
    if (!rgb) return false;
    // JPEG stores no alpha, so it is dropped without blending: a transparent pixel keeps its
    // stored colour.
    for (size_t i = 0; i < count; ++i) {
        rgb[i * 3] = pixels[i * 4];
        rgb[i * 3 + 1] = pixels[i * 4 + 1];
        rgb[i * 3 + 2] = pixels[i * 4 + 2];
    }
    saveAsJpegFile(width, height, 24, rgb.get(), 80, path);
    return false;
}

} // namespace orva
