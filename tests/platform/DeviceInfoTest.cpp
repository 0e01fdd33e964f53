// Device queries: the texts and figures the script reads through quarnConfig against the
// system's own facts, the vendor identifier's private file, and the fallbacks.
#include "host/DeviceInfo.h"
#include "core/quarnRuntime.h"
#include "host/Platform.h"
#include "host/test/CapturingSystemLog.h"
#include "host/test/ScriptedDeviceInfo.h"
#include "platform/ios/CToObjectC.h"
#include "support/EngineHost.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <boost/filesystem.hpp>

#include <cctype>
#include <climits>
#include <fstream>

using namespace orva;
using orva::test::EngineHost;
using orva::test::TempDir;

namespace {

// Independent of the code under test: 8-4-4-4-12 upper-case hex, version 4, RFC 4122 variant.
bool isVersion4UpperUuid(const std::string& s) {
    // The length is checked first, which keeps the fixed indices 14 and 19 below within the
    // string.
    if (s.size() != 36) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        // Groups of 8, 4, 4, 4 and 12 digits put the dashes at 8, 13, 18 and 23. Elsewhere
        // isxdigit also accepts a to f, so islower has to turn those away. The casts matter
        // because a negative char is undefined input for both functions.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (s[i] != '-') return false;
        } else if (!std::isxdigit(static_cast<unsigned char>(s[i])) ||
                   std::islower(static_cast<unsigned char>(s[i]))) {
            return false;
        }
    }
    // Index 14 opens the third group and holds the version. Index 19 opens the fourth, where the
    // variant's top bits 10 leave 8, 9, A or B. In 0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9 these are
    // 4 and 8.
    return s[14] == '4' && std::string("89AB").find(s[19]) != std::string::npos;
}

// A file that cannot be opened gives an empty string, which the caller takes as the signal to try
// its next source.
std::string firstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    // Device tree strings end in a NUL byte, which getline keeps and which would spoil the
    // comparison.
    while (!line.empty() && (line.back() == ' ' || line.back() == '\0'))
        line.pop_back();
    return line;
}

// Answers -1 when the file or the name is absent.
long long procKiB(const char* file, const std::string& name) {
    std::ifstream in(file);
    std::string key;
    long long value = -1;
    while (in >> key) {
        // The colon makes this a match on the whole name, so a name that merely begins another one
        // is not found.
        if (key == name + ":") {
            in >> value;
            return value;
        }
        // Skips the value and unit, so that the next word read is the name on the following line.
        in.ignore(LLONG_MAX, '\n');
    }
    return -1;
}

// lstat looks at a link itself, so a link left in place of a file does not pass for a regular
// file. A failure gives 0, which has no file type bits and so matches no existing file.
mode_t fileMode(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

std::vector<std::string> folderNames(const std::string& folder) {
    std::vector<std::string> names;
    for (auto& e : boost::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted to allow comparison with a
    // fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// The script's one line logs the word that the tests wait for before they evaluate anything. The
// size is in points and the scale is separate: the device text reports 80 by 48 in either
// orientation, with 2.000000 as its own entry.
EngineHost::Options gameOptions(int threadMode = 2) {
    EngineHost::Options o;
    o.threadMode = threadMode;
    o.files = {{"game/index.js", "console.log('ready');"}};
    o.widthPoints = 80;
    o.heightPoints = 48;
    o.scale = 2.0f;
    return o;
}

// The parameter is the engine's thread mode, handed to gameOptions.
class DeviceTextsTest : public ::testing::TestWithParam<int> {};

} // namespace

TEST_P(DeviceTextsTest, ScriptReadsTheSystemsOwnFacts) {
    EngineHost host(gameOptions(GetParam()));
    ASSERT_TRUE(host.runUntilLogged("ready"));
    const std::string data = host::platform().documentsPath;

    // Asked for first, so that the identifier's file is sure to exist when it is read below.
    const std::string guid = host.eval("quarnConfig.getGuid()");
    EXPECT_TRUE(isVersion4UpperUuid(guid)) << guid;
    std::ifstream stored(data + "/device-id");
    std::string kept((std::istreambuf_iterator<char>(stored)), std::istreambuf_iterator<char>());
    // The whole file is compared, so the identifier is stored without a line break, although the
    // reader accepts one.
    EXPECT_EQ(kept, guid);
    // The mask drops the file type and keeps the permission bits: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(fileMode(data + "/device-id") & 07777, 0600u);

    const std::string text = host.eval("quarnConfig.getDeviceInfo()");
    // This spelling is the one the fallback text uses, so its absence shows that real facts were
    // gathered.
    EXPECT_EQ(text.find("unknow"), std::string::npos) << text;
    const nlohmann::json facts = nlohmann::json::parse(text);
    utsname u{};
    ASSERT_EQ(uname(&u), 0);
    // The expected model comes from the firmware's product name, then the device tree, then the
    // system name, since machines differ in which of these they offer.
    std::string model = firstLine("/sys/class/dmi/id/product_name");
    if (model.empty()) model = firstLine("/sys/firmware/devicetree/base/model");
    if (model.empty()) model = u.sysname;
    const quarnRuntime& runtime = host.runtime();
    const std::string resolution =
        std::to_string(int(runtime.m_Resolution[0])) + "*" + std::to_string(int(runtime.m_Resolution[1]));
    EXPECT_TRUE(resolution == "80*48" || resolution == "48*80") << resolution;
    const nlohmann::json expected = {
        {"resolution", resolution},
        {"imei", "imeixxx"},
        {"imsi", "imsixxx"},
        {"os", "ios"},
        {"osversion", u.release},
        {"phonemodel", model},
        {"devicename", u.machine},
        {"localmodel", model},
        {"guid", guid},
        {"retinavalue", "2.000000"},
    };
    // Comparing whole objects also catches a key too many or too few.
    EXPECT_EQ(facts, expected);
    // Pretty-printed, one key per line.
    EXPECT_NE(text.find("\n  \"os\": \"ios\""), std::string::npos) << text;

    EXPECT_EQ(host.eval("quarnConfig.getScreenInch()"), "0");
    EXPECT_EQ(host.eval("quarnConfig.getNetworkType()"), "5");
    // The next query has to show the new status, so an answer remembered from the previous call
    // would fail.
    host.reachability().setStatus(0);
    EXPECT_EQ(host.eval("quarnConfig.getNetworkType()"), "0");

    const long long total = procKiB("/proc/meminfo", "MemTotal");
    // The tolerance is one part in a million, so a total of 16000000 KiB may be off by 16 after
    // its passage through script numbers and text.
    EXPECT_NEAR(std::stod(host.eval("quarnConfig.getTotalMem()")), double(total), double(total) * 1e-6);
    // The line is logged by the getTotalMem call just above, so this check has to come after it.
    EXPECT_TRUE(host.log().contains(">>>>>>>>>>>>>>>>>>>ios info free: "));
    const long long used = std::stoll(host.eval("quarnConfig.getUsedMem()"));
    EXPECT_GT(used, 0);
    EXPECT_LT(used, total);
    const long long available = std::stoll(host.eval("quarnConfig.getAvalidMem()"));
    EXPECT_GT(available, 0);
    EXPECT_LE(available, total);
}

INSTANTIATE_TEST_SUITE_P(ThreadModes, DeviceTextsTest, ::testing::Values(1, 2));

TEST(DeviceIdentifier, IsMadeOnceAndKeptAcrossEngineStarts) {
    TempDir data;
    std::string first;
    struct stat created {};
    {
        EngineHost host(gameOptions());
        ASSERT_TRUE(host.runUntilLogged("ready"));
        // The folder is redirected after the start but before the first request for the
        // identifier. Both engines get the same folder, and the first one is gone before the
        // second starts.
        host::platform().documentsPath = data.path();
        first = host.eval("quarnConfig.getGuid()");
        ASSERT_TRUE(isVersion4UpperUuid(first)) << first;
        EXPECT_EQ(host.eval("quarnConfig.getGuid()"), first);
        ASSERT_EQ(::stat(data.file("device-id").c_str(), &created), 0);
        EXPECT_EQ(created.st_mode & 07777, 0600u);
    }
    {
        // The second engine runs in the other thread mode, which must make no difference to the
        // identifier.
        EngineHost host(gameOptions(1));
        ASSERT_TRUE(host.runUntilLogged("ready"));
        host::platform().documentsPath = data.path();
        EXPECT_EQ(host.eval("quarnConfig.getGuid()"), first);
        EXPECT_EQ(nlohmann::json::parse(host.eval("quarnConfig.getDeviceInfo()"))["guid"], first);
    }
    struct stat after {};
    ASSERT_EQ(::stat(data.file("device-id").c_str(), &after), 0);
    // The inode would change if a new file had replaced the old one, and the modification time
    // would change if the file had been rewritten in place.
    EXPECT_EQ(after.st_ino, created.st_ino); // never written again
    EXPECT_EQ(after.st_mtim.tv_nsec, created.st_mtim.tv_nsec);
    // The identifier's file is alone in the folder, so making it left no temporary file behind.
    EXPECT_EQ(folderNames(data.path()), std::vector<std::string>{"device-id"});

    // Another data folder is another install: a fresh random identifier.
    TempDir other;
    const std::string second = host::readOrCreateDeviceId(other.path());
    EXPECT_TRUE(isVersion4UpperUuid(second));
    EXPECT_NE(second, first);
}

TEST(DeviceIdentifier, AFileThatHoldsNoIdentifierIsReplacedByAPrivateOne) {
    const std::string valid = "0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9";
    struct Case {
        const char* name;
        std::string content;
    } cases[] = {
        {"empty", ""},
        {"text", "not an identifier"},
        {"lower case", "0a1b2c3d-4e5f-4061-8293-a4b5c6d7e8f9"},
        {"trailing bytes", valid + "00"},
        {"no dashes", "0A1B2C3D04E5F040618293-A4B5C6D7E8F9"},
        {"long", std::string(5000, 'A')},
    };
    for (const Case& c : cases) {
        TempDir data;
        // The file starts out readable by all, so finding 0600 afterwards shows that the
        // replacement does not inherit the old permissions.
        data.write("device-id", c.content);
        ::chmod(data.file("device-id").c_str(), 0644);
        const std::string id = host::readOrCreateDeviceId(data.path());
        EXPECT_TRUE(isVersion4UpperUuid(id)) << c.name << ": " << id;
        EXPECT_EQ(data.read("device-id"), id) << c.name;
        EXPECT_EQ(fileMode(data.file("device-id")) & 07777, 0600u) << c.name;
        EXPECT_EQ(folderNames(data.path()), std::vector<std::string>{"device-id"}) << c.name;
    }

    // A stored identifier is read back as it is; one trailing line break is allowed.
    TempDir kept;
    kept.write("device-id", valid + "\n");
    EXPECT_EQ(host::readOrCreateDeviceId(kept.path()), valid);

    // A link planted in place of the file is not followed: the file behind it stays as it was.
    TempDir data, outside;
    // The target holds a well-formed identifier on purpose: had the link been followed, that value
    // would have come back and the comparison below would notice.
    outside.write("target", valid);
    ASSERT_EQ(::symlink(outside.file("target").c_str(), data.file("device-id").c_str()), 0);
    const std::string id = host::readOrCreateDeviceId(data.path());
    EXPECT_TRUE(isVersion4UpperUuid(id));
    EXPECT_NE(id, valid);
    // The link itself has been replaced by a regular file.
    EXPECT_TRUE(S_ISREG(fileMode(data.file("device-id"))));
    EXPECT_EQ(outside.read("target"), valid);

    // No data folder, or one that does not exist: no identifier, nothing made.
    EXPECT_EQ(host::readOrCreateDeviceId(""), "");
    EXPECT_EQ(host::readOrCreateDeviceId(data.file("absent")), "");
    EXPECT_FALSE(boost::filesystem::exists(data.file("absent")));
}

TEST(DeviceFacts, TextsThatAreNotUtf8GiveTheFallbackAndNoIdentifierEndsTheObjectEarly) {
    host::ScriptedDeviceInfo device;
    // The bytes ff and fe occur in no UTF-8 text. One such field is enough to replace the whole
    // answer by the fixed text, including the fields that were fine.
    device.m_strModel = "Board \xff\xfe";
    // The text is compared character by character, so its spellings, double spaces and the key
    // phonename, where the regular answer has devicename, are all part of what is expected.
    EXPECT_EQ(
        CToObjectCGetDeviceInfo(),
        "{  \"guid\" : \"unknow\",  \"os\" : \"ios\",  \"resolution\" : \"unkown\",  \"phonename\" : "
        "\"unknow\",  \"osversion\" : \"unknow\",  \"phonemodel\" : \"unknow\",  \"retinavalue\" : "
        "\"1.000000\",  \"imei\" : \"imeixxx\",  \"imsi\" : \"imsixxx\",  \"localmodel\" : \"unknow\"}");

    // The functions take no device argument but answer from the fields set here, so each change
    // counts from the next call on.
    device.m_strModel = "Test Board";
    device.m_strVendorId = "";
    const nlohmann::json facts = nlohmann::json::parse(CToObjectCGetDeviceInfo());
    EXPECT_FALSE(facts.contains("guid"));
    EXPECT_FALSE(facts.contains("retinavalue"));
    EXPECT_EQ(facts["phonemodel"], "Test Board");
    EXPECT_EQ(facts["devicename"], "testmachine");
    EXPECT_EQ(facts["osversion"], "1.0");
    // The full answer has ten keys. Without an identifier, guid and retinavalue are missing and
    // the other eight remain.
    EXPECT_EQ(facts.size(), 8u);
    EXPECT_EQ(CToObjectCGetGuid(), "");
}

TEST(DeviceFacts, MemoryFiguresInKiBAndTheirFailureValue) {
    host::ScriptedDeviceInfo device;
    // The device counts in bytes and the functions answer in KiB: 3 << 30 bytes are 3 << 20 KiB,
    // and 6143 bytes resident give 5.
    device.m_nPhysical = int64_t(3) << 30;
    device.m_nResident = 5 * 1024 + 1023; // truncated
    device.m_nFree = 7 * 1024;
    EXPECT_EQ(CToObjectCGetTotalMem(), int64_t(3) << 20);
    EXPECT_EQ(CToObjectCGetUsedMem(), 5);
    EXPECT_EQ(CToObjectCGetAvailableMem(), 7);
    // A negative figure means failure and must not go through the division, where -1 / 1024 would
    // give a believable 0.
    device.m_nResident = -1;
    device.m_nFree = -1;
    EXPECT_EQ(CToObjectCGetUsedMem(), INT64_MAX);
    EXPECT_EQ(CToObjectCGetAvailableMem(), INT64_MAX);
    EXPECT_EQ(CToObjectCGetScreenInch(), 0.0f);

    // The script reads the failure value as -1.
    EngineHost host(gameOptions());
    ASSERT_TRUE(host.runUntilLogged("ready"));
    // The scripted device is still alive and still failing, and the host started after it answers
    // from it.
    EXPECT_EQ(host.eval("quarnConfig.getUsedMem() + ',' + quarnConfig.getAvalidMem()"), "-1,-1");
}

TEST(DeviceFacts, TotalMemoryLogsTheVirtualMemoryCountersWhenThereAreAny) {
    host::CapturingSystemLog log;
    host::ScriptedDeviceInfo device;
    // The twelve values follow the order of the labels in the expected text. The seventh, 1 << 33,
    // exceeds 32 bits and must appear in full as 8589934592.
    device.m_stats = {4096, 8192, 12288, 16384, 0, 20480, 1ull << 33, 24576, 7, 0, 0, 0};
    CToObjectCGetTotalMem();
    // All counters have to arrive as a single log entry with line breaks inside it, not as one
    // entry per line.
    EXPECT_EQ(log.entries(),
              std::vector<std::string>{">>>>>>>>>>>>>>>>>>>ios info free: 4096\nactive: 8192\n"
                                       "inactive: 12288\nwire: 16384\nzero fill: 0\n"
                                       "reactivations: 20480\npageins: 8589934592\n"
                                       "pageouts: 24576\nfaults: 7\ncow_faults: 0\nlookups: 0\n"
                                       "hits: 0"});
    log.clear();
    device.m_bHasStatistics = false;
    // Without statistics the total is still answered, here from the scripted device's preset size:
    // 1 << 22 KiB, which is 4 GiB. Only the log entry is left out.
    EXPECT_EQ(CToObjectCGetTotalMem(), int64_t(1) << 22);
    EXPECT_TRUE(log.entries().empty());
}

TEST(DeviceFacts, ProcValuesAreReadByName) {
    TempDir dir;
    // VmSize stands before VmRSS with a different figure, so taking the first number in the file
    // would give 2048 instead of 1234. Tabs and spaces before the number are skipped.
    dir.write("status", "Name:\tgame\nVmSize:\t  2048 kB\nVmRSS:\t  1234 kB\n");
    dir.write("bare", "Name:\tgame\n");
    EXPECT_EQ(host::readProcValueKiB(dir.file("status").c_str(), "VmRSS"), 1234);
    // The beginning of a name is not a match. It gives the same -1 as a missing entry or a missing
    // file.
    EXPECT_EQ(host::readProcValueKiB(dir.file("status").c_str(), "VmRS"), -1);
    EXPECT_EQ(host::readProcValueKiB(dir.file("bare").c_str(), "VmRSS"), -1);
    EXPECT_EQ(host::readProcValueKiB(dir.file("absent").c_str(), "VmRSS"), -1);
}
