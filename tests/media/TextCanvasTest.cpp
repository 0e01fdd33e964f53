// The script objects "_quarnTextCanvas" and "_textBitmap" in a real script context: the font
// text, measuring, bitmaps and their bytes, the shared text buffer, scale, stroke widths, font
// loading from buffers and from files inside (and outside) the app's folders and the system's
// font folders, loads that fail leaving the fonts in use, and a new canvas for every context.
#include "host/Platform.h"
#include "host/test/CapturingSystemLog.h"
#include "media/JCSystemFonts.h"
#include "media/JSTextMemoryCanvas.h"
#include "support/JSTestContext.h"
#include "support/TempDir.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <iterator>

using namespace orva;
using namespace orva::test;

namespace {

// A path that does not open gives an empty string and no error, so the tests look for a font file
// before they rely on its bytes.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Script prelude for the tests. bytesOf joins a bitmap's bytes into one string, so a single empty
// pixel reads "0,0,0,0"; inked steps through the alpha bytes at 3, 7, 11 and so on and counts
// those above zero. The names live in the context's global object, so a test that restarts the
// context must evaluate this again before it uses them.
const char* kHelpers = R"(
function bytesOf(bitmap) { return Array.prototype.slice.call(new Uint8Array(bitmap.data)).join(','); }
function inked(bitmap) {
  var b = new Uint8Array(bitmap.data), n = 0;
  for (var i = 3; i < b.length; i += 4) if (b[i] > 0) n++;
  return n;
}
var c = _quarnTextCanvas;
)";

// Each test runs with the platform's folders pointed at temporary ones and with exactly one
// default face, a copy of the system font inside the package. Expected widths come from FreeType
// itself through rawAdvance, not from constants, so they hold for whichever build of the font is
// installed.
class TextCanvasTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_regular = findFontFile(kSystemFontFamily);
        // Skipping here leaves m_saved empty and m_js null. GoogleTest still runs TearDown after a
        // skip, and it relies on both.
        if (m_regular.empty()) GTEST_SKIP() << "fontconfig finds no DejaVu Sans (install fonts-dejavu-core)";
        host::Platform& p = host::platform();
        m_saved = {p.packagePath, p.cachesPath, p.documentsPath};
        p.packagePath = m_package.path();
        p.cachesPath = m_caches.path();
        p.documentsPath = "";
        // With no fallback files the number of default faces depends only on what a test loads,
        // which the counts of 0, 1 and 2 below need.
        setSystemFallbackFontFiles([] { return std::vector<std::string>(); });
        m_package.write("fonts/sans.ttf", readFile(m_regular));
        m_js = std::make_unique<JSTestContext>();
        m_js->eval(kHelpers);
        ASSERT_TRUE(
            m_js->evalBool("c.initFreeTypeDefaultFontFromFile('" + m_package.file("fonts/sans.ttf") + "')"));
    }
    void TearDown() override {
        // The context goes first, while the folders and the fallback source it was running with
        // are still in place.
        m_js.reset();
        // Empty means that SetUp skipped before it changed the platform, so there is nothing to
        // put back.
        if (!m_saved.empty()) {
            host::Platform& p = host::platform();
            p.packagePath = m_saved[0];
            p.cachesPath = m_saved[1];
            p.documentsPath = m_saved[2];
        }
        setSystemFallbackFontFiles(nullptr);
    }

    std::string eval(const std::string& script) { return m_js->evalString(script); }
    // The advance of one glyph in whole pixels, from a library and face of its own. Sizes and
    // advances are in 64ths of a unit and 72 dpi makes one point one pixel, so 16 px goes in as
    // 1024; the height of 0 means the same as the width. The load flags matter because hinting can
    // change an advance.
    int rawAdvance(uint32_t code, int px) {
        FT_Library lib;
        FT_Face face;
        FT_Init_FreeType(&lib);
        FT_New_Face(lib, m_regular.c_str(), 0, &face);
        FT_Set_Char_Size(face, px * 64, 0, 72, 72);
        FT_Load_Glyph(face, FT_Get_Char_Index(face, code), FT_LOAD_RENDER | FT_LOAD_NO_BITMAP);
        const int advance = int(face->glyph->advance.x >> 6);
        FT_Done_Face(face);
        FT_Done_FreeType(lib);
        return advance;
    }

    std::string m_regular;
    TempDir m_package, m_caches;
    // The platform's package, caches and documents paths, in that order; TearDown reads them back
    // by index.
    std::vector<std::string> m_saved;
    std::unique_ptr<JSTestContext> m_js;
};

} // namespace

TEST_F(TextCanvasTest, MeasuresWithTheCurrentFontOnly) {
    host::CapturingSystemLog log;
    // 87 is the character code of "W". Measuring before any font is set gives width 0 and a log
    // line, not an exception.
    EXPECT_EQ(eval("JSON.stringify(c.measureChar(87))"), "{\"width\":0}");
    EXPECT_TRUE(log.contains("JSMemoryCanvas::measureText 没有设置FontInfo"));
    eval("c.font = 'bold 24px Arial'");
    EXPECT_EQ(eval("c.font"), "bold 24px Arial");
    // Neither "bold" nor "Arial" selects another face here: no face is registered under that name,
    // so the default one measures.
    EXPECT_EQ(eval("c.measureChar(87).width"), std::to_string(rawAdvance('W', 24)));
    // setFontInfo and the font property write the same state, as reading the property back shows.
    eval("c.setFontInfo('10px Arial')");
    EXPECT_EQ(eval("c.font"), "10px Arial");
    // The scale is for bitmaps only.
    eval("c.scale(2, 2)");
    // Still the 10 px advance: a scale of 2 would have given that of 20 px if measuring used it.
    EXPECT_EQ(eval("c.measureChar(87).width"), std::to_string(rawAdvance('W', 10)));
    EXPECT_TRUE(m_js->evalBool(
        "(function () { try { new _quarnTextCanvas(); return false; } catch (e) { return true; } })()"));
}

// The tests of one bitmap's size and pixels come first, then those of several bitmaps over the
// shared buffer. The order matters, since each call to _getTextBitmapData overwrites the bytes
// that earlier bitmaps show.
TEST_F(TextCanvasTest, BitmapsCarryTheirSizeAndTheTextBuffersBytes) {
    // No font yet: one empty pixel.
    EXPECT_EQ(eval("var b = c._getTextBitmapData('Hi', 0xFFFFFF, 0, 0); b.width + 'x' + b.height + ':' + "
                   "bytesOf(b)"),
              "1x1:0,0,0,0");
    eval("c.font = '16px Arial'");
    EXPECT_EQ(
        eval("var e = c._getTextBitmapData('', 0xFFFFFF, 0, 0); e.width + 'x' + e.height + ':' + bytesOf(e)"),
        "1x1:0,0,0,0");
    EXPECT_EQ(eval("b = c._getTextBitmapData('Hi', 0xFFFFFF, 0, 0); b instanceof _textBitmap"), "true");
    const int width = std::stoi(eval("b.width"));
    // The line is the plain sum of the glyphs' advances, with no kerning between them.
    EXPECT_EQ(width, rawAdvance('H', 16) + rawAdvance('i', 16));
    // Four bytes a pixel, with no padding at the ends of rows.
    EXPECT_EQ(eval("b.data.byteLength"), std::to_string(width * std::stoi(eval("b.height")) * 4));
    EXPECT_GT(std::stoi(eval("inked(b)")), 20);
    // White at full coverage is FF FF FF FF; every pixel is premultiplied.
    EXPECT_EQ(eval("var u = new Uint8Array(b.data), ok = true, full = 0;"
                   "for (var i = 0; i < u.length; i += 4) {"
                   "  if (u[i] !== u[i + 3] || u[i + 1] !== u[i + 3] || u[i + 2] !== u[i + 3]) ok = false;"
                   "  if (u[i + 3] === 255) full++; }"
                   "ok && full > 0"),
              "true");
    // A second bitmap overwrites the one buffer: the first now reads the second's bytes with
    // its own size.
    eval("var first = c._getTextBitmapData('AB', 0x0000FF, 0, 0); var firstBytes = bytesOf(first);"
         "var second = c._getTextBitmapData('AB', 0x00FF00, 0, 0);");
    // The same text gives the same size, so the two byte strings can be compared whole. Only the
    // colour differs, which is why firstBytes, taken before the second call, no longer matches.
    EXPECT_EQ(eval("first.width === second.width && bytesOf(first) === bytesOf(second) && "
                   "bytesOf(first) !== firstBytes"),
              "true");
    // A smaller bitmap drawn later does not shrink the view of an earlier one: first keeps its own
    // width, height and byte length.
    eval("var narrow = c._getTextBitmapData('i', 0xFFFFFF, 0, 0)");
    EXPECT_EQ(eval("first.width > narrow.width && first.data.byteLength === first.width * first.height * 4"),
              "true");
    // A bitmap made by a script, not by the canvas, has an empty buffer and not null, so reading
    // byteLength from it works.
    EXPECT_EQ(eval("typeof new _textBitmap().data + ',' + new _textBitmap().data.byteLength"), "object,0");
}

// The unstroked "W" sets the base size. A stroke of 2 adds 2 pixels on each side, so 4 in all. A
// stroke of -1 ends at the cap of 4 a side, so 8 in all.
TEST_F(TextCanvasTest, ScaleAndStrokeChangeTheBitmapsSize) {
    eval("c.font = '16px Arial'");
    const int w = std::stoi(eval("c._getTextBitmapData('W', 0xFFFFFF, 0, 0).width"));
    const int h = std::stoi(eval("c._getTextBitmapData('W', 0xFFFFFF, 0, 0).height"));
    EXPECT_EQ(eval("var s = c._getTextBitmapData('W', 0xFFFFFF, 2, 0xFF0000); s.width + 'x' + s.height"),
              std::to_string(w + 4) + "x" + std::to_string(h + 4));
    EXPECT_EQ(eval("s = c._getTextBitmapData('W', 0xFFFFFF, -1, 0xFF0000); s.width + 'x' + s.height"),
              std::to_string(w + 8) + "x" + std::to_string(h + 8));
    eval("c.scale(2, 2)");
    // The scale is applied to the font size before the glyph is loaded: 16 px at scale 2 has the
    // advance of a 32 px glyph, which need not be twice the 16 px one.
    EXPECT_EQ(eval("c._getTextBitmapData('W', 0xFFFFFF, 0, 0).width"), std::to_string(rawAdvance('W', 32)));
    // A scale that is not finite ends in the one-pixel empty bitmap, so the height is 1.
    eval("c.scale(NaN, Infinity)");
    EXPECT_EQ(eval("c._getTextBitmapData('W', 0xFFFFFF, 0, 0).height"), "1");
}

TEST_F(TextCanvasTest, LoadsFontsFromBuffersAndFromFilesInsideTheAppsFolders) {
    EXPECT_EQ(eval("c.removeFont('Never')"), "false");
    // Four inputs that are no font: a string, a plain object, a number, and an ArrayBuffer of 8
    // zero bytes. Each returns false and throws nothing.
    EXPECT_EQ(eval("c.setFontFaceFromBuffer('X', 'text') + ',' + c.setFontFaceFromBuffer('X', {}) + ',' + "
                   "c.initFreeTypeDefaultFontFromBuffer(12) + ',' + c.setFontFaceFromBuffer('X', new "
                   "ArrayBuffer(8))"),
              "false,false,false,false");
    // The bold font is looked for beside the regular one: the folder is kept up to and including
    // its last slash and the file name is replaced.
    const std::string bold = m_regular.substr(0, m_regular.rfind('/') + 1) + "DejaVuSans-Bold.ttf";
    if (!std::ifstream(bold).good()) GTEST_SKIP() << "no DejaVuSans-Bold.ttf next to DejaVuSans.ttf";
    const int regularW = rawAdvance('W', 16);
    // A folder that is neither the app's nor a system font folder.
    TempDir elsewhere;
    elsewhere.write("bold.ttf", readFile(bold));
    host::CapturingSystemLog log;
    EXPECT_EQ(eval("c.setFontFaceFromUrl('Heavy', '" + elsewhere.file("bold.ttf") + "')"), "false");
    EXPECT_TRUE(log.contains("outside the app's folders"));
    EXPECT_EQ(eval("c.setFontFaceFromUrl('Heavy', '" + m_package.path() + "/fonts/../../" + bold + "')"),
              "false");
    m_package.write("fonts/bold.ttf", readFile(bold));
    EXPECT_EQ(eval("c.setFontFaceFromUrl('Heavy', '" + m_package.file("fonts/bold.ttf") + "')"), "true");
    eval("c.font = '16px Heavy'");
    const std::string boldW = eval("c.measureChar(87).width");
    // The two faces must differ in the width of "W", or the comparisons below could not tell which
    // one is in use.
    EXPECT_NE(boldW, std::to_string(regularW));
    // The font text still names Heavy after the removal, so this measures with a family that no
    // longer exists and gets the default face.
    EXPECT_EQ(eval("c.removeFont('Heavy') + ',' + c.measureChar(87).width"),
              "true," + std::to_string(regularW));
    // From the bytes of a typed array.
    m_js->eval("var fontBytes = new Uint8Array(" + std::to_string(readFile(bold).size()) + ");");
    JSValueRef bytes = m_js->eval("fontBytes");
    ASSERT_TRUE(bytes);
    // The pointer into a typed array is only good until the next JavaScriptCore call, so the bytes
    // are copied in before the script runs again.
    uint8_t* into = static_cast<uint8_t*>(
        JSObjectGetTypedArrayBytesPtr(m_js->ctx(), JSValueToObject(m_js->ctx(), bytes, nullptr), nullptr));
    const std::string boldBytes = readFile(bold);
    std::copy(boldBytes.begin(), boldBytes.end(), into);
    // The font is not set again: the current font text already names Heavy, so the newly
    // registered face is picked up by the next measurement.
    EXPECT_EQ(eval("c.setFontFaceFromBuffer('Heavy', fontBytes) + ',' + c.measureChar(87).width"),
              "true," + boldW);
    // A symbolic link in the package that leads outside is refused too.
    ASSERT_EQ(symlink(elsewhere.file("bold.ttf").c_str(), m_package.file("fonts/link.ttf").c_str()), 0);
    EXPECT_EQ(eval("c.setFontFaceFromUrl('Linked', '" + m_package.file("fonts/link.ttf") + "')"), "false");
}

// Table of paths first, then a system folder of the test's own, then the same kinds of path in a
// default font list.
TEST_F(TextCanvasTest, FontFilesAreFoundInThePackageByRelativePathAndInTheSystemFontFolders) {
    const std::string bold = m_regular.substr(0, m_regular.rfind('/') + 1) + "DejaVuSans-Bold.ttf";
    if (!std::ifstream(bold).good()) GTEST_SKIP() << "no DejaVuSans-Bold.ttf next to DejaVuSans.ttf";
    TempDir elsewhere;
    elsewhere.write("bold.ttf", readFile(bold));
    m_package.write("fonts/bold.ttf", readFile(bold));
    ASSERT_EQ(symlink(elsewhere.file("bold.ttf").c_str(), m_package.file("fonts/out.ttf").c_str()), 0);
    const std::string folder = bold.substr(0, bold.rfind('/'));
    const std::string folderName = folder.substr(folder.rfind('/') + 1);
    // Paths with a ".." part are refused even when they lead back to an allowed file, as
    // "fonts/../fonts/bold.ttf" and the system folder's own variant do. A leading "./" is
    // accepted, and fonts/out.ttf is a link that leads out of the package.
    const struct {
        std::string path;
        bool opens;
    } cases[] = {
        {"fonts/bold.ttf", true},
        {"./fonts/bold.ttf", true},
        {"fonts/missing.ttf", false},
        {"fonts/../fonts/bold.ttf", false},
        {"../" + elsewhere.file("bold.ttf").substr(1), false},
        {"fonts/out.ttf", false},
        {bold, true},
        {folder + "/../" + folderName + "/DejaVuSans-Bold.ttf", false},
        {elsewhere.file("bold.ttf"), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(eval("c.setFontFaceFromUrl('Heavy', '" + c.path + "')"), c.opens ? "true" : "false")
            << c.path;
        // Removing the font keeps one row's success from reaching the next, and its result shows
        // that a refused path registered nothing under the name.
        EXPECT_EQ(eval("c.removeFont('Heavy')"), c.opens ? "true" : "false") << c.path;
    }
    // A link inside a system font folder that leads out of it is refused.
    TempDir system;
    // The lambda refers to the local folder, so the source has to be put back before this test
    // ends. The list below also needs the real system folders again, because it names the bold
    // font there.
    setSystemFontFolders([&] { return std::vector<std::string>{system.path()}; });
    ASSERT_EQ(symlink(elsewhere.file("bold.ttf").c_str(), system.file("out.ttf").c_str()), 0);
    system.write("in.ttf", readFile(bold));
    EXPECT_EQ(eval("c.setFontFaceFromUrl('Heavy', '" + system.file("out.ttf") + "')"), "false");
    EXPECT_EQ(eval("c.setFontFaceFromUrl('Heavy', '" + system.file("in.ttf") + "')"), "true");
    setSystemFontFolders(nullptr);
    // Default font lists take the same paths.
    m_js->restart();
    m_js->eval(kHelpers);
    EXPECT_EQ(eval("c.initFreeTypeDefaultFontFromFile('fonts/bold.ttf|" + bold + "')"), "true");
    EXPECT_EQ(JSTextMemoryCanvas::peekInstance()->renderer()->defaultFaceCount(), 2u);
}

TEST_F(TextCanvasTest, AFontThatDoesNotOpenLeavesTheFontsInUse) {
    const std::string bold = m_regular.substr(0, m_regular.rfind('/') + 1) + "DejaVuSans-Bold.ttf";
    if (!std::ifstream(bold).good()) GTEST_SKIP() << "no DejaVuSans-Bold.ttf next to DejaVuSans.ttf";
    m_package.write("fonts/bold.ttf", readFile(bold));
    m_package.write("fonts/zeros.ttf", std::string(100, '\0'));
    ASSERT_EQ(eval("c.setFontFaceFromUrl('Heavy', 'fonts/bold.ttf')"), "true");
    // One string with the measured width, the bitmap's size and its count of inked pixels, so a
    // single comparison shows a change in any of them.
    const std::string probe =
        "(function () { var b = c._getTextBitmapData('W', 0xFFFFFF, 0, 0);"
        " return c.measureChar(87).width + ':' + b.width + 'x' + b.height + ':' + inked(b); })()";
    // No face is registered as Sans, so the first text uses the default face and the second the
    // named one; a failed load must leave both as they were.
    const char* fonts[] = {"16px Sans", "16px Heavy"};
    std::string before[2];
    for (int i = 0; i < 2; ++i) {
        eval("c.font = '" + std::string(fonts[i]) + "'");
        before[i] = eval(probe);
        // A probe beginning with "0:" means nothing was measured, and comparing such probes later
        // would prove nothing.
        ASSERT_NE(before[i].substr(0, 2), "0:") << fonts[i];
    }
    const struct {
        const char* call;
        const char* result;
    } failing[] = {
        {"c.initFreeTypeDefaultFontFromBuffer(new ArrayBuffer(100))", "false"},
        {"c.initFreeTypeDefaultFontFromBuffer(new Uint8Array(100))", "false"},
        // With default faces in place a list is not even opened.
        {"c.initFreeTypeDefaultFontFromFile('fonts/zeros.ttf')", "true"},
        {"c.setFontFaceFromUrl('Heavy', 'fonts/zeros.ttf')", "false"},
        {"c.setFontFaceFromBuffer('Heavy', new ArrayBuffer(100))", "false"},
    };
    // Each call runs on the state left by the ones before it, and both fonts are set and probed
    // again after each.
    for (const auto& [call, result] : failing) {
        EXPECT_EQ(eval(call), result) << call;
        for (int i = 0; i < 2; ++i) {
            eval("c.font = '" + std::string(fonts[i]) + "'");
            EXPECT_EQ(eval(probe), before[i]) << call << " then " << fonts[i];
        }
    }
}

TEST_F(TextCanvasTest, DefaultFontListsAreCheckedFileByFile) {
    // The face loaded by SetUp would make any list return true unopened, so the test begins with a
    // new context.
    m_js->restart();
    m_js->eval(kHelpers);
    const std::string inside = m_package.file("fonts/sans.ttf");
    // The first path is outside the permitted folders. The load fails there and the good font
    // after it is not taken, so the count stays 0.
    EXPECT_EQ(eval("c.initFreeTypeDefaultFontFromFile('/etc/passwd|" + inside + "')"), "false");
    EXPECT_EQ(JSTextMemoryCanvas::peekInstance()->renderer()->defaultFaceCount(), 0u);
    // The failed list does not block a later one, and a file named twice gives two faces.
    EXPECT_EQ(eval("c.initFreeTypeDefaultFontFromFile('" + inside + "|" + inside + "')"), "true");
    EXPECT_EQ(JSTextMemoryCanvas::peekInstance()->renderer()->defaultFaceCount(), 2u);
}

TEST_F(TextCanvasTest, EveryContextGetsANewCanvas) {
    // The bitmap is kept in a global, so the first context still holds one when it is restarted.
    eval("c.font = '16px Arial'; var kept = c._getTextBitmapData('W', 0xFFFFFF, 0, 0)");
    ASSERT_EQ(JSTextMemoryCanvas::peekInstance()->renderer()->defaultFaceCount(), 1u);
    m_js->restart();
    JSTextMemoryCanvas* after = JSTextMemoryCanvas::peekInstance();
    ASSERT_NE(after, nullptr);
    // The new canvas starts with no font and no default faces.
    EXPECT_EQ(eval("_quarnTextCanvas.font"), "");
    EXPECT_EQ(after->renderer()->defaultFaceCount(), 0u);
    // There is no value to check here: a collection after the restart simply has to run through.
    m_js->gc();
}
