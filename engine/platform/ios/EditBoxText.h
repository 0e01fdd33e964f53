// Text helpers of the native edit box: strict UTF-8 decoding (the edit box takes no text that
// is not valid UTF-8), UTF-16 lengths (the platform's text length) and cuts that never split
// a character.
#pragma once

#include <cstddef>
#include <string>

namespace orva {

// False (and r_text empty) for invalid UTF-8: bad or cut-off sequences, overlong forms,
// surrogates, values past U+10FFFF.
bool decodeUtf8Strict(const std::string& text, std::u32string& r_text);
std::string encodeUtf8(const std::u32string& text);
// Length in UTF-16 code units.
size_t utf16Length(const std::u32string& text);
// The longest start of the text that fits into the given number of UTF-16 units.
std::u32string cutToUtf16Units(const std::u32string& text, size_t units);
// The text, or empty when it is not valid UTF-8.
std::string validUtf8OrEmpty(const std::string& text);

} // namespace orva
