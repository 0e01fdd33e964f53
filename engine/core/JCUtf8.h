// UTF-8 helpers for text drawing and conversion. Decoding is lenient (continuation bytes are
// not checked) but never reads past a zero byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orva {

// Decodes one sequence at bytes; returns its length in bytes (0 when a pointer is absent).
// A sequence cut short by a zero byte ends there.
int utf8Decode(const char* bytes, uint32_t* r_codePoint);
// Code points (low 16 bits) into buffer, zero-terminated; buffer holds capacity + 1 units.
// Returns the units stored, or capacity + 1 when the text did not fit.
int utf8ToUnicode(const char* text, uint16_t* buffer, int capacity);
// One text per character, stopping at the first malformed or cut-off character.
void splitUtf8Chars(const char* bytes, int length, std::vector<std::string>& r_chars);

} // namespace orva
