// Image decoding and texture uploads by image id against the raw libraries in the same run
// (BenchCompare: alternating runs, median and spread per side, the ratio of the medians).
//   PNG 2048 x 2048 RGBA   decodeImage              vs libpng reading the same rows to RGBA
//   JPEG 2048 x 2048       decodeImage              vs libjpeg-turbo to JCS_EXT_RGBA
//   GIF 2048 x 2048,       decodeImage (GifDecoder) vs giflib's DGifSlurp and the first frame
//   four frames                                        composed as decodeImage composes it
//                          The same work on both sides: every frame LZW-decoded (both decode
//                          all frames up front), the first one put on a cleared screen at its
//                          offset with its transparency; the two pictures are checked equal.
//   re-upload              command 228 of an image whose pixels were freed (restored from its
//                          PNG file through the resource manager, decoded, uploaded, freed)
//                          vs reading the file, libpng and glTexImage2D directly
//   64 x 64, thread mode 1 command 228 dispatched in place, of 200 loaded records (pixels
//                          present, as after onload) vs glTexImage2D of 200 buffers of the same
//                          pixels. Then with the record's premultiply flag (every alpha), where
//                          the engine multiplies each record's copy (JCImage::premultiplyAlpha,
//                          c * a / 255 rounded down, SSE2, four opaque pixels skipped) and uploads
//                          it, against:
//                            HEADLINE  a careful C++ premultiply of each buffer, then glTexImage2D:
//                                      one 32-bit word per pixel, red and blue multiplied in one
//                                      integer multiply, t = c * a divided as
//                                      (t + 1 + (t >> 8)) >> 8 (exactly c * a / 255 rounded down),
//                                      built at -O3, which vectorises it with SSE2
//                            a 256 x 256 table of c * a / 255, looked up per channel, then
//                                      glTexImage2D
//                            the upload alone: glTexImage2D of pixels multiplied beforehand (GL
//                                      has no unpack option that multiplies; this is the floor)
//                            FLATTERING  a scalar c * a / 255 per channel, then glTexImage2D
//                          Every raw premultiply is checked byte-equal to the engine's, on the
//                          bench's pixels and on every (channel, alpha) pair; then one record
//                          uploaded again and again, which restores its pixels at every upload
//                          (the previous one freed them) vs file + libpng + glTexImage2D
// Targets: PNG and JPEG within 1.15x of the library (ratio >= 0.87), the loaded 64 x 64
// upload within 1.5x of glTexImage2D (ratio >= 0.67), and so the premultiplied one against the
// careful premultiply and glTexImage2D; the rest are reported against their baselines.
// --only png|jpeg|gif|reupload|small runs one case.
#include "BenchCompare.h"
#include "support/TempDir.h"

#include "host/GLView.h"
#include "media/JCImage.h"
#include "media/JCImageDecoder.h"
#include "media/JCImageManager.h"
#include "render/JCOrvaGL.h"
#include "render/JCOrvaGLDispatch.h"
#include "resource/JCBuffer.h"
#include "resource/JCFileResManager.h"
#include "resource/JCFileSystem.h"
#include "resource/JCImageIO.h"

#include <GLES3/gl3.h>
#include <gif_lib.h>
#include <png.h>
// libjpeg needs stdio before its header.
#include <cstdio>
#include <jpeglib.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace orva;

namespace {

constexpr int kSize = 2048;
constexpr double kTarget = 1.0 / 1.15;
using Bytes = std::vector<uint8_t>;

// A card-like picture: smooth gradients with a little noise, so it compresses as photos do.
Bytes picture() {
    Bytes rgba(size_t(kSize) * kSize * 4);
    uint32_t seed = 12345;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int noise = int(seed >> 28) - 8;
            uint8_t* p = &rgba[(size_t(y) * kSize + size_t(x)) * 4];
            p[0] = uint8_t(std::clamp((x * 255) / kSize + noise, 0, 255));
            p[1] = uint8_t(std::clamp((y * 255) / kSize + noise, 0, 255));
            p[2] = uint8_t(std::clamp(((x + y) * 127) / kSize + noise, 0, 255));
            p[3] = uint8_t(((x / 64 + y / 64) & 1) ? 255 : 200);
        }
    }
    return rgba;
}

Bytes encodePng(const Bytes& rgba) {
    size_t length = 0;
    uint8_t* png = convertBitmapToPng(rgba.data(), kSize, kSize, length);
    Bytes out(png, png + length);
    std::free(png);
    return out;
}

Bytes encodeJpeg(const Bytes& rgba) {
    size_t length = 0;
    uint8_t* jpeg = convertBitmapToJpeg(rgba.data(), kSize, kSize, 32, length);
    Bytes out(jpeg, jpeg + length);
    std::free(jpeg);
    return out;
}

// A GIF89a of four 256-colour frames through giflib's encoder: the picture inset by a margin,
// index 0 transparent, then three 512 x 512 frames at offsets, the second interlaced. Every
// frame is LZW-decoded by both sides; the first is the one put on the screen.
constexpr int kGifMargin = 16, kGifSmall = 512;

Bytes encodeGif(const Bytes& rgba) {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(
        &out,
        [](GifFileType* g, const GifByteType* data, int n) {
            auto* o = static_cast<Bytes*>(g->UserData);
            o->insert(o->end(), data, data + n);
            return n;
        },
        &error);
    EGifSetGifVersion(gif, true);
    GifColorType colors[256];
    for (int i = 0; i < 256; ++i)
        colors[i] = GifColorType{GifByteType((i >> 5) * 36), GifByteType(((i >> 2) & 7) * 36),
                                 GifByteType((i & 3) * 85)};
    ColorMapObject* map = GifMakeMapObject(256, colors);
    EGifPutScreenDesc(gif, kSize, kSize, 8, 0, map);
    auto frame = [&](int left, int top, int size, bool interlace, bool transparent) {
        GraphicsControlBlock control{};
        control.DisposalMode = DISPOSAL_UNSPECIFIED;
        control.TransparentColor = transparent ? 0 : NO_TRANSPARENT_COLOR;
        GifByteType extension[4];
        EGifGCBToExtension(&control, extension);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension);
        EGifPutImageDesc(gif, left, top, size, size, interlace, nullptr);
        std::vector<GifPixelType> rows(size_t(size) * size_t(size));
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const uint8_t* p = &rgba[(size_t(y + top) * kSize + size_t(x + left)) * 4];
                rows[size_t(y) * size_t(size) + size_t(x)] =
                    GifPixelType((p[0] >> 5) << 5 | (p[1] >> 5) << 2 | (p[2] >> 6));
            }
        // An interlaced image is written in its four passes.
        static constexpr int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < (interlace ? 4 : 1); ++pass)
            for (int y = interlace ? kStart[pass] : 0; y < size; y += interlace ? kStep[pass] : 1)
                EGifPutLine(gif, &rows[size_t(y) * size_t(size)], size);
    };
    frame(kGifMargin, kGifMargin, kSize - 2 * kGifMargin, false, true);
    frame(0, 0, kGifSmall, false, false);
    frame(kSize - kGifSmall, 0, kGifSmall, true, false);
    frame(kSize / 2, kSize / 2, kGifSmall, false, true);
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

struct MemoryReader {
    const uint8_t* bytes;
    size_t length, offset;
};

// libpng with the transformations decodeImage asks for, reading from memory into RGBA.
uint8_t* rawPng(const uint8_t* bytes, size_t length) {
    png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(p);
    MemoryReader reader{bytes, length, 0};
    png_set_read_fn(p, &reader, [](png_structp s, png_bytep out, png_size_t n) {
        auto* r = static_cast<MemoryReader*>(png_get_io_ptr(s));
        std::memcpy(out, r->bytes + r->offset, n);
        r->offset += n;
    });
    png_read_info(p, info);
    const png_uint_32 w = png_get_image_width(p, info), h = png_get_image_height(p, info);
    if (png_get_bit_depth(p, info) == 16) png_set_strip_16(p);
    if (png_get_color_type(p, info) == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(p);
    if (png_get_valid(p, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(p);
    png_set_filler(p, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(p);
    png_read_update_info(p, info);
    auto* pixels = static_cast<uint8_t*>(std::malloc(size_t(w) * h * 4));
    std::vector<png_bytep> rows(h);
    for (png_uint_32 y = 0; y < h; ++y)
        rows[y] = pixels + size_t(y) * w * 4;
    png_read_image(p, rows.data());
    png_read_end(p, nullptr);
    png_destroy_read_struct(&p, &info, nullptr);
    return pixels;
}

uint8_t* rawJpeg(const Bytes& jpeg) {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), jpeg.size());
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&cinfo);
    const size_t stride = size_t(cinfo.output_width) * 4;
    auto* pixels = new uint8_t[stride * cinfo.output_height];
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[8];
        const JDIMENSION n = std::min<JDIMENSION>(8, cinfo.output_height - cinfo.output_scanline);
        for (JDIMENSION i = 0; i < n; ++i)
            rows[i] = pixels + (size_t(cinfo.output_scanline) + i) * stride;
        jpeg_read_scanlines(&cinfo, rows, n);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return pixels;
}

// giflib's DGifSlurp (every frame LZW-decoded, interlaced rows put in order), then the first
// frame on a cleared screen as decodeImage puts it: at its offset, clipped to the screen, with
// its own or the global colour table, an index past the table read as 0, and the transparent
// index as alpha 0.
uint8_t* rawGif(const Bytes& gif) {
    MemoryReader reader{gif.data(), gif.size(), 0};
    int error = 0;
    GifFileType* g = DGifOpen(
        &reader,
        [](GifFileType* f, GifByteType* out, int n) {
            auto* r = static_cast<MemoryReader*>(f->UserData);
            const size_t take = std::min(size_t(n), r->length - r->offset);
            std::memcpy(out, r->bytes + r->offset, take);
            r->offset += take;
            return int(take);
        },
        &error);
    if (DGifSlurp(g) != GIF_OK || g->ImageCount < 1) {
        DGifCloseFile(g, &error);
        return nullptr;
    }
    const SavedImage& image = g->SavedImages[0];
    const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : g->SColorMap;
    GraphicsControlBlock control{};
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    DGifSavedExtensionToGCB(g, 0, &control);
    const int sw = g->SWidth, sh = g->SHeight;
    const int left = image.ImageDesc.Left, top = image.ImageDesc.Top, fw = image.ImageDesc.Width;
    const int right = std::min(left + fw, sw), bottom = std::min(top + image.ImageDesc.Height, sh);
    auto* pixels = new uint8_t[size_t(sw) * size_t(sh) * 4]();
    for (int y = top; y < bottom; ++y) {
        const GifByteType* row = image.RasterBits + size_t(y - top) * size_t(fw);
        uint8_t* dst = pixels + (size_t(y) * size_t(sw) + size_t(left)) * 4;
        for (int x = left; x < right; ++x, dst += 4) {
            int index = row[x - left];
            if (index >= map->ColorCount) index = 0;
            const GifColorType& c = map->Colors[index];
            dst[0] = c.Red;
            dst[1] = c.Green;
            dst[2] = c.Blue;
            dst[3] = index == control.TransparentColor ? 0 : 255;
        }
    }
    DGifCloseFile(g, &error);
    return pixels;
}

// A square record bitmap of those RGBA pixels, as a PNG decode leaves it.
BitmapData bitmapOf(int size, const Bytes& rgba) {
    BitmapData bitmap;
    bitmap.resize(size, size, 32, BitmapData::TYPE_PNG);
    std::memcpy(bitmap.m_pImageData.get(), rgba.data(), std::min(rgba.size(), size_t(bitmap.byteLength())));
    return bitmap;
}

// Raw premultiplies of straight RGBA bytes in place, each giving c * a / 255 rounded down (the
// engine's rounding), checked equal to the engine's bytes before they are timed.
using Premultiply = void (*)(Bytes&);

// As a careful C++ program writes it: one 32-bit word per pixel (little-endian RGBA), red and
// blue in two 16-bit lanes of one multiply, green in another; for t = c * a (at most 65025),
// (t + 1 + (t >> 8)) >> 8 is t / 255 rounded down, exactly. And built as such a program builds
// its pixel loops, at -O3, where GCC vectorises it (SSE2, four pixels a step); at the project's
// -O2 it does not.
[[gnu::optimize("O3")]] void premultiplyShift(Bytes& rgba) {
    const size_t count = rgba.size() / 4;
    uint8_t* p = rgba.data();
    for (size_t i = 0; i < count; ++i, p += 4) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        const uint32_t a = v >> 24;
        uint32_t rb = (v & 0x00ff00ffu) * a, g = ((v >> 8) & 0xffu) * a;
        rb = ((rb + 0x00010001u + ((rb >> 8) & 0x00ff00ffu)) >> 8) & 0x00ff00ffu;
        g = ((g + 1 + (g >> 8)) >> 8) & 0xffu;
        v = (v & 0xff000000u) | rb | (g << 8);
        std::memcpy(p, &v, 4);
    }
}

// A 256 x 256 table of c * a / 255, one look-up per channel.
const uint8_t (*premultiplyTable())[256] {
    static const auto* table = [] {
        auto* t = new uint8_t[256][256];
        for (int a = 0; a < 256; ++a)
            for (int c = 0; c < 256; ++c)
                t[a][c] = uint8_t(c * a / 255);
        return t;
    }();
    return table;
}

void premultiplyTableLookUp(Bytes& rgba) {
    const uint8_t(*table)[256] = premultiplyTable();
    for (size_t i = 0; i < rgba.size(); i += 4) {
        const uint8_t* row = table[rgba[i + 3]];
        rgba[i] = row[rgba[i]];
        rgba[i + 1] = row[rgba[i + 1]];
        rgba[i + 2] = row[rgba[i + 2]];
    }
}

// The flattering baseline: a scalar divide by 255 per channel.
void premultiplyDivide(Bytes& rgba) {
    for (size_t i = 0; i < rgba.size(); i += 4)
        for (size_t c = 0; c < 3; ++c)
            rgba[i + c] = uint8_t(rgba[i + c] * rgba[i + 3] / 255);
}

// The engine's premultiply of a size x size copy of those pixels (a PNG record's, as
// gpuRestoreRes multiplies it before an upload).
Bytes enginePremultiplied(int size, const Bytes& straight) {
    JCImage record;
    record.takeBitmapData(bitmapOf(size, straight));
    record.setPremultiplyAlpha(true);
    record.gpuRestoreRes();
    return Bytes(record.pixels(), record.pixels() + straight.size());
}

// Whether the raw premultiply gives the engine's bytes for those pixels and for every
// (channel, alpha) pair (a 256 x 256 picture: red c, green 255 - c, blue c ^ a, alpha a).
bool sameAsEngine(Premultiply raw, int size, const Bytes& straight) {
    Bytes pairs(size_t(256) * 256 * 4);
    for (int a = 0; a < 256; ++a)
        for (int c = 0; c < 256; ++c) {
            uint8_t* p = &pairs[(size_t(a) * 256 + size_t(c)) * 4];
            p[0] = uint8_t(c), p[1] = uint8_t(255 - c), p[2] = uint8_t(c ^ a), p[3] = uint8_t(a);
        }
    Bytes rawBench = straight, rawPairs = pairs;
    raw(rawBench);
    raw(rawPairs);
    return rawBench == enginePremultiplied(size, straight) && rawPairs == enginePremultiplied(256, pairs);
}

double oursOnce(const Bytes& bytes) {
    return bench::timeSeconds([&] {
        BitmapData bitmap;
        if (!decodeImage(bytes.data(), bytes.size(), &bitmap)) std::fprintf(stderr, "decode failed\n");
    });
}

} // namespace

int main(int argc, char** argv) {
    const int runs = bench::runsFromArgs(argc, argv);
    // --only png|jpeg|gif|reupload|small: that case alone (for a profile of it).
    const char* only = nullptr;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--only") == 0) only = argv[i + 1];
    auto wanted = [&](const char* name) { return !only || std::strcmp(only, name) == 0; };
    const Bytes rgba = picture();
    const Bytes png = encodePng(rgba), jpeg = encodeJpeg(rgba), gif = encodeGif(rgba);
    const double pixels = double(kSize) * kSize;
    std::printf("files: PNG %zu bytes, JPEG %zu bytes, GIF %zu bytes (%d x %d)\n", png.size(), jpeg.size(),
                gif.size(), kSize, kSize);

    if (wanted("png"))
        bench::compare(
            "PNG decode to RGBA: decodeImage vs libpng", runs, {"decodeImage", [&] { return oursOnce(png); }},
            {"libpng",
             [&] { return bench::timeSeconds([&] { std::free(rawPng(png.data(), png.size())); }); }},
            pixels, "Mpx/s", 1e6, kTarget);
    if (wanted("jpeg"))
        bench::compare("JPEG decode to RGBA: decodeImage vs libjpeg-turbo", runs,
                       {"decodeImage", [&] { return oursOnce(jpeg); }},
                       {"libjpeg-turbo", [&] { return bench::timeSeconds([&] { delete[] rawJpeg(jpeg); }); }},
                       pixels, "Mpx/s", 1e6, kTarget);
    if (wanted("gif")) {
        // Both sides must make the same picture, or the comparison means nothing.
        BitmapData ours;
        std::unique_ptr<uint8_t[]> theirs(rawGif(gif));
        if (!decodeImage(gif.data(), gif.size(), &ours) || !theirs || ours.m_nWidth != kSize ||
            ours.m_nHeight != kSize ||
            std::memcmp(ours.m_pImageData.get(), theirs.get(), size_t(pixels) * 4) != 0) {
            std::fprintf(stderr, "the two GIF decodes differ\n");
            return 1;
        }
        bench::compare("GIF decode to RGBA, 4 frames, the first composed: decodeImage vs giflib", runs,
                       {"decodeImage", [&] { return oursOnce(gif); }},
                       {"giflib", [&] { return bench::timeSeconds([&] { delete[] rawGif(gif); }); }}, pixels,
                       "Mpx/s", 1e6);
    }

    // The re-upload of a released image on a headless GL context.
    host::GLViewConfig config;
    config.widthPoints = config.heightPoints = 64;
    std::string error;
    std::unique_ptr<host::GLView> view = host::createHeadlessGLView(config, &error);
    if (!view) {
        std::fprintf(stderr, "no GL context: %s\n", error.c_str());
        return 1;
    }
    view->makeCurrent();
    // Gone however the bench ends, a failed check included.
    const test::TempDir folder;
    const std::string file = folder.file("card.png");
    writeBinFile(file.c_str(), png.data(), png.size());
    JCFileResManager resources(nullptr);
    resources.addAllowedRoot(folder.path());
    JCImageManager images;
    JCOrvaGL gl(64, 64, nullptr, &images, nullptr, nullptr, nullptr, nullptr, view->defaultFramebuffer());
    JCOrvaGL::setCurrent(&gl);
    auto image = std::make_shared<JCImage>();
    image->setManagers(&resources, &images);
    image->setSource("file://" + file, false);
    images.setImage(1, image);
    gl.createTexture(1);
    gl.bindTexture(GL_TEXTURE_2D, 1);
    GLuint direct = 0;
    glGenTextures(1, &direct);
    std::vector<int32_t> words = {texImage2D, GL_TEXTURE_2D, 0, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 1};
    JCCommandEncoderBuffer reader(0, 0);
    if (wanted("reupload"))
        bench::compare(
            "Re-upload of a released 2048x2048 PNG image: command 228 vs file + libpng + glTexImage2D", runs,
            {"command 228",
             [&] {
                 gl.bindTexture(GL_TEXTURE_2D, 1);
                 return bench::timeSeconds([&] {
                     reader.attachStream(reinterpret_cast<uint8_t*>(words.data()),
                                         uint32_t(words.size() * 4));
                     JCOrvaGLDispatch::dispatchAll(reader);
                     glFinish();
                 });
             }},
            {"direct",
             [&] {
                 glBindTexture(GL_TEXTURE_2D, direct);
                 return bench::timeSeconds([&] {
                     JCBuffer bytes;
                     readBinFile(file.c_str(), bytes);
                     uint8_t* rgbaPixels =
                         rawPng(reinterpret_cast<const uint8_t*>(bytes.m_pPtr), size_t(bytes.m_nLen));
                     glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kSize, kSize, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                                  rgbaPixels);
                     glFinish();
                     std::free(rgbaPixels);
                 });
             }},
            pixels, "Mpx/s", 1e6);
    if (image->pixels() || glGetError() != GL_NO_ERROR) {
        std::fprintf(stderr, "the re-upload left pixels behind or raised a GL error\n");
        return 1;
    }

    // Small images uploaded by id as a thread mode 1 frame does: the script's stream is
    // dispatched in place on the thread that owns GL.
    if (wanted("small")) {
        constexpr int kSmall = 64, kUploads = 200;
        Bytes small(size_t(kSmall) * kSmall * 4);
        for (int y = 0; y < kSmall; ++y)
            for (int x = 0; x < kSmall; ++x) {
                uint8_t* p = &small[(size_t(y) * kSmall + size_t(x)) * 4];
                p[0] = uint8_t(x * 4), p[1] = uint8_t(y * 4), p[2] = uint8_t(x ^ y), p[3] = 255;
            }
        size_t length = 0;
        uint8_t* encoded = convertBitmapToPng(small.data(), kSmall, kSmall, length);
        const std::string smallFile = folder.file("small.png");
        writeBinFile(smallFile.c_str(), encoded, length);
        std::free(encoded);
        gl.createTexture(2);
        GLuint smallDirect = 0;
        glGenTextures(1, &smallDirect);

        // Loaded records, each uploaded once as a game does after onload: 200 records holding
        // their pixels (given back before each run, untimed) against 200 buffers of the pixels
        // GL receives, so both sides read as much memory. With the premultiply flag the record
        // multiplies its copy first (as every upload of a loaded copy does). GL has no unpack
        // option that multiplies, so a program doing the same work multiplies fresh straight
        // copies itself before glTexImage2D: the headline's careful multiply and shift, a table
        // beside it, and labelled as flattering the scalar divide; the upload of pixels
        // multiplied beforehand shows what the multiply costs.
        std::vector<std::shared_ptr<JCImage>> loaded;
        std::vector<int32_t> loadedStream;
        for (int i = 0; i < kUploads; ++i) {
            auto record = std::make_shared<JCImage>();
            record->setManagers(&resources, &images);
            record->setSource("file://" + smallFile, false);
            images.setImage(100 + i, record);
            loaded.push_back(record);
            loadedStream.insert(loadedStream.end(),
                                {texImage2D, GL_TEXTURE_2D, 0, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 100 + i});
        }
        // `raw` null: the baseline uploads the pixels the engine uploads (for a premultiplied
        // record, multiplied beforehand); otherwise it multiplies fresh straight copies with
        // `raw` inside the timed span, then uploads them.
        auto uploadLoaded = [&](const char* title, const char* baselineName, const Bytes& decoded,
                                bool premultiply, Premultiply raw, double target) {
            if (raw && !sameAsEngine(raw, kSmall, decoded)) return false;
            const Bytes uploaded = premultiply ? enginePremultiplied(kSmall, decoded) : decoded;
            std::vector<Bytes> buffers(kUploads, raw ? decoded : uploaded);
            for (auto& record : loaded)
                record->setPremultiplyAlpha(premultiply);
            bench::compare(title, runs,
                           {"command 228",
                            [&] {
                                for (auto& record : loaded)
                                    record->takeBitmapData(bitmapOf(kSmall, decoded));
                                gl.bindTexture(GL_TEXTURE_2D, 2);
                                return bench::timeSeconds([&] {
                                    reader.attachStream(reinterpret_cast<uint8_t*>(loadedStream.data()),
                                                        uint32_t(loadedStream.size() * 4));
                                    JCOrvaGLDispatch::dispatchAll(reader);
                                    glFinish();
                                });
                            }},
                           {baselineName,
                            [&] {
                                if (raw)
                                    for (Bytes& pixelsOf : buffers)
                                        pixelsOf = decoded;
                                glBindTexture(GL_TEXTURE_2D, smallDirect);
                                return bench::timeSeconds([&] {
                                    for (Bytes& pixelsOf : buffers) {
                                        if (raw) raw(pixelsOf);
                                        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kSmall, kSmall, 0, GL_RGBA,
                                                     GL_UNSIGNED_BYTE, pixelsOf.data());
                                    }
                                    glFinish();
                                });
                            }},
                           double(kUploads), "k uploads/s", 1e3, target);
            return true;
        };
        Bytes translucent = small;
        for (size_t i = 0; i < translucent.size(); i += 4)
            translucent[i + 3] = uint8_t(i * 7 / 4); // every alpha
        uploadLoaded("texImage2D from an image record, 64x64, thread mode 1: command 228 vs glTexImage2D",
                     "glTexImage2D", small, false, nullptr, 1.0 / 1.5);
        if (!uploadLoaded(
                "HEADLINE ... premultiplied (the record's flag set, every alpha): command 228 vs a "
                "careful premultiply (integer multiply and shift, vectorised at -O3) + glTexImage2D",
                "multiply-shift + glTexImage2D", translucent, true, premultiplyShift, 1.0 / 1.5) ||
            !uploadLoaded("... premultiplied: command 228 vs a 256x256 table premultiply + glTexImage2D",
                          "table + glTexImage2D", translucent, true, premultiplyTableLookUp, 0)) {
            std::fprintf(stderr, "a careful premultiply's bytes differ from the engine's\n");
            return 1;
        }
        uploadLoaded("... premultiplied: command 228 vs the upload alone (glTexImage2D of pixels multiplied "
                     "beforehand)",
                     "glTexImage2D", translucent, true, nullptr, 0);
        if (!uploadLoaded("FLATTERING ... premultiplied: command 228 vs a scalar divide by 255 per channel + "
                          "glTexImage2D",
                          "divide + glTexImage2D", translucent, true, premultiplyDivide, 0)) {
            std::fprintf(stderr, "the divide's bytes differ from the engine's\n");
            return 1;
        }

        // One record uploaded again and again: each upload freed the pixels, so each restores
        // them from the PNG file (resource manager, decode) first.
        auto record = std::make_shared<JCImage>();
        record->setManagers(&resources, &images);
        record->setSource("file://" + smallFile, false);
        images.setImage(2, record);
        std::vector<int32_t> upload = {texImage2D, GL_TEXTURE_2D, 0, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 2};
        auto again = [&] {
            gl.bindTexture(GL_TEXTURE_2D, 2);
            return bench::timeSeconds([&] {
                for (int i = 0; i < kUploads; ++i) {
                    reader.attachStream(reinterpret_cast<uint8_t*>(upload.data()),
                                        uint32_t(upload.size() * 4));
                    JCOrvaGLDispatch::dispatchAll(reader);
                }
                glFinish();
            });
        };
        bench::compare(
            "... the same record again, 64x64, thread mode 1: command 228 vs file + libpng + glTexImage2D",
            runs, {"command 228", again},
            {"file + libpng + upload",
             [&] {
                 glBindTexture(GL_TEXTURE_2D, smallDirect);
                 return bench::timeSeconds([&] {
                     for (int i = 0; i < kUploads; ++i) {
                         JCBuffer bytes;
                         readBinFile(smallFile.c_str(), bytes);
                         uint8_t* decoded =
                             rawPng(reinterpret_cast<const uint8_t*>(bytes.m_pPtr), size_t(bytes.m_nLen));
                         glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kSmall, kSmall, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                                      decoded);
                         std::free(decoded);
                     }
                     glFinish();
                 });
             }},
            double(kUploads), "k uploads/s", 1e3);
        if (record->pixels() || glGetError() != GL_NO_ERROR) {
            std::fprintf(stderr, "the small uploads left pixels behind or raised a GL error\n");
            return 1;
        }
        glDeleteTextures(1, &smallDirect);
        std::remove(smallFile.c_str());
    }
    glDeleteTextures(1, &direct);
    JCOrvaGL::setCurrent(nullptr);
    return 0;
}
