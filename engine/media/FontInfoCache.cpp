/*
 * Looks font texts up in a hash map and parses one into a heap record on a miss.
 */
#include "media/FontInfoCache.h"

namespace orva {

FontInfoCache::FontInfoCache() {
    m_mapFontInfo.max_load_factor(1.0f);
}

FontInfo* FontInfoCache::getFontInfo(const char* text) {
    std::string key = text ? text : "";
    auto it = m_mapFontInfo.find(key);
    if (it != m_mapFontInfo.end()) return it->second.get();
    auto info = std::make_unique<FontInfo>();
    info->parse(key.c_str());
    // Taken before the move empties info; rehashing the map does not move the record itself.
    FontInfo* record = info.get();
    m_mapFontInfo.emplace(std::move(key), std::move(info));
    return record;
}

} // namespace orva
