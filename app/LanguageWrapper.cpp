/*
 * Forwards to the shared LanguageHelper, whose main-thread rule therefore applies here too.
 */
#include "app/LanguageWrapper.h"

#include "app/LanguageHelper.h"

namespace orva::app {

std::string LanguageWrapper::LocalizedString(const std::string& key) {
    return LanguageHelper::shared().localizeStringWithKey(key);
}

} // namespace orva::app
