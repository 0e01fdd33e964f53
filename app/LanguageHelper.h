// LanguageHelper: the app's localized texts, by dotted key ("VORN.Privacy.Title",
// "Common.Button.OK"). Each language is one strings file of the package, "lang/<language>.ini",
// with key=value lines in UTF-8. The current language follows the user's locale (LANGUAGE,
// LC_ALL, LC_MESSAGES, LANG): Chinese gives "zh-Hans", anything else "en". A key the current
// language lacks is looked up in "en"; a key no file has is answered with the key itself.
// Main thread only.
#pragma once

#include <map>
#include <string>

namespace orva::app {

class LanguageHelper {
public:
    static LanguageHelper& shared();

    std::string localizeStringWithKey(const std::string& key);
    const std::string& currentLanguage();
    // Switches the language (tests, settings); an empty name goes back to the locale's.
    void setLanguage(const std::string& language);

private:
    const std::map<std::string, std::string>& table(const std::string& language);

    std::string m_strLanguage;
    std::string m_strPackage; // the package the tables came from
    std::map<std::string, std::map<std::string, std::string>> m_mapTables;
};

} // namespace orva::app
