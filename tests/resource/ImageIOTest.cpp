// JPEG and PNG decode/encode, the HTTP header parser and whole-file reads and writes.
#include "support/TempDir.h"

#include "resource/JCFileSystem.h"
#include "resource/JCHttpHeader.h"
#include "resource/JCImageIO.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace orva::test {
namespace {

// Builds RGBA pixels, four bytes each, with rows from top to bottom and no padding between them.
// Both sides must be at least 2, because the scaling divides by w - 1 and h - 1.
std::vector<uint8_t> gradient(int w, int h) {
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
            // Red runs the full range across a row: with w = 17, x = 1 gives 255 / 16 = 15 and x =
            // 16 gives 255. Green does the same down the columns.
            p[0] = uint8_t(x * 255 / (w - 1));
            p[1] = uint8_t(y * 255 / (h - 1));
            p[2] = 128;
            // Alpha differs from pixel to pixel and is 0 at the top left, where blue is still 128.
            // A codec that dropped alpha or multiplied colour by it would not give these bytes
            // back.
            p[3] = uint8_t((x + y) & 0xff);
        }
    return px;
}

// The sides differ, 17 by 9, so a swap of width and height shows up.
TEST(PngTest, RoundTripsThroughMemoryAndFile) {
    const int w = 17, h = 9;
    const std::vector<uint8_t> px = gradient(w, h);
    size_t length = 0;
    uint8_t* png = convertBitmapToPng(px.data(), w, h, length);
    ASSERT_NE(png, nullptr);
    int dw = 0, dh = 0;
    uint8_t* back = loadPngFromMemory(png, length, dw, dh);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(dw, w);
    EXPECT_EQ(dh, h);
    // PNG is lossless, so all 17 * 9 * 4 = 612 bytes must match exactly.
    EXPECT_EQ(std::memcmp(back, px.data(), px.size()), 0);
    // The caller owns what the loaders and converters return and releases it with std::free.
    std::free(back);

    TempDir dir;
    std::vector<const uint8_t*> rows;
    // The rows are pointers into px, 68 bytes apart, so px has to outlive the save.
    for (int y = 0; y < h; ++y)
        rows.push_back(px.data() + size_t(y) * size_t(w) * 4);
    ASSERT_TRUE(saveAsPngFile(dir.file("a.png").c_str(), rows.data(), w, h, 8));
    back = loadPngFromFile(dir.file("a.png").c_str(), dw, dh);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::memcmp(back, px.data(), px.size()), 0);
    std::free(back);

    // Every truncation of a valid file fails cleanly.
    for (size_t cut : {size_t(0), size_t(7), size_t(8), size_t(30), length / 2, length - 1}) {
        // Only the length passed in shrinks; the buffer stays whole. Lengths 7 and 8 lie around
        // the end of the 8-byte PNG signature, 30 ends inside the IHDR chunk, which runs to byte
        // 33, and length - 1 drops the last byte of the file.
        back = loadPngFromMemory(png, cut, dw, dh);
        EXPECT_EQ(back, nullptr) << cut;
        // Freeing null does nothing, so this line matters only if a cut file was decoded after
        // all.
        std::free(back);
    }
    // Released only here because each round of the loop above reads from it.
    std::free(png);
}

// A 2x1 paletted PNG with a transparency chunk, written with libpng directly.
std::vector<uint8_t> palettePng() {
    // The write callback appends to this vector through the io pointer, as a lambda without
    // captures is what converts to libpng's function pointer. The file is complete only after
    // png_write_end.
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            auto* v = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
            v->insert(v->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, 2, 1, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Index 0 is opaque red and index 1 is blue with alpha 64. Palette and transparency must both
    // be set before png_write_info, which writes the chunks that precede the image data.
    png_color palette[2] = {{255, 0, 0}, {0, 0, 255}};
    png_set_PLTE(png, info, palette, 2);
    png_byte alpha[2] = {255, 64};
    png_set_tRNS(png, info, alpha, 2, nullptr);
    png_write_info(png, info);
    // At bit depth 8 each pixel is one palette index, so this row is red, then blue.
    png_byte row[2] = {0, 1};
    png_write_row(png, row);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

TEST(PngTest, PaletteWithTransparencyExpandsToRgba) {
    const std::vector<uint8_t> file = palettePng();
    int w = 0, h = 0;
    uint8_t* px = loadPngFromMemory(file.data(), file.size(), w, h);
    ASSERT_NE(px, nullptr);
    ASSERT_EQ(w, 2);
    // Each index becomes its palette colour followed by its tRNS alpha: index 1 turns into 0, 0,
    // 255, 64.
    const uint8_t expected[8] = {255, 0, 0, 255, 0, 0, 255, 64};
    EXPECT_EQ(std::memcmp(px, expected, 8), 0);
    std::free(px);
}

TEST(PngTest, OversizedHeaderIsRefused) {
    std::vector<uint8_t> file = palettePng();
    // Width in the IHDR chunk (bytes 16..19) set to 2^30: refused before any allocation.
    file[16] = 0x40;
    // PNG stores integers with the high byte first, so 0x40 followed by three zero bytes reads as
    // 0x40000000.
    file[17] = file[18] = file[19] = 0;
    int w = 0, h = 0;
    EXPECT_EQ(loadPngFromMemory(file.data(), file.size(), w, h), nullptr);
}

// JPEG loses detail and has no alpha channel, so colours are compared within a tolerance and alpha
// is expected to come back as 255, whatever the gradient held.
TEST(JpegTest, RoundTripsColourAndGrey) {
    TempDir dir;
    const int w = 32, h = 16;
    const std::vector<uint8_t> px = gradient(w, h);
    size_t length = 0;
    uint8_t* jpeg = convertBitmapToJpeg(px.data(), w, h, 32, length);
    ASSERT_NE(jpeg, nullptr);
    BitmapData bitmap;
    ASSERT_TRUE(loadJpegFromMemory(jpeg, length, bitmap));
    EXPECT_EQ(bitmap.m_nWidth, w);
    EXPECT_EQ(bitmap.m_nHeight, h);
    EXPECT_EQ(bitmap.m_nBpp, 32);
    for (size_t i = 0; i < size_t(w * h); ++i) {
        // The gradient is smooth, which keeps the coding error small; 24 is the largest difference
        // allowed per channel.
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(bitmap.m_pImageData[i * 4 + size_t(c)], px[i * 4 + size_t(c)], 24);
        EXPECT_EQ(bitmap.m_pImageData[i * 4 + 3], 255);
    }
    // Truncated data fails and leaves the bitmap as it was.
    BitmapData broken;
    // Two bytes hold no more than the start-of-image marker. The same bitmap serves both failing
    // calls, so neither may leave pixels in it.
    EXPECT_FALSE(loadJpegFromMemory(jpeg, 100, broken));
    EXPECT_FALSE(loadJpegFromMemory(jpeg, 2, broken));
    EXPECT_EQ(broken.m_pImageData, nullptr);
    std::free(jpeg);

    std::vector<uint8_t> grey(size_t(w * h));
    // The value wraps at 256: pixel 36 is 252 and pixel 37 is 259 - 256 = 3.
    for (size_t i = 0; i < grey.size(); ++i)
        grey[i] = uint8_t(i * 7);
    ASSERT_TRUE(saveAsJpegFile(w, h, 8, grey.data(), 95, dir.file("g.jpg").c_str()));
    BitmapData g;
    ASSERT_TRUE(loadJpegFromFile(dir.file("g.jpg").c_str(), g));
    // One byte per pixel went in, but four come out: the grey value repeated in the three colour
    // channels, then an opaque alpha.
    for (size_t i = 0; i < grey.size(); ++i) {
        EXPECT_EQ(g.m_pImageData[i * 4], g.m_pImageData[i * 4 + 1]);
        EXPECT_EQ(g.m_pImageData[i * 4], g.m_pImageData[i * 4 + 2]);
        EXPECT_EQ(g.m_pImageData[i * 4 + 3], 255);
    }
    // A depth of 32 is refused here, although convertBitmapToJpeg accepts it above.
    EXPECT_FALSE(saveAsJpegFile(w, h, 32, px.data(), 90, dir.file("bad.jpg").c_str()));
    // The buffer holds 2048 bytes and a 24-bit image of this size needs 1536, so the missing
    // folder is what makes the save fail.
    EXPECT_FALSE(saveAsJpegFile(w, h, 24, px.data(), 90, "/nonexistent-dir/x.jpg"));
}

TEST(HttpHeaderTest, ParsesStartLineHeadersAndCacheControl) {
    const char* text =
        "HTTP/1.1 200\r\nCache-Control: max-age=60, no-cache\r\nContent-Type:  text/plain\r\n\r\nbody: no";
    JCHttpHeader h(text);
    // Tokens are a pointer and a length, so the string is built from both rather than from a
    // terminator.
    EXPECT_EQ(std::string(h.m_Tokens[0].m_pStr, size_t(h.m_Tokens[0].m_nLen)), "HTTP/1.1");
    EXPECT_EQ(std::string(h.m_Tokens[1].m_pStr, size_t(h.m_Tokens[1].m_nLen)), "200");
    // The start line has only two tokens; the third falls back to HTTP/1.0.
    EXPECT_EQ(std::string(h.m_Tokens[2].m_pStr, size_t(h.m_Tokens[2].m_nLen)), "HTTP/1.0");
    // The blank line ends the headers, so "body: no" is not counted although it looks like one.
    ASSERT_EQ(h.m_nHeaderCount, 2);
    EXPECT_EQ(std::string(h.m_Headers[1].m_Name.m_pStr, size_t(h.m_Headers[1].m_Name.m_nLen)),
              "Content-Type");
    // Both spaces after the colon are skipped.
    EXPECT_EQ(std::string(h.m_Headers[1].m_Value.m_pStr, size_t(h.m_Headers[1].m_Value.m_nLen)),
              "text/plain");
    EXPECT_EQ(h.m_nMaxAge, 60);
    EXPECT_TRUE(h.m_bNoCache);
    EXPECT_FALSE(h.m_bNoStore);
}

TEST(HttpHeaderTest, MalformedBlocksStayInBounds) {
    // Each row gives the block and what must remain of it. A line without a colon is passed over
    // while the next one still counts, and a max-age that is too long or empty gives 0. The
    // no-store inside the quotes belongs to private; the one after them sets the flag. A
    // lower-case cache-control counts as a header, but its directives are not applied.
    struct Case {
        const char* text;
        int32_t headers;
        int32_t maxAge;
        bool noStore;
    } cases[] = {
        {"", 0, 0, false},
        {"HTTP/1.1", 0, 0, false},
        {"GET / HTTP/1.1\r\nno colon here\r\nA: b\r\n", 1, 0, false},
        {"HTTP/1.1 200 OK\r\nCache-Control: max-age=12345678901234567\r\n", 1, 0, false},
        {"HTTP/1.1 200 OK\r\nCache-Control: private=\"x, no-store\", no-store, max-age=\r\n", 1, 0, true},
        {"HTTP/1.1 200 OK\r\ncache-control: no-store\r\n", 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        JCHttpHeader h(c.text);
        EXPECT_EQ(h.m_nHeaderCount, c.headers);
        EXPECT_EQ(h.m_nMaxAge, c.maxAge);
        EXPECT_EQ(h.m_bNoStore, c.noStore);
    }
    std::string many = "HTTP/1.1 200 OK\r\n";
    for (int i = 0; i < 40; ++i)
        many += "H" + std::to_string(i) + ": v\r\n";
    // Forty headers go in and the count stops at kMaxHeaders.
    EXPECT_EQ(JCHttpHeader(many.c_str()).m_nHeaderCount, JCHttpHeader::kMaxHeaders);
    JCHttpHeader none(nullptr);
    EXPECT_EQ(none.m_nHeaderCount, 0);
}

TEST(FileSystemTest, ReadAndWriteWholeFiles) {
    TempDir dir;
    ASSERT_TRUE(writeBinFile(dir.file("a.bin").c_str(), "abc", 3));
    JCBuffer buffer;
    ASSERT_TRUE(readBinFile(dir.file("a.bin").c_str(), buffer, true));
    // With the third argument true the length includes a terminating zero, 3 + 1 = 4, which lets
    // the next check read the buffer as a C string.
    EXPECT_EQ(buffer.m_nLen, 4);
    EXPECT_STREQ(buffer.m_pPtr, "abc");
    // The root path is a folder and cannot be opened as a file to write.
    EXPECT_FALSE(writeBinFile("/", "x", 1));
    EXPECT_FALSE(writeBinFile(nullptr, "x", 1));
    EXPECT_FALSE(readBinFile(dir.file("missing").c_str(), buffer));
}

} // namespace
} // namespace orva::test
