// Image decoding and the re-upload of a released image against the raw libraries in the same
// run (BenchCompare: alternating runs, median and spread per side, the ratio of the medians).
//   PNG 2048 x 2048 RGBA   decodeImage              vs libpng reading the same rows to RGBA
//   JPEG 2048 x 2048       decodeImage              vs libjpeg-turbo to JCS_EXT_RGBA
//   GIF 2048 x 2048        decodeImage (GifDecoder) vs giflib's DGifSlurp and the first frame
//                                                      put into RGBA with its colour table
//   re-upload              command 228 of an image whose pixels were freed (restored from its
//                          PNG file through the resource manager, decoded, uploaded, freed)
//                          vs reading the file, libpng and glTexImage2D directly
// Targets: PNG and JPEG within 1.15x of the library (ratio >= 0.87); GIF and the re-upload
// are reported against their baselines.
#include "BenchCompare.h"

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

// A 256-colour GIF of the picture through giflib's encoder.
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
    GifColorType colors[256];
    for (int i = 0; i < 256; ++i)
        colors[i] = GifColorType{GifByteType((i >> 5) * 36), GifByteType(((i >> 2) & 7) * 36),
                                 GifByteType((i & 3) * 85)};
    ColorMapObject* map = GifMakeMapObject(256, colors);
    EGifPutScreenDesc(gif, kSize, kSize, 8, 0, map);
    EGifPutImageDesc(gif, 0, 0, kSize, kSize, false, nullptr);
    std::vector<GifPixelType> line(kSize);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const uint8_t* p = &rgba[(size_t(y) * kSize + size_t(x)) * 4];
            line[size_t(x)] = GifPixelType((p[0] >> 5) << 5 | (p[1] >> 5) << 2 | (p[2] >> 6));
        }
        EGifPutLine(gif, line.data(), kSize);
    }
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
    DGifSlurp(g);
    const SavedImage& image = g->SavedImages[0];
    const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : g->SColorMap;
    const size_t count = size_t(g->SWidth) * size_t(g->SHeight);
    auto* pixels = new uint8_t[count * 4];
    for (size_t i = 0; i < count; ++i) {
        const GifColorType& c = map->Colors[image.RasterBits[i]];
        pixels[i * 4] = c.Red;
        pixels[i * 4 + 1] = c.Green;
        pixels[i * 4 + 2] = c.Blue;
        pixels[i * 4 + 3] = 255;
    }
    DGifCloseFile(g, &error);
    return pixels;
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
    const Bytes rgba = picture();
    const Bytes png = encodePng(rgba), jpeg = encodeJpeg(rgba), gif = encodeGif(rgba);
    const double pixels = double(kSize) * kSize;
    std::printf("files: PNG %zu bytes, JPEG %zu bytes, GIF %zu bytes (%d x %d)\n", png.size(), jpeg.size(),
                gif.size(), kSize, kSize);

    bench::compare(
        "PNG decode to RGBA: decodeImage vs libpng", runs, {"decodeImage", [&] { return oursOnce(png); }},
        {"libpng", [&] { return bench::timeSeconds([&] { std::free(rawPng(png.data(), png.size())); }); }},
        pixels, "Mpx/s", 1e6, kTarget);
    bench::compare("JPEG decode to RGBA: decodeImage vs libjpeg-turbo", runs,
                   {"decodeImage", [&] { return oursOnce(jpeg); }},
                   {"libjpeg-turbo", [&] { return bench::timeSeconds([&] { delete[] rawJpeg(jpeg); }); }},
                   pixels, "Mpx/s", 1e6, kTarget);
    bench::compare(
        "GIF decode to RGBA: decodeImage vs giflib", runs, {"decodeImage", [&] { return oursOnce(gif); }},
        {"giflib", [&] { return bench::timeSeconds([&] { delete[] rawGif(gif); }); }}, pixels, "Mpx/s", 1e6);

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
    char folder[] = "/tmp/quarn-image-bench-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    const std::string file = std::string(folder) + "/card.png";
    writeBinFile(file.c_str(), png.data(), png.size());
    JCFileResManager resources(nullptr);
    resources.addAllowedRoot(folder);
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
    bench::compare(
        "Re-upload of a released 2048x2048 PNG image: command 228 vs file + libpng + glTexImage2D", runs,
        {"command 228",
         [&] {
             gl.bindTexture(GL_TEXTURE_2D, 1);
             return bench::timeSeconds([&] {
                 reader.attachStream(reinterpret_cast<uint8_t*>(words.data()), uint32_t(words.size() * 4));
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
    glDeleteTextures(1, &direct);
    JCOrvaGL::setCurrent(nullptr);
    std::remove(file.c_str());
    rmdir(folder);
    return 0;
}
