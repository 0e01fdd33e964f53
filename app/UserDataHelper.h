// UserDataHelper: bool values in the user defaults (the preferences file of the data
// folder). Saving writes the file at once. Main thread only.
#pragma once

#include <string>

namespace orva::app {

class UserDataHelper {
public:
    static bool getBoolValue(const std::string& key);
    static bool saveBoolValue(bool value, const std::string& key);
};

} // namespace orva::app
