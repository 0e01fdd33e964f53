// JPEG and PNG decoding from memory into RGBA8 pixels and encoding to a file or to memory.
// Decoders refuse images whose pixel count passes kMaxImagePixels; every failure leaves no
// library object or open file behind.
#pragma once

#include "resource/BitmapData.h"

#include <cstddef>
#include <cstdint>

namespace orva {

// Largest width x height a decoder accepts (a 16384 x 16384 image).
constexpr int64_t kMaxImagePixels = int64_t(16384) * 16384;

// Grey and colour JPEGs to RGBA (alpha 255), type JPEG; the record's image id is kept. A stream
// that ends early or hits a marker inside its data fails.
bool loadJpegFromMemory(const uint8_t* bytes, size_t length, BitmapData& r_bitmap);
bool loadJpegFromFile(const char* path, BitmapData& r_bitmap);
// bpp 8..15 writes greyscale from one byte per pixel, 24..31 RGB from three.
bool saveAsJpegFile(int width, int height, int bpp, const uint8_t* pixels, int quality, const char* path);
// 32-bit pixels lose their alpha; the result is malloc'ed (free), null on failure.
uint8_t* convertBitmapToJpeg(const uint8_t* pixels, int width, int height, int bpp, size_t& r_length);

// RGBA pixels (malloc'ed, free), null on any error or truncated data.
uint8_t* loadPngFromMemory(const uint8_t* bytes, size_t length, int& r_width, int& r_height);
// The same into a bitmap record (new[] block, type PNG); its image id is kept. False on error.
bool loadPngFromMemory(const uint8_t* bytes, size_t length, BitmapData& r_bitmap);
uint8_t* loadPngFromFile(const char* path, int& r_width, int& r_height);
// Writes an RGBA PNG (colour type 6) from row pointers; errors end the write without output.
// Returns whether the file was written.
bool saveAsPngFile(const char* path, const uint8_t* const* rows, int width, int height, int bitDepth);
// RGBA pixels to a PNG in memory (malloc'ed, free); null and 0 on failure.
uint8_t* convertBitmapToPng(const uint8_t* pixels, int width, int height, size_t& r_length);

} // namespace orva
