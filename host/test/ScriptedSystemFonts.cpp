/*
 * Answers any family name with the one configured file and remembers the last name asked for; a
 * mutex covers both.
 */
#include "host/test/ScriptedSystemFonts.h"

#include "host/Platform.h"

namespace orva::host {

ScriptedSystemFonts::ScriptedSystemFonts() : m_previous(platform().systemFonts) {
    platform().systemFonts = this;
}

ScriptedSystemFonts::~ScriptedSystemFonts() {
    platform().systemFonts = m_previous;
}

bool ScriptedSystemFonts::findFamily(const std::string& family, SystemFontFile& r_font) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Recorded before the check, so a lookup that finds no font still shows up in
    // lastFamilyAsked(); r_font is then left untouched.
    m_strLastFamily = family;
    if (m_file.path.empty()) return false;
    r_font = m_file;
    return true;
}

void ScriptedSystemFonts::setFile(const std::string& path, int faceIndex, const std::string& family) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_file = {path, faceIndex, family};
}

std::string ScriptedSystemFonts::lastFamilyAsked() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_strLastFamily;
}

} // namespace orva::host
