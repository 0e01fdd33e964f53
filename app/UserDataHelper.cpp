/*
 * Reads and writes boolean preferences through the shared user defaults; a failed save is logged
 * and also returned, so callers can react.
 */
#include "app/UserDataHelper.h"

#include "core/JCLog.h"
#include "host/UserDefaults.h"

namespace orva::app {

bool UserDataHelper::getBoolValue(const std::string& key) {
    return host::UserDefaults::standard().boolForKey(key);
}

bool UserDataHelper::saveBoolValue(bool value, const std::string& key) {
    const bool ok = host::UserDefaults::standard().setBool(key, value);
    if (!ok) logInfo("!!! the preferences file could not be written");
    return ok;
}

} // namespace orva::app
