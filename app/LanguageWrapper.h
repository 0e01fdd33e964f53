// LanguageWrapper: the one call the app makes for localized texts.
#pragma once

#include <string>

namespace orva::app {

class LanguageWrapper {
public:
    static std::string LocalizedString(const std::string& key);
};

} // namespace orva::app
