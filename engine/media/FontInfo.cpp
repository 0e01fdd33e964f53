/*
 * Turns a font description string into style, weight, size, family and up to four trailing values.
 * parse reads tokens from the left until the family text begins and hands the rest to parseValues,
 * which scans from the right so that a family name may hold spaces. What remains at the front goes
 * to setFamily, which copies it into a fixed buffer. Style, weight and size count only when they
 * come before the family, since reaching it ends the parse.
 */
#include "media/FontInfo.h"

#include "core/JCColor.h"
#include "core/JCStringUtil.h"
#include "media/FontToken.h"

#include <cstring>
#include <string>
#include <vector>

namespace orva {

int32_t FontInfo::s_nIdCounter = 0;

namespace {

// Letters a to f count, so a plain word such as "Bad" is also a run of value characters.
bool isValueChar(char c) {
    return c == '#' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

} // namespace

void FontInfo::parse(const char* text) {
    // Parsing the same object again gives it a new id.
    m_nId = s_nIdCounter++;
    m_nStyle = 0;
    m_nWeight = 400;
    m_nSize = 16;
    FontToken tokens(text);
    for (;;) {
        const char* token = nullptr;
        int32_t length = 0;
        const int32_t kind = tokens.getToken(&token, &length);
        switch (kind) {
        case 4:
            m_nStyle = 1;
            break;
        case 5:
            m_nStyle = 2;
            break;
        case 8:
        case 9:
            m_nWeight = 700;
            break;
        case 12:
            m_nWeight = length == 4 ? int16_t((token[0] - '0') * 100) : 400;
            break;
        case 18:
            // The last three characters are dropped, leaving one to three digits: a five-character
            // token starting "24" gives 2 * 10 + 4 = 24.
            if (length >= 4 && length <= 6) {
                int16_t size = 0;
                for (int32_t i = 0; i < length - 3; ++i)
                    size = int16_t(size * 10 + (token[i] - '0'));
                m_nSize = size;
            } else {
                m_nSize = 16;
            }
            break;
        case 13:
            m_nSize = 13;
            break;
        case 16:
            m_nSize = 19;
            break;
        case 14:
        case 15:
        case 17:
        case 19:
            m_nSize = 16;
            break;
        default:
            break;
        }
        if (kind == FontToken::FAMILY) {
            parseValues(tokens.rest());
            return;
        }
        if (kind == FontToken::END) return;
    }
}

// "Arial 1 #F00" collects "#F00", then "1", and stops at the 'l', so the family is "Arial", the
// first value 1 and the first colour "#F00".
void FontInfo::parseValues(const char* text) {
    if (!text) text = "";
    const int32_t n = int32_t(std::strlen(text));
    // Value tokens as [begin, end), collected from the end; the family text is [0, familyEnd).
    struct Span {
        int32_t begin, end;
    };
    std::vector<Span> found;
    int32_t familyEnd = n;
    bool takeValues = true;
    int32_t i = n - 1;
    // The first character is never looked at: it ends the scan whatever it is.
    for (;;) {
        if (i <= 0) {
            familyEnd = n > 0 ? 1 : 0;
            takeValues = !(n > 1 && isValueChar(text[1]));
            break;
        }
        const char c = text[i];
        if (c == ' ') {
            --i;
            continue;
        }
        if (!isValueChar(c)) {
            familyEnd = i + 1;
            takeValues = !isValueChar(text[i + 1]);
            break;
        }
        // begin never drops below 1, which keeps text[begin - 1] in range.
        int32_t begin = i;
        while (begin > 1 && isValueChar(text[begin - 1]))
            --begin;
        if (begin == 1 && isValueChar(text[0])) {
            // The run reaches the first character: it is the family word itself ("Bad 1"),
            // and the values after it count.
            familyEnd = i + 1;
            break;
        }
        if (text[begin - 1] != ' ') {
            // The run is glued to the character before it ("Arial1").
            i = begin - 1;
            // "Arial1 2" ends up as family "Arial" with no values: the glued digit is cut off and
            // the 2 already collected is ignored.
            familyEnd = i + 1;
            takeValues = false;
            break;
        }
        found.push_back({begin, i + 1});
        // A fifth value from the right stays in the family text: "Arial 9 1 #F00 2 #0F0" gives the
        // family "Arial 9".
        if (found.size() == 4) {
            familyEnd = begin - 1;
            break;
        }
        i = begin - 1;
    }

    m_nFirstValue = 0;
    m_nFirstColor = 0;
    m_nDecoration = 0;
    m_nDecorationColor = 0;
    if (takeValues && !found.empty()) {
        const size_t count = found.size();
        auto token = [&](size_t k) {
            const Span& s = found[count - 1 - k]; // text order: the leftmost first
            return std::string(text + s.begin, size_t(s.end - s.begin));
        };
        // Values are assigned by position, not by form, and those not given stay 0.
        m_nFirstValue = int32_t(strToInt(token(0).c_str()));
        if (count >= 2) m_nFirstColor = int32_t(parseColorString(token(1).c_str()));
        if (count >= 3) m_nDecoration = int16_t(strToInt(token(2).c_str()));
        if (count >= 4) m_nDecorationColor = int32_t(parseColorString(token(3).c_str()));
    }

    // The first non-empty piece of the comma list is the family.
    int32_t at = 0;
    while (at < familyEnd) {
        int32_t end = at;
        while (end < familyEnd && text[end] != ',')
            ++end;
        if (end > at) {
            setFamily(text + at, end - at);
            return;
        }
        at = end + 1;
    }
    // Reached when the family text is empty or holds only commas.
    setFamily("Arial", 5);
}

void FontInfo::setFamily(const char* name, int32_t length) {
    if (length > kMaxFamilyLength) {
        length = kMaxFamilyLength;
        // Cut at a character boundary, never inside a UTF-8 sequence.
        while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80)
            --length;
    }
    // The name need not be terminated at length; m_sFamily must hold kMaxFamilyLength + 1 bytes
    // for the terminator.
    std::memcpy(m_sFamily, name, size_t(length));
    m_sFamily[length] = '\0';
    m_nFamilyLength = int16_t(length);
}

} // namespace orva
