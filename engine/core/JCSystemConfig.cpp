/*
 * Holds the one engine configuration, built on the first systemConfig call, and copies the preset
 * URL in and out under its mutex.
 */
#include "core/JCSystemConfig.h"

namespace orva {

JCSystemConfig& systemConfig() {
    static JCSystemConfig s_config;
    return s_config;
}

std::string JCSystemConfig::getPresetUrl() const {
    std::lock_guard lock(m_mutex);
    return m_strPresetUrl;
}

void JCSystemConfig::setPresetUrl(const std::string& url) {
    std::lock_guard lock(m_mutex);
    m_strPresetUrl = url;
}

} // namespace orva
