// JCIOSFreeType: the system-font file of the text renderer. The file is the cache root
// followed directly by "ios.ttf"; it is written once from the platform's system-font bytes
// (getSystemFontData) the first time it cannot be opened, and reused afterwards. Owned by the
// text canvas; script thread only.
#pragma once

#include "media/JCIOSFTInterface.h"

namespace orva {

class JCIOSFreeType final : public JCIOSFTInterface {
public:
    JCIOSFreeType() = default;
    virtual ~JCIOSFreeType() = default;

    std::string getFontFilePath() override;
    std::string writeFontFile() override;
};

} // namespace orva
