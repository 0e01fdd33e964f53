// FontToken: cuts a CSS-like font text ("bold 16px Arial") into tokens with a small
// table-driven state machine. Each state tries its rows of the keyword table in order; the
// token kind returned is the state a row moves into. FontInfo::parse reads the tokens until
// the family text begins. Script thread only; the tables are constant.
#pragma once

#include <cstdint>

namespace orva {

class FontToken {
public:
    // One row of the keyword table: the text (its trailing space included) and the state a
    // match moves to. Rows without text match a digit, or anything (consuming nothing).
    struct Row {
        const char* text;
        int32_t length;
        int32_t next;
    };
    // The rows of one state: first row and row count.
    struct StateRows {
        int32_t first;
        int32_t count;
    };

    enum Kind : int32_t { END = 1, FAMILY = 2 };

    static const Row transtb[22];
    static const StateRows tb1[21];

    explicit FontToken(const char* text) : m_pText(text ? text : "") {}

    // The next token's kind (1 at the end or on an error) and its text and length.
    int32_t getToken(const char** r_text, int32_t* r_length);
    // Where reading stands: the rest of the text.
    const char* rest() const { return m_pText + m_nPos; }

private:
    const char* m_pText;
    int32_t m_nPos = 0;
    int32_t m_nState = 0;
};

} // namespace orva
