// The font-text parser and its cache: the tokenizer's states, every field of the parsed
// record for the texts the canvas receives (keywords, weights, sizes, families, trailing
// underline values and their colours), the family field's bound, and one record per text.
#include "media/FontInfo.h"
#include "host/test/CapturingSystemLog.h"
#include "media/FontInfoCache.h"
#include "media/FontToken.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace orva;

namespace {

// One row of the table: a font text and what each field of the record must hold after parse. Every
// row states every field, so a parse that disturbs a field the text never mentions fails too.
struct Expected {
    const char* text;
    int16_t style, weight, size;
    // A trailing value with no colour after it lands here, and a colour standing alone counts as
    // that value: "16px Arial #80123456" gives 0x80123456 here and 0 in firstColor. Unsigned, so
    // that such a number fits.
    uint32_t firstValue;
    // Alpha in the top byte, filled with 0xFF when the text gives none. Short colours are read as
    // plain hex, not digit by digit: #abc gives 0xFF000ABC.
    uint32_t firstColor;
    int16_t decoration;
    uint32_t decorationColor;
    const char* family;
    // 0 when the text ends before a family is read. The family text still holds "Arial" then, so
    // only this length tells a default from a family that was asked for.
    int16_t familyLength;
    // Whether the tokenizer must log its error. Falling back to the defaults is not enough for
    // that: the empty text and "16px 9" do so silently.
    bool tokenError;
};

// clang-format off
const Expected kCases[] = {
    // text                                   st  wt  sz  v1  colour1      dec colour2      family       len err
    {"bold 16px Arial",                        0, 700, 16, 0, 0,           0, 0,           "Arial",      5, false},
    {"italic 700 24px Open Sans,Arial",        1, 700, 24, 0, 0,           0, 0,           "Open Sans",  9, false},
    {"12px Arial 1 #ff0000 1 #00ff00",         0, 400, 12, 1, 0xFFFF0000u, 1, 0xFF00FF00u, "Arial",      5, false},
    {"small Arial",                            0, 400, 13, 0, 0,           0, 0,           "Arial",      5, false},
    {"large Arial",                            0, 400, 19, 0, 0,           0, 0,           "Arial",      5, false},
    {"smaller Arial",                          0, 400, 16, 0, 0,           0, 0,           "Arial",      5, false},
    {"medium Arial",                           0, 400, 16, 0, 0,           0, 0,           "Arial",      5, false},
    {"larger Arial",                           0, 400, 16, 0, 0,           0, 0,           "Arial",      5, false},
    {"1234px Arial",                           0, 400, 16, 0, 0,           0, 0,           "Arial",      5, false},
    {"Arial",                                  0, 400, 16, 0, 0,           0, 0,           "Arial",      0, true},
    {"bold  16px Arial",                       0, 700, 16, 0, 0,           0, 0,           "Arial",      5, false},
    {"bold 16px",                              0, 700, 16, 0, 0,           0, 0,           "Arial",      0, true},
    {"normal 100 16px Arial",                  0, 100, 16, 0, 0,           0, 0,           "Arial",      5, false},
    {"normal 1000 16px Arial",                 0, 400, 16, 0, 0,           0, 0,           "Arial",      5, false},
    {"750 16px Arial",                         0, 700, 16, 0, 0,           0, 0,           "Arial",      5, false},
    {"16px Arial 2",                           0, 400, 16, 2, 0,           0, 0,           "Arial",      5, false},
    {"16px ,Arial",                            0, 400, 16, 0, 0,           0, 0,           "Arial",      5, false},
    {"12px Arial1 #ff0000",                    0, 400, 12, 0, 0,           0, 0,           "Arial",      5, false},
    {"oblique bolder 9px Sans",                2, 700,  9, 0, 0,           0, 0,           "Sans",       4, false},
    {"inherit small_caps light lighter 8px X", 0, 400,  8, 0, 0,           0, 0,           "X",          1, false},
    {"50% Arial",                              0, 400, 16, 0, 0,           0, 0,           "Arial",      5, false},
    {"16px Arial #80123456",                   0, 400, 16, 0x80123456, 0,  0, 0,           "Arial",      5, false},
    {"16px Arial 1 #abc",                      0, 400, 16, 1, 0xFF000ABCu, 0, 0,           "Arial",      5, false},
    // More than four values: those before the last four stay in the family text.
    {"16px Arial 7 1 #ff0000 1 #00ff00",       0, 400, 16, 1, 0xFFFF0000u, 1, 0xFF00FF00u, "Arial 7",    7, false},
    {"16px , ,",                               0, 400, 16, 0, 0,           0, 0,           " ",          1, false},
    {"16px ,,",                                0, 400, 16, 0, 0,           0, 0,           "Arial",      5, false},
    // A family made only of value characters is kept whole.
    {"16px Bad 1",                             0, 400, 16, 1, 0,           0, 0,           "Bad",        3, false},
    // After a size token a digit ends the parse.
    {"16px 9",                                 0, 400, 16, 0, 0,           0, 0,           "Arial",      0, false},
    {"",                                       0, 400, 16, 0, 0,           0, 0,           "Arial",      0, false},
};
// clang-format on

class FontInfoParse : public ::testing::TestWithParam<Expected> {};

} // namespace

TEST_P(FontInfoParse, FillsEveryField) {
    const Expected& e = GetParam();
    // Made before the parse, since it has to be in place when the tokenizer logs.
    host::CapturingSystemLog log;
    // nextId only looks at the coming id. The record made next must take exactly this one, and the
    // second look below must find it one higher, so one record uses up one id.
    const int32_t id = FontInfo::nextId();
    FontInfo info;
    info.parse(e.text);
    EXPECT_EQ(info.m_nId, id);
    EXPECT_EQ(FontInfo::nextId(), id + 1);
    EXPECT_EQ(info.m_nStyle, e.style);
    EXPECT_EQ(info.m_nWeight, e.weight);
    EXPECT_EQ(info.m_nSize, e.size);
    // Both sides are compared as unsigned, so a value with its top bit set, such as 0x80123456,
    // matches by its bits.
    EXPECT_EQ(uint32_t(info.m_nFirstValue), uint32_t(e.firstValue));
    EXPECT_EQ(uint32_t(info.m_nFirstColor), e.firstColor);
    EXPECT_EQ(info.m_nDecoration, e.decoration);
    EXPECT_EQ(uint32_t(info.m_nDecorationColor), e.decorationColor);
    EXPECT_STREQ(info.m_sFamily, e.family);
    EXPECT_EQ(info.m_nFamilyLength, e.familyLength);
    // Checked both ways: a row that expects no error fails if the message turns up.
    EXPECT_EQ(log.contains("getToken Error1"), e.tokenError);
}

// ValuesIn copies the rows, which is fine for their text pointers because they point at string
// literals.
INSTANTIATE_TEST_SUITE_P(FontTexts, FontInfoParse, ::testing::ValuesIn(kCases));

// Drives the tokenizer alone, without the record, so that a wrong field can be told from a wrong
// token.
TEST(FontTokenTest, ReadsKeywordsNumbersAndTheFamilyStart) {
    struct Token {
        int32_t kind;
        std::string text;
    };
    // Collects tokens until the end or the family. After a family token it adds the remaining text
    // under kind -1, a mark of this helper's own.
    auto tokens = [](const char* text) {
        std::vector<Token> out;
        FontToken t(text);
        // The bound keeps a tokenizer that never reports its end from hanging the test; the
        // longest text here needs five calls.
        for (int i = 0; i < 16; ++i) {
            const char* at = nullptr;
            int32_t length = 0;
            const int32_t kind = t.getToken(&at, &length);
            // The end is not recorded, so a text that yields no token gives an empty list.
            if (kind == FontToken::END) break;
            // The token is a start and a length, and the length takes in the space that closed it:
            // "750 " is four characters.
            out.push_back({kind, std::string(at, size_t(length))});
            if (kind == FontToken::FAMILY) {
                out.push_back({-1, t.rest()});
                break;
            }
        }
        return out;
    };
    // Compares the sizes first, so the loop cannot index past the shorter list.
    auto same = [](const std::vector<Token>& got, const std::vector<Token>& want) {
        if (got.size() != want.size()) return false;
        for (size_t i = 0; i < got.size(); ++i)
            if (got[i].kind != want[i].kind || got[i].text != want[i].text) return false;
        return true;
    };
    // The second space after "italic" belongs to no token: the next one starts at "bold". After a
    // size it is different, as the "16px  Arial" line below shows: there the extra space stays in
    // the family text.
    EXPECT_TRUE(
        same(tokens("italic  bold 750 16px Open Sans"),
             {{4, "italic "}, {8, "bold "}, {12, "750 "}, {18, "16px "}, {2, ""}, {-1, "Open Sans"}}));
    EXPECT_TRUE(same(tokens("small Arial"), {{13, "small "}, {2, ""}, {-1, "Arial"}}));
    EXPECT_TRUE(same(tokens("120% x"), {{19, "120% "}, {2, ""}, {-1, "x"}}));
    EXPECT_TRUE(same(tokens("16px  Arial"), {{18, "16px "}, {2, ""}, {-1, " Arial"}}));
    // The keyword rows need their trailing space; a digit after a size ends the text.
    EXPECT_TRUE(same(tokens("bold"), {}));
    EXPECT_TRUE(same(tokens("16px 5 Arial"), {{18, "16px "}}));
}

TEST(FontInfoTest, ALongFamilyIsCutToItsFieldAtACharacterBoundary) {
    FontInfo ascii;
    ascii.parse(("16px " + std::string(200, 'x')).c_str());
    EXPECT_EQ(ascii.m_nFamilyLength, FontInfo::kMaxFamilyLength);
    EXPECT_EQ(std::string(ascii.m_sFamily), std::string(size_t(FontInfo::kMaxFamilyLength), 'x'));

    // 64 ASCII bytes then a three-byte character across the 65-byte limit: cut before it.
    FontInfo wide;
    // The character takes bytes 64 to 66. A cut at 65 would keep its first byte alone and leave
    // broken UTF-8.
    wide.parse(("16px " + std::string(64, 'y') + "\xE5\xAE\x8B" + "z").c_str());
    EXPECT_EQ(wide.m_nFamilyLength, 64);
    EXPECT_EQ(std::string(wide.m_sFamily), std::string(64, 'y'));
}

TEST(FontInfoCacheTest, KeepsOneRecordPerDistinctText) {
    FontInfoCache cache;
    FontInfo* a = cache.getFontInfo("bold 16px Arial");
    FontInfo* b = cache.getFontInfo("bold 16px Arial");
    // The extra space changes no field of the record, but the cache goes by the exact text, so
    // this one gets a record of its own.
    FontInfo* c = cache.getFontInfo("bold  16px Arial");
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    // Consecutive ids show that the repeated lookup in between made no record.
    EXPECT_EQ(c->m_nId, a->m_nId + 1);
    EXPECT_EQ(cache.size(), 2u);
    // A text the tokenizer refuses is cached like any other.
    host::CapturingSystemLog log;
    FontInfo* d = cache.getFontInfo("Arial");
    EXPECT_EQ(cache.getFontInfo("Arial"), d);
    // One message for two lookups: the second was answered from the cache without parsing again.
    EXPECT_EQ(log.count("getToken Error1"), 1u);
    // A null text is answered with a record, so callers get something to draw with.
    EXPECT_NE(cache.getFontInfo(nullptr), nullptr);
}
