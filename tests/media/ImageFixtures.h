// ImageFixtures: image files made in the test process: PNGs of each colour type through
// libpng, flat-colour JPEGs through libjpeg, and GIFs from a builder that writes the blocks
// and packs LZW codes the way a decoder reads them (so a test can send exactly the codes it
// means, clear codes or not). Also the path of the public corpora, read in place.
#pragma once

#include <png.h>
// libjpeg needs stdio before its header.
#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace orva::test {

using Bytes = std::vector<uint8_t>;

inline Bytes readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The public image corpora (PngSuite, a GIF suite, a JPEG suite), never copied into the tree.
inline std::string corporaPath() {
    const char* env = std::getenv("QUARN_IMAGE_CORPORA");
    return env && *env ? env : "/work/shared/corpora";
}

// ---- PNG ----

struct PngLayout {
    int width = 1, height = 1;
    int colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    int bitDepth = 8;
    int interlace = PNG_INTERLACE_NONE;
    Bytes rows;    // packed rows as libpng takes them, top row first
    Bytes palette; // r, g, b per entry
    Bytes trns;    // palette alphas
};

inline Bytes encodePng(const PngLayout& layout) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
            o->insert(o->end(), data, data + n);
        },
        [](png_structp) {});
    png_set_IHDR(png, info, png_uint_32(layout.width), png_uint_32(layout.height), layout.bitDepth,
                 layout.colorType, layout.interlace, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> colors;
    for (size_t i = 0; i + 2 < layout.palette.size(); i += 3)
        colors.push_back(png_color{layout.palette[i], layout.palette[i + 1], layout.palette[i + 2]});
    if (!colors.empty()) png_set_PLTE(png, info, colors.data(), int(colors.size()));
    if (!layout.trns.empty())
        png_set_tRNS(png, info, const_cast<png_bytep>(layout.trns.data()), int(layout.trns.size()), nullptr);
    png_write_info(png, info);
    const size_t rowBytes = layout.rows.size() / size_t(layout.height);
    std::vector<png_bytep> rows(size_t(layout.height));
    for (int y = 0; y < layout.height; ++y)
        rows[size_t(y)] = const_cast<png_bytep>(layout.rows.data()) + size_t(y) * rowBytes;
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

inline Bytes pngRgba(int width, int height, const Bytes& rgba) {
    PngLayout layout;
    layout.width = width;
    layout.height = height;
    layout.rows = rgba;
    return encodePng(layout);
}

// ---- JPEG ----

// A flat-colour JPEG: one component (grey) or three (RGB), baseline, quality 95.
inline Bytes jpegFlat(int width, int height, int components, const uint8_t* color) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* mem = nullptr;
    unsigned long memLength = 0;
    jpeg_mem_dest(&cinfo, &mem, &memLength);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 95, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    Bytes row(size_t(width) * size_t(components));
    for (size_t i = 0; i < row.size(); ++i)
        row[i] = color[i % size_t(components)];
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes out(mem, mem + memLength);
    std::free(mem);
    return out;
}

// ---- GIF ----

class GifBuilder {
public:
    // The header and logical screen; a global table when colors holds entries (r, g, b each),
    // padded with black to 2^tableBits entries.
    GifBuilder& header(int width, int height, const Bytes& colors, int tableBits = 1,
                       const char* version = "89a") {
        m_bytes.insert(m_bytes.end(), {'G', 'I', 'F'});
        m_bytes.insert(m_bytes.end(), version, version + 3);
        u16(width);
        u16(height);
        const bool table = !colors.empty();
        m_bytes.push_back(uint8_t((table ? 0x80 : 0) | (tableBits - 1)));
        m_bytes.push_back(0);
        m_bytes.push_back(0);
        if (table) colorTable(colors, tableBits);
        return *this;
    }
    // A graphic control extension; transparentIndex < 0 for none.
    GifBuilder& control(int transparentIndex, int delay = 0, int disposal = 0) {
        m_bytes.insert(m_bytes.end(), {0x21, 0xF9, 4});
        m_bytes.push_back(uint8_t((disposal << 2) | (transparentIndex >= 0 ? 1 : 0)));
        u16(delay);
        m_bytes.push_back(uint8_t(transparentIndex >= 0 ? transparentIndex : 0));
        m_bytes.push_back(0);
        return *this;
    }
    GifBuilder& extension(uint8_t label, const std::string& payload) {
        m_bytes.push_back(0x21);
        m_bytes.push_back(label);
        subBlocks(Bytes(payload.begin(), payload.end()));
        return *this;
    }
    struct Image {
        int left = 0, top = 0, width = 1, height = 1;
        Bytes localColors; // a local table when not empty
        int localBits = 1;
        bool interlace = false;
        int minCodeSize = 2;
    };
    // An image whose indices are sent as literal codes, with a clear code before the table
    // would fill (in stream order: the caller interlaces the rows when it asks for it).
    GifBuilder& image(const Image& desc, const Bytes& indices) {
        const int clear = 1 << desc.minCodeSize;
        std::vector<int> codes{clear};
        int run = 0;
        for (uint8_t index : indices) {
            if (run == 4095 - clear) {
                codes.push_back(clear);
                run = 0;
            }
            codes.push_back(index);
            ++run;
        }
        codes.push_back(clear + 1);
        return imageCodes(desc, codes);
    }
    // An image with exactly these codes, packed at the sizes a decoder reads them.
    GifBuilder& imageCodes(const Image& desc, const std::vector<int>& codes) {
        descriptor(desc);
        m_bytes.push_back(uint8_t(desc.minCodeSize));
        subBlocks(packCodes(desc.minCodeSize, codes));
        return *this;
    }
    GifBuilder& raw(const Bytes& bytes) {
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    GifBuilder& trailer() {
        m_bytes.push_back(0x3B);
        return *this;
    }
    Bytes bytes() const { return m_bytes; }

    static Bytes packCodes(int minCodeSize, const std::vector<int>& codes) {
        const int clear = 1 << minCodeSize;
        int size = minCodeSize + 1, next = clear + 2;
        bool first = true;
        Bytes out;
        uint32_t bits = 0;
        int count = 0;
        for (int code : codes) {
            bits |= uint32_t(code) << count;
            count += size;
            while (count >= 8) {
                out.push_back(uint8_t(bits));
                bits >>= 8;
                count -= 8;
            }
            if (code == clear) {
                size = minCodeSize + 1;
                next = clear + 2;
                first = true;
            } else if (code != clear + 1) {
                if (!first && next < 4096 && ++next == (1 << size) && size < 12) ++size;
                first = false;
            }
        }
        if (count > 0) out.push_back(uint8_t(bits));
        return out;
    }

private:
    void u16(int v) {
        m_bytes.push_back(uint8_t(v & 0xff));
        m_bytes.push_back(uint8_t((v >> 8) & 0xff));
    }
    void colorTable(const Bytes& colors, int bits) {
        Bytes table = colors;
        table.resize(size_t(3) << bits, 0);
        m_bytes.insert(m_bytes.end(), table.begin(), table.end());
    }
    void descriptor(const Image& d) {
        m_bytes.push_back(0x2C);
        u16(d.left);
        u16(d.top);
        u16(d.width);
        u16(d.height);
        const bool local = !d.localColors.empty();
        m_bytes.push_back(
            uint8_t((local ? 0x80 : 0) | (d.interlace ? 0x40 : 0) | (local ? d.localBits - 1 : 0)));
        if (local) colorTable(d.localColors, d.localBits);
    }
    void subBlocks(const Bytes& data) {
        for (size_t at = 0; at < data.size(); at += 255) {
            const size_t n = std::min<size_t>(255, data.size() - at);
            m_bytes.push_back(uint8_t(n));
            m_bytes.insert(m_bytes.end(), data.begin() + long(at), data.begin() + long(at + n));
        }
        m_bytes.push_back(0);
    }

    Bytes m_bytes;
};

} // namespace orva::test
