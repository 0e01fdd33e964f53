// JCSystemFonts: the platform's font files for the text renderer. The system font's bytes come
// from a replaceable source; by default the platform's system-font export (the family the
// package's "systemFont" setting names, else the Latin system family). Latin families carry no CJK
// glyphs, so the renderer chains the fallback faces fontconfig finds after the system face.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orva {

// The bytes of a complete font file, allocated with the C allocator (the caller frees them),
// and their count in r_size; null (r_size untouched) when there is no system font.
using JCSystemFontDataSource = std::function<uint8_t*(int64_t* r_size)>;

// Replaces the source of the system font's bytes; an empty function restores the default.
void setSystemFontDataSource(JCSystemFontDataSource source);
uint8_t* getSystemFontData(int64_t* r_size);

// The file fontconfig gives for exactly this family (no substitute), or "".
std::string findFontFile(const char* family);
// The family the default source reads, and the fallback families chained after it.
constexpr const char* kSystemFontFamily = "DejaVu Sans";
constexpr const char* kFallbackFontFamilies[] = {"Droid Sans Fallback"};
// The files of the fallback families that exist here, in order; tests may replace the list.
std::vector<std::string> systemFallbackFontFiles();
void setSystemFallbackFontFiles(std::function<std::vector<std::string>()> source);
// The folders fontconfig reads fonts from (font files there may be opened by name); tests may
// replace the list.
std::vector<std::string> systemFontFolders();
void setSystemFontFolders(std::function<std::vector<std::string>()> source);

} // namespace orva
