// DeviceInfo: the facts about the machine the platform bridge answers the script with: the
// vendor identifier, names and versions, and memory figures. The Linux reader takes them from
// /proc, sysfs and uname and keeps the identifier in a private file of the data folder; tests
// install a double. Safe from any thread; nothing is cached.
#pragma once

#include <cstdint>
#include <string>

namespace orva::host {

// The host's virtual-memory counters: the first eight in bytes, the last four as counts.
// A counter the system does not keep reads 0.
struct VMStatistics {
    uint64_t freeBytes = 0;
    uint64_t activeBytes = 0;
    uint64_t inactiveBytes = 0;
    uint64_t wiredBytes = 0;
    uint64_t zeroFillBytes = 0;
    uint64_t reactivationBytes = 0;
    uint64_t pageinBytes = 0;
    uint64_t pageoutBytes = 0;
    uint64_t faults = 0;
    uint64_t cowFaults = 0;
    uint64_t lookups = 0;
    uint64_t hits = 0;
};

class DeviceInfo {
public:
    virtual ~DeviceInfo() = default;

    // The vendor identifier as upper-case UUID text, the same for every start on this data
    // folder; empty when there is none (no data folder, or it cannot be written).
    virtual std::string vendorIdentifier() = 0;
    virtual std::string machineName() = 0;    // hardware identifier (uname's machine)
    virtual std::string systemVersion() = 0;  // the system's version text
    virtual std::string model() = 0;          // the model name as the system gives it
    virtual std::string localizedModel() = 0; // that name for the user's language

    virtual int64_t physicalMemoryBytes() = 0;
    // -1 when the system cannot tell.
    virtual int64_t residentBytes() = 0;
    virtual int64_t freeBytes() = 0;
    // False when the counters cannot be read.
    virtual bool vmStatistics(VMStatistics& r_stats) = 0;
};

// The platform's device facts, or the Linux reader when none is installed.
DeviceInfo& deviceInfo();

// The value of a "Name:   1234 kB" line of a /proc-style text, in KiB; -1 when the file or the
// line is missing.
int64_t readProcValueKiB(const char* file, const char* name);

// The identifier kept in the folder's private "device-id" file: read when it holds an
// upper-case UUID, otherwise made once from the system's random source and stored (mode 0600,
// written whole before it appears). Empty when the folder is empty or cannot hold the file.
std::string readOrCreateDeviceId(const std::string& folder);

// True for 8-4-4-4-12 upper-case hexadecimal text.
bool isUpperCaseUuid(const std::string& text);

} // namespace orva::host
