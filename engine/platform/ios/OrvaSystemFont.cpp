/*
 * Opens a font by family name, by file or from bytes, and answers table lookups from the bytes it
 * keeps. Each way in leads to the next: the name is resolved to a path and face, the file is read
 * into a vector, and createWithData() hands that to parse(). parse() does the checking up front,
 * so copyTableForTag() can return pointers into the bytes without testing them again. A failure
 * gives null with the reason in r_error, and createWithFile() puts the path in front of the
 * reasons it gets from parsing.
 */
#include "platform/ios/OrvaSystemFont.h"

#include "host/SystemFonts.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_set>

namespace orva {
namespace {

constexpr uint32_t kTrueTypeVersion = 0x00010000;
constexpr uint32_t kOpenTypeCff = 0x4F54544F;   // "OTTO"
constexpr uint32_t kAppleTrueType = 0x74727565; // "true"
constexpr uint32_t kCollection = 0x74746366;    // "ttcf"

// Font files are big-endian. The cast comes before the shift because p[0] would otherwise be an
// int, and a byte of 0x80 or more shifted by 24 does not fit one.
uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

uint16_t be16(const uint8_t* p) {
    return uint16_t(p[0] << 8 | p[1]);
}

} // namespace

std::string OrvaSystemFont::tagText(uint32_t tag) {
    char text[12];
    const char c[4] = {char(tag >> 24), char(tag >> 16), char(tag >> 8), char(tag)};
    bool printable = true;
    // Bytes from 0x80 up are refused whether char is signed (negative, so below 0x20) or unsigned
    // (not below 0x7f).
    for (char ch : c)
        printable = printable && ch >= 0x20 && ch < 0x7f;
    if (printable)
        std::snprintf(text, sizeof text, "%c%c%c%c", c[0], c[1], c[2], c[3]);
    else
        std::snprintf(text, sizeof text, "0x%08x", tag);
    return text;
}

std::unique_ptr<OrvaSystemFont> OrvaSystemFont::createWithFontName(const std::string& family,
                                                                   std::string& r_error) {
    host::SystemFontFile file;
    if (!host::systemFonts().findFamily(family, file)) {
        r_error = "the system has no font for the family " + family;
        return nullptr;
    }
    return createWithFile(file.path, file.faceIndex, r_error);
}

std::unique_ptr<OrvaSystemFont> OrvaSystemFont::createWithFile(const std::string& path, int faceIndex,
                                                               std::string& r_error) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        r_error = path + ": can't open the font file: " + std::strerror(errno);
        return nullptr;
    }
    struct stat st {};
    // Asks the open descriptor, not the path, so the file checked is the one read below.
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(f);
        r_error = path + ": not a regular file";
        return nullptr;
    }
    if (st.st_size > kMaxFileBytes) {
        std::fclose(f);
        r_error = path + ": the font file is larger than " + std::to_string(kMaxFileBytes >> 20) + " MiB";
        return nullptr;
    }
    std::vector<uint8_t> bytes(size_t(st.st_size));
    // An empty file skips the read and is refused by parse() as too short.
    const size_t got = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    if (got != bytes.size()) {
        r_error = path + ": can't read the font file";
        return nullptr;
    }
    auto font = createWithData(std::move(bytes), faceIndex, r_error);
    if (font)
        font->m_strFile = path;
    else
        r_error = path + ": " + r_error;
    return font;
}

std::unique_ptr<OrvaSystemFont> OrvaSystemFont::createWithData(std::vector<uint8_t> bytes, int faceIndex,
                                                               std::string& r_error) {
    std::unique_ptr<OrvaSystemFont> font(new OrvaSystemFont());
    font->m_vData = std::move(bytes);
    if (!font->parse(faceIndex, r_error)) return nullptr;
    return font;
}

bool OrvaSystemFont::parse(int faceIndex, std::string& r_error) {
    // Sizes and offsets are added in 64 bits: a table at 0xFFFFFFF0 with a length of 0x20 would
    // wrap to 0x10 in 32 bits and seem to fit.
    const uint64_t size = m_vData.size();
    const uint8_t* data = m_vData.data();
    if (size > uint64_t(kMaxFileBytes)) {
        r_error = "the font is larger than " + std::to_string(kMaxFileBytes >> 20) + " MiB";
        return false;
    }
    if (size < 12) {
        r_error = "too short for a font header (" + std::to_string(size) + " bytes)";
        return false;
    }
    uint64_t directory = 0;
    if (be32(data) == kCollection) {
        const uint64_t faces = be32(data + 8);
        // The offset list starts at byte 12 with four bytes a face, so face 1 needs a file of at
        // least 20 bytes and its offset is read from byte 16.
        if (faceIndex < 0 || uint64_t(faceIndex) >= faces || 12 + 4 * (uint64_t(faceIndex) + 1) > size) {
            r_error = "the font collection has no face " + std::to_string(faceIndex);
            return false;
        }
        directory = be32(data + 12 + 4 * uint64_t(faceIndex));
    } else if (faceIndex != 0) {
        r_error = "a single font has no face " + std::to_string(faceIndex);
        return false;
    }
    if (directory + 12 > size) {
        r_error = "the table directory lies past the end of the file (truncated?)";
        return false;
    }
    const uint32_t version = be32(data + directory);
    if (version != kTrueTypeVersion && version != kOpenTypeCff && version != kAppleTrueType) {
        r_error = "not a TrueType or OpenType font (version " + tagText(version) + ")";
        return false;
    }
    const uint32_t count = be16(data + directory + 4);
    if (count == 0) {
        r_error = "the font has no tables";
        return false;
    }
    if (count > kMaxTables) {
        r_error = "the font lists " + std::to_string(count) + " tables, more than a font has";
        return false;
    }
    // Twelve header bytes and 16 a record: ten tables need 172 bytes from the directory's start.
    if (directory + 12 + 16 * uint64_t(count) > size) {
        r_error = "the table directory runs past the end of the file (truncated?)";
        return false;
    }
    std::unordered_set<uint32_t> seen;
    uint64_t claimed = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // A record is tag, checksum, offset and length; the checksum at byte 4 is not read.
        // Offsets count from the start of the file, also in a collection, so they are compared
        // with the whole size.
        const uint8_t* record = data + directory + 12 + 16 * uint64_t(i);
        const Table table{be32(record), be32(record + 8), be32(record + 12)};
        if (uint64_t(table.offset) + table.length > size) {
            r_error = "table " + tagText(table.tag) + " runs past the end of the file (truncated?)";
            return false;
        }
        if (!seen.insert(table.tag).second) {
            r_error = "table " + tagText(table.tag) + " is listed twice";
            return false;
        }
        claimed += table.length;
        m_vTables.push_back(table);
        m_vTags.push_back(table.tag);
    }
    // Tables of one face never share bytes; more than the file holds would only inflate the copy.
    if (claimed > size) {
        r_error = "the tables claim more bytes than the file holds";
        return false;
    }
    return true;
}

// The pointer goes into m_vData and lasts as long as this object. Tags are unique after parse(),
// so the first match is the only one; a table of length 0 is still found.
bool OrvaSystemFont::copyTableForTag(uint32_t tag, const uint8_t*& r_data, uint32_t& r_length) const {
    for (const Table& t : m_vTables) {
        if (t.tag != tag) continue;
        r_data = m_vData.data() + t.offset;
        r_length = t.length;
        return true;
    }
    return false;
}

} // namespace orva
