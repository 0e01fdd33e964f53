/*
 * Decodes PNG and JPEG data into 32-bit RGBA and encodes pixels back into either format, to files
 * or to memory. Both decoders follow the same order: read the header, check the size, reserve the
 * memory budget if a charge was given, and only then allocate and decode. Library errors arrive by
 * longjmp, so whatever an error path must free is kept where it can still be read after the jump.
 * Limits and the running total of charged bytes are process-wide atomics shared by all decodes.
 */
#include "resource/JCImageIO.h"

#include "core/JCLog.h"
#include "resource/JCBuffer.h"
#include "resource/JCFileSystem.h"

#include <png.h>
// libjpeg needs stdio before its header.
#include <cstdio>
#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace orva {

namespace {
// Relaxed order is enough for these three: each is a number on its own and publishes no other
// memory.
std::atomic<int32_t> s_nMaxImageSide{kDefaultMaxImageSide};
std::atomic<uint64_t> s_nPixelBudget{kDefaultImagePixelBudget};
std::atomic<uint64_t> s_nPixelsCharged{0};
} // namespace

int32_t maxImageSide() {
    return s_nMaxImageSide.load(std::memory_order_relaxed);
}

void setMaxImageSide(int32_t side) {
    // Zero and negative sides are ignored, so the limit in force stays positive.
    if (side > 0) s_nMaxImageSide.store(side, std::memory_order_relaxed);
}

bool imageSizeAllowed(int64_t width, int64_t height) {
    const int64_t side = maxImageSide();
    // The sides are checked before the product is formed. Each is then at most a 32-bit value, so
    // the multiplication cannot overflow 64 bits.
    return width > 0 && height > 0 && width <= side && height <= side && width * height <= kMaxImagePixels;
}

// Gives back its own bytes first, then takes over the other's and zeroes them, so one amount is
// returned to the total once. Moving an object onto itself keeps the charge.
ImagePixelCharge& ImagePixelCharge::operator=(ImagePixelCharge&& other) noexcept {
    if (this != &other) {
        reset();
        m_nBytes = other.m_nBytes;
        other.m_nBytes = 0;
    }
    return *this;
}

// Replaces any charge already held; on refusal the object holds nothing.
bool ImagePixelCharge::reserve(uint64_t bytes) {
    reset();
    const uint64_t budget = s_nPixelBudget.load(std::memory_order_relaxed);
    uint64_t charged = s_nPixelsCharged.load(std::memory_order_relaxed);
    do {
        // The first test keeps budget - bytes from wrapping below zero. With a budget of 100 and
        // 70 charged, a request for 40 fails because 70 exceeds 60. When another thread changes
        // the total, the exchange reloads charged and the test runs again.
        if (bytes > budget || charged > budget - bytes) return false;
    } while (!s_nPixelsCharged.compare_exchange_weak(charged, charged + bytes, std::memory_order_relaxed));
    m_nBytes = bytes;
    return true;
}

void ImagePixelCharge::reset() {
    if (m_nBytes) s_nPixelsCharged.fetch_sub(m_nBytes, std::memory_order_relaxed);
    m_nBytes = 0;
}

uint64_t ImagePixelCharge::budget() {
    return s_nPixelBudget.load(std::memory_order_relaxed);
}

void ImagePixelCharge::setBudget(uint64_t bytes) {
    // Affects later reservations only. Charges already held stay, so the total may exceed a
    // lowered budget until they are returned.
    s_nPixelBudget.store(bytes, std::memory_order_relaxed);
}

uint64_t ImagePixelCharge::charged() {
    return s_nPixelsCharged.load(std::memory_order_relaxed);
}

// Each row must hold width RGBA pixels at the given bit depth, since the row pointers go to libpng
// unchanged.
bool saveAsPngFile(const char* path, const uint8_t* const* rows, int width, int height, int bitDepth) {
    if (!path || !rows || width <= 0 || height <= 0) return false;
    FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = false;
    // No error handlers were passed, so libpng's default one jumps back here on failure. ok is
    // then still false, and the partly written file is closed and removed below.
    if (png && info && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), bitDepth, PNG_COLOR_TYPE_RGB_ALPHA,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        png_write_image(png, const_cast<png_bytepp>(rows));
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    std::fclose(file);
    if (!ok) std::remove(path);
    return ok;
}

namespace {

struct JpegError {
    // Must stay the first member: the callbacks get a pointer to mgr and cast it to the whole
    // struct.
    jpeg_error_mgr mgr;
    jmp_buf jump;
    // The decode's pixel block, freed by whoever ends the decode (a longjmp runs no
    // destructors); volatile so the jump's target reads what the decoder stored.
    uint8_t* volatile pixels = nullptr;
};

// libjpeg requires that this handler not return; its default would end the process. The jump lands
// in the setjmp of the function that set up the decode or the compression.
void onJpegError(j_common_ptr info) {
    auto* err = reinterpret_cast<JpegError*>(info->err);
    char message[JMSG_LENGTH_MAX];
    info->err->format_message(info, message);
    LOGE("jpeg error:%s", message);
    longjmp(err->jump, 1);
}

// A stream that ends early would be padded out to the size its header states: a few bytes
// could make the decoder write a gigabyte of grey. Those streams fail like any damaged one.
void onJpegMessage(j_common_ptr info, int level) {
    const int code = info->err->msg_code;
    // Negative levels are warnings. Only the two that mean missing data become errors; other
    // warnings and trace messages are dropped and decoding goes on.
    if (level < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER)) onJpegError(info);
}

bool decodeJpeg(jpeg_decompress_struct& cinfo, JpegError& err, ImagePixelCharge* charge, int64_t& r_width,
                int64_t& r_height) {
    // Every false return from this function leaves the decoder, the pixel block and the charge for
    // the caller to clean up.
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) return false;
    // The size is judged from the header, before the library allocates anything for it.
    const int64_t w = cinfo.image_width, h = cinfo.image_height;
    if (!imageSizeAllowed(w, h)) {
        LOGE("jpeg error:%lldx%lld is larger than any texture", static_cast<long long>(w),
             static_cast<long long>(h));
        return false;
    }
    // Four bytes per pixel, so a 100 by 50 picture charges 20000. Reserving before allocating
    // keeps decodes on several threads from going over the budget together.
    if (charge && !charge->reserve(uint64_t(w * h * 4))) {
        LOGE("jpeg error:the decoded images are over their memory budget");
        return false;
    }
    // Grey and colour sources alike come out as RGBA with alpha 255.
    cinfo.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&cinfo);
    // The row pointers below assume exactly w * 4 bytes a row and h rows; any other output shape
    // would write outside the block.
    if (int64_t(cinfo.output_width) != w || int64_t(cinfo.output_height) != h || cinfo.output_components != 4)
        return false;
    uint8_t* pixels = new (std::nothrow) uint8_t[size_t(w * h * 4)];
    // Stored before the next library call, so that an error jump finds the block and frees it.
    err.pixels = pixels;
    if (!pixels) return false;
    JSAMPROW rows[8];
    while (cinfo.output_scanline < cinfo.output_height) {
        // The library may deliver fewer rows than asked for, so the position is read afresh each
        // round. Twenty rows are requested as 8, 8 and 4 if every request is met in full.
        const JDIMENSION y = cinfo.output_scanline;
        const JDIMENSION n = std::min<JDIMENSION>(8, cinfo.output_height - y);
        for (JDIMENSION i = 0; i < n; ++i)
            rows[i] = pixels + (int64_t(y) + i) * w * 4;
        if (jpeg_read_scanlines(&cinfo, rows, n) == 0) return false;
    }
    jpeg_finish_decompress(&cinfo);
    r_width = w;
    r_height = h;
    return true;
}

} // namespace

bool loadJpegFromMemory(const uint8_t* bytes, size_t length, BitmapData& r_bitmap,
                        ImagePixelCharge* r_charge) {
    if (!bytes || length == 0 || length > size_t(JCBuffer::kMaxLength)) return false;
    jpeg_decompress_struct cinfo{};
    JpegError err{};
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = onJpegError;
    err.mgr.emit_message = onJpegMessage;
    // Has to be armed before the first libjpeg call, since even creating the decoder can fail.
    // cinfo starts zeroed, so destroying it is valid at that point too, and deleting a null block
    // does nothing.
    if (setjmp(err.jump) != 0) {
        jpeg_destroy_decompress(&cinfo);
        delete[] err.pixels;
        if (r_charge) r_charge->reset();
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes, static_cast<unsigned long>(length));
    int64_t w = 0, h = 0;
    const bool ok = decodeJpeg(cinfo, err, r_charge, w, h);
    jpeg_destroy_decompress(&cinfo);
    // Ownership passes only after the decoder is gone. No jump can happen from here on, so the
    // error path above cannot free the block a second time.
    std::unique_ptr<uint8_t[]> pixels(err.pixels);
    if (!ok || !pixels) {
        if (r_charge) r_charge->reset();
        return false;
    }
    // The bitmap is touched only after success; a failed decode leaves its old content in place.
    // The charge stays with the caller for as long as the pixels live.
    r_bitmap.m_nWidth = int32_t(w);
    r_bitmap.m_nHeight = int32_t(h);
    r_bitmap.m_nBpp = 32;
    r_bitmap.m_nImageType = BitmapData::TYPE_JPEG;
    r_bitmap.m_pImageData = std::move(pixels);
    return true;
}

bool loadJpegFromFile(const char* path, BitmapData& r_bitmap) {
    JCBuffer buffer;
    if (!readBinFile(path, buffer)) return false;
    // No charge is passed, so pictures loaded this way do not count against the budget.
    return loadJpegFromMemory(reinterpret_cast<const uint8_t*>(buffer.m_pPtr), size_t(buffer.m_nLen),
                              r_bitmap);
}

namespace {

// Describes one compression. A non-null file selects the file destination and the two memory
// fields are then unused. Rows are packed without padding, at width times components bytes each.
struct JpegJob {
    int width;
    int height;
    int components;
    const uint8_t* pixels;
    int quality;
    FILE* file;             // a file destination, or
    unsigned char** memory; // a memory destination (malloc'ed by libjpeg)
    unsigned long* memoryLength;
};

// Compresses the rows of the job; all state lives in the job, so a longjmp clobbers nothing.
bool compressJpeg(const JpegJob* job) {
    jpeg_compress_struct cinfo{};
    JpegError err{};
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = onJpegError;
    // On failure only the compressor is destroyed. The file and any memory block belong to the
    // caller, which closes or frees them.
    if (setjmp(err.jump) != 0) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    if (job->file)
        jpeg_stdio_dest(&cinfo, job->file);
    else
        jpeg_mem_dest(&cinfo, job->memory, job->memoryLength);
    cinfo.image_width = JDIMENSION(job->width);
    cinfo.image_height = JDIMENSION(job->height);
    cinfo.input_components = job->components;
    cinfo.in_color_space = job->components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    // TRUE limits the quantisation values to the baseline JPEG range, which keeps low qualities
    // readable by baseline decoders.
    jpeg_set_quality(&cinfo, job->quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    const size_t stride = size_t(job->width) * size_t(job->components);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW rows[1] = {const_cast<uint8_t*>(job->pixels) + size_t(cinfo.next_scanline) * stride};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

} // namespace

bool saveAsJpegFile(int width, int height, int bpp, const uint8_t* pixels, int quality, const char* path) {
    int components = 0;
    // 8 to 15 bits are taken as one grey byte per pixel and 24 to 31 as three colour bytes. Every
    // other depth, 32 included, leaves components at 0 and is refused.
    if (bpp >= 8 && bpp <= 15)
        components = 1;
    else if (bpp >= 24 && bpp <= 31)
        components = 3;
    if (!components || !pixels || !path || width <= 0 || height <= 0 ||
        int64_t(width) * height > kMaxImagePixels)
        return false;
    FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    const JpegJob job{width, height, components, pixels, quality, file, nullptr, nullptr};
    bool ok = compressJpeg(&job);
    // Closing writes out buffered data, so a full disk may show only here. The close comes first
    // in the expression so that it also runs after a failed compression.
    ok = std::fclose(file) == 0 && ok;
    if (!ok) std::remove(path);
    return ok;
}

// Returns a block the caller releases with std::free, or null with r_length 0.
uint8_t* convertBitmapToJpeg(const uint8_t* pixels, int width, int height, int bpp, size_t& r_length) {
    r_length = 0;
    if (!pixels || width <= 0 || height <= 0 || int64_t(width) * height > kMaxImagePixels ||
        (bpp != 32 && bpp != 24))
        return nullptr;
    std::unique_ptr<uint8_t[]> rgb;
    const uint8_t* source = pixels;
    // The compressor is given three components, so the fourth byte of each pixel is dropped: pixel
    // 1 moves from bytes 4 to 6 of the source to bytes 3 to 5 of the copy. 24-bit input is used in
    // place.
    if (bpp == 32) {
        const size_t count = size_t(width) * size_t(height);
        rgb.reset(new (std::nothrow) uint8_t[count * 3]);
        if (!rgb) return nullptr;
        for (size_t i = 0; i < count; ++i) {
            rgb[i * 3] = pixels[i * 4];
            rgb[i * 3 + 1] = pixels[i * 4 + 1];
            rgb[i * 3 + 2] = pixels[i * 4 + 2];
        }
        source = rgb.get();
    }
    unsigned char* out = nullptr;
    unsigned long outLength = 0;
    const JpegJob job{width, height, 3, source, 80, nullptr, &out, &outLength};
    if (!compressJpeg(&job)) {
        // libjpeg may already have allocated its output when the error came; freeing null is
        // harmless if it had not.
        std::free(out);
        return nullptr;
    }
    r_length = outLength;
    return out;
}

namespace {

struct PngReader {
    const uint8_t* bytes;
    size_t length;
    size_t offset;
};

void pngRead(png_structp png, png_bytep out, png_size_t count) {
    auto* reader = static_cast<PngReader*>(png_get_io_ptr(png));
    // offset never exceeds length, so the subtraction cannot wrap. With 100 bytes and offset 90, a
    // request for 20 is refused because 10 remain; png_error does not return, so the copy is not
    // reached.
    if (count > reader->length - reader->offset) png_error(png, "pngReaderCallback failed");
    std::memcpy(out, reader->bytes + reader->offset, count);
    reader->offset += count;
}

void pngWarning(png_structp, png_const_charp) {}
// Must not return to libpng. It jumps to the setjmp of the decode or encode that is running.
void pngError(png_structp png, png_const_charp message) {
    LOGE("png error:%s", message);
    png_longjmp(png, 1);
}

void pngWriteVector(png_structp png, png_bytep data, png_size_t count) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + count);
}
void pngFlush(png_structp) {}

} // namespace

namespace {

// Decodes into a block from malloc (arrayNew false) or new[] (true); null on any error.
uint8_t* decodePng(const uint8_t* bytes, size_t length, bool arrayNew, ImagePixelCharge* charge, int& r_width,
                   int& r_height) {
    if (!bytes || length < 8 || png_sig_cmp(bytes, 0, 8) != 0) return nullptr;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    if (!png) return nullptr;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return nullptr;
    }
    // Starts at 0 although the signature was already compared, because libpng reads those 8 bytes
    // again itself.
    PngReader reader{bytes, length, 0};
    // volatile: the blocks must survive a longjmp so the error path can free them.
    uint8_t* volatile pixels = nullptr;
    png_bytep* volatile rows = nullptr;
    // Every png_error below ends here, the size and budget refusals included, so one path frees
    // the blocks, destroys the decoder and returns the charge. Both pointers are null until
    // allocated, which the frees accept.
    if (setjmp(png_jmpbuf(png)) != 0) {
        if (arrayNew)
            delete[] pixels;
        else
            std::free(pixels);
        std::free(rows);
        png_destroy_read_struct(&png, &info, nullptr);
        if (charge) charge->reset();
        return nullptr;
    }
    png_set_read_fn(png, &reader, pngRead);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    // Judged from IHDR, before anything is allocated for the pixels.
    if (!imageSizeAllowed(width, height)) png_error(png, "image larger than any texture");
    if (charge && !charge->reserve(uint64_t(width) * height * 4))
        png_error(png, "the decoded images are over their memory budget");
    const int colorType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    // These steps bring every source format to 8-bit RGBA: 16-bit samples are cut to 8, palette
    // and grey become RGB, and a transparency chunk becomes alpha. The filler adds 255 only where
    // there is still no alpha channel.
    if (bitDepth == 16) png_set_strip_16(png);
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    // Has to follow the transformations, so that the row size read next describes the converted
    // output: 40 bytes for a picture 10 pixels wide.
    png_read_update_info(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    // The block and its row pointers are laid out by this size, and callers take it as width * 4.
    if (rowBytes != size_t(width) * 4) png_error(png, "unexpected row size");
    const size_t total = rowBytes * height;
    // The allocator has to match how the block is released later: delete[] through the bitmap's
    // unique_ptr, or std::free by callers that get the raw pointer.
    pixels = arrayNew ? new (std::nothrow) uint8_t[total] : static_cast<uint8_t*>(std::malloc(total));
    rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * height));
    if (!pixels || !rows) png_error(png, "out of memory");
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = pixels + size_t(y) * rowBytes;
    // Makes all passes of an interlaced picture over the same rows, which is why pointers to every
    // row are needed at once.
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    std::free(rows);
    png_destroy_read_struct(&png, &info, nullptr);
    r_width = int(width);
    r_height = int(height);
    return pixels;
}

} // namespace

uint8_t* loadPngFromMemory(const uint8_t* bytes, size_t length, int& r_width, int& r_height) {
    // The caller releases the result with std::free; nothing is charged to the budget.
    return decodePng(bytes, length, false, nullptr, r_width, r_height);
}

bool loadPngFromMemory(const uint8_t* bytes, size_t length, BitmapData& r_bitmap,
                       ImagePixelCharge* r_charge) {
    int width = 0, height = 0;
    // Asks for a new[] block because the bitmap's unique_ptr takes it over below. The bitmap is
    // unchanged when decoding fails.
    uint8_t* pixels = decodePng(bytes, length, true, r_charge, width, height);
    if (!pixels) return false;
    r_bitmap.m_nWidth = width;
    r_bitmap.m_nHeight = height;
    r_bitmap.m_nBpp = 32;
    r_bitmap.m_nImageType = BitmapData::TYPE_PNG;
    r_bitmap.m_pImageData.reset(pixels);
    return true;
}

uint8_t* loadPngFromFile(const char* path, int& r_width, int& r_height) {
    JCBuffer buffer;
    if (!readBinFile(path, buffer)) return nullptr;
    return loadPngFromMemory(reinterpret_cast<const uint8_t*>(buffer.m_pPtr), size_t(buffer.m_nLen), r_width,
                             r_height);
}

// Expects tightly packed RGBA rows and returns a block for std::free, or null with r_length 0.
uint8_t* convertBitmapToPng(const uint8_t* pixels, int width, int height, size_t& r_length) {
    r_length = 0;
    if (!pixels || width <= 0 || height <= 0 || int64_t(width) * height > kMaxImagePixels) return nullptr;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    if (!png) return nullptr;
    png_infop info = png_create_info_struct(png);
    // Declared before the setjmp, so it is alive when an error jumps back, and the return there
    // destroys it normally.
    std::vector<uint8_t> out;
    if (!info || setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return nullptr;
    }
    // Room for the raw pixel size; compressed output seldom needs more, so the vector rarely has
    // to grow while libpng writes.
    out.reserve(size_t(width) * size_t(height) * 4);
    png_set_write_fn(png, &out, pngWriteVector, pngFlush);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(pixels + size_t(y) * size_t(width) * 4));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // The vector's memory cannot be handed over, so the result is copied into a malloc block,
    // which callers free just like the JPEG conversion's.
    auto* block = static_cast<uint8_t*>(std::malloc(out.size()));
    if (!block) return nullptr;
    std::memcpy(block, out.data(), out.size());
    r_length = out.size();
    return block;
}

} // namespace orva
