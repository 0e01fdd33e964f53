/*
 * Reads one key from the package's settings.ini; an unloaded file and a null value both give an
 * empty string.
 */
#include "app/ServiceSettings.h"

#include "host/Platform.h"
#include "resource/JCIniFile.h"

namespace orva::app {

std::string serviceSetting(const char* key) {
    auto settings = JCIniFile::loadFile((host::platform().packagePath + "/settings.ini").c_str());
    if (!settings) return {};
    const char* value = settings->getValue(key);
    return value ? value : "";
}

} // namespace orva::app
