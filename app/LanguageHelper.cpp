/*
 * Looks a key up in the current language's table, then in the English one. Tables are parsed on
 * first use and kept by language until the package path changes. A language with no readable file
 * is kept as an empty table, so it is not read again for each lookup.
 */
#include "app/LanguageHelper.h"

#include "host/Platform.h"
#include "resource/JCFileSystem.h"

#include <cstdlib>

namespace orva::app {

namespace {

std::string localeLanguage() {
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // The first variable that is not empty decides: LANGUAGE=en with LANG=zh_CN gives "en".
        if (!value || !*value) continue;
        // rfind from position 0 tests only the start of the value, so "zh_TW" gives "zh-Hans" too.
        return std::string(value).rfind("zh", 0) == 0 ? "zh-Hans" : "en";
    }
    return "en";
}

// The name becomes part of a file path; allowing no dots or slashes keeps it inside the lang
// folder.
bool isSafeLanguage(const std::string& language) {
    if (language.empty() || language.size() > 16) return false;
    for (char c : language)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_')) return false;
    return true;
}

// key=value lines: blanks around the key are dropped, the value is kept as written (texts
// that are joined need their spaces); lines without '=' or a key, or starting '#', are not pairs.
std::map<std::string, std::string> parseStrings(const std::string& text) {
    std::map<std::string, std::string> table;
    size_t pos = 0;
    auto trim = [](std::string s) {
        const size_t a = s.find_first_not_of(" \t");
        const size_t b = s.find_last_not_of(" \t\r");
        return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
    };
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        // A last line without a newline ends at the text's end, and pos then passes the size and
        // ends the loop.
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        // The first '=' splits the line: "a=b=c" gives key "a" and value "b=c".
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = trim(line.substr(0, eq));
        if (key.empty() || key[0] == '#') continue;
        std::string value = line.substr(eq + 1);
        if (!value.empty() && value.back() == '\r') value.pop_back();
        // emplace keeps the first of two lines with the same key.
        table.emplace(std::move(key), std::move(value));
    }
    return table;
}

} // namespace

LanguageHelper& LanguageHelper::shared() {
    static LanguageHelper s_helper;
    return s_helper;
}

const std::string& LanguageHelper::currentLanguage() {
    if (m_strLanguage.empty()) m_strLanguage = localeLanguage();
    return m_strLanguage;
}

void LanguageHelper::setLanguage(const std::string& language) {
    m_strLanguage = language;
}

const std::map<std::string, std::string>& LanguageHelper::table(const std::string& language) {
    const std::string& package = host::platform().packagePath;
    if (package != m_strPackage) {
        m_mapTables.clear();
        m_strPackage = package;
    }
    auto it = m_mapTables.find(language);
    if (it != m_mapTables.end()) return it->second;
    std::map<std::string, std::string> loaded;
    JCBuffer bytes;
    if (isSafeLanguage(language) && readBinFile((package + "/lang/" + language + ".ini").c_str(), bytes))
        loaded = parseStrings(std::string(bytes.m_pPtr, size_t(bytes.m_nLen)));
    // The reference stays valid while other languages are added, since map nodes do not move, but
    // not past the clear() above.
    return m_mapTables.emplace(language, std::move(loaded)).first->second;
}

std::string LanguageHelper::localizeStringWithKey(const std::string& key) {
    for (const std::string& language : {currentLanguage(), std::string("en")}) {
        const auto& strings = table(language);
        auto it = strings.find(key);
        if (it != strings.end()) return it->second;
    }
    return key;
}

} // namespace orva::app
