// The system-font export: the system font's tables rebuilt into one TrueType/OpenType file
// image, and that image written as the font file the text renderer opens.
#include "core/JCLog.h"
#include "core/JCRuntimeGlobals.h"
#include "host/Platform.h"
#include "platform/ios/CToObjectC.h"
#include "platform/ios/CToObjectCIOS.h"
#include "platform/ios/OrvaSystemFont.h"
#include "resource/JCIniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace orva {
namespace {

// Used when the settings file cannot be loaded or does not name a family.
constexpr const char* kDefaultSystemFamily = "DejaVu Sans";
constexpr uint32_t kCffTag = 0x43464620; // "CFF "

// Font files store numbers with the high byte first, so bytes are written one by one, whatever the
// processor's own order: 0x00010000 becomes 00 01 00 00.
void put32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

uint64_t aligned4(uint64_t n) {
    // Rounds up to a multiple of four: 5 becomes 8, and 8 stays 8.
    return (n + 3) & ~uint64_t(3);
}

// Sum of big-endian words over the aligned length; the image's fill bytes are already zero.
uint32_t tableChecksum(const uint8_t* p, uint64_t alignedLength) {
    // The sum is meant to wrap at 32 bits, as the font format defines it. The loop reads whole
    // words, so the pointer must lead into the padded image and not to a table's own data, which
    // may end up to three bytes earlier.
    uint32_t sum = 0;
    for (uint64_t i = 0; i < alignedLength; i += 4)
        sum += uint32_t(p[i]) << 24 | uint32_t(p[i + 1]) << 16 | uint32_t(p[i + 2]) << 8 | uint32_t(p[i + 3]);
    return sum;
}

// FreeType must be able to open what the text renderer will be given.
bool freeTypeOpens(const uint8_t* data, int64_t size, std::string& r_error) {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) {
        r_error = "FreeType did not start";
        return false;
    }
    FT_Face face = nullptr;
    // FreeType does not copy this memory, so the data must stay valid until the face is closed.
    // The face and the library are both released before this function returns.
    const FT_Error error = FT_New_Memory_Face(library, data, FT_Long(size), 0, &face);
    bool ok = error == 0 && face && FT_IS_SFNT(face) && face->num_glyphs > 0;
    if (error != 0)
        r_error = "FreeType can't open the rebuilt font (error " + std::to_string(error) + ")";
    else if (!ok)
        r_error = "the rebuilt font has no glyphs";
    if (face) FT_Done_Face(face);
    FT_Done_FreeType(library);
    return ok;
}

bool writeAll(int fd, const uint8_t* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        // An interrupted write is tried again and a partial one continues from where it stopped. A
        // result of zero counts as failure, which keeps the loop from spinning for ever.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

} // namespace

uint8_t* CToObjectCIOS::fontDataForCGFont(const OrvaSystemFont* font, int64_t* r_size) {
    // The size pointer must not be null on success, since it is written without a test; a null
    // result leaves it untouched.
    if (!font) return nullptr;
    const std::vector<uint32_t>& tags = font->copyTableTags();
    const uint64_t n = tags.size();
    // The header holds the table count in 16 bits, so a larger count cannot be written.
    if (n == 0 || n > 0xffff) return nullptr;

    // First pass: the exact size, so the image is one allocation.
    bool hasCff = false;
    // A 12-byte header and one 16-byte record per table come first: with 10 tables the table data
    // begins at byte 172.
    uint64_t total = 12 + 16 * n;
    for (uint32_t tag : tags) {
        const uint8_t* data = nullptr;
        uint32_t length = 0;
        // A table that cannot be read keeps its record but has length zero. The second pass makes
        // the same choice, so both passes have to agree for the tables to fit the allocation.
        if (!font->copyTableForTag(tag, data, length)) length = 0;
        hasCff = hasCff || tag == kCffTag;
        total += aligned4(length);
    }
    // Zeroed memory supplies the padding between tables, which the checksums rely on. The caller
    // must release the image with free, not delete.
    auto* image = static_cast<uint8_t*>(std::calloc(size_t(total), 1));
    if (!image) return nullptr;

    // The first word tells readers the kind of outlines: "OTTO" when there is a CFF table, version
    // 1.0 otherwise.
    put32(image, hasCff ? 0x4F54544F : 0x00010000);
    put16(image + 4, uint16_t(n));
    // Finds the largest power of two not above the table count, for the header's binary-search
    // fields. With 10 tables the power is 8 and log2 is 3, so the fields are 128, 3 and 160 - 128
    // = 32.
    uint16_t power = 1, log2 = 0;
    while (uint32_t(power) * 2 <= n) {
        power = uint16_t(power * 2);
        ++log2;
    }
    put16(image + 6, uint16_t(power * 16));
    put16(image + 8, log2);
    put16(image + 10, uint16_t(n * 16 - power * 16));

    // Second pass: tables in the font's own order, each record pointing at its copy.
    uint64_t position = 12 + 16 * n;
    for (uint64_t i = 0; i < n; ++i) {
        const uint8_t* data = nullptr;
        uint32_t length = 0;
        if (!font->copyTableForTag(tags[i], data, length)) length = 0;
        if (length) std::memcpy(image + position, data, length);
        uint8_t* record = image + 12 + 16 * i;
        put32(record, tags[i]);
        // The checksum is taken from the copy in the image, so the copy has to come first. The
        // record stores the true length, while the position moves on by the padded one: a 5-byte
        // table takes up 8 bytes.
        put32(record + 4, length ? tableChecksum(image + position, aligned4(length)) : 0);
        put32(record + 8, uint32_t(position));
        put32(record + 12, length);
        position += aligned4(length);
    }
    *r_size = int64_t(total);
    return image;
}

namespace {

std::string systemFontFamily() {
    // The package's settings may name another family than the default.
    const std::string settings = host::platform().packagePath + "/settings.ini";
    // The name is copied into the returned string while the settings object is still alive, so the
    // pointer does not outlast it.
    if (auto ini = JCIniFile::loadFile(settings.c_str()))
        if (const char* family = ini->getValue("systemFont")) return family;
    return kDefaultSystemFamily;
}

} // namespace

uint8_t* CToObjectCGetSystemFontData(int64_t* r_size) {
    std::string error;
    const std::string family = systemFontFamily();
    std::unique_ptr<OrvaSystemFont> font = OrvaSystemFont::createWithFontName(family, error);
    if (!font) {
        LOGE("system font %s: %s", family.c_str(), error.c_str());
        return nullptr;
    }
    // The image is a separate copy and stays valid after the font object is destroyed at the end
    // of this function; the caller frees it.
    uint8_t* image = CToObjectCIOS::fontDataForCGFont(font.get(), r_size);
    if (!image) LOGE("system font %s: no memory for the font image", family.c_str());
    return image;
}

std::string CToObjectCWriteSystemFontFile(const std::string& path, int64_t* r_size) {
    int64_t size = 0;
    // Cleared first so that a failure on the way out reports size 0. The pointer may be null here.
    if (r_size) *r_size = 0;
    uint8_t* image = CToObjectCGetSystemFontData(&size);
    if (!image) return {};
    std::string error;
    // Checked before anything touches the disk, so an image that does not open leaves an existing
    // font file as it was.
    if (!freeTypeOpens(image, size, error)) {
        std::free(image);
        LOGE("system font: %s; no font file written", error.c_str());
        return {};
    }
    // A temporary file in the same folder renamed into place: the name never shows a part.
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    std::string temp = folder + "/.systemfont.XXXXXX";
    // The call replaces the X characters in the string itself, so temp then holds the real name
    // used for the rename and the clean-up.
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        std::free(image);
        LOGE("system font: can't create a file in %s: %s", folder.c_str(), std::strerror(errno));
        return {};
    }
    // The temporary file starts out readable by its owner only, hence the mode change. The sync
    // comes before the rename so that the final name does not point at data that has yet to reach
    // the disk.
    bool ok = fchmod(fd, 0644) == 0 && writeAll(fd, image, size_t(size)) && fsync(fd) == 0;
    // Close stands first so that it runs even after a failed write; with the operands swapped, the
    // descriptor would leak in that case.
    ok = ::close(fd) == 0 && ok;
    std::free(image);
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        const int writeError = errno;
        ::unlink(temp.c_str());
        LOGE("system font: can't write %s: %s", path.c_str(), std::strerror(writeError));
        return {};
    }
    if (r_size) *r_size = size;
    return path;
}

std::string CToObjectCGetSystemFontFilePath() {
    const std::string& root = runtimeGlobals().cacheRoot;
    // The file name is appended without a separator, so a non-empty cache root has to end with a
    // slash.
    return root.empty() ? std::string() : root + "ios.ttf";
}

std::string CToObjectCExportSystemFont() {
    const std::string path = CToObjectCGetSystemFontFilePath();
    if (path.empty()) return {};
    struct stat st {};
    // A non-empty regular file from an earlier run is reused without being opened, so a new family
    // in the settings shows only once that file is gone.
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) return path;
    return CToObjectCWriteSystemFontFile(path, nullptr);
}

} // namespace orva
