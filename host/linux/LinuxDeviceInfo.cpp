// Device facts on Linux: names from uname and sysfs, memory from /proc, and the vendor
// identifier from a private file in the data folder.
#include "host/DeviceInfo.h"
#include "host/Platform.h"
#include "host/SystemLog.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

namespace orva::host {
namespace {

constexpr const char* kDeviceIdFile = "device-id";
constexpr size_t kUuidLength = 36;

// The first line of a small sysfs or /proc text, without trailing blanks; empty when absent.
std::string readFirstLine(const char* path) {
    FILE* f = std::fopen(path, "r");
    if (!f) return {};
    char line[256] = {};
    const bool ok = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    if (!ok) return {};
    std::string text(line, strnlen(line, sizeof line));
    // Device-tree texts end with a NUL, sysfs ones with a line break.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\0'))
        text.pop_back();
    return text;
}

// The machine name is an identifier: printable ASCII only.
std::string asciiOnly(const char* text) {
    std::string out;
    for (const char* p = text; *p; ++p)
        if (*p > 0x20 && *p < 0x7f) out.push_back(*p);
    return out;
}

bool readWholeSmallFile(int fd, std::string& r_text) {
    char buffer[kUuidLength + 2];
    size_t used = 0;
    while (used < sizeof buffer) {
        const ssize_t n = ::read(fd, buffer + used, sizeof buffer - used);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        used += size_t(n);
    }
    r_text.assign(buffer, used);
    return true;
}

// The stored identifier, or empty when the file is absent or does not hold one.
std::string readStoredId(const std::string& path, bool& r_exists) {
    r_exists = false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        r_exists = errno != ENOENT;
        return {};
    }
    r_exists = true;
    std::string text;
    const bool ok = readWholeSmallFile(fd, text);
    ::close(fd);
    if (!ok) return {};
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return isUpperCaseUuid(text) ? text : std::string();
}

// A version 4 UUID from the kernel's random source; empty when that fails.
std::string newUuid() {
    uint8_t bytes[16];
    size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return {};
        got += size_t(n);
    }
    bytes[6] = uint8_t((bytes[6] & 0x0f) | 0x40);
    bytes[8] = uint8_t((bytes[8] & 0x3f) | 0x80);
    char text[kUuidLength + 1];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                  bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

bool writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

std::map<std::string, uint64_t> readVmstat() {
    std::map<std::string, uint64_t> values;
    FILE* f = std::fopen("/proc/vmstat", "r");
    if (!f) return values;
    char name[64];
    unsigned long long value = 0;
    while (std::fscanf(f, "%63s %llu", name, &value) == 2)
        values[name] = value;
    std::fclose(f);
    return values;
}

class LinuxDeviceInfo final : public DeviceInfo {
public:
    std::string vendorIdentifier() override { return readOrCreateDeviceId(platform().documentsPath); }

    std::string machineName() override {
        utsname u{};
        return uname(&u) == 0 ? asciiOnly(u.machine) : std::string();
    }

    std::string systemVersion() override {
        utsname u{};
        return uname(&u) == 0 ? std::string(u.release) : std::string();
    }

    // The board's own name where the firmware gives one, else the system's name.
    std::string model() override {
        std::string name = readFirstLine("/sys/class/dmi/id/product_name");
        if (name.empty()) name = readFirstLine("/sys/firmware/devicetree/base/model");
        if (name.empty()) {
            utsname u{};
            if (uname(&u) == 0) name = u.sysname;
        }
        return name;
    }

    // Linux names its hardware in one language only.
    std::string localizedModel() override { return model(); }

    int64_t physicalMemoryBytes() override {
        const long pages = sysconf(_SC_PHYS_PAGES);
        const long pageSize = sysconf(_SC_PAGESIZE);
        return pages > 0 && pageSize > 0 ? int64_t(pages) * int64_t(pageSize) : 0;
    }

    int64_t residentBytes() override {
        const int64_t kib = readProcValueKiB("/proc/self/status", "VmRSS");
        return kib < 0 ? -1 : kib * 1024;
    }

    // What a new allocation can get without swapping, which is what a game asks this for.
    int64_t freeBytes() override {
        const int64_t kib = readProcValueKiB("/proc/meminfo", "MemAvailable");
        return kib < 0 ? -1 : kib * 1024;
    }

    bool vmStatistics(VMStatistics& r_stats) override {
        auto v = readVmstat();
        if (v.empty()) return false;
        const long pageSize = sysconf(_SC_PAGESIZE);
        const uint64_t page = pageSize > 0 ? uint64_t(pageSize) : 4096;
        auto at = [&](const char* name) {
            auto it = v.find(name);
            return it == v.end() ? uint64_t(0) : it->second;
        };
        r_stats = {};
        r_stats.freeBytes = at("nr_free_pages") * page;
        r_stats.activeBytes = (at("nr_active_anon") + at("nr_active_file")) * page;
        r_stats.inactiveBytes = (at("nr_inactive_anon") + at("nr_inactive_file")) * page;
        r_stats.wiredBytes = at("nr_unevictable") * page;
        r_stats.reactivationBytes = at("pgactivate") * page;
        // pgpgin and pgpgout count KiB, not pages.
        r_stats.pageinBytes = at("pgpgin") * 1024;
        r_stats.pageoutBytes = at("pgpgout") * 1024;
        r_stats.faults = at("pgfault");
        // Linux keeps no zero-fill, copy-on-write, lookup or hit counters: they stay 0.
        return true;
    }
};

} // namespace

bool isUpperCaseUuid(const std::string& text) {
    if (text.size() != kUuidLength) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

std::string readOrCreateDeviceId(const std::string& folder) {
    if (folder.empty()) return {};
    const std::string path = folder + "/" + kDeviceIdFile;
    bool exists = false;
    if (std::string id = readStoredId(path, exists); !id.empty()) return id;
    if (exists) systemLog().write("device id: the stored file holds no identifier; a new one replaces it");

    const std::string id = newUuid();
    if (id.empty()) {
        systemLog().write("device id: the system's random source failed");
        return {};
    }
    // Written whole into a private temporary file first, so the name never shows a partial id.
    std::string temp = folder + "/.device-id.XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        systemLog().write(std::string("device id: can't write in the data folder: ") + std::strerror(errno));
        return {};
    }
    bool ok = fchmod(fd, 0600) == 0 && writeAll(fd, id) && fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        ::unlink(temp.c_str());
        systemLog().write("device id: writing the identifier failed");
        return {};
    }
    if (!exists) {
        // link fails when another start made the file first: that one's identifier wins.
        const bool linked = ::link(temp.c_str(), path.c_str()) == 0;
        const int linkError = errno;
        ::unlink(temp.c_str());
        if (linked) return id;
        if (linkError == EEXIST) {
            bool again = false;
            return readStoredId(path, again);
        }
        systemLog().write(std::string("device id: can't store the identifier: ") + std::strerror(linkError));
        return {};
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        systemLog().write(std::string("device id: can't store the identifier: ") + std::strerror(error));
        return {};
    }
    return id;
}

int64_t readProcValueKiB(const char* file, const char* name) {
    FILE* f = std::fopen(file, "r");
    if (!f) return -1;
    char line[256];
    int64_t value = -1;
    const size_t n = std::strlen(name);
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, name, n) == 0 && line[n] == ':') {
            long long v = 0;
            if (std::sscanf(line + n + 1, "%lld", &v) == 1) value = v;
            break;
        }
    }
    std::fclose(f);
    return value;
}

DeviceInfo& deviceInfo() {
    static LinuxDeviceInfo s_linux;
    DeviceInfo* info = platform().deviceInfo;
    return info ? *info : s_linux;
}

} // namespace orva::host
