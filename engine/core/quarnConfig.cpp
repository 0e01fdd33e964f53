/*
 * Loads the package's config.ini and Info.ini into one object when that object is built, and
 * passes the thread mode on to the engine's system configuration. A key that is missing leaves its
 * setting as it was, so the member initialisers act as the defaults; a missing file does the same
 * for its whole set.
 */
#include "core/quarnConfig.h"

#include "core/JCLog.h"
#include "core/JCSystemConfig.h"
#include "host/Platform.h"
#include "resource/JCIniFile.h"

#include <cstdlib>

namespace orva {

namespace {

// A decimal number from the start of the value (blanks and a sign allowed); none is 0.
long iniNumber(const char* value) {
    return value ? std::strtol(value, nullptr, 10) : 0;
}

} // namespace

quarnConfig* quarnConfig::GetInstance() {
    // Made on the first call and not deleted, so the pointer stays valid for code that runs during
    // exit; the static initialiser lets two threads calling at once build just one.
    static quarnConfig* s_instance = new quarnConfig();
    return s_instance;
}

quarnConfig::quarnConfig() {
    readIni();
    // The package's bundle information stands in for the application bundle's.
    auto info = JCIniFile::loadFile((getResourcePath() + "/Info.ini").c_str());
    if (info) {
        if (const char* v = info->getValue("CFBundleShortVersionString")) m_sAppVersion = v;
        if (const char* v = info->getValue("CFBundleVersion")) m_sAppLocalVersion = v;
    }
    logInfo("当前应用软件版本:%s", m_sAppVersion.c_str());
    logInfo("当前应用Local版本号码：%s", m_sAppLocalVersion.c_str());
}

std::string quarnConfig::getResourcePath() const {
    return host::platform().packagePath;
}

bool quarnConfig::readIni() {
    auto ini = JCIniFile::loadFile((getResourcePath() + "/config.ini").c_str());
    if (!ini) return false;

    if (const char* v = ini->getValue("gameID"))
        m_sGameID = v;
    else
        logString("读取ini gameID 错误");

    if (const char* v = ini->getValue("checkNetwork"))
        m_bCheckNetwork = iniNumber(v) > 0;
    else
        logString("读取ini checkNetworkd 错误");

    if (const char* v = ini->getValue("orientation")) {
        // A bit mask with bit 1 << n for orientation n, so the default 30 (2 + 4 + 8 + 16) admits
        // 1 to 4.
        m_nOrientationType = int32_t(iniNumber(v));
        if (m_nOrientationType < 1) logString("读取ini orientation 错误");
    } else {
        logString("读取ini orientation错误");
    }

    if (const char* v = ini->getValue("notification"))
        m_bNotification = iniNumber(v) > 0;
    else
        logString("读取ini notification 错误");

    if (const char* v = ini->getValue("ThreadMode")) {
        const long mode = iniNumber(v);
        auto& config = systemConfig();
        if (mode == 1) {
            config.m_nThreadMode = JCSystemConfig::THREAD_MODE_SINGLE;
            logString(">>>>>>Thread Mode = single");
        } else if (mode == 2) {
            config.m_nThreadMode = JCSystemConfig::THREAD_MODE_DOUBLE;
            logString(">>>>>>Thread Mode = double");
        } else {
            // Another number keeps the mode already in force; the log shows that mode, not the
            // number read.
            logInfo(">>>>>>Thread Mode = %d", int(config.m_nThreadMode.load()));
        }
    } else {
        logString("读取ini ThreadMode错误");
    }
    return true;
}

} // namespace orva
