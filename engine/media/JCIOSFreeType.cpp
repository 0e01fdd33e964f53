#include "media/JCIOSFreeType.h"

#include "core/JCLog.h"
#include "core/JCRuntimeGlobals.h"
#include "media/JCSystemFonts.h"
#include "resource/JCFileSystem.h"

#include <cstdlib>

namespace orva {

std::string JCIOSFreeType::getFontFilePath() {
    return runtimeGlobals().cacheRoot + "ios.ttf";
}

std::string JCIOSFreeType::writeFontFile() {
    int64_t size = 0;
    uint8_t* bytes = getSystemFontData(&size);
    LOGE("wirteIOSFontTTF size=%d", int(size));
    if (!bytes) return {};
    const std::string path = getFontFilePath();
    // Written whole through a temporary file: a crash never leaves a cut font that opens.
    const bool ok = size > 0 && writeBinFile(path.c_str(), bytes, size_t(size));
    std::free(bytes);
    return ok ? path : std::string();
}

} // namespace orva
