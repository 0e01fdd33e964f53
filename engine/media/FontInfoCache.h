// FontInfoCache: one parsed FontInfo per distinct font text (equal byte for byte), so each
// text is parsed once. Owned by the text canvas; records are never evicted and are freed
// with the cache. Script thread only, no lock.
#pragma once

#include "media/FontInfo.h"

#include <memory>
#include <string>
#include <unordered_map>

namespace orva {

class FontInfoCache {
public:
    FontInfoCache();

    // The record of this text, parsed and kept on first use; never null.
    FontInfo* getFontInfo(const char* text);
    void clear() { m_mapFontInfo.clear(); }
    size_t size() const { return m_mapFontInfo.size(); }

private:
    std::unordered_map<std::string, std::unique_ptr<FontInfo>> m_mapFontInfo;
};

} // namespace orva
