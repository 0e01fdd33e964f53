// ScriptedDeviceInfo: device facts the test sets; installs itself into the platform for its
// lifetime.
#pragma once

#include "host/DeviceInfo.h"

#include <mutex>

namespace orva::host {

// Answers each query from public fields that a test may overwrite after construction; the values
// are read at call time, so a change shows in the next query. The defaults describe a complete
// device, so a test sets just the facts it cares about.
class ScriptedDeviceInfo final : public DeviceInfo {
public:
    ScriptedDeviceInfo();
    ~ScriptedDeviceInfo() override;

    std::string vendorIdentifier() override { return get(m_strVendorId); }
    std::string machineName() override { return get(m_strMachine); }
    std::string systemVersion() override { return get(m_strVersion); }
    std::string model() override { return get(m_strModel); }
    std::string localizedModel() override { return get(m_strLocalizedModel); }
    int64_t physicalMemoryBytes() override { return m_nPhysical; }
    int64_t residentBytes() override { return m_nResident; }
    int64_t freeBytes() override { return m_nFree; }
    bool vmStatistics(VMStatistics& r_stats) override;

    std::string m_strVendorId = "0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9";
    std::string m_strMachine = "testmachine";
    std::string m_strVersion = "1.0";
    std::string m_strModel = "Test Board";
    std::string m_strLocalizedModel = "Test Board";
    // 4 GiB. The operand is widened first because 1 << 32 does not fit a 32-bit int; 64 << 20
    // below is 67108864 and does.
    int64_t m_nPhysical = int64_t(1) << 32;
    int64_t m_nResident = 64 << 20;
    int64_t m_nFree = int64_t(1) << 31;
    // Set to false to make vmStatistics() report failure.
    bool m_bHasStatistics = true;
    VMStatistics m_stats;

private:
    std::string get(const std::string& s) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return s;
    }
    std::mutex m_mutex;
    DeviceInfo* m_previous;
};

} // namespace orva::host
