// The system-font export: the file image's layout on made-up fonts, real system fonts that
// FreeType opens again after the rebuild, a face of a collection, and damaged sources that are
// refused without leaving a file.
#include "core/JCRuntimeGlobals.h"
#include "host/Platform.h"
#include "host/SystemFonts.h"
#include "host/test/CapturingSystemLog.h"
#include "host/test/ScriptedSystemFonts.h"
#include "platform/ios/CToObjectC.h"
#include "platform/ios/CToObjectCIOS.h"
#include "platform/ios/OrvaSystemFont.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <sys/stat.h>

#include <boost/filesystem.hpp>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

using namespace orva;
using orva::test::TempDir;

namespace {

using Bytes = std::vector<uint8_t>;

// Font files store numbers big-endian. Each byte is widened before the shift, because a byte of
// 0x80 or more shifted by 24 would not fit a signed int.
uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
uint16_t be16(const uint8_t* p) {
    return uint16_t(p[0] << 8 | p[1]);
}
// Writes the highest byte first: the shifts run 24, 16, 8, 0. The buffer must already reach at +
// 4, as nothing here grows it.
void put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}
void put16(Bytes& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}
// Packs the first four characters, so shorter names need padding, as in "CFF " with its space. For
// example, "ttcf" becomes 0x74746366.
uint32_t tag(const char* t) {
    return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 | uint32_t(uint8_t(t[2])) << 8 |
           uint8_t(t[3]);
}

// One table to be laid out by makeSfnt. The data may be empty, which still yields a directory
// record with length 0.
struct Table {
    const char* tag;
    Bytes data;
};

// A font file as a font tool would lay it out, but with junk between the tables, so the test
// sees that only the tables' own bytes travel.
Bytes makeSfnt(const std::vector<Table>& tables) {
    const size_t n = tables.size();
    // The directory takes 12 bytes of header and 16 per table. The three search fields at offsets
    // 6 to 11 stay zero, so correct values in a rebuilt image can't have been copied from here.
    Bytes out(12 + 16 * n, 0);
    put32(out, 0, 0x00010000);
    put16(out, 4, uint16_t(n));
    for (size_t i = 0; i < n; ++i) {
        // The directory's size is a multiple of 4, so this one byte puts the first table at an odd
        // offset. With one table the directory ends at 28 and the data starts at 29.
        out.push_back(0xEE); // unaligned start, junk before each table
        const size_t at = out.size();
        out.insert(out.end(), tables[i].data.begin(), tables[i].data.end());
        out.insert(out.end(), {0xEE, 0xEE, 0xEE});
        // A record holds tag, checksum, offset and length, four bytes each. The offset counts from
        // the start of the file and the length leaves out the junk.
        const size_t record = 12 + 16 * i;
        put32(out, record, tag(tables[i].tag));
        put32(out, record + 4, 0x12345678); // stale checksum
        put32(out, record + 8, uint32_t(at));
        put32(out, record + 12, uint32_t(tables[i].data.size()));
    }
    return out;
}

// Stepping by 7 makes neighbouring bytes differ, so shifted or swapped data shows. Values wrap at
// 256: length 5 from 9 gives 9, 16, 23, 30, 37, and a start of 200 passes 255 only after eight
// steps.
Bytes sequence(size_t length, uint8_t start) {
    Bytes b(length);
    for (size_t i = 0; i < length; ++i)
        b[i] = uint8_t(start + i * 7);
    return b;
}

// Checksum by the definition: big-endian words over the table padded with zeros to 4 bytes.
uint32_t checksumOf(const Bytes& table) {
    // A length of 5 is padded to (5 + 3) / 4 * 4 = 8, while 4 stays 4 and 0 stays 0. The sum wraps
    // modulo 2^32, as the format's checksum does.
    Bytes padded = table;
    padded.resize((table.size() + 3) / 4 * 4, 0);
    uint32_t sum = 0;
    for (size_t i = 0; i < padded.size(); i += 4)
        sum += be32(&padded[i]);
    return sum;
}

// Owns the rebuilt bytes and releases them with free, so the pointer put in must come from malloc
// and must not be released elsewhere.
struct Image {
    std::unique_ptr<uint8_t, decltype(&std::free)> data{nullptr, &std::free};
    int64_t size = 0;
};

// Always asks for face 0. If the font can't be created, the failure is recorded with its reason
// and the image keeps a null pointer and size 0, so callers assert on data before reading it.
Image rebuild(const Bytes& source) {
    std::string error;
    auto font = OrvaSystemFont::createWithData(source, 0, error);
    EXPECT_TRUE(font) << error;
    Image image;
    if (font) image.data.reset(CToObjectCIOS::fontDataForCGFont(font.get(), &image.size));
    return image;
}

// The extra parentheses keep the line from being parsed as a function declaration. A file that
// can't be opened gives an empty result, not an error.
Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The stream is flushed and closed when it goes out of scope, so the file is complete for whoever
// opens it after the return.
void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Directory iteration has no defined order, so the names are sorted to make comparisons with a
// fixed list repeatable.
std::vector<std::string> folderNames(const std::string& folder) {
    std::vector<std::string> names;
    for (auto& e : boost::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// What two font files are compared by. All fields keep their defaults when the face can't be
// opened, which leaves advances empty, so a test must check opened before it indexes that list.
struct FaceFacts {
    bool opened = false;
    std::string family, style;
    long glyphs = 0;
    std::vector<long> advances;
};

FaceFacts openWithFreeType(const std::string& path, int index = 0) {
    FaceFacts facts;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return facts;
    FT_Face face = nullptr;
    if (FT_New_Face(library, path.c_str(), index, &face) == 0) {
        facts.opened = true;
        facts.family = face->family_name ? face->family_name : "";
        facts.style = face->style_name ? face->style_name : "";
        facts.glyphs = face->num_glyphs;
        // Sizes are in 1/64 point, so this is 32 points, and at 72 dpi also 32 pixels per em.
        // Using one fixed size makes the advances of two files comparable.
        FT_Set_Char_Size(face, 0, 32 * 64, 72, 72);
        // Two Latin letters and one CJK character, in this order: advances[2] belongs to U+4E2D. A
        // character without a glyph, or whose glyph fails to load, is entered as -1 so that
        // positions hold.
        for (FT_ULong c : {FT_ULong('A'), FT_ULong('g'), FT_ULong(0x4E2D)}) {
            const FT_UInt glyph = FT_Get_Char_Index(face, c);
            facts.advances.push_back(
                glyph && FT_Load_Glyph(face, glyph, FT_LOAD_NO_BITMAP) == 0 ? face->glyph->advance.x : -1);
        }
        // The face goes before the library that owns it. The library is released below even when
        // opening the face failed.
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return facts;
}

// The package whose settings name the system family (none: the default).
class SystemFontExportTest : public ::testing::Test {
protected:
    // The package path is process-wide state, so it is saved here and put back in TearDown. The
    // new package starts without a settings file, which selects the default family unless a test
    // writes one.
    void SetUp() override {
        m_savedPackage = host::platform().packagePath;
        host::platform().packagePath = m_package.path();
    }
    void TearDown() override { host::platform().packagePath = m_savedPackage; }

    // An unknown family records a failure but still returns a default-constructed entry, so tests
    // go on to assert that the file opens.
    host::SystemFontFile systemFile(const std::string& family) {
        host::SystemFontFile file;
        EXPECT_TRUE(host::systemFonts().findFamily(family, file)) << family;
        return file;
    }

    TempDir m_package;
    TempDir m_out;
    std::string m_savedPackage;
};

} // namespace

TEST(SystemFontImage, HeaderFieldsFollowTheTableCount) {
    // With p the largest power of two not above the count, searchRange is 16 * p, entrySelector is
    // log2(p) and rangeShift is 16 * count - searchRange. For 10 tables p is 8, giving 128, 3 and
    // 160 - 128 = 32. The rows sit on powers of two and on both sides of them, where a rounding
    // slip would show.
    struct Case {
        size_t count;
        uint16_t searchRange, entrySelector, rangeShift;
    } cases[] = {{1, 16, 0, 0},   {4, 64, 2, 0},    {5, 64, 2, 16},    {10, 128, 3, 32},
                 {16, 256, 4, 0}, {17, 256, 4, 16}, {31, 256, 4, 240}, {32, 512, 5, 0}};
    // Indexed by table number, so the list must be as long as the largest count above, which is
    // 32.
    const char* tags[] = {"t000", "t001", "t002", "t003", "t004", "t005", "t006", "t007",
                          "t008", "t009", "t010", "t011", "t012", "t013", "t014", "t015",
                          "t016", "t017", "t018", "t019", "t020", "t021", "t022", "t023",
                          "t024", "t025", "t026", "t027", "t028", "t029", "t030", "t031"};
    for (const Case& c : cases) {
        std::vector<Table> tables;
        for (size_t i = 0; i < c.count; ++i)
            tables.push_back({tags[i], sequence(4, uint8_t(i))});
        Image image = rebuild(makeSfnt(tables));
        ASSERT_TRUE(image.data) << c.count;
        const uint8_t* p = image.data.get();
        EXPECT_EQ(be32(p), 0x00010000u) << c.count;
        EXPECT_EQ(be16(p + 4), c.count);
        EXPECT_EQ(be16(p + 6), c.searchRange) << c.count;
        EXPECT_EQ(be16(p + 8), c.entrySelector) << c.count;
        EXPECT_EQ(be16(p + 10), c.rangeShift) << c.count;
        // Each table costs a 16-byte record and 4 bytes of data that need no fill, so 5 tables
        // give 12 + 100 = 112 bytes.
        EXPECT_EQ(image.size, int64_t(12 + 20 * c.count));
    }
}

TEST(SystemFontImage, VersionSaysOpenTypeOnlyWithACffTable) {
    // A glyf table is present as well and "CFF " comes last, so the version must depend on finding
    // that tag anywhere in the list, not on its position or on glyf being absent.
    Image cff = rebuild(makeSfnt({{"cmap", sequence(8, 1)},
                                  {"glyf", sequence(8, 2)},
                                  {"head", sequence(8, 3)},
                                  {"CFF ", sequence(8, 4)}}));
    ASSERT_TRUE(cff.data);
    EXPECT_EQ(std::memcmp(cff.data.get(), "OTTO", 4), 0);
    // "CFF2" shares its first three characters with "CFF ", so this fails if the tag comparison
    // stops short of the fourth.
    Image ttf = rebuild(makeSfnt({{"cmap", sequence(8, 1)},
                                  {"glyf", sequence(8, 2)},
                                  {"head", sequence(8, 3)},
                                  {"CFF2", sequence(8, 4)}}));
    ASSERT_TRUE(ttf.data);
    EXPECT_EQ(be32(ttf.data.get()), 0x00010000u);
}

TEST(SystemFontImage, TablesAreCopiedInTheirOrderAlignedWithFreshRecords) {
    // Not in tag order on purpose: the records keep the font's own order.
    const std::vector<Table> tables = {{"name", sequence(5, 9)},
                                       {"cmap", sequence(12, 40)},
                                       {"loca", {}},
                                       {"glyf", sequence(3, 200)},
                                       {"head", sequence(54, 77)}};
    const Bytes source = makeSfnt(tables);
    Image image = rebuild(source);
    ASSERT_TRUE(image.data);
    const uint8_t* p = image.data.get();
    const size_t n = tables.size();
    // Follows where each table must start. With five tables the directory ends at 92, then name is
    // at 92, cmap at 100, loca and glyf both at 112, head at 116, and the image ends at 172.
    uint64_t expectedOffset = 12 + 16 * n;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* record = p + 12 + 16 * i;
        const Table& t = tables[i];
        // The space the table takes in the image. The record's length stays the unpadded one, and
        // an empty table takes no space, so the next one shares its offset.
        const uint64_t aligned = (t.data.size() + 3) / 4 * 4;
        EXPECT_EQ(be32(record), tag(t.tag)) << t.tag;
        EXPECT_EQ(be32(record + 4), checksumOf(t.data)) << t.tag;
        EXPECT_EQ(be32(record + 8), expectedOffset) << t.tag;
        EXPECT_EQ(be32(record + 12), t.data.size()) << t.tag;
        // Must stop the test on failure, because the comparisons below read up to this offset
        // directly from the image.
        ASSERT_LE(expectedOffset + aligned, uint64_t(image.size));
        EXPECT_EQ(Bytes(p + expectedOffset, p + expectedOffset + t.data.size()), t.data) << t.tag;
        // The fill has to be zero and not leftover memory, since the checksum counts these bytes.
        // In the source the bytes after each table are 0xEE, so copying too far would show here.
        for (uint64_t fill = t.data.size(); fill < aligned; ++fill)
            EXPECT_EQ(p[expectedOffset + fill], 0) << t.tag << " fill byte " << fill;
        expectedOffset += aligned;
    }
    // The image ends with the last table's fill and has nothing behind it.
    EXPECT_EQ(uint64_t(image.size), expectedOffset);
    // The five-byte table: eight bytes in the image, its checksum over 5 bytes and 3 zeros.
    EXPECT_EQ(be32(p + 12 + 4),
              (uint32_t(9) << 24 | uint32_t(16) << 16 | uint32_t(23) << 8 | 30) + (uint32_t(37) << 24));
    // The second record's offset is the directory end plus the 8 padded bytes of the first table,
    // 92 + 8 = 100.
    EXPECT_EQ(be32(p + 12 + 16 + 8), 12 + 16 * n + 8);
}

TEST(SystemFontImage, NoFontGivesNoImage) {
    // The odd start value shows that the size is left untouched when there is no font, rather than
    // set to 0.
    int64_t size = -7;
    EXPECT_EQ(CToObjectCIOS::fontDataForCGFont(nullptr, &size), nullptr);
    EXPECT_EQ(size, -7);
}

TEST_F(SystemFontExportTest, TheDefaultFamilyIsRebuiltIntoAFileFreeTypeOpensAsTheSameFont) {
    const host::SystemFontFile source = systemFile("DejaVu Sans");
    EXPECT_EQ(source.family, "DejaVu Sans");
    // The system file may itself be a collection, so its face index goes along. The exported file
    // holds one font and is opened at index 0.
    const FaceFacts original = openWithFreeType(source.path, source.faceIndex);
    ASSERT_TRUE(original.opened) << source.path;

    const std::string out = m_out.file("ios.ttf");
    int64_t size = 0;
    EXPECT_EQ(CToObjectCWriteSystemFontFile(out, &size), out);
    const Bytes written = readFile(out);
    EXPECT_EQ(int64_t(written.size()), size);
    // Only the finished file may be in the folder, so a temporary file left by the writer would
    // fail here.
    EXPECT_EQ(folderNames(m_out.path()), std::vector<std::string>{"ios.ttf"});

    const FaceFacts exported = openWithFreeType(out);
    ASSERT_TRUE(exported.opened);
    EXPECT_EQ(exported.family, "DejaVu Sans");
    EXPECT_EQ(exported.style, original.style);
    EXPECT_EQ(exported.glyphs, original.glyphs);
    EXPECT_EQ(exported.advances, original.advances);

    // Every table travels unchanged, each record with the checksum of its copy.
    std::string error;
    auto from = OrvaSystemFont::createWithFile(source.path, source.faceIndex, error);
    auto to = OrvaSystemFont::createWithFile(out, 0, error);
    ASSERT_TRUE(from && to) << error;
    // Compares the tag lists in order, not just as sets, so a rebuild that sorted the tables would
    // fail for a font whose directory is not sorted.
    EXPECT_EQ(to->copyTableTags(), from->copyTableTags());
    for (uint32_t t : from->copyTableTags()) {
        const uint8_t *a = nullptr, *b = nullptr;
        uint32_t la = 0, lb = 0;
        ASSERT_TRUE(from->copyTableForTag(t, a, la) && to->copyTableForTag(t, b, lb));
        EXPECT_EQ(Bytes(a, a + la), Bytes(b, b + lb)) << OrvaSystemFont::tagText(t);
        EXPECT_EQ(uint64_t(b - written.data()) % 4, 0u) << OrvaSystemFont::tagText(t);
    }
}

TEST_F(SystemFontExportTest, TheSettingNamesAnotherFamily) {
    // The setting is read when the export is asked for: the file is written after SetUp, and again
    // further down with a different outcome.
    m_package.write("settings.ini", "systemFont=Droid Sans Fallback\n");
    const host::SystemFontFile source = systemFile("Droid Sans Fallback");
    const FaceFacts original = openWithFreeType(source.path, source.faceIndex);
    ASSERT_TRUE(original.opened);

    const std::string out = m_out.file("ios.ttf");
    ASSERT_EQ(CToObjectCWriteSystemFontFile(out, nullptr), out);
    const FaceFacts exported = openWithFreeType(out);
    EXPECT_EQ(exported.family, original.family);
    // A match at position 0 means the name starts with this text. FreeType may report a longer
    // family name than the one asked for.
    EXPECT_EQ(exported.family.rfind("Droid Sans Fallback", 0), 0u) << exported.family;
    EXPECT_EQ(exported.glyphs, original.glyphs);
    EXPECT_EQ(exported.advances, original.advances);
    // Equal advances alone would also hold if both files lacked the glyph and gave -1, so this
    // pins down that the character is really there.
    EXPECT_GT(exported.advances[2], 0); // the CJK face has U+4E2D

    // From here on the double answers font lookups in place of the host and remembers the family
    // it was asked for.
    host::ScriptedSystemFonts fonts;
    int64_t size = 0;
    EXPECT_EQ(CToObjectCGetSystemFontData(&size), nullptr); // the double knows no font
    EXPECT_EQ(fonts.lastFamilyAsked(), "Droid Sans Fallback");
    // The settings no longer name a family, so the default must be asked for and not the one from
    // the previous call.
    m_package.write("settings.ini", "resourceSeed=x\n");
    CToObjectCGetSystemFontData(&size);
    EXPECT_EQ(fonts.lastFamilyAsked(), "DejaVu Sans");
}

TEST_F(SystemFontExportTest, AFaceOfACollectionIsExportedAsAFontOfItsOwn) {
    // A collection of the regular and the bold face, each with its own copy of its tables.
    const std::string regular = systemFile("DejaVu Sans").path;
    // The bold file is looked for beside the regular one by swapping the file name. Without a
    // match, substr would not cut off the name, hence the assertion first.
    const size_t name = regular.rfind("DejaVuSans.ttf");
    ASSERT_NE(name, std::string::npos) << regular;
    const std::string faces[] = {regular, regular.substr(0, name) + "DejaVuSans-Bold.ttf"};
    // A collection header is 12 bytes, holding tag, version and face count, followed by one 4-byte
    // offset per face: 20 bytes for two faces.
    Bytes ttc(12 + 8, 0);
    put32(ttc, 0, tag("ttcf"));
    put32(ttc, 4, 0x00010000);
    put32(ttc, 8, 2);
    for (int f = 0; f < 2; ++f) {
        const Bytes font = readFile(faces[f]);
        // Keeps each face's directory on a 4-byte boundary. The first face needs no fill, as the
        // header ends at 20.
        while (ttc.size() % 4)
            ttc.push_back(0);
        const size_t base = ttc.size();
        put32(ttc, 12 + 4 * size_t(f), uint32_t(base));
        ttc.insert(ttc.end(), font.begin(), font.end());
        const uint16_t n = be16(&font[4]);
        for (size_t i = 0; i < n; ++i) {
            const size_t record = base + 12 + 16 * i;
            // Table offsets in a collection count from the start of the whole file, so each one
            // moves by the face's base. A table at 300 in the first font, whose base is 20, is
            // found at 320.
            put32(ttc, record + 8, uint32_t(be32(&ttc[record + 8]) + base));
        }
    }
    const std::string path = m_out.file("pair.ttc");
    writeFile(path, ttc);
    // Checks the hand-made collection with FreeType first, so a failure further down points to the
    // export and not to the input.
    ASSERT_EQ(openWithFreeType(path, 1).style, "Bold"); // the collection itself is sound

    host::ScriptedSystemFonts fonts;
    // Face 1 is the bold one. Exporting the wrong face would still produce a valid font, which is
    // why the style and advances are compared with the separate bold file.
    fonts.setFile(path, 1);
    // A second folder keeps the export apart from the collection it is read from.
    TempDir out;
    ASSERT_EQ(CToObjectCWriteSystemFontFile(out.file("ios.ttf"), nullptr), out.file("ios.ttf"));
    const FaceFacts exported = openWithFreeType(out.file("ios.ttf"));
    const FaceFacts bold = openWithFreeType(faces[1]);
    EXPECT_EQ(exported.family, "DejaVu Sans");
    EXPECT_EQ(exported.style, "Bold");
    EXPECT_EQ(exported.glyphs, bold.glyphs);
    EXPECT_EQ(exported.advances, bold.advances);
}

TEST_F(SystemFontExportTest, DamagedSourcesAreRefusedWithTheirReasonAndNoFileIsLeft) {
    const Bytes good = readFile(systemFile("DejaVu Sans").path);
    ASSERT_GT(good.size(), 4096u);
    const uint16_t n = be16(&good[4]);
    // The end of the furthest table, whatever order the tables lie in. Cutting one byte before it
    // must damage a table, whereas cutting the file's last byte might only remove padding.
    size_t tablesEnd = 0;
    for (size_t i = 0; i < n; ++i)
        tablesEnd = std::max<size_t>(tablesEnd, be32(&good[12 + 16 * i + 8]) + be32(&good[12 + 16 * i + 12]));
    // Each change works on its own copy, so the damages don't add up and good stays intact for the
    // rows that slice it.
    auto mutate = [&](auto change) {
        Bytes b = good;
        change(b);
        return b;
    };
    // The reason is a fragment to be found in the log, which ties each damage to the check that
    // should catch it. The face index is 0 except in the row that asks a single font for face 1.
    struct Case {
        const char* name;
        Bytes bytes;
        const char* reason;
        int faceIndex = 0;
    } cases[] = {
        {"empty", {}, "too short for a font header"},
        {"header only", Bytes(good.begin(), good.begin() + 11), "too short for a font header"},
        {"cut in the directory", Bytes(good.begin(), good.begin() + 12 + 16 * 3),
         "table directory runs past"},
        {"cut in half", Bytes(good.begin(), good.begin() + long(good.size() / 2)),
         "runs past the end of the file"},
        {"cut by a byte", Bytes(good.begin(), good.begin() + long(tablesEnd) - 1),
         "runs past the end of the file"},
        {"not a font", Bytes(4096, 0x41), "not a TrueType or OpenType font"},
        {"no tables", mutate([](Bytes& b) { put16(b, 4, 0); }), "has no tables"},
        {"too many tables", mutate([](Bytes& b) { put16(b, 4, 0xffff); }), "more than a font has"},
        {"offset past the end", mutate([](Bytes& b) { put32(b, 12 + 8, 0xfffffff0); }), "runs past the end"},
        {"length past the end", mutate([](Bytes& b) { put32(b, 12 + 12, 0x7fffffff); }), "runs past the end"},
        {"tag listed twice", mutate([](Bytes& b) { put32(b, 12 + 16, be32(&b[12])); }), "is listed twice"},
        {"tables claim the file many times", mutate([&](Bytes& b) {
             // Every record on its own stays within the file, from 0 to its full length. Only the
             // sum, n times the file size, gives it away, so the total has to be checked as well
             // as each table.
             for (size_t i = 0; i < n; ++i) {
                 put32(b, 12 + 16 * i + 8, 0);
                 put32(b, 12 + 16 * i + 12, uint32_t(b.size()));
             }
         }),
         "claim more bytes than the file holds"},
        {"face past a single font", good, "has no face 1", 1},
        {"tables blanked", mutate([&](Bytes& b) { std::fill(b.begin() + 12 + 16 * n, b.end(), 0); }),
         "no font file written"},
    };
    host::CapturingSystemLog log;
    host::ScriptedSystemFonts fonts;
    for (const Case& c : cases) {
        // Source and output are separate folders, so the check for an empty output folder doesn't
        // see the damaged font itself.
        TempDir source, out;
        writeFile(source.file("font.ttf"), c.bytes);
        fonts.setFile(source.file("font.ttf"), c.faceIndex);
        log.clear();
        int64_t size = -7;
        EXPECT_EQ(CToObjectCWriteSystemFontFile(out.file("ios.ttf"), &size), "") << c.name;
        // A failed write sets the size to 0, unlike the call that returns the data in memory,
        // which leaves it alone as checked further down.
        EXPECT_EQ(size, 0) << c.name;
        EXPECT_TRUE(folderNames(out.path()).empty()) << c.name;
        EXPECT_TRUE(log.contains(c.reason))
            << c.name << ": " << (log.entries().empty() ? "" : log.entries()[0]);
    }

    // A collection asked for a face it does not have, a file that is not there, a folder.
    TempDir source, out;
    // A 12-byte collection header and one face offset. It announces one face, numbered 0, so
    // asking for face 1 is one past the end.
    Bytes ttc(16, 0);
    put32(ttc, 0, tag("ttcf"));
    put32(ttc, 8, 1);
    writeFile(source.file("one.ttc"), ttc);
    struct Missing {
        std::string path;
        int index;
        const char* reason;
    } missing[] = {{source.file("one.ttc"), 1, "has no face 1"},
                   {source.file("absent.ttf"), 0, "can't open the font file"},
                   {source.path(), 0, "not a regular file"}};
    for (const Missing& m : missing) {
        fonts.setFile(m.path, m.index);
        log.clear();
        int64_t size = -7;
        EXPECT_EQ(CToObjectCGetSystemFontData(&size), nullptr) << m.path;
        // The caller's size keeps its start value on failure, so only the returned pointer tells
        // whether there is data.
        EXPECT_EQ(size, -7);
        EXPECT_TRUE(log.contains(m.reason)) << m.path;
    }
    // The double still points at the folder from the last row, so this also covers a failed write
    // whose caller passes no size.
    EXPECT_EQ(CToObjectCWriteSystemFontFile(out.file("ios.ttf"), nullptr), "");
    EXPECT_TRUE(folderNames(out.path()).empty());
}

TEST_F(SystemFontExportTest, TheExportedFontIsWrittenOnceAtTheCacheRoot) {
    // A reference to the process-wide cache root. It is changed in place during the test and must
    // be put back at the end for the tests that follow.
    std::string& root = runtimeGlobals().cacheRoot;
    const std::string saved = root;
    // The root carries its own trailing slash, and the file name is appended to it directly, as
    // the expected path with a single slash shows.
    root = m_out.path() + "/";
    const std::string path = CToObjectCGetSystemFontFilePath();
    EXPECT_EQ(path, m_out.path() + "/ios.ttf");
    // The first call finds an empty folder and has to write the font, and the call after the stat
    // finds that file.
    EXPECT_EQ(CToObjectCExportSystemFont(), path);
    struct stat first {};
    ASSERT_EQ(::stat(path.c_str(), &first), 0);
    EXPECT_EQ(CToObjectCExportSystemFont(), path);
    struct stat again {};
    ASSERT_EQ(::stat(path.c_str(), &again), 0);
    // A file replaced by a newly created one would normally get another inode, while the name and
    // content would look the same either way.
    EXPECT_EQ(again.st_ino, first.st_ino); // reused, not written again
    EXPECT_EQ(openWithFreeType(path).family, "DejaVu Sans");

    // With no system font there is nothing to answer.
    ::unlink(path.c_str());
    {
        // The earlier file was removed first, because an existing one is reused and would hide the
        // missing font. The block limits the double's lifetime, so the host's own fonts answer
        // again after it.
        host::ScriptedSystemFonts none;
        EXPECT_EQ(CToObjectCExportSystemFont(), "");
        EXPECT_TRUE(folderNames(m_out.path()).empty());
    }
    root = "";
    EXPECT_EQ(CToObjectCGetSystemFontFilePath(), "");
    EXPECT_EQ(CToObjectCExportSystemFont(), "");
    root = saved;
}
