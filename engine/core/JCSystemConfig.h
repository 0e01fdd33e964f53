// JCSystemConfig: the static record of engine options, valid from process start. config.ini
// may set the thread mode once, before the engine root exists; the script's quarnConfig
// setters change the pacing fields later.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace orva {

struct JCSystemConfig {
    enum ThreadMode : int32_t { THREAD_MODE_SINGLE = 1, THREAD_MODE_DOUBLE = 2 };

    // The preset URL is written on the JS thread and read by the main thread: guard it.
    std::string getPresetUrl() const;
    void setPresetUrl(const std::string& url);

    std::atomic<int32_t> m_nPacingMode{1};
    std::atomic<double> m_dRecentInputWindowMs{2000.0};
    std::atomic<int32_t> m_nPacingIntervalMs{0};
    std::string m_strParamExt;
    bool m_bUseSystemFont = false;
    std::atomic<int32_t> m_nThreadMode{THREAD_MODE_DOUBLE};
    bool m_bLocalizable = false;

private:
    mutable std::mutex m_mutex;
    std::string m_strPresetUrl;
};

JCSystemConfig& systemConfig();
inline bool isSingleThreadMode() {
    return systemConfig().m_nThreadMode.load() == JCSystemConfig::THREAD_MODE_SINGLE;
}

} // namespace orva
