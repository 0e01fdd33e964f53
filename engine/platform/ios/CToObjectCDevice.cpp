// Device queries of the platform bridge: the vendor identifier, memory figures, network state,
// the device-facts JSON and the application's versions. Each runs at once on the caller's
// thread and keeps no state.
#include "core/quarnConfig.h"
#include "core/quarnRuntime.h"
#include "host/DeviceInfo.h"
#include "host/Platform.h"
#include "host/SystemLog.h"
#include "platform/ios/CToObjectC.h"

#include <nlohmann/json.hpp>

#include <cinttypes>
#include <cstdio>

namespace orva {
namespace {

// Stands in for a KiB figure when the host reports a negative byte count. It is the largest int64
// value, so a caller must test for it before doing arithmetic, or a failed query looks like an
// enormous amount of memory.
constexpr int64_t kQueryFailed = INT64_MAX;

// Given out whole when the built object cannot be written, so a caller still gets JSON that
// parses. Its keys are not quite those of the built object: it has "phonename" where that one has
// "devicename".
constexpr const char* kDeviceInfoFallback =
    "{  \"guid\" : \"unknow\",  \"os\" : \"ios\",  \"resolution\" : \"unkown\",  \"phonename\" : \"unknow\", "
    " "
    "\"osversion\" : \"unknow\",  \"phonemodel\" : \"unknow\",  \"retinavalue\" : \"1.000000\",  \"imei\" : "
    "\"imeixxx\",  \"imsi\" : \"imsixxx\",  \"localmodel\" : \"unknow\"}";

// Writes one log entry, or none when the host has no statistics. Twelve 64-bit values take at most
// 20 digits each, 240 characters, so together with the labels they fit the 640-byte buffer.
void logVMStatistics() {
    host::VMStatistics s;
    if (!host::deviceInfo().vmStatistics(s)) return;
    char text[640];
    std::snprintf(text, sizeof text,
                  ">>>>>>>>>>>>>>>>>>>ios info free: %" PRIu64 "\nactive: %" PRIu64 "\ninactive: %" PRIu64
                  "\nwire: %" PRIu64 "\nzero fill: %" PRIu64 "\nreactivations: %" PRIu64 "\npageins: %" PRIu64
                  "\npageouts: %" PRIu64 "\nfaults: %" PRIu64 "\ncow_faults: %" PRIu64 "\nlookups: %" PRIu64
                  "\nhits: %" PRIu64,
                  s.freeBytes, s.activeBytes, s.inactiveBytes, s.wiredBytes, s.zeroFillBytes,
                  s.reactivationBytes, s.pageinBytes, s.pageoutBytes, s.faults, s.cowFaults, s.lookups,
                  s.hits);
    host::systemLog().write(text);
}

} // namespace

std::string CToObjectCGetGuid() {
    return host::deviceInfo().vendorIdentifier();
}

int64_t CToObjectCGetTotalMem() {
    logVMStatistics();
    // The shift turns bytes into KiB: 4294967296 becomes 4194304. Every call also logs the memory
    // statistics first, so polling this query fills the log.
    return host::deviceInfo().physicalMemoryBytes() >> 10;
}

int64_t CToObjectCGetUsedMem() {
    const int64_t bytes = host::deviceInfo().residentBytes();
    // Rounds down to whole KiB: 1536 bytes give 1.
    return bytes < 0 ? kQueryFailed : bytes / 1024;
}

int64_t CToObjectCGetAvailableMem() {
    const int64_t bytes = host::deviceInfo().freeBytes();
    return bytes < 0 ? kQueryFailed : bytes / 1024;
}

float CToObjectCGetScreenInch() {
    return 0.0f;
}

int CToObjectCGetNetworkType() {
    quarnRuntime* runtime = quarnRuntime::GetIOSQuarnRuntime();
    // Without a runtime object the answer is 0, the same type of value a real check returns.
    return runtime ? runtime->checkNetworkState() : 0;
}

std::string CToObjectCGetDeviceInfo() {
    host::DeviceInfo& device = host::deviceInfo();
    const std::string guid = device.vendorIdentifier();
    const quarnRuntime* runtime = quarnRuntime::GetIOSQuarnRuntime();
    char resolution[64];
    char retina[64];
    // Gives text such as "750*1334", or "0*0" while there is no runtime object.
    std::snprintf(resolution, sizeof resolution, "%d*%d", runtime ? int(runtime->m_Resolution[0]) : 0,
                  runtime ? int(runtime->m_Resolution[1]) : 0);
    // Six decimals, stored as a string and not as a JSON number: 2 becomes "2.000000".
    std::snprintf(retina, sizeof retina, "%f", runtime ? double(runtime->m_fRetinaValue) : 1.0);

    // The ordered variant keeps insertion order, so the order of these assignments is the order of
    // the keys in the text.
    nlohmann::ordered_json facts;
    facts["resolution"] = resolution;
    facts["imei"] = "imeixxx";
    facts["imsi"] = "imsixxx";
    facts["os"] = "ios";
    facts["osversion"] = device.systemVersion();
    facts["phonemodel"] = device.model();
    facts["devicename"] = device.machineName();
    facts["localmodel"] = device.localizedModel();
    // Without an identifier the object ends before it, as the platform's dictionary does.
    if (!guid.empty()) {
        facts["guid"] = guid;
        facts["retinavalue"] = retina;
    }
    try {
        // Texts are checked for valid UTF-8 here and not when they are assigned, which is why this
        // call alone sits in the try block.
        return facts.dump(2);
    } catch (const nlohmann::json::exception&) {
        // Texts that are not UTF-8 cannot be written.
        return kDeviceInfoFallback;
    }
}

std::string CToObjectCGetAppVersion() {
    return quarnConfig::GetInstance()->m_sAppVersion;
}

std::string CToObjectCGetAppLocalVersion() {
    return quarnConfig::GetInstance()->m_sAppLocalVersion;
}

} // namespace orva
