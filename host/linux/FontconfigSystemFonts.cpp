// The system's fonts on Linux: fontconfig matches the family and names the file and face.
#include "host/Platform.h"
#include "host/SystemFonts.h"

#include <fontconfig/fontconfig.h>

#include <mutex>

namespace orva::host {
namespace {

class FontconfigSystemFonts final : public SystemFonts {
public:
    bool findFamily(const std::string& family, SystemFontFile& r_font) override {
        // One configuration for the process, loaded on first use; queries are serialised.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_pConfig) m_pConfig = FcInitLoadConfigAndFonts();
        if (!m_pConfig) return false;
        FcPattern* pattern = FcPatternCreate();
        if (!pattern) return false;
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
        // Only outline fonts can be handed on as a font file for FreeType.
        FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
        FcConfigSubstitute(m_pConfig, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(m_pConfig, pattern, &result);
        FcPatternDestroy(pattern);
        if (!match) return false;
        FcChar8* file = nullptr;
        FcChar8* matchedFamily = nullptr;
        int index = 0;
        bool found = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file;
        if (found) {
            r_font.path = reinterpret_cast<const char*>(file);
            // The high bits name an instance of a variable font; the face is the low ones.
            r_font.faceIndex =
                FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch ? index & 0xffff : 0;
            r_font.family =
                FcPatternGetString(match, FC_FAMILY, 0, &matchedFamily) == FcResultMatch && matchedFamily
                    ? reinterpret_cast<const char*>(matchedFamily)
                    : "";
        }
        FcPatternDestroy(match);
        return found;
    }

private:
    std::mutex m_mutex;
    FcConfig* m_pConfig = nullptr; // lives as long as the process
};

} // namespace

SystemFonts& systemFonts() {
    static FontconfigSystemFonts s_fontconfig;
    SystemFonts* fonts = platform().systemFonts;
    return fonts ? *fonts : s_fontconfig;
}

} // namespace orva::host
