// Small text helpers over zero-terminated byte strings: number parsing, splitting in place,
// case folding, URL extensions and URL encoding. None keeps state; all are reentrant.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orva {

// Up to 8 hexadecimal digits (spaces skipped); anything else gives 0.
uint32_t hexStrToInt(const char* text);
// Decimal, "#hex" or "0xhex", parsed like strtol; no text gives 0.
int64_t strToInt(const char* text);
// Cuts the text at each separator (the separators become zero bytes); r_pieces points into it.
std::vector<char*>& splitString(char* text, char separator, std::vector<char*>& r_pieces);
// The piece after the last '.', or the whole text; the dots become zero bytes.
char* getFileSuffix(char* text);
void toLowerAscii(char* text);
char* strToLower(char* text);
// ".ext" of the path before any '?', lower-cased, at most 64 bytes; else "".
std::string getUrlExtension(const char* url);
int _FromHex(unsigned char c);
std::string UrlEncode(const char* text);
std::string UrlDecode(const char* text);

} // namespace orva
