// ScriptedSystemFonts: a font service that answers every family with the file the test gives
// (or with none); installs itself into the platform for its lifetime.
#pragma once

#include "host/SystemFonts.h"

#include <mutex>

namespace orva::host {

class ScriptedSystemFonts final : public SystemFonts {
public:
    ScriptedSystemFonts();
    ~ScriptedSystemFonts() override;

    bool findFamily(const std::string& family, SystemFontFile& r_font) override;
    // An empty path answers "no font".
    void setFile(const std::string& path, int faceIndex = 0, const std::string& family = "");
    std::string lastFamilyAsked();

private:
    std::mutex m_mutex;
    SystemFontFile m_file;
    std::string m_strLastFamily;
    SystemFonts* m_previous;
};

} // namespace orva::host
