// ServiceSettings: the outside services' keys and addresses, read from the package's
// settings.ini (never from the code, never logged).
#pragma once

#include <string>

namespace orva::app {

// The value of the key in the package's settings, "" when absent.
std::string serviceSetting(const char* key);

} // namespace orva::app
