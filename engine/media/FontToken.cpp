/*
 * Walks the font text with a state number that picks a slice of the row table; the matching row
 * moves the position on and gives the next state. State and position persist between getToken
 * calls, so a caller loops until FAMILY or END and then reads rest(). For "bold 16px Arial" the
 * kinds are 8, 18 and 2, with rest() at "Arial".
 */
#include "media/FontToken.h"

#include "core/JCLog.h"

#include <cstring>

namespace orva {

// A row whose text is null and length 0 matches a digit (the first row of a state) or, as
// the last row of the size states, anything without consuming it.
const FontToken::Row FontToken::transtb[22] = {
    {nullptr, 1, 20},    {"bold ", 5, 8},    {"italic ", 7, 4},      {"normal ", 7, 3},  {" ", 1, 0},
    {"oblique ", 8, 5},  {"inherit ", 8, 6}, {"small_caps ", 11, 7}, {"bolder ", 7, 9},  {"light ", 6, 10},
    {"lighter ", 8, 11}, {"small ", 6, 13},  {"smaller ", 8, 14},    {"medium ", 7, 15}, {"large ", 6, 16},
    {"larger ", 7, 17},  {nullptr, 1, 20},   {"px ", 3, 18},         {" ", 1, 12},       {"% ", 2, 19},
    {nullptr, 1, 1},     {nullptr, 0, 2},
};

// States 0 and 3 to 12 accept a digit or a keyword, 13 to 19 expect the family, and 20 is inside a
// number.
const FontToken::StateRows FontToken::tb1[21] = {
    {0, 16}, {0, 0},  {0, 0},  {0, 16}, {0, 16}, {0, 16}, {0, 16}, {0, 16}, {0, 16}, {0, 16}, {0, 16},
    {0, 16}, {0, 16}, {20, 2}, {20, 2}, {20, 2}, {20, 2}, {20, 2}, {20, 2}, {20, 2}, {16, 4},
};

int32_t FontToken::getToken(const char** r_text, int32_t* r_length) {
    int32_t start = m_nPos;
    for (;;) {
        const char c = m_pText[m_nPos];
        if (c == '\0' || m_nState == 1 || m_nState == 2) return END;
        const StateRows rows = tb1[m_nState];
        int32_t next = -1;
        if (c >= '0' && c <= '9') {
            ++m_nPos;
            next = transtb[rows.first].next;
        } else {
            // The first row is the digit case handled above. Keywords include their trailing
            // space, so "bold " cannot match "bolder " and their order does not matter.
            for (int32_t r = rows.first + 1; r < rows.first + rows.count; ++r) {
                const Row& row = transtb[r];
                if (!row.text) {
                    next = row.next;
                    break;
                }
                if (std::strncmp(m_pText + m_nPos, row.text, size_t(row.length)) == 0) {
                    m_nPos += row.length;
                    next = row.next;
                    break;
                }
            }
        }
        if (next < 0) {
            LOGE("getToken Error1");
            return END;
        }
        m_nState = next;
        if (next == 0) {
            // A skipped space: the token starts after it.
            start = m_nPos;
            continue;
        }
        // The start is kept while digits run, so "16px " comes out as one token.
        if (next == 20) continue;
        if (next == 1) return END;
        if (r_text) *r_text = m_pText + start;
        if (r_length) *r_length = m_nPos - start;
        return next;
    }
}

} // namespace orva
