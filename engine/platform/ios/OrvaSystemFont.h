// OrvaSystemFont: one face of a system font file, read whole into memory, offering what the
// platform's font object offers the font export: its table tags in directory order and each
// table's bytes. Opening checks the table directory (a plain sfnt or one face of a
// collection): every table lies inside the file, no tag repeats, and the tables together
// claim no more bytes than the file holds, so the export's size is bounded by the file's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orva {

class OrvaSystemFont {
public:
    static constexpr int64_t kMaxFileBytes = int64_t(256) << 20;
    static constexpr uint32_t kMaxTables = 1024;

    // The face the system's font service picks for the family; null with the reason in
    // r_error when there is none or it cannot be read.
    static std::unique_ptr<OrvaSystemFont> createWithFontName(const std::string& family,
                                                              std::string& r_error);
    static std::unique_ptr<OrvaSystemFont> createWithFile(const std::string& path, int faceIndex,
                                                          std::string& r_error);
    static std::unique_ptr<OrvaSystemFont> createWithData(std::vector<uint8_t> bytes, int faceIndex,
                                                          std::string& r_error);

    const std::vector<uint32_t>& copyTableTags() const { return m_vTags; }
    // The bytes of the table with the tag; false when the face has none.
    bool copyTableForTag(uint32_t tag, const uint8_t*& r_data, uint32_t& r_length) const;
    const std::string& fileName() const { return m_strFile; }

    // "cmap", or the tag's bytes in hexadecimal when they are not printable.
    static std::string tagText(uint32_t tag);

private:
    struct Table {
        uint32_t tag;
        uint32_t offset;
        uint32_t length;
    };

    OrvaSystemFont() = default;
    bool parse(int faceIndex, std::string& r_error);

    std::vector<uint8_t> m_vData;
    std::vector<Table> m_vTables;
    std::vector<uint32_t> m_vTags;
    std::string m_strFile;
};

} // namespace orva
