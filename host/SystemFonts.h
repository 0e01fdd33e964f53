// SystemFonts: finds the font file the system uses for a family name. The Linux service asks
// fontconfig, which also resolves aliases ("sans-serif") and substitutes its best match for a
// family it lacks; tests install a double that points at their own files. Any thread.
#pragma once

#include <string>

namespace orva::host {

struct SystemFontFile {
    std::string path;
    int faceIndex = 0;  // the face inside a font collection
    std::string family; // the family of the face found
};

class SystemFonts {
public:
    virtual ~SystemFonts() = default;
    // False when the system has no font file for the name.
    virtual bool findFamily(const std::string& family, SystemFontFile& r_font) = 0;
};

// The platform's font service, or fontconfig when none is installed.
SystemFonts& systemFonts();

} // namespace orva::host
