// Image decoding for the image layer: decodeImage picks GIF (GifDecoder), PNG or JPEG (the
// resource layer's libpng and libjpeg helpers) by the first bytes and always yields RGBA8;
// decodeImageAsync runs it on the engine's one "image decode" worker, one file at a time in
// posting order. convertBitmapDataFormat lays RGBA out for a GL upload format (the render
// layer's uploads of images by id), saveAsPng and saveAsJpeg write script pixels to files.
#pragma once

#include "resource/BitmapData.h"
#include "resource/JCImageIO.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace orva {

// Decodes in the calling thread. On success the record holds width, height, 32 bits per
// pixel, the type and a new buffer (its image id is kept); on failure it holds no buffer.
// Sizes past maxImageSide() fail from the header. With r_charge the pixels are charged to the
// decoded-image budget before they are allocated (an image past it fails) and the charge is
// handed back with them; on failure it holds nothing.
bool decodeImage(const uint8_t* bytes, size_t length, BitmapData* r_bitmap,
                 ImagePixelCharge* r_charge = nullptr);

// The record and the budget charge of its pixels, which go together wherever the pixels go.
using DecodeCompletion = std::function<void(BitmapData, ImagePixelCharge)>;
// Posts the decode to the "image decode" worker and returns; the worker calls the completion
// with the record (no buffer when the decode failed, also when its pixels would pass the
// budget) and its charge, which then own the pixels. The bytes are kept alive until the task
// ends. Without a worker (no engine root) the decode runs here.
void decodeImageAsync(std::shared_ptr<char[]> bytes, size_t length, DecodeCompletion completion);

// For GL_ALPHA (6406) the alpha bytes, for GL_RGB (6407) red, green and blue, into r_owned;
// any other format answers the input itself and its length.
const uint8_t* convertBitmapDataFormat(const uint8_t* pixels, size_t length, uint32_t glFormat,
                                       std::vector<uint8_t>& r_owned, size_t* r_length);

// Writes width x height RGBA pixels as an 8-bit RGBA PNG; always true (the caller guarantees
// width * height * 4 readable bytes).
bool saveAsPng(const uint8_t* pixels, int32_t width, int32_t height, const char* path);
// Writes a 24-bit JPEG of quality 80 from the RGBA pixels of info's size; always false.
bool saveAsJpeg(const uint8_t* pixels, const BitmapData& info, const char* path);

} // namespace orva
