// Base64 (RFC 4648 alphabet, '=' padding, no line breaks).
#pragma once

#include <cstddef>
#include <cstdint>

namespace orva {

// Writes the text and a terminating zero into out, which holds 4 * ceil(length / 3) + 1
// bytes; returns the text length.
int base64Encode(char* out, const uint8_t* bytes, size_t length);
// A new buffer (delete[]) with the decoded bytes and a zero behind them, or null when an '='
// breaks a group. Characters outside the alphabet are skipped.
uint8_t* base64Decode(const char* text, size_t length, size_t* r_decodedLength);

} // namespace orva
