// quarnConfig: the platform-side configuration singleton. Reads config.ini from the package
// once, on first use (which the engine start does before the engine root exists), and holds
// the application's versions, orientation mask and notification switch.
#pragma once

#include <cstdint>
#include <string>

namespace orva {

class quarnConfig {
public:
    static quarnConfig* GetInstance();
    // Reads the package's files now; the engine uses the singleton, tests make their own.
    quarnConfig();

    // The defaults, then config.ini; false when the file is absent or unreadable.
    bool readIni();
    std::string getResourcePath() const;

    std::string m_sAppVersion;
    std::string m_sAppLocalVersion;
    std::string m_sGameID;
    bool m_bCheckNetwork = true;
    bool m_bNotification = false;
    int32_t m_nOrientationType = 30;
};

} // namespace orva
