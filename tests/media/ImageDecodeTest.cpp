// decodeImage over files made here (every PNG colour type, grey and colour JPEGs, the GIF
// decoder's block, LZW and frame rules), truncated and hostile files, and the public corpora
// read in place; the format conversion, premultiply and the save functions.
#include "ImageFixtures.h"

#include "core/JCWorkerThread.h"
#include "media/GifDecoder.h"
#include "media/JCImageDecoder.h"
#include "resource/JCImageIO.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <set>
#include <thread>

using namespace orva;
using namespace orva::test;

namespace {

using Rgba = std::array<uint8_t, 4>;

// Reads one pixel of a tightly packed bitmap of four bytes per pixel. In one three pixels wide,
// (1, 1) starts at (1 * 3 + 1) * 4 = byte 16. Nothing is checked here: x and y must lie inside and
// the data must not be null.
Rgba at(const BitmapData& b, int x, int y) {
    const uint8_t* p = b.m_pImageData.get() + (size_t(y) * size_t(b.m_nWidth) + size_t(x)) * 4;
    return Rgba{p[0], p[1], p[2], p[3]};
}

// The tolerance is inclusive and holds for each channel by itself, alpha too: with 2, a 79 is near
// 77 and an 80 is not.
bool near(const Rgba& a, const Rgba& b, int tolerance) {
    for (int i = 0; i < 4; ++i)
        if (std::abs(int(a[i]) - int(b[i])) > tolerance) return false;
    return true;
}

// Printed as numbers, because a uint8_t streamed as it is would come out as a character.
std::string show(const Rgba& c) {
    return "(" + std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]) + "," +
           std::to_string(c[3]) + ")";
}

// Every pixel of the bitmap, row by row.
std::vector<Rgba> pixelsOf(const BitmapData& b) {
    // Index y * width + x, the order in which the cases below list their expected pixels: in a 2 x
    // 2 bitmap the last entry is (1, 1).
    std::vector<Rgba> out;
    for (int y = 0; y < b.m_nHeight; ++y)
        for (int x = 0; x < b.m_nWidth; ++x)
            out.push_back(at(b, x, y));
    return out;
}

// The global table of most GIF cases: red, green, blue, white.
const Bytes kFourColors = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
// The first four are what indices 0 to 3 of that table decode to. O is transparent black, what a
// screen pixel holds when no frame covers it.
constexpr Rgba R{255, 0, 0, 255}, G{0, 255, 0, 255}, B{0, 0, 255, 255}, W{255, 255, 255, 255}, O{0, 0, 0, 0};

// Sets only the place and the size. A case that wants interlacing or a local table changes the
// result before passing it on.
GifBuilder::Image img(int left, int top, int width, int height) {
    GifBuilder::Image d;
    d.left = left;
    d.top = top;
    d.width = width;
    d.height = height;
    return d;
}

// A 2 x 2 GIF that uses each of the four colours once, so a swapped or lost pixel shows. The
// callback runs between the header and the image, the place where a control block has to stand to
// apply to that image.
Bytes gif2x2(const std::function<void(GifBuilder&)>& beforeImage = {}) {
    GifBuilder g;
    g.header(2, 2, kFourColors, 2);
    // Calling an empty std::function throws, and the default argument is an empty one.
    if (beforeImage) beforeImage(g);
    return g.image(img(0, 0, 2, 2), {0, 1, 2, 3}).trailer().bytes();
}

// A PNG whose IHDR states the size (the CRC made right), with a tiny IDAT.
Bytes pngStating(uint32_t width, uint32_t height) {
    // A whole valid file to start from, so the stated size is the one thing wrong with it.
    Bytes png = pngRgba(1, 1, {1, 2, 3, 4});
    // PNG numbers are big-endian.
    auto put32 = [&](size_t at, uint32_t v) {
        png[at] = uint8_t(v >> 24);
        png[at + 1] = uint8_t(v >> 16);
        png[at + 2] = uint8_t(v >> 8);
        png[at + 3] = uint8_t(v);
    };
    // The IHDR data starts at 16, after the 8-byte signature, the chunk length and the chunk type;
    // the width comes first.
    put32(16, width);
    put32(20, height);
    // The CRC covers the chunk type and its 13 data bytes, 17 in all from offset 12, and is stored
    // right after them at 29. Left stale, it would get the file refused before anyone looked at
    // the size.
    put32(29, uint32_t(crc32(0, png.data() + 12, 17)));
    return png;
}

// A JPEG whose frame header states the size; its scan data then runs out early.
Bytes jpegStating(uint16_t width, uint16_t height) {
    const uint8_t grey = 90;
    Bytes jpeg = jpegFlat(16, 16, 1, &grey);
    // The bound leaves room for the last byte written below, at i + 8.
    for (size_t i = 0; i + 8 < jpeg.size(); ++i) {
        // A baseline or extended sequential frame header. After the marker come two bytes of
        // length and one of precision, so the height is at 5 and the width, which follows it, at
        // 7.
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC1)) {
            jpeg[i + 5] = uint8_t(height >> 8);
            jpeg[i + 6] = uint8_t(height);
            jpeg[i + 7] = uint8_t(width >> 8);
            jpeg[i + 8] = uint8_t(width);
            break;
        }
    }
    return jpeg;
}

// A file to decode and what must come of it. The expected pixels are either listed in full or
// judged by check, which suits big or lossy images better.
struct DecodeCase {
    const char* name;
    // A function and not the bytes, so a file is built only when its test runs.
    std::function<Bytes()> make;
    bool ok;
    // 1 for JPEG, 2 for PNG, 3 for GIF and 0 for none of them. It is compared for failing files
    // too: a PNG cut short is refused, but has been recognised and must still say 2.
    int type;
    // Looked at only when the decode is expected to succeed; failing cases leave them 0.
    int width, height;
    std::vector<Rgba> pixels; // exact, row by row; empty: see check
    std::function<void(const BitmapData&)> check;
};

// The table behind DecodeTable. The mutation test calls it as well and picks some of its files by
// name.
std::vector<DecodeCase> decodeCases() {
    std::vector<DecodeCase> cases;
    // ---- PNG ----
    cases.push_back({"PngRgba",
                     [] {
                         // The colours come back untouched beside a low alpha, so decoding does
                         // not premultiply: 1, 2 and 3 under an alpha of 4 would all have become
                         // 0.
                         return pngRgba(2, 1, {1, 2, 3, 4, 250, 251, 252, 253});
                     },
                     true,
                     2,
                     2,
                     1,
                     {{1, 2, 3, 4}, {250, 251, 252, 253}},
                     nullptr});
    cases.push_back({"PngPaletteWithTransparencyChunk",
                     [] {
                         PngLayout s;
                         s.width = 3;
                         s.colorType = PNG_COLOR_TYPE_PALETTE;
                         s.rows = {0, 1, 2};
                         // Three entries of three bytes each. Entry 0 is fully transparent and
                         // must still keep its colour 10, 20, 30 in the result.
                         s.palette = {10, 20, 30, 40, 50, 60, 70, 80, 90};
                         s.trns = {0, 128}; // entry 2 has no alpha: opaque
                         return encodePng(s);
                     },
                     true,
                     2,
                     3,
                     1,
                     {{10, 20, 30, 0}, {40, 50, 60, 128}, {70, 80, 90, 255}},
                     nullptr});
    cases.push_back({"PngTwoBitPalette",
                     [] {
                         PngLayout s;
                         s.width = 4;
                         s.colorType = PNG_COLOR_TYPE_PALETTE;
                         s.bitDepth = 2;
                         // Four indices in one byte, the high bits first: 00, 01, 10, 11 pick
                         // entries 0 to 3. Only the last of them is not opaque.
                         s.rows = {0b00011011};
                         s.palette = {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4};
                         s.trns = {255, 255, 255, 7};
                         return encodePng(s);
                     },
                     true,
                     2,
                     4,
                     1,
                     {{1, 1, 1, 255}, {2, 2, 2, 255}, {3, 3, 3, 255}, {4, 4, 4, 7}},
                     nullptr});
    cases.push_back({"PngGrey",
                     [] {
                         PngLayout s;
                         s.width = 2;
                         s.colorType = PNG_COLOR_TYPE_GRAY;
                         // A grey sample is spread to three equal channels and given an alpha of
                         // 255, so callers see RGBA whatever the file holds.
                         s.rows = {0, 200};
                         return encodePng(s);
                     },
                     true,
                     2,
                     2,
                     1,
                     {{0, 0, 0, 255}, {200, 200, 200, 255}},
                     nullptr});
    cases.push_back({"PngOneBitGrey",
                     [] {
                         PngLayout s;
                         s.width = 3;
                         s.colorType = PNG_COLOR_TYPE_GRAY;
                         s.bitDepth = 1;
                         // Three pixels in the top three bits, the other five are padding. A set
                         // bit must be stretched to 255, not left as 1.
                         s.rows = {0b10100000};
                         return encodePng(s);
                     },
                     true,
                     2,
                     3,
                     1,
                     {{255, 255, 255, 255}, {0, 0, 0, 255}, {255, 255, 255, 255}},
                     nullptr});
    cases.push_back({"PngGreyAlpha",
                     [] {
                         PngLayout s;
                         s.colorType = PNG_COLOR_TYPE_GRAY_ALPHA;
                         // The grey level and then its alpha. 77 stays 77 under an alpha of 9.
                         s.rows = {77, 9};
                         return encodePng(s);
                     },
                     true,
                     2,
                     1,
                     1,
                     {{77, 77, 77, 9}},
                     nullptr});
    cases.push_back({"PngSixteenBitRgb",
                     [] {
                         PngLayout s;
                         s.colorType = PNG_COLOR_TYPE_RGB;
                         s.bitDepth = 16;
                         // Three samples of two bytes, high byte first. They come down to eight
                         // bits: 0x1234 gives 0x12 and 0xABCD gives 0xAB.
                         s.rows = {0x12, 0x34, 0xAB, 0xCD, 0xFF, 0xFF};
                         return encodePng(s);
                     },
                     true,
                     2,
                     1,
                     1,
                     {{0x12, 0xAB, 0xFF, 255}},
                     nullptr});
    cases.push_back({"PngInterlaced",
                     [] {
                         PngLayout s;
                         s.width = 3;
                         s.height = 3;
                         s.interlace = PNG_INTERLACE_ADAM7;
                         // Each pixel has a colour of its own, so a row or column put back in the
                         // wrong place is caught. The largest red is 8 * 20 = 160, which fits a
                         // byte.
                         for (int i = 0; i < 9; ++i)
                             s.rows.insert(s.rows.end(), {uint8_t(i * 20), uint8_t(i), 0, 255});
                         return encodePng(s);
                     },
                     true,
                     2,
                     3,
                     3,
                     {},
                     [](const BitmapData& b) {
                         for (int i = 0; i < 9; ++i)
                             EXPECT_EQ(at(b, i % 3, i / 3), (Rgba{uint8_t(i * 20), uint8_t(i), 0, 255})) << i;
                     }});
    // ---- JPEG (libjpeg-turbo rounds differently from libjpeg 9: flat colours, a tolerance) ----
    cases.push_back({"JpegGrey",
                     [] {
                         const uint8_t grey = 77;
                         return jpegFlat(16, 8, 1, &grey);
                     },
                     true,
                     1,
                     16,
                     8,
                     {},
                     [](const BitmapData& b) {
                         // The level may be off by the codec's rounding, but the three channels
                         // must be equal exactly, or grey would come out tinted.
                         for (const Rgba& c : pixelsOf(b)) {
                             EXPECT_EQ(c[0], c[1]);
                             EXPECT_EQ(c[1], c[2]);
                             EXPECT_TRUE(near(c, Rgba{77, 77, 77, 255}, 2)) << show(c);
                         }
                     }});
    cases.push_back({"JpegColour",
                     [] {
                         const uint8_t rgb[] = {200, 40, 90};
                         return jpegFlat(24, 24, 3, rgb);
                     },
                     true,
                     1,
                     24,
                     24,
                     {},
                     [](const BitmapData& b) {
                         // More room than for grey, because the colour also goes through the
                         // conversion to YCbCr and back.
                         for (const Rgba& c : pixelsOf(b))
                             EXPECT_TRUE(near(c, Rgba{200, 40, 90, 255}, 4)) << show(c);
                     }});
    // ---- GIF ----
    cases.push_back({"GifTwoByTwo", [] { return gif2x2(); }, true, 3, 2, 2, {R, G, B, W}, nullptr});
    // A transparent pixel keeps the colour of its table entry and loses only its alpha: 255, 255,
    // 255, 0 and not O.
    cases.push_back({"GifTransparentIndexThree",
                     [] { return gif2x2([](GifBuilder& g) { g.control(3); }); },
                     true,
                     3,
                     2,
                     2,
                     {R, G, B, {255, 255, 255, 0}},
                     nullptr});
    // A control block is there but names no transparent index, so all four pixels stay opaque.
    cases.push_back({"GifControlWithoutTransparency",
                     [] { return gif2x2([](GifBuilder& g) { g.control(-1); }); },
                     true,
                     3,
                     2,
                     2,
                     {R, G, B, W},
                     nullptr});
    cases.push_back({"GifSubFrameOnALargerScreen",
                     [] {
                         GifBuilder g;
                         // The bitmap has the size of the screen, not of the frame. The one blue
                         // pixel lands at (1, 1), index 4 of nine, and the rest stays O.
                         g.header(3, 3, kFourColors, 2).image(img(1, 1, 1, 1), {2});
                         return g.trailer().bytes();
                     },
                     true,
                     3,
                     3,
                     3,
                     {O, O, O, O, B, O, O, O, O},
                     nullptr});
    cases.push_back({"GifFrameReachingPastTheScreen",
                     [] {
                         GifBuilder g;
                         // The frame starts at (1, 1) of a 2 x 2 screen, so just its first pixel,
                         // index 0, falls inside. The other three are dropped and the file still
                         // decodes.
                         g.header(2, 2, kFourColors, 2).image(img(1, 1, 2, 2), {0, 1, 2, 3});
                         return g.trailer().bytes();
                     },
                     true,
                     3,
                     2,
                     2,
                     {O, O, O, R},
                     nullptr});
    cases.push_back(
        {"GifCommentApplicationAndPlainTextExtensions",
         [] {
             // Three labels the GIF format knows. They are stepped over without touching the image
             // that follows.
             return gif2x2([](GifBuilder& g) {
                 g.extension(0xFE, "a comment").extension(0xFF, "NETSCAPE2.0").extension(0x01, "text");
             });
         },
         true,
         3,
         2,
         2,
         {R, G, B, W},
         nullptr});
    // One unknown label fails the whole file, although the image after it is sound.
    cases.push_back({"GifUnknownExtensionLabel",
                     [] { return gif2x2([](GifBuilder& g) { g.extension(0x02, "x"); }); },
                     false,
                     3,
                     0,
                     0,
                     {},
                     nullptr});
    cases.push_back({"GifVersion87a",
                     [] {
                         GifBuilder g;
                         // The older version decodes like the newer one.
                         g.header(1, 1, kFourColors, 2, "87a").image(img(0, 0, 1, 1), {1});
                         return g.trailer().bytes();
                     },
                     true,
                     3,
                     1,
                     1,
                     {G},
                     nullptr});
    // "GIF9" is no GIF signature at all; "89b" is one of a later version.
    cases.push_back({"GifVersion90a",
                     [] {
                         GifBuilder g;
                         g.header(1, 1, kFourColors, 2, "90a").image(img(0, 0, 1, 1), {1});
                         return g.trailer().bytes();
                     },
                     false,
                     0,
                     0,
                     0,
                     {},
                     nullptr});
    cases.push_back({"GifVersion89b",
                     [] {
                         GifBuilder g;
                         g.header(1, 1, kFourColors, 2, "89b").image(img(0, 0, 1, 1), {1});
                         return g.trailer().bytes();
                     },
                     false,
                     3,
                     0,
                     0,
                     {},
                     nullptr});
    cases.push_back({"GifLocalTableOverTheGlobal",
                     [] {
                         GifBuilder g;
                         GifBuilder::Image d = img(0, 0, 2, 1);
                         // Two entries that hide the global table for this image: index 1 gives 6,
                         // 5, 4 and index 0 gives 9, 8, 7, where the global table would have given
                         // green and red.
                         d.localColors = {9, 8, 7, 6, 5, 4};
                         g.header(2, 1, kFourColors, 2).image(d, {1, 0});
                         return g.trailer().bytes();
                     },
                     true,
                     3,
                     2,
                     1,
                     {{6, 5, 4, 255}, {9, 8, 7, 255}},
                     nullptr});
    cases.push_back({"GifWithoutAnyColourTable",
                     [] {
                         GifBuilder g;
                         // With neither a global nor a local table an index has no colour, and the
                         // file is refused rather than drawn in made-up ones.
                         g.header(1, 1, {}).image(img(0, 0, 1, 1), {0});
                         return g.trailer().bytes();
                     },
                     false,
                     3,
                     0,
                     0,
                     {},
                     nullptr});
    cases.push_back({"GifIndexBeyondTheTableReadsAsZero",
                     [] {
                         GifBuilder g; // a two-entry table, indices 2 and 3 past it
                         // Index 3 is also named as the transparent one, yet its pixel must come
                         // out opaque in the colour of entry 0. So an index past the table is
                         // turned into 0 before transparency is looked at.
                         g.header(3, 1, {10, 20, 30, 40, 50, 60}, 1).control(3);
                         return g.image(img(0, 0, 3, 1), {1, 2, 3}).trailer().bytes();
                     },
                     true,
                     3,
                     3,
                     1,
                     {{40, 50, 60, 255}, {10, 20, 30, 255}, {10, 20, 30, 255}},
                     nullptr});
    cases.push_back({"GifInterlacedRowsComeBackInOrder",
                     [] {
                         // Rows 0..7 hold index r % 4; sent in the passes 0, 4 / 2, 6 / 1, 3, 5, 7.
                         GifBuilder g;
                         GifBuilder::Image d = img(0, 0, 1, 8);
                         d.interlace = true;
                         // Taken in the order they are sent, the rows would read R R B B G W G W.
                         g.header(1, 8, kFourColors, 2).image(d, {0, 0, 2, 2, 1, 3, 1, 3});
                         return g.trailer().bytes();
                     },
                     true,
                     3,
                     1,
                     8,
                     {R, G, B, W, R, G, B, W},
                     nullptr});
    cases.push_back({"GifSecondImageDamaged",
                     [] {
                         GifBuilder g;
                         g.header(2, 2, kFourColors, 2).image(img(0, 0, 2, 2), {0, 1, 2, 3});
                         // With a minimum code size of 2, code 4 clears and 5 ends, so only 0 to 3
                         // may follow a clear. The first image is whole, but one damaged image is
                         // enough to refuse the file.
                         g.imageCodes(img(0, 0, 1, 1), {4, 7, 5}); // first code past the clear code
                         return g.trailer().bytes();
                     },
                     false,
                     3,
                     0,
                     0,
                     {},
                     nullptr});
    cases.push_back({"GifTwoSoundImagesCountBoth",
                     [] {
                         GifBuilder g;
                         g.header(2, 2, kFourColors, 2).image(img(0, 0, 2, 2), {0, 1, 2, 3});
                         // The second image would put white over the first pixel. It stays red:
                         // the bitmap is made from the first frame alone.
                         g.control(0).image(img(0, 0, 1, 1), {3});
                         return g.trailer().bytes();
                     },
                     true,
                     3,
                     2,
                     2,
                     {R, G, B, W},
                     nullptr});
    cases.push_back({"GifMinimumCodeSizeTwelve",
                     [] {
                         GifBuilder g;
                         // Written out byte by byte: the separator, left, top, width and height as
                         // two bytes each, the flags, then the code size of 12. GIF codes are at
                         // most 12 bits wide, and this size would start them at 13.
                         g.header(1, 1, kFourColors, 2).raw({0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 12, 1, 0, 0});
                         return g.trailer().bytes();
                     },
                     false,
                     3,
                     0,
                     0,
                     {},
                     nullptr});
    cases.push_back({"GifCodeStreamEndingBeforeItsEndCode",
                     [] {
                         GifBuilder g; // three of four pixels, no end code: the fourth reads index 0
                         // The blocks themselves are complete, only the codes inside them run out,
                         // and that is accepted.
                         g.header(2, 2, kFourColors, 2).imageCodes(img(0, 0, 2, 2), {4, 3, 2, 1});
                         return g.trailer().bytes();
                     },
                     true,
                     3,
                     2,
                     2,
                     {W, B, G, R},
                     nullptr});
    cases.push_back({"GifMorePixelsThanTheFrameHolds",
                     [] {
                         GifBuilder g;
                         // Too few pixels are accepted, as in the case before, but too many are
                         // not: the second index has no place in a frame of one pixel.
                         g.header(1, 1, kFourColors, 2).image(img(0, 0, 1, 1), {1, 2});
                         return g.trailer().bytes();
                     },
                     false,
                     3,
                     0,
                     0,
                     {},
                     nullptr});
    cases.push_back({"GifCodeOfTheEntryBeingMade",
                     [] {
                         GifBuilder g; // 0, then code 6 (not yet made): "0 0"
                         // After the clear, code 1 gives one green pixel. The next free entry is
                         // 6, so a 6 here names the entry still being made: the last string
                         // followed by its own first index, 1 1. That makes three green pixels.
                         g.header(3, 1, kFourColors, 2).imageCodes(img(0, 0, 3, 1), {4, 1, 6, 5});
                         return g.trailer().bytes();
                     },
                     true,
                     3,
                     3,
                     1,
                     {G, G, G},
                     nullptr});
    cases.push_back({"GifRepeatedClearCodes",
                     [] {
                         GifBuilder g;
                         // A clear code may be followed by another one, at the start or between
                         // pixels. What is left are the literals 2 and 3, blue and white.
                         g.header(2, 1, kFourColors, 2).imageCodes(img(0, 0, 2, 1), {4, 4, 4, 2, 4, 4, 3, 5});
                         return g.trailer().bytes();
                     },
                     true,
                     3,
                     2,
                     1,
                     {B, W},
                     nullptr});
    // The table holds 4096 entries: a 64 x 64 frame of literals needs a clear code on the way.
    cases.push_back({"GifTableFullWithoutAClearCode",
                     [] {
                         // Each literal after the first makes a table entry. Those start at 6,
                         // which leaves 4090 places, and 4096 literals in a row ask for 4095.
                         std::vector<int> codes{4};
                         for (int i = 0; i < 64 * 64; ++i)
                             codes.push_back(i % 4);
                         codes.push_back(5);
                         GifBuilder g;
                         g.header(64, 64, kFourColors, 2).imageCodes(img(0, 0, 64, 64), codes);
                         return g.trailer().bytes();
                     },
                     false,
                     3,
                     0,
                     0,
                     {},
                     nullptr});
    cases.push_back({"GifTableFullWithAClearCode",
                     [] {
                         Bytes indices;
                         for (int i = 0; i < 64 * 64; ++i)
                             indices.push_back(uint8_t(i % 4));
                         GifBuilder g;
                         // The same 4096 pixels as in the case before, now decoding because the
                         // table is cleared in time.
                         g.header(64, 64, kFourColors, 2).image(img(0, 0, 64, 64), indices);
                         return g.trailer().bytes();
                     },
                     true,
                     3,
                     64,
                     64,
                     {},
                     [](const BitmapData& b) {
                         const Rgba colors[4] = {R, G, B, W};
                         // The first wrong pixel ends the loop, so a broken decoder does not print
                         // thousands of failures.
                         for (int i = 0; i < 64 * 64; ++i)
                             ASSERT_EQ(at(b, i % 64, i / 64), colors[i % 4]) << i;
                     }});
    // ---- damaged, truncated and hostile files ----
    cases.push_back(
        {"BmpSignature", [] { return Bytes{'B', 'M', 0, 0, 0, 0, 0, 0}; }, false, 0, 0, 0, {}, nullptr});
    // The beginning of a PNG signature, cut before it can be told: the type stays 0. No shorter
    // input is in the table.
    cases.push_back({"ThreeBytes", [] { return Bytes{0x89, 'P', 'N'}; }, false, 0, 0, 0, {}, nullptr});
    cases.push_back({"TruncatedPng",
                     [] {
                         Bytes png = pngRgba(8, 8, Bytes(256, 90));
                         // The closing IEND chunk is 12 bytes long, so this also takes the last
                         // eight of the chunk before it.
                         png.resize(png.size() - 20);
                         return png;
                     },
                     false,
                     2,
                     0,
                     0,
                     {},
                     nullptr});
    // 100000 x 100000 pixels of four bytes are 40 GB, so the refusal has to come from the header,
    // before a buffer is made.
    cases.push_back(
        {"PngStatingAHugeSize", [] { return pngStating(100000, 100000); }, false, 2, 0, 0, {}, nullptr});
    cases.push_back({"TruncatedJpeg",
                     [] {
                         const uint8_t rgb[] = {10, 200, 30};
                         Bytes jpeg = jpegFlat(64, 64, 3, rgb);
                         jpeg.resize(jpeg.size() - 10); // inside the scan data
                         return jpeg;
                     },
                     false,
                     1,
                     0,
                     0,
                     {},
                     nullptr});
    // libjpeg itself takes sides of up to 65500, so it is the decoder's own cap that has to refuse
    // this one.
    cases.push_back(
        {"JpegStatingAHugeSize", [] { return jpegStating(65000, 65000); }, false, 1, 0, 0, {}, nullptr});
    // Under the cap, but its few bytes of data would be padded out to 4000 x 4000.
    cases.push_back(
        {"JpegStatingMoreThanItsData", [] { return jpegStating(4000, 4000); }, false, 1, 0, 0, {}, nullptr});
    cases.push_back({"GifHeaderOnly",
                     [] {
                         GifBuilder g;
                         // A valid header followed by nothing: without an image there is no frame
                         // to make a bitmap from.
                         return g.header(2, 2, kFourColors, 2).bytes();
                     },
                     false,
                     3,
                     0,
                     0,
                     {},
                     nullptr});
    cases.push_back({"GifCutInsideItsOnlyImage",
                     [] {
                         Bytes gif = gif2x2();
                         // Takes the trailer, the block terminator and two bytes of the code data,
                         // so the last block states more bytes than the file has. Unlike codes
                         // that run out inside whole blocks, this is refused.
                         gif.resize(gif.size() - 4);
                         return gif;
                     },
                     false,
                     3,
                     0,
                     0,
                     {},
                     nullptr});
    cases.push_back({"GifScreenOfAHugeSize",
                     [] {
                         GifBuilder g;
                         // The largest screen a GIF can state, about 17 GB as RGBA, while its
                         // image is a single pixel: the screen has to be judged by itself.
                         g.header(65535, 65535, kFourColors, 2).image(img(0, 0, 1, 1), {1});
                         return g.trailer().bytes();
                     },
                     false,
                     3,
                     0,
                     0,
                     {},
                     nullptr});
    cases.push_back({"GifFrameOfAHugeSize",
                     [] {
                         GifBuilder g;
                         // The other way round: a small screen with a frame of nearly 4.3 billion
                         // indices. Clipping to the screen would come too late, as the frame would
                         // have been unpacked by then.
                         g.header(2, 2, kFourColors, 2).imageCodes(img(0, 0, 65535, 65535), {4, 1, 5});
                         return g.trailer().bytes();
                     },
                     false,
                     3,
                     0,
                     0,
                     {},
                     nullptr});
    cases.push_back({"GifWithTooManyFrames",
                     [] {
                         GifBuilder g;
                         g.header(1, 1, kFourColors, 2);
                         // The bound is inclusive on purpose, which writes one image more than the
                         // decoder takes.
                         for (int i = 0; i <= GifDecoder::kMaxFrames; ++i)
                             g.image(img(0, 0, 1, 1), {1});
                         return g.trailer().bytes();
                     },
                     false,
                     3,
                     0,
                     0,
                     {},
                     nullptr});
    return cases;
}

class DecodeTable : public ::testing::TestWithParam<DecodeCase> {};

} // namespace

// Runs one row. Success and the image type are compared for every file, the size and the pixels
// only for those that decode.
TEST_P(DecodeTable, DecodesToRgbaOrFails) {
    const DecodeCase& c = GetParam();
    const Bytes bytes = c.make();
    ASSERT_GE(bytes.size(), 3u);
    BitmapData bitmap;
    // A field that belongs to the caller. A decode must leave it as it was, and a failed one too.
    bitmap.m_nImageId = 42;
    const bool ok = decodeImage(bytes.data(), bytes.size(), &bitmap);
    ASSERT_EQ(ok, c.ok);
    EXPECT_EQ(bitmap.m_nImageType, c.type);
    EXPECT_EQ(bitmap.m_nImageId, 42);
    if (!ok) {
        // A failure leaves no half-filled bitmap behind, so callers can go by the pointer alone.
        EXPECT_EQ(bitmap.m_pImageData, nullptr);
        return;
    }
    ASSERT_NE(bitmap.m_pImageData, nullptr);
    // 32 bits for every kind of file, grey and palette images included.
    EXPECT_EQ(bitmap.m_nBpp, 32);
    ASSERT_EQ(bitmap.m_nWidth, c.width);
    ASSERT_EQ(bitmap.m_nHeight, c.height);
    if (!c.pixels.empty()) {
        const std::vector<Rgba> got = pixelsOf(bitmap);
        // Stops here on a mismatch, because the loop below uses one index for both lists.
        ASSERT_EQ(got.size(), c.pixels.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i], c.pixels[i]) << "pixel " << i << " " << show(got[i]);
    }
    if (c.check) c.check(bitmap);
}

// The case names become part of the test names, so they have to be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Files, DecodeTable, ::testing::ValuesIn(decodeCases()),
                         [](const auto& p) { return std::string(p.param.name); });

// Bytes flipped, cut or inserted anywhere: each file decodes to a whole bitmap or fails, and
// never reads or writes outside its buffers (the sanitizer build watches).
TEST(ImageDecode, MutatedFilesDecodeWhollyOrFail) {
    std::vector<Bytes> bases;
    bases.push_back(gif2x2([](GifBuilder& g) { g.control(3).extension(0xFE, "note"); }));
    {
        GifBuilder g;
        // A second base for what the first one lacks: an interlaced frame away from the corner, a
        // local table and a second image.
        GifBuilder::Image d = img(1, 1, 3, 9);
        d.interlace = true;
        d.localColors = kFourColors;
        d.localBits = 2;
        // 27 indices for the 3 x 9 frame. Fewer or more would make the base itself a damaged file.
        g.header(5, 12, kFourColors, 2).image(d, Bytes(27, 2)).image(img(0, 0, 2, 2), {0, 1, 2, 3});
        bases.push_back(g.trailer().bytes());
    }
    for (const DecodeCase& c : decodeCases()) {
        const std::string name = c.name;
        // Picked by name: a case renamed in the table drops out of here without any failure.
        if (name == "PngPaletteWithTransparencyChunk" || name == "PngInterlaced" || name == "JpegColour")
            bases.push_back(c.make());
    }
    // A fixed seed gives the same files on each run, so a failure can be repeated. The unsigned
    // product below wraps by definition.
    uint32_t seed = 0x1234567;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after a few steps, so they are dropped.
        return seed >> 8;
    };
    int decoded = 0;
    for (const Bytes& base : bases) {
        // Five bases with 400 rounds each make 2000 files.
        for (int round = 0; round < 400; ++round) {
            Bytes bytes = base;
            const int edits = 1 + int(next() % 4);
            // Stops once an edit has cut everything away, since a remainder by a size of 0 is
            // undefined. The empty file is still handed to the decoder.
            for (int e = 0; e < edits && !bytes.empty(); ++e) {
                const size_t at = next() % bytes.size();
                switch (next() % 4) {
                case 0:
                    bytes[at] = uint8_t(next());
                    break;
                case 1:
                    bytes[at] ^= uint8_t(1u << (next() % 8));
                    break;
                case 2:
                    // May cut to nothing, when the position is 0.
                    bytes.resize(at);
                    break;
                default:
                    bytes.insert(bytes.begin() + long(at), uint8_t(next()));
                    break;
                }
            }
            BitmapData b;
            if (!decodeImage(bytes.data(), bytes.size(), &b)) {
                // A file that fails after some rows were decoded must drop them.
                ASSERT_EQ(b.m_pImageData, nullptr);
                continue;
            }
            ++decoded;
            ASSERT_GT(b.m_nWidth, 0);
            ASSERT_GT(b.m_nHeight, 0);
            uint64_t sum = 0;
            // Reads every byte the stated size promises. If the buffer were smaller than that, the
            // sanitizer would stop here, though nothing in the decoder had gone wrong by then. 64
            // bits keep the product from wrapping.
            const uint64_t n = uint64_t(b.m_nWidth) * uint64_t(b.m_nHeight) * 4;
            for (uint64_t i = 0; i < n; ++i)
                sum += b.m_pImageData[i];
            (void)sum;
        }
    }
    // Without this the test would also pass if every single file were refused.
    EXPECT_GT(decoded, 0);
}

// Asks the GIF decoder directly, because decodeImage gives out one bitmap and nothing about later
// frames or their timing.
TEST(GifDecoder, KeepsEveryFrameWithItsGraphicControl) {
    GifBuilder g;
    // Transparent index 1, a delay of 7 and disposal 2: three different numbers, so that fields
    // read in the wrong order do not pass.
    g.header(2, 2, kFourColors, 2).control(1, 7, 2).image(img(0, 0, 2, 2), {0, 1, 2, 3});
    GifBuilder::Image second = img(1, 0, 1, 2);
    // One colour only, while a GIF table has at least two entries. The size checked below is
    // therefore 2.
    second.localColors = {1, 2, 3};
    g.image(second, {0, 0}).trailer();
    const Bytes bytes = g.bytes();
    GifDecoder gif(bytes.data(), bytes.size());
    ASSERT_EQ(gif.frameCount(), 2);
    const GifDecoder::Frame& first = gif.frame(0);
    EXPECT_TRUE(first.m_Control.m_bPresent);
    EXPECT_TRUE(first.m_Control.m_bTransparent);
    EXPECT_EQ(first.m_Control.m_nTransparentIndex, 1);
    EXPECT_EQ(first.m_Control.m_nDelay, 7);
    EXPECT_EQ(first.m_Control.m_nDisposal, 2);
    // The pending control went to the first image only.
    const GifDecoder::Frame& next = gif.frame(1);
    // A control block holds for one image. Were it kept, the second frame would inherit a
    // transparent index meant for another table.
    EXPECT_FALSE(next.m_Control.m_bPresent);
    EXPECT_EQ(next.m_nLeft, 1);
    EXPECT_EQ(next.m_nHeight, 2);
    EXPECT_TRUE(next.m_bLocalTable);
    EXPECT_EQ(next.m_nLocalTableSize, 2);
    // One index for each pixel of the 1 x 2 frame, though the two are the same.
    EXPECT_EQ(next.m_nIndexCount, 2u);
}

// The side limit and the budget are process-wide: each test sets its own and puts them back.
class ImageLimits : public ::testing::Test {
protected:
    void SetUp() override {
        // Saved before anything is changed, as TearDown puts back whatever is found here.
        m_nSide = maxImageSide();
        m_nBudget = ImagePixelCharge::budget();
        // Small, so that files on both sides of the limit take a few hundred bytes and not a few
        // hundred megabytes.
        setMaxImageSide(64);
    }
    // Runs after a failed assertion as well, so one failing test does not leave its limits to the
    // next.
    void TearDown() override {
        setMaxImageSide(m_nSide);
        ImagePixelCharge::setBudget(m_nBudget);
    }

    int32_t m_nSide = 0;
    uint64_t m_nBudget = 0;
};

// Real files of each kind, one pixel past the side limit or on it: no texture could hold the
// larger ones, so they fail from the size their header states.
TEST_F(ImageLimits, FilesWithASidePastTheLimitFail) {
    const uint8_t grey = 90;
    // The image is always one pixel, so the screen is the only thing that can pass the limit.
    auto gifScreen = [](int width, int height) {
        GifBuilder g;
        g.header(width, height, kFourColors, 2).image(img(0, 0, 1, 1), {1});
        return g.trailer().bytes();
    };
    const struct {
        const char* name;
        Bytes bytes;
        bool ok;
    } cases[] = {
        {"png on the limit", pngRgba(64, 2, Bytes(64 * 2 * 4, 7)), true},
        {"png one wider", pngRgba(65, 1, Bytes(65 * 4, 7)), false},
        {"png one taller", pngRgba(1, 65, Bytes(65 * 4, 7)), false},
        {"jpeg on the limit", jpegFlat(64, 8, 1, &grey), true},
        {"jpeg wider", jpegFlat(72, 8, 1, &grey), false},
        {"jpeg taller", jpegFlat(8, 72, 1, &grey), false},
        {"gif screen on the limit", gifScreen(64, 64), true},
        {"gif screen one wider", gifScreen(65, 1), false},
        {"gif screen one taller", gifScreen(1, 65), false},
    };
    for (const auto& c : cases) {
        BitmapData bitmap;
        ImagePixelCharge charge;
        EXPECT_EQ(decodeImage(c.bytes.data(), c.bytes.size(), &bitmap, &charge), c.ok) << c.name;
        EXPECT_EQ(bitmap.m_pImageData != nullptr, c.ok) << c.name;
        // A successful decode holds exactly what its bitmap takes, 64 * 2 * 4 = 512 bytes for the
        // first row, and a refused one holds nothing.
        EXPECT_EQ(charge.bytes(), c.ok ? bitmap.byteLength() : 0u) << c.name;
    }
    // Row 7 is the GIF with a screen 65 wide, so this index moves when rows are added before it.
    // The GIF decoder refuses such a screen itself and keeps no frame.
    EXPECT_EQ(GifDecoder(cases[7].bytes.data(), cases[7].bytes.size()).frameCount(), 0);
}

// Decodes that would pass the budget fail before allocating; a charge is given back when it
// goes, also from a decode that fails after its header was charged.
TEST_F(ImageLimits, DecodesPastTheBudgetFailAndChargesComeBack) {
    // The count is process-wide and need not start at 0, so everything below is measured from
    // here.
    const uint64_t before = ImagePixelCharge::charged();
    // Each image below takes 16 * 16 * 4 = 1024 bytes, so exactly two of them fit.
    ImagePixelCharge::setBudget(before + 2 * 16 * 16 * 4);
    const Bytes png = pngRgba(16, 16, Bytes(16 * 16 * 4, 200));
    const uint8_t rgb[] = {10, 200, 30};
    const Bytes jpeg = jpegFlat(16, 16, 3, rgb);
    Bytes gif;
    {
        GifBuilder g;
        // Charged for its 16 x 16 screen, not for its one-pixel image, which makes it as dear as
        // the other two.
        g.header(16, 16, kFourColors, 2).image(img(0, 0, 1, 1), {1});
        gif = g.trailer().bytes();
    }
    // Each format takes its turn as the third decode, so each of the three decoders has to ask for
    // the budget.
    for (const Bytes* third : std::initializer_list<const Bytes*>{&png, &jpeg, &gif}) {
        BitmapData a, b, c;
        // Made anew in every round. At its end they give back what they hold, and the next round
        // starts with the same room.
        ImagePixelCharge ca, cb, cc;
        ASSERT_TRUE(decodeImage(png.data(), png.size(), &a, &ca));
        ASSERT_TRUE(decodeImage(jpeg.data(), jpeg.size(), &b, &cb));
        // Filled to the last byte: a decode that reaches the budget exactly is allowed.
        EXPECT_EQ(ImagePixelCharge::charged(), before + 2 * 16 * 16 * 4);
        EXPECT_FALSE(decodeImage(third->data(), third->size(), &c, &cc));
        EXPECT_EQ(c.m_pImageData, nullptr);
        EXPECT_EQ(cc.bytes(), 0u);
        // Without a charge asked for, only the size is judged.
        EXPECT_TRUE(decodeImage(third->data(), third->size(), &c));
        // The budget returns with the charge: the refused one now fits.
        ca.reset();
        EXPECT_TRUE(decodeImage(third->data(), third->size(), &c, &cc));
        // The charge goes over and the source is left with 0. If both kept it, the same bytes
        // would be given back twice.
        ImagePixelCharge moved = std::move(cc);
        EXPECT_EQ(cc.bytes(), 0u);
        EXPECT_EQ(moved.bytes(), uint64_t(16 * 16 * 4));
    }
    EXPECT_EQ(ImagePixelCharge::charged(), before);
    // A file cut after its header: charged when the header was read, given back on failure.
    Bytes cut = pngRgba(16, 16, Bytes(16 * 16 * 4, 9));
    cut.resize(cut.size() - 30);
    BitmapData d;
    ImagePixelCharge cd;
    EXPECT_FALSE(decodeImage(cut.data(), cut.size(), &d, &cd));
    const uint8_t jpegColour[] = {1, 2, 3};
    Bytes cutJpeg = jpegFlat(16, 16, 3, jpegColour);
    cutJpeg.resize(cutJpeg.size() - 10);
    EXPECT_FALSE(decodeImage(cutJpeg.data(), cutJpeg.size(), &d, &cd));
    // Checked while cd still exists, so it was the failed decodes that gave the charge back and
    // not its destructor.
    EXPECT_EQ(ImagePixelCharge::charged(), before);
}

// One worker takes five decodes, the third of them a file that fails, and must answer them in the
// order they were posted.
TEST(ImageDecode, AsyncDecodesRunOnTheWorkerInPostingOrder) {
    JCWorkerThread worker;
    worker.setName("image decode");
    worker.start();
    std::vector<std::pair<int, std::thread::id>> done;
    std::mutex mutex;
    std::atomic<int> count{0};
    const Bytes png = pngRgba(1, 1, {9, 8, 7, 6});
    const std::thread::id self = std::this_thread::get_id();
    // The engine root publishes its worker; this test drives one of its own through the same call.
    auto post = [&](int tag, const Bytes& bytes) {
        // The bytes are copied into a buffer the task shares in owning. The damaged file is a
        // temporary that is gone when post returns, possibly before the worker gets to it.
        std::shared_ptr<char[]> shared(new char[bytes.size()]);
        std::memcpy(shared.get(), bytes.data(), bytes.size());
        worker.post([shared, size = bytes.size(), tag, &done, &mutex, &count] {
            // decodeImageAsync runs inline without the engine's worker: on this worker thread here.
            decodeImageAsync(shared, size, [tag, &done, &mutex, &count](BitmapData b, ImagePixelCharge) {
                std::lock_guard lock(mutex);
                // The sign tells whether the decode worked. The tags start at 1 because a 0 could
                // not carry one.
                done.emplace_back(b.m_pImageData ? tag : -tag, std::this_thread::get_id());
                ++count;
            });
        });
    };
    for (int i = 1; i <= 5; ++i)
        post(i, i == 3 ? Bytes{'B', 'M', 0, 0} : png);
    // Waits 500 * 5 ms, or 2.5 seconds, at the most. A callback that never comes then fails the
    // size check below and does not hang the test.
    for (int i = 0; i < 500 && count < 5; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Comes before the list is read, since from here on it is read without the mutex, and before
    // the locals the tasks refer to go away.
    worker.stop();
    ASSERT_EQ(done.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        // The third decode answers -3 in its own place: a failure is neither dropped nor allowed
        // to overtake.
        EXPECT_EQ(done[size_t(i)].first, i == 2 ? -3 : i + 1);
        EXPECT_NE(done[size_t(i)].second, self);
    }
}

// Each format number is pinned by the bytes that come out: 6406 keeps the alpha, 6407 the three
// colours and 6408 all four.
TEST(ImageFormats, ConvertKeepsTheChannelsTheFormatNeeds) {
    const uint8_t rgba[4] = {10, 20, 30, 40};
    std::vector<uint8_t> owned;
    size_t length = 0;
    const uint8_t* alpha = convertBitmapDataFormat(rgba, 4, 6406, owned, &length);
    // Copied out at once, because the next call is given the same buffer to fill.
    EXPECT_EQ(std::vector<uint8_t>(alpha, alpha + length), (std::vector<uint8_t>{40}));
    const uint8_t* rgb = convertBitmapDataFormat(rgba, 4, 6407, owned, &length);
    EXPECT_EQ(std::vector<uint8_t>(rgb, rgb + length), (std::vector<uint8_t>{10, 20, 30}));
    // Nothing has to change for this format, so the answer is the source pointer itself. It stays
    // good only as long as the source does.
    EXPECT_EQ(convertBitmapDataFormat(rgba, 4, 6408, owned, &length), rgba);
    EXPECT_EQ(length, 4u);
}

TEST(ImageFormats, SavesWritePngAndJpegFilesAndAnswerAsTheScriptIsTold) {
    TempDir dir;
    // A red pixel and a half-transparent blue one. PNG is lossless, so both have to come back byte
    // for byte.
    const uint8_t px[] = {255, 0, 0, 255, 0, 0, 255, 128};
    EXPECT_TRUE(saveAsPng(px, 2, 1, dir.file("a.png").c_str()));
    int w = 0, h = 0;
    uint8_t* back = loadPngFromFile(dir.file("a.png").c_str(), w, h);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 8), std::vector<uint8_t>(px, px + 8));
    // The loader's buffer is freed with free, not with delete.
    std::free(back);
    // A write that cannot happen still answers true.
    EXPECT_TRUE(saveAsPng(px, 2, 1, dir.file("no/such/dir.png").c_str()));

    BitmapData info;
    info.m_nWidth = 1;
    info.m_nHeight = 1;
    // The answer is false although the file has been written, which the lines below prove by
    // reading it back.
    EXPECT_FALSE(saveAsJpeg(px, info, dir.file("a.jpg").c_str()));
    const Bytes jpeg = readBytes(dir.file("a.jpg"));
    ASSERT_GT(jpeg.size(), 4u);
    BitmapData decoded;
    ASSERT_TRUE(decodeImage(jpeg.data(), jpeg.size(), &decoded));
    EXPECT_EQ(decoded.m_nImageType, 1);
    // JPEG is lossy and the colour is a strong one, hence the wide tolerance.
    EXPECT_TRUE(near(at(decoded, 0, 0), Rgba{255, 0, 0, 255}, 8)) << show(at(decoded, 0, 0));
    // Three components: a grey JPEG would have one.
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr err{};
    // Set before the decompressor is created, because creating it can already report an error
    // through this handler.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), jpeg.size());
    jpeg_read_header(&cinfo, TRUE);
    // Asked of libjpeg directly: decodeImage gives RGBA for every file, so its result cannot tell
    // a grey file from a colour one.
    EXPECT_EQ(cinfo.num_components, 3);
    jpeg_destroy_decompress(&cinfo);
}

TEST(ImageFormats, BitmapResizeKeepsABufferOfTheSameShape) {
    BitmapData b;
    ASSERT_TRUE(b.resize(4, 2, 32, 0));
    // Kept to compare with: the next resize has the same width, height and depth and changes only
    // the type.
    uint8_t* first = b.m_pImageData.get();
    ASSERT_TRUE(b.resize(4, 2, 32, 3));
    EXPECT_EQ(b.m_pImageData.get(), first);
    EXPECT_EQ(b.m_nImageType, 3);
    // The sides are swapped, so it takes the same 2 * 4 * 4 = 32 bytes in another shape. Only the
    // length is checked here, not whether the buffer was kept.
    ASSERT_TRUE(b.resize(2, 4, 32, 3));
    EXPECT_EQ(b.byteLength(), 32u);
    // A size that makes no sense is refused, and the buffer held until then is let go as well.
    EXPECT_FALSE(b.resize(-1, 4, 32, 0));
    EXPECT_EQ(b.m_pImageData, nullptr);
}

// ---- the public corpora, read where they lie ----

namespace {

// The names in a directory that end in the suffix, without their path. A directory that cannot be
// opened gives an empty list, which is how a missing corpus is noticed.
std::vector<std::string> filesIn(const std::string& dir, const std::string& suffix) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            // A name has to be longer than the suffix, so a file called just ".png" does not
            // count, and the subtraction cannot wrap.
            if (n.size() > suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
                names.push_back(n);
        }
        closedir(d);
    }
    // readdir gives no fixed order. Sorted, each run goes through the files in the same one.
    std::sort(names.begin(), names.end());
    return names;
}

// "baseline-32x32x8_ycbcr.jpg" gives 32, 32, 8 bits per sample and "ycbcr".
bool parseSuiteName(const std::string& name, int& r_width, int& r_height, int& r_bits, std::string& r_kind) {
    // The sizes are expected after the first dash. The name must end in a four-letter suffix such
    // as ".jpg", and on a false answer the results may be partly filled.
    const size_t dash = name.find('-');
    // sscanf does not count %n in its answer, and it sets this only if the underscore matched too.
    // A 0 left here therefore means the underscore was missing.
    int used = 0;
    if (dash == std::string::npos ||
        std::sscanf(name.c_str() + dash + 1, "%dx%dx%d_%n", &r_width, &r_height, &r_bits, &used) != 3 ||
        used == 0)
        return false;
    // In the example the sizes and the underscore take 8 characters, which leaves "ycbcr.jpg".
    r_kind = name.substr(dash + 1 + size_t(used));
    r_kind.resize(r_kind.size() - 4); // ".jpg"
    return true;
}

// A macro, because GTEST_SKIP returns from the function it stands in and that has to be the test.
// With an empty suffix "." and ".." are counted too, so it skips only when the directory cannot be
// opened.
#define REQUIRE_CORPUS(dir)                                                                                  \
    if (filesIn(dir, "").empty()) GTEST_SKIP() << "no corpus at " << (dir)

} // namespace

TEST(ImageCorpora, PngSuiteDecodesItsImagesAndRefusesItsCorruptFiles) {
    const std::string dir = corporaPath() + "/pngsuite";
    REQUIRE_CORPUS(dir);
    int good = 0, corrupt = 0;
    for (const std::string& name : filesIn(dir, ".png")) {
        const Bytes bytes = readBytes(dir + "/" + name);
        BitmapData b;
        const bool ok = decodeImage(bytes.data(), bytes.size(), &b);
        // The suite marks its corrupt files with a leading x.
        if (name[0] == 'x') {
            EXPECT_FALSE(ok) << name;
            ++corrupt;
            continue;
        }
        ASSERT_TRUE(ok) << name;
        ++good;
        EXPECT_EQ(b.m_nImageType, 2);
        // The IHDR's size.
        const uint32_t w = uint32_t(bytes[16]) << 24 | bytes[17] << 16 | bytes[18] << 8 | bytes[19];
        // The first byte is made unsigned before its shift, since a byte of 128 or more moved up
        // by 24 does not fit an int.
        const uint32_t h = uint32_t(bytes[20]) << 24 | bytes[21] << 16 | bytes[22] << 8 | bytes[23];
        EXPECT_EQ(uint32_t(b.m_nWidth), w) << name;
        EXPECT_EQ(uint32_t(b.m_nHeight), h) << name;
        // Grey files without alpha or transparency come out grey and opaque.
        if (name[4] == '0' && name[5] == 'g' && name[0] != 't') {
            for (const Rgba& c : pixelsOf(b)) {
                ASSERT_TRUE(c[0] == c[1] && c[1] == c[2]) << name;
                ASSERT_EQ(c[3], 255) << name;
            }
        }
    }
    // Guards against a suite that is there only in part, which would pass the loop with little
    // checked.
    EXPECT_GT(good, 150);
    EXPECT_EQ(corrupt, 14);
}

TEST(ImageCorpora, GifSuiteFollowsTheStrictRules) {
    const std::string dir = corporaPath() + "/gif";
    REQUIRE_CORPUS(dir);
    // Files this decoder refuses, each for a rule of its own: no image or an image of no
    // pixels, a table that would need entry 4096, more pixels than the frame holds, an
    // unknown extension label, codes past the table, and a screen past the size cap or with a
    // side no texture could hold.
    const std::vector<std::string> refused = {
        "4095-codes.gif",         "extra-pixels.gif",   "image-zero-height.gif", "image-zero-size.gif",
        "image-zero-width.gif",   "invalid-code.gif",   "max-size.gif",          "no-data.gif",
        "overflow-codes-max.gif", "overflow-codes.gif", "unknown-extension.gif", "zero-height.gif",
        "zero-size.gif",          "zero-width.gif",     "max-width.gif",         "max-height.gif"};
    int decoded = 0;
    for (const std::string& name : filesIn(dir, ".gif")) {
        const Bytes bytes = readBytes(dir + "/" + name);
        BitmapData b;
        const bool ok = decodeImage(bytes.data(), bytes.size(), &b);
        const bool expectRefused = std::find(refused.begin(), refused.end(), name) != refused.end();
        // Holds in both directions: a file from the list that starts to decode fails the test just
        // like a sound one that is refused.
        EXPECT_EQ(ok, !expectRefused) << name;
        if (!ok) continue;
        ++decoded;
        // The screen size, stored low byte first at offsets 6 to 9. The bitmap follows it even
        // where the first image is smaller.
        EXPECT_EQ(b.m_nWidth, bytes[6] | bytes[7] << 8) << name;
        EXPECT_EQ(b.m_nHeight, bytes[8] | bytes[9] << 8) << name;
    }
    // An exact number, so it has to be changed together with the files of the corpus.
    EXPECT_EQ(decoded, 68);
    // Named cases of the suite.
    auto decode = [&](const std::string& name) {
        const Bytes bytes = readBytes(dir + "/" + name);
        BitmapData b;
        // An EXPECT, because an ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(decodeImage(bytes.data(), bytes.size(), &b)) << name;
        return b;
    };
    // 256 shades of one primary each, every table entry once.
    for (const auto& [name, channel] : std::vector<std::pair<std::string, int>>{
             {"all-reds.gif", 0}, {"all-greens.gif", 1}, {"all-blues.gif", 2}}) {
        std::set<int> shades;
        for (const Rgba& c : pixelsOf(decode(name))) {
            // A set, so the 256 counted below are different shades and not just 256 pixels.
            shades.insert(c[size_t(channel)]);
            // The sum equals the one channel only if the other two are 0.
            ASSERT_EQ(int(c[0]) + c[1] + c[2], int(c[size_t(channel)])) << name;
            ASSERT_EQ(c[3], 255) << name;
        }
        EXPECT_EQ(shades.size(), 256u) << name;
    }
    const BitmapData transparent = decode("transparent.gif");
    int clear = 0;
    for (const Rgba& c : pixelsOf(transparent))
        clear += c[3] == 0;
    // Only that some pixel is clear; how many is left to the file.
    EXPECT_GT(clear, 0);
}

TEST(ImageCorpora, JpegSuiteDecodesItsEightBitFilesAndSurvivesTheRest) {
    const std::string dir = corporaPath() + "/jpeg";
    REQUIRE_CORPUS(dir);
    int checked = 0;
    for (const std::string& name : filesIn(dir, ".jpg")) {
        const Bytes bytes = readBytes(dir + "/" + name);
        BitmapData b;
        // Decoded before the name is looked at. Files whose names state no size are thus still run
        // through the decoder, though nothing is asked of the result.
        const bool ok = decodeImage(bytes.data(), bytes.size(), &b);
        int w = 0, h = 0, bits = 0;
        std::string kind;
        if (!parseSuiteName(name, w, h, bits, kind)) continue;
        const bool eightBit = bits == 8;
        // The suite uses two name prefixes for its lossless streams.
        const bool lossless = name.rfind("lossless", 0) == 0 || name.rfind("ls-", 0) == 0;
        const bool cmyk = kind.find("cmyk") != std::string::npos;
        const bool dnl = kind == "dnl";
        // Twelve-bit, lossless and DNL-sized streams are beyond this library build; CMYK has
        // no road to RGB.
        if (!eightBit || lossless || cmyk || dnl) {
            EXPECT_FALSE(ok) << name;
            // For these a refusal is all that is asked; they do not count as checked.
            continue;
        }
        ASSERT_TRUE(ok) << name;
        EXPECT_EQ(b.m_nWidth, w) << name;
        EXPECT_EQ(b.m_nHeight, h) << name;
        if (kind.rfind("grayscale", 0) == 0) {
            for (const Rgba& c : pixelsOf(b))
                ASSERT_TRUE(c[0] == c[1] && c[1] == c[2] && c[3] == 255) << name;
        }
        ++checked;
    }
    EXPECT_GT(checked, 100);
    // Every prefix of a colour file either decodes or fails cleanly; cut short, none decodes.
    const Bytes full = readBytes(dir + "/baseline-32x32x8_ycbcr.jpg");
    ASSERT_FALSE(full.empty());
    // The longest prefix is still three bytes short. The end marker takes two bytes, so each
    // prefix also lacks some of the data before it.
    for (size_t n = 4; n + 2 < full.size(); n += 7) {
        BitmapData b;
        EXPECT_FALSE(decodeImage(full.data(), n, &b)) << n;
    }
}
