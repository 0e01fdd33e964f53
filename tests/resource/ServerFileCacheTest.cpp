// The server-file cache on real files in a temp folder: checksums and file ids, the file table,
// the exact bytes of entries and link files, the validity rules of a lookup (expected
// checksum, version tag, switch time), pre-packed copies, the asset-id sync, resource ids,
// clearing, and what a crash or a failed write leaves behind.
#include "CacheTestUtil.h"
#include "support/EngineHost.h"
#include "support/ProcessMemory.h"
#include "support/TempDir.h"

#include "core/JCHash.h"
#include "core/JCResourceKey.h"
#include "core/JCRuntimeGlobals.h"
#include "host/Platform.h"
#include "host/test/CapturingSystemLog.h"
#include "resource/JCIosFileSource.h"
#include "resource/JCServerFileCache.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <optional>
#include <random>

namespace orva::test {
namespace {

namespace fs = boost::filesystem;

// Copies by length, so zero bytes inside the data survive; a null pointer gives an empty string.
std::string str(const std::shared_ptr<char[]>& bytes, int32_t length) {
    return bytes ? std::string(bytes.get(), size_t(length)) : std::string();
}

// The same seed gives the same bytes on every run.
std::string randomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string out(n, '\0');
    for (char& c : out)
        c = char(1 + rng() % 255); // no zero bytes: every cut changes the checksum
    return out;
}

// A cache over a temp root with a package cache folder of its own.
class ServerFileCacheTest : public ::testing::Test {
protected:
    // The package folder name follows from the URL: the scheme and the last slash go, the colon
    // becomes a dot and the inner slash an underscore. The name tests further down check more
    // forms of this rule.
    static constexpr const char* kApp = "http://cdn.example:8080/game/";
    static constexpr const char* kPackageName = "cdn.example.8080_game";

    // The package settings are global to the process, so they are saved here and put back in
    // TearDown. localCacheDir is cleared because a value there would replace the folder name
    // derived from the app URL. No app is selected yet; each test calls switchToApp itself, often
    // after it has laid out its files.
    void SetUp() override {
        m_savedPackageCache = runtimeGlobals().packageCacheRoot;
        m_savedLocalDir = runtimeGlobals().localCacheDir;
        runtimeGlobals().packageCacheRoot = m_package.path() + "/cache";
        runtimeGlobals().localCacheDir.clear();
        m_cache = std::make_unique<JCServerFileCache>();
        m_cache->setCachePath((m_root.path() + "/appCache").c_str());
    }
    void TearDown() override {
        // The cache goes first, while the globals and folders it was set up with are still in
        // place.
        m_cache.reset();
        runtimeGlobals().packageCacheRoot = m_savedPackageCache;
        runtimeGlobals().localCacheDir = m_savedLocalDir;
    }

    std::string appPath() const { return m_root.path() + "/appCache/app"; }
    // The first two hex digits name the sub-folder and the other six the file: 0x0a1b2c3d lies at
    // files/0a/1b2c3d.
    std::string entryPath(uint32_t id) const {
        const std::string h = hex8(id);
        return appPath() + "/files/" + h.substr(0, 2) + "/" + h.substr(2);
    }
    std::string readFile(const std::string& path) const {
        FILE* f = std::fopen(path.c_str(), "rb");
        // A marker instead of an empty string, so a missing file and an empty one can be told
        // apart.
        if (!f) return "<missing>";
        std::string out;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            out.append(buf, n);
        std::fclose(f);
        return out;
    }
    // Puts raw bytes on disk without going through the cache, which is how the tests plant damaged
    // entries.
    void writeFile(const std::string& path, const std::string& bytes) const {
        fs::create_directories(fs::path(path).parent_path());
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr) << path;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    // A packaged copy is the bare content under its name, without the header that cache entries
    // carry.
    void packageFile(const std::string& name, const std::string& bytes) const {
        m_package.write(std::string("cache/") + kPackageName + "/" + name, bytes);
    }
    // Empties r_bytes on a miss, so bytes from an earlier hit cannot pass a later comparison. By
    // default the expected value is a checksum, not a version, and the content is checked.
    bool lookup(uint32_t id, uint32_t expected, std::string& r_bytes, bool byVersion = false,
                bool checkContent = true) {
        std::shared_ptr<char[]> bytes;
        int32_t length = 0;
        const bool hit = m_cache->load(id, expected, bytes, length, byVersion, checkContent);
        r_bytes = hit ? str(bytes, length) : std::string();
        return hit;
    }
    // Temp files a write left next to its entry.
    size_t leftovers(const std::string& folder) const {
        // The error code keeps a folder that does not exist from throwing; it simply counts as 0.
        size_t n = 0;
        boost::system::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            if (it->path().filename().string().find(".tmp") != std::string::npos) ++n;
        return n;
    }

    // The folders are declared before the cache, so they are destroyed after it.
    TempDir m_root;
    TempDir m_package;
    std::unique_ptr<JCServerFileCache> m_cache;
    std::string m_savedPackageCache;
    std::string m_savedLocalDir;
};

TEST(CacheChecksumTest, XorFoldAndCrc32String) {
    // Read as one little-endian word this is 0x0000000200000001, and its two halves XOR to 3. The
    // text abc is shorter than a word, so its bytes are XORed one by one: 0x61 ^ 0x62 ^ 0x63 =
    // 0x60.
    const uint8_t eight[] = {1, 0, 0, 0, 2, 0, 0, 0};
    EXPECT_EQ(xorFoldChecksum("abc", 3), 0x00000060u);
    EXPECT_EQ(xorFoldChecksum(eight, 8), 0x00000003u);
    EXPECT_EQ(xorFoldChecksum("", 0), 0u);
    EXPECT_EQ(xorFoldChecksum(nullptr, 5), 0u);
    // A word then a tail byte: the tail goes into the low byte only.
    const uint8_t nine[] = {0, 0, 0, 0, 0, 0, 0, 0x80, 0x01};
    // The word is 0x8000000000000000, the tail makes its low byte 1, and folding the halves gives
    // 0x80000000 ^ 1.
    EXPECT_EQ(xorFoldChecksum(nine, 9), 0x80000001u);

    // Every length around the word and lane boundaries against the definition read plainly.
    const std::string data = randomBytes(300, 7);
    // Starts at 0 and includes the full 300 bytes, so each possible tail length occurs many times.
    for (int32_t n = 0; n <= int32_t(data.size()); ++n) {
        uint64_t acc = 0;
        int32_t i = 0;
        for (; i + 8 <= n; i += 8) {
            uint64_t w = 0;
            // Building the word from its highest byte down gives little-endian order on any
            // machine.
            for (int k = 7; k >= 0; --k)
                w = (w << 8) | uint8_t(data[size_t(i + k)]);
            acc ^= w;
        }
        // Up to seven bytes are left over, and each goes into the low byte at no shifted position.
        for (; i < n; ++i)
            acc ^= uint8_t(data[size_t(i)]);
        ASSERT_EQ(xorFoldChecksum(data.data(), n), uint32_t(acc) ^ uint32_t(acc >> 32)) << n;
    }

    EXPECT_EQ(crc32String(nullptr), 0u);
    EXPECT_EQ(crc32String(""), 0u);
    // This is the published check value of the common CRC-32, so the variant is fixed and not just
    // self-consistent.
    EXPECT_EQ(crc32String("123456789"), 0xCBF43926u);
    EXPECT_EQ(crc32String("/"), 0x79D3D2D4u);
}

// Four inserts with one repeated id leave three entries, and the repeat does not overwrite the 1
// with a 3. The ids 0x0a000001, 0xff000001 and 0x0b000001 differ in their top byte alone, so a
// lookup that ignored that byte would return a wrong checksum or find an id that was not inserted.
TEST(CacheChecksumTest, FileTableKeepsTheFirstChecksumOfAnId) {
    JCFileTable table;
    table.insert(0x0a000001, 1);
    table.insert(0x0a000002, 2);
    table.insert(0x0a000001, 3);
    table.insert(0xff000001, 4);
    uint32_t checksum = 0;
    EXPECT_TRUE(table.find(0x0a000001, checksum));
    EXPECT_EQ(checksum, 1u);
    EXPECT_TRUE(table.find(0xff000001, checksum));
    EXPECT_EQ(checksum, 4u);
    EXPECT_FALSE(table.find(0x0b000001, checksum));
    EXPECT_EQ(table.size(), 3u);
}

TEST_F(ServerFileCacheTest, FileIdsHashThePathBelowTheAppUrl) {
    // Ids depend on the selected app, because its URL is the prefix that gets cut off.
    m_cache->switchToApp(kApp);
    host::CapturingSystemLog log;
    // The hashed text keeps its leading slash, and a relative name gets one, so x.js, /x.js and
    // the full URL share an id. The query is part of the text, so x.js?v=1 has an id of its own. A
    // different scheme is enough to put a URL outside the app.
    struct Case {
        const char* url;
        std::string hashed;
    } cases[] = {
        {"http://cdn.example:8080/game/a/b.png", "/a/b.png"},
        {"http://cdn.example:8080/game/", "/"},
        {"http://cdn.example:8080/game/x.js?v=1", "/x.js?v=1"},
        {"x.js", "/x.js"},
        {"/x.js", "/x.js"},
        // Outside the app: hashed whole.
        {"http://other.example/game/a.png", "http://other.example/game/a.png"},
        {"https://cdn.example:8080/game/a.png", "https://cdn.example:8080/game/a.png"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m_cache->getFileID(c.url), crc32String(c.hashed.c_str())) << c.url;
    // Null gives id 0 and is not hashed as a path.
    EXPECT_EQ(m_cache->getFileID(nullptr), 0u);
    EXPECT_TRUE(log.contains("does not belong to the same app domain"));
    // The warning names the URL without its query.
    m_cache->getFileID("http://other.example/a.png?token=secret");
    EXPECT_FALSE(log.contains("secret"));
}

TEST_F(ServerFileCacheTest, TranslationTableAndTransformChangeTheHashedText) {
    m_cache->switchToApp(kApp);
    host::CapturingSystemLog log;
    // Fields are split at the separator and at line ends, then taken in pairs. Here that gives
    // a.png to shared/a.png, b.png first to b1 and then to b2, d.png to e.png, and a lone c.png at
    // the end.
    m_cache->setUrlTransTable(
        "\r\n/a.png,/shared/a.png\n/b.png,/shared/b1.png\n/b.png,/shared/b2.png\r\n/d.png,,\n/e.png\n/c.png",
        ',');
    // The table is applied to the path below the app URL, so its keys match full URLs and rooted
    // paths alike.
    EXPECT_EQ(m_cache->getFileID("http://cdn.example:8080/game/a.png"), crc32String("/shared/a.png"));
    // A repeated key is reported and the later pair counts.
    EXPECT_TRUE(log.contains("路径重复"));
    EXPECT_EQ(m_cache->getFileID("/b.png"), crc32String("/shared/b2.png"));
    // Separators and line ends before a second field are all skipped.
    EXPECT_EQ(m_cache->getFileID("/d.png"), crc32String("/e.png"));
    // A first field without its second is no pair.
    EXPECT_EQ(m_cache->getFileID("/c.png"), crc32String("/c.png"));

    // Counts its calls through the user pointer. An empty optional means that the URL stays as it
    // is.
    struct Map {
        static std::optional<std::string> to(void* user, const char* url) {
            ++*static_cast<int*>(user);
            if (std::strstr(url, "skip")) return std::nullopt;
            return std::string("http://cdn.example:8080/game/mapped.png");
        }
    };
    int calls = 0;
    m_cache->setUrlTransform(&Map::to, &calls);
    // The transform runs before the app prefix is cut: the foreign URL first becomes one inside
    // the app and is then hashed as /mapped.png.
    EXPECT_EQ(m_cache->getFileID("http://elsewhere.example/real.png"), crc32String("/mapped.png"));
    EXPECT_EQ(m_cache->getFileID("/skip.png"), crc32String("/skip.png"));
    EXPECT_EQ(calls, 2);
    m_cache->clearUrlTransform(&log); // someone else's: stays
    m_cache->getFileID("/x.png");
    EXPECT_EQ(calls, 3);
    // The user pointer identifies who set the transform. Only the matching one removes it, after
    // which the counter stays at 3.
    m_cache->clearUrlTransform(&calls);
    m_cache->getFileID("/x.png");
    EXPECT_EQ(calls, 3);
}

TEST_F(ServerFileCacheTest, FileTableParseRules) {
    // Tokens are hex numbers read in pairs of id and checksum. The returned count includes a
    // repeated id, although only its first checksum is kept: two pairs in the text, one entry
    // holding 1. The last text has a zero byte inside, and parsing ends there, so the pair after
    // it does not count.
    struct Case {
        const char* text;
        int32_t pairs;
        std::vector<std::pair<uint32_t, uint32_t>> present;
        std::vector<uint32_t> absent;
    } cases[] = {
        {"1a 2b\r\n3C   4d\n\n", 2, {{0x1a, 0x2b}, {0x3c, 0x4d}}, {0x2b}},
        {"1a 2b 3c", 0, {}, {0x1a, 0x3c}}, // an odd number of tokens: nothing at all
        {"ff000001 1 ff000001 2", 2, {{0xff000001, 1}}, {}},
        {"", 0, {}, {0}},
        {"10 20\0 30 40", 1, {{0x10, 0x20}}, {0x30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Each call replaces the previous table. Id 1a from the first row must be gone in the
        // second, where the odd token count means that nothing is stored.
        EXPECT_EQ(m_cache->setFileTable(c.text), c.pairs);
        for (auto [id, checksum] : c.present) {
            uint32_t found = 0;
            EXPECT_TRUE(m_cache->findChecksum(id, found));
            EXPECT_EQ(found, checksum);
        }
        for (uint32_t id : c.absent) {
            // Starts at a value no table holds, so a written 0 can be told from an untouched
            // variable.
            uint32_t found = 77;
            EXPECT_FALSE(m_cache->findChecksum(id, found));
            EXPECT_EQ(found, 0u); // a table without the id answers 0
        }
    }
    JCServerFileCache none;
    uint32_t untouched = 77;
    EXPECT_FALSE(none.findChecksum(1, untouched));
    EXPECT_EQ(untouched, 77u); // no table at all: the out value stays
}

TEST_F(ServerFileCacheTest, EntriesHaveTheExactHeaderAndLiveInTheirSubFolder) {
    m_cache->switchToApp(kApp);
    // The rows show the flag bits by their difference. A version tag adds 0x04000000 to the plain
    // 0x01083002, and an unverified download adds 0x10000000 and stores checksum 0.
    struct Case {
        bool versionTag, unverified;
        uint32_t checksum, flags;
    } cases[] = {
        {false, false, 0x11223344, 0x01083002},
        {true, false, 0x55667788, 0x05083002},
        {false, true, 0, 0x11083002},
    };
    // The same id is written three times, so each round also shows that a new download replaces
    // the old header and content completely.
    const uint32_t id = 0x0a1b2c3d;
    for (const Case& c : cases) {
        const std::string path =
            m_cache->onFileDownloaded(id, "content", 7, c.checksum, c.versionTag, 0, c.unverified);
        EXPECT_EQ(path, appPath() + "/files/0a/1b2c3d");
        EXPECT_EQ(readFile(path), headerBytes(c.flags, c.checksum) + "content");
        EXPECT_EQ(leftovers(appPath() + "/files/0a"), 0u);
    }
    std::string folder;
    // With the last argument false the path is only computed and nothing appears on disk; with
    // true the sub-folder is created. The returned folder ends in a slash.
    EXPECT_EQ(m_cache->getCachedFilePath(0xff000010, folder, false), appPath() + "/files/ff/000010");
    EXPECT_EQ(folder, appPath() + "/files/ff/");
    EXPECT_FALSE(fs::exists(folder));
    m_cache->getCachedFilePath(0xff000010, folder, true);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(m_cache->getAppPath(), appPath());

    JCServerFileCache::FileHeader header;
    int64_t modified = 0;
    EXPECT_TRUE(m_cache->readHeader(appPath() + "/files/0a/1b2c3d", header, modified));
    // These are the flags of the last row, the most recent write to this id.
    EXPECT_EQ(header.flags, 0x11083002u);
    EXPECT_FALSE(m_cache->readHeader(appPath() + "/files/0a/none", header, modified));
}

TEST_F(ServerFileCacheTest, LookupRulesForExpectedChecksumVersionAndSwitchTime) {
    m_cache->switchToApp(kApp);
    const std::string data = "cached data";
    const uint32_t sum = xorFoldChecksum(data.data(), int32_t(data.size()));
    // The three entries hold the same bytes and differ in how they were stored: with their real
    // checksum, with 0x333 as a version tag, and with neither. The version entry's stored value
    // does not match its content and is meaningful only when looked up by version.
    const uint32_t plain = 0x01000001, version = 0x02000002, unverified = 0x03000003;
    m_cache->onFileDownloaded(plain, data.data(), int32_t(data.size()), sum, false, 0, false);
    m_cache->onFileDownloaded(version, data.data(), int32_t(data.size()), 0x333, true, 0, false);
    m_cache->onFileDownloaded(unverified, data.data(), int32_t(data.size()), 0, false, 0, true);
    // A non-zero expected value must equal the stored one, so the unverified entry with its stored
    // 0 cannot satisfy a checksum. An expected 0 accepts an entry written after the switch.
    // Looking up by version also requires the tag, which is why the plain entry misses even with
    // its own checksum. With checkContent false a wrong checksum is let through.
    struct Case {
        const char* what;
        uint32_t id, expected;
        bool byVersion, checkContent, hit;
    } cases[] = {
        {"the expected checksum", plain, sum, false, true, true},
        {"another checksum", plain, sum ^ 1, false, true, false},
        {"no checksum, written after the switch", plain, 0, false, true, true},
        {"unchecked", plain, sum ^ 1, false, false, true},
        {"by version", version, 0x333, true, true, true},
        {"another version", version, 0x334, true, true, false},
        {"by version on an entry without the tag", plain, sum, true, true, false},
        {"unverified, no checksum", unverified, 0, false, true, true},
        {"unverified against a checksum", unverified, sum, false, true, false},
        {"missing", 0x04000004, 0, false, true, false},
    };
    for (const Case& c : cases) {
        std::string bytes;
        EXPECT_EQ(lookup(c.id, c.expected, bytes, c.byVersion, c.checkContent), c.hit) << c.what;
        // The bytes matter only on a hit, since lookup() empties them on a miss.
        if (c.hit) {
            EXPECT_EQ(bytes, data) << c.what;
        }
    }
}

TEST_F(ServerFileCacheTest, ACopyWrittenBeforeTheSwitchIsStaleWithoutAChecksum) {
    m_cache->switchToApp(kApp);
    const uint32_t id = 0x05000005;
    // Stored without a checksum, so nothing but its time can show whether the copy is current.
    const std::string path = m_cache->onFileDownloaded(id, "old", 3, 0, false, 0, true);
    std::string bytes;
    ASSERT_TRUE(lookup(id, 0, bytes));
    // The time is moved back by hand, which gives a clearly older copy without waiting.
    ASSERT_TRUE(setModified(path, int64_t(std::time(nullptr)) - 100));
    // Selecting the app again: the copy predates it.
    m_cache->switchToApp(kApp);
    // switchTime() counts nanoseconds, so it is divided down to seconds, and five seconds are
    // allowed for a slow run.
    EXPECT_GE(m_cache->switchTime() / 1000000000, int64_t(std::time(nullptr)) - 5);
    EXPECT_FALSE(lookup(id, 0, bytes));
    // Also a copy written just before it, within the same second.
    m_cache->onFileDownloaded(id, "old", 3, 0, false, 0, true);
    // Write and switch normally fall into the same second here, so comparing whole seconds would
    // wrongly accept the copy.
    m_cache->switchToApp(kApp);
    EXPECT_FALSE(lookup(id, 0, bytes));
    // A checksum decides by itself, whatever the time.
    const std::string sumPath =
        m_cache->onFileDownloaded(id + 1, "old", 3, xorFoldChecksum("old", 3), false, 0, false);
    ASSERT_TRUE(setModified(sumPath, int64_t(std::time(nullptr)) - 100));
    // This entry is 100 seconds old like the first one, yet it hits because its checksum matches.
    EXPECT_TRUE(lookup(id + 1, xorFoldChecksum("old", 3), bytes));
    // The same copy written after the switch is used.
    m_cache->onFileDownloaded(id, "new", 3, 0, false, 0, true);
    EXPECT_TRUE(lookup(id, 0, bytes));
    EXPECT_EQ(bytes, "new");
}

TEST_F(ServerFileCacheTest, PrePackedCopiesBecomeLinkFiles) {
    // The checksum is taken over the bare packaged bytes, as they lie in the package folder.
    const std::string data = "packed bytes";
    const uint32_t sum = xorFoldChecksum(data.data(), int32_t(data.size()));
    const uint32_t id = 0x0c0ffee0;
    // The packaged file is named by all eight hex digits in one flat folder, without the two-digit
    // sub-folder of the cache.
    packageFile(hex8(id), data);
    m_cache->switchToApp(kApp);
    host::CapturingSystemLog log;
    std::string bytes;
    // The wrong checksum: no link, a miss.
    EXPECT_FALSE(lookup(id, sum ^ 7, bytes));
    // The package copy was found but did not match. That is reported, and the check of the entry
    // path below shows that no link was written for it.
    EXPECT_TRUE(log.contains("_loadFromAssets returns incorrect contents"));
    EXPECT_EQ(readFile(entryPath(id)), "<missing>");
    // The right one: the package bytes, and a header-only link file.
    ASSERT_TRUE(lookup(id, sum, bytes));
    EXPECT_EQ(bytes, data);
    // A link carries the extra flag 0x00100000 and the checksum, and nothing follows the header,
    // so the packaged bytes are not stored twice.
    EXPECT_EQ(readFile(entryPath(id)), headerBytes(0x01183002, sum));
    // Later lookups read the package copy through the link, with or without a checksum.
    EXPECT_TRUE(lookup(id, sum, bytes));
    EXPECT_TRUE(lookup(id, 0, bytes));
    EXPECT_EQ(bytes, data);
    // A package copy that changed under the link no longer matches.
    packageFile(hex8(id), "other bytes!");
    // The new text has the same 12 bytes in length as the old one, so only its checksum can give
    // it away.
    EXPECT_FALSE(lookup(id, sum, bytes));
    // Nothing packed, nothing cached: a miss without a file.
    EXPECT_FALSE(lookup(id + 1, 0, bytes));
    // A failed lookup must not create an entry that a later one would have to judge.
    EXPECT_EQ(readFile(entryPath(id + 1)), "<missing>");
}

TEST_F(ServerFileCacheTest, TornAndDamagedEntriesAreNeverServed) {
    // Larger than 4096 bytes, so one row can cut the data at that size and still lose 904 bytes of
    // it.
    const std::string data = randomBytes(5000, 3);
    const uint32_t sum = xorFoldChecksum(data.data(), int32_t(data.size()));
    const uint32_t id = 0x0d000001;
    // In the first row the header lacks the bit 0x00080000, which marks an entry as complete. The
    // second row ends inside the 48-byte header. The others have a complete header, so only the
    // content can show the damage.
    struct Case {
        const char* what;
        std::string onDisk;
    } cases[] = {
        // What an interrupted writer of the old kind leaves: complete bit still clear.
        {"header without the complete bit", headerBytes(0x01003002, sum) + data.substr(0, 1000)},
        {"a cut header", headerBytes(0x01083002, sum).substr(0, 20)},
        {"an empty file", ""},
        // Complete bit set but the data cut short on disk.
        {"cut data", headerBytes(0x01083002, sum) + data.substr(0, 4096)},
        {"one byte short", headerBytes(0x01083002, sum) + data.substr(0, data.size() - 1)},
        {"a damaged byte", headerBytes(0x01083002, sum) + data.substr(0, 100) + "!" + data.substr(101)},
    };
    m_cache->switchToApp(kApp);
    // All rows use the same id, and each round writes over the entry or link left by the one
    // before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(entryPath(id), c.onDisk);
        std::string bytes;
        EXPECT_FALSE(lookup(id, sum, bytes));
        EXPECT_FALSE(lookup(id, 0, bytes));
        // Even with checkContent false these entries are refused. That switch drops the comparison
        // with the caller's checksum, not the test that the entry is whole.
        EXPECT_FALSE(lookup(id, 0, bytes, false, false));
        // With a good pre-packed copy the damaged entry gives way to it.
        packageFile(hex8(id), data);
        // The damaged file must not hide the package copy, and the same lookup that missed now
        // hits.
        EXPECT_TRUE(lookup(id, sum, bytes));
        EXPECT_EQ(bytes, data);
        // Removed again so that the next row starts without a packaged copy; otherwise its lookups
        // would hit for the wrong reason.
        fs::remove(m_package.file(std::string("cache/") + kPackageName + "/" + hex8(id)));
    }
    // A temporary file left by a write that never finished is not an entry.
    fs::remove(entryPath(id));
    // Its bytes form a complete and valid entry, so only the name keeps it from being used.
    writeFile(entryPath(id) + ".tmp999_1", headerBytes(0x01083002, sum) + data);
    std::string bytes;
    EXPECT_FALSE(lookup(id, sum, bytes));
}

TEST_F(ServerFileCacheTest, AFailedWriteIsReportedAndKeepsTheOldEntry) {
    m_cache->switchToApp(kApp);
    host::CapturingSystemLog log;
    const uint32_t id = 0x0e000001;
    const std::string old = "old entry";
    const uint32_t oldSum = xorFoldChecksum(old.data(), int32_t(old.size()));
    // The first write runs without a limit and must succeed, because the rest of the test depends
    // on this entry being there.
    ASSERT_FALSE(
        m_cache->onFileDownloaded(id, old.data(), int32_t(old.size()), oldSum, false, 0, false).empty());

    // A full disk, as far as this process can tell: writes past 4 KiB fail.
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Crossing the limit raises SIGXFSZ, which would end the process. Ignored, it leaves the write
    // to fail with an error that the cache can handle.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string big = randomBytes(20000, 5);
    // Both results are only stored while the limit holds. A fatal assertion here would leave the
    // test with the limit and the signal setting still changed, and those apply to the whole
    // process.
    const std::string written = m_cache->onFileDownloaded(
        id, big.data(), int32_t(big.size()), xorFoldChecksum(big.data(), 20000), false, 0, false);
    // The id file goes through the same shortage: its 20000 bytes are far over the 4096 allowed.
    const bool linked = m_cache->setResourceID("assetsid", big.c_str());
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_TRUE(written.empty());
    EXPECT_FALSE(linked);
    EXPECT_TRUE(log.contains("JCServerFileCache::onFileDownloaded write error! file=0e000001"));
    // The failed write also has to remove its own temporary file.
    EXPECT_EQ(leftovers(appPath() + "/files/0e"), 0u);
    std::string bytes;
    // The old checksum still finds the old bytes, so the entry was not touched before the new one
    // was complete.
    EXPECT_TRUE(lookup(id, oldSum, bytes));
    EXPECT_EQ(bytes, old);

    // A path that cannot be replaced (a folder stands there).
    fs::create_directories(entryPath(id + 1));
    EXPECT_TRUE(m_cache->onFileDownloaded(id + 1, "x", 1, 0, false, 0, true).empty());
    EXPECT_EQ(leftovers(appPath() + "/files/0e"), 0u);
}

TEST_F(ServerFileCacheTest, ScrambledEntriesStayScrambledOnDiskAndLoadPlain) {
    // The seed comes before the key, and the key is made for the host of kApp, without the port.
    setResourceSeed("0123456789abcdef");
    const std::string key = initResourceKey("cdn.example");
    const std::string plain = "a scrambled script body";
    std::string scrambled = "!#$QUILLET";
    // The prefix stays as it is and the XOR starts at key byte 0 just after it. The text has 23
    // bytes, so the 32-byte key does not wrap here.
    for (size_t i = 0; i < plain.size(); ++i)
        scrambled.push_back(char(plain[i] ^ key[i % 32]));
    // The checksum covers the scrambled bytes including the prefix. It therefore has to be checked
    // before the content is unscrambled.
    const uint32_t sum = xorFoldChecksum(scrambled.data(), int32_t(scrambled.size()));
    m_cache->switchToApp(kApp);
    const std::string path = m_cache->onFileDownloaded(0x0f000001, scrambled.data(),
                                                       int32_t(scrambled.size()), sum, false, 0, false);
    std::string bytes;
    ASSERT_TRUE(lookup(0x0f000001, sum, bytes));
    EXPECT_EQ(bytes, plain);
    // The content begins after the 48-byte header and is exactly what was downloaded; only the
    // loaded copy is plain.
    EXPECT_EQ(readFile(path).substr(48), scrambled);
    // The same for a pre-packed copy.
    packageFile(hex8(0x0f000002), scrambled);
    ASSERT_TRUE(lookup(0x0f000002, sum, bytes));
    EXPECT_EQ(bytes, plain);
}

TEST_F(ServerFileCacheTest, AssetIdBringsThePackagedTableIntoTheCache) {
    using Text = std::optional<std::string>; // nullopt: no such file
    // A package without an asset id is identified by the CRC of its table text, written in hex.
    const std::string tableId = hexOf(crc32String("5 6"));
    // The first two texts are what the package holds and cachedId is what the cache remembers.
    // Before each run the cache's table reads "script table", so that text survives where the ids
    // agree or nothing is packed, even if the packaged table differs. When they disagree the
    // packaged table and id are taken over. In the row without a table the stored one becomes a
    // single zero byte and the old id stays.
    struct Case {
        const char* what;
        Text assetsId, table, cachedId;
        std::string tableAfter, idAfter;
    } cases[] = {
        {"a new asset id", "v2", "1 2", std::nullopt, "1 2", "v2"},
        {"a changed asset id", "v3", "1 3", "v2", "1 3", "v3"},
        {"the same asset id", "v2", "1 4", "v2", "script table", "v2"},
        {"no asset id: the table's crc names it", std::nullopt, "5 6", std::nullopt, "5 6", tableId},
        {"the same table again", std::nullopt, "5 6", tableId, "script table", tableId},
        {"an asset id without a table empties it", "v9", std::nullopt, "v2", std::string(1, '\0'), "v2"},
        {"nothing packed", std::nullopt, std::nullopt, "v2", "script table", "v2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // New folders for each row, so no table or id carries over. The global root set here is
        // restored by TearDown.
        TempDir package, root;
        runtimeGlobals().packageCacheRoot = package.path() + "/cache";
        // The readme makes the package folder exist in each row, so "nothing packed" means a
        // folder without a table or an id, not a missing folder.
        const std::string folder = std::string("cache/") + kPackageName + "/";
        package.write(folder + "readme", "");
        if (c.assetsId) package.write(folder + "assetsid.txt", *c.assetsId);
        if (c.table) package.write(folder + "filetable.txt", *c.table);
        root.write("appCache/app/filetable.txt", "script table");
        if (c.cachedId) root.write("appCache/app/sourceid/assetsid", *c.cachedId);
        JCServerFileCache cache;
        cache.setCachePath((root.path() + "/appCache").c_str());
        // The comparison and copying happen inside this call, so all files have to be in place
        // before it.
        cache.switchToApp(kApp);
        EXPECT_EQ(root.read("appCache/app/filetable.txt"), c.tableAfter);
        EXPECT_EQ(cache.getResourceID("assetsid"), c.idAfter);
        // The table in memory is the one the cache now holds on disk.
        uint32_t checksum = 0;
        // Id 1 with checksum 2 is the content of this table text, and only the first row ends with
        // it.
        if (c.tableAfter == "1 2") {
            EXPECT_TRUE(cache.findChecksum(1, checksum));
            EXPECT_EQ(checksum, 2u);
        }
    }
}

TEST_F(ServerFileCacheTest, AnUnreadablePackagedTableLeavesTheStoredOne) {
    // filetable.txt is there but reading it fails (a folder of that name).
    fs::create_directories(m_package.file(std::string("cache/") + kPackageName + "/filetable.txt"));
    packageFile("assetsid.txt", "v5");
    // The stored table is a valid one, so it can be seen both on disk and in memory afterwards.
    writeFile(appPath() + "/filetable.txt", "a1 b2");
    host::CapturingSystemLog log;
    m_cache->switchToApp(kApp);
    EXPECT_TRUE(log.contains("read the file which names filetable.txt error!"));
    EXPECT_EQ(readFile(appPath() + "/filetable.txt"), "a1 b2");
    // The new asset id is not recorded when its table could not be taken over. Recording v5 would
    // make the ids agree, and a later switch would then skip the table.
    EXPECT_EQ(m_cache->getResourceID("assetsid"), "");
    uint32_t checksum = 0;
    // The old table is not only kept on disk but also loaded, with its tokens read as hex.
    EXPECT_TRUE(m_cache->findChecksum(0xa1, checksum));
    EXPECT_EQ(checksum, 0xb2u);
}

TEST_F(ServerFileCacheTest, PackageFolderNamesStayInsideThePackageCache) {
    const std::string inside = m_package.path() + "/cache";
    struct Case {
        const char* appUrl;
        const char* localDir;
        std::string root; // "" = no package source
    } cases[] = {
        {"http://cdn.example:8080/game", "", inside + "/cdn.example.8080_game"},
        {"http://cdn.example/game\\", "", inside + "/cdn.example_game"},
        {"https://cdn.example/g/", "", inside + "/https.__cdn.example_g"},
        {"http://h/x/", "local-pack", inside + "/local-pack"},
        {"../", "", ""},
        {"./", "", ""},
        {"/", "", ""},
        {"http://h/a?b/", "", ""},
        {"http://h/x/", "..", ""},
    };
    host::CapturingSystemLog log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.appUrl);
        // A local folder name takes the place of the derived one. If it is unusable, like the two
        // dots in the last row, the app URL is not used instead.
        runtimeGlobals().localCacheDir = c.localDir;
        m_cache->switchToApp(c.appUrl);
        // With no source the pointer is null and the cast gives null too, which the next line
        // turns into the empty root of the table.
        auto* source = dynamic_cast<JCIosFileSource*>(m_cache->packageSource().get());
        EXPECT_EQ(source ? source->root() : std::string(), c.root);
    }
    EXPECT_TRUE(log.contains("no usable package cache folder name"));
}

TEST_F(ServerFileCacheTest, ResourceIdsAreSinglePlainNames) {
    m_cache->switchToApp(kApp);
    EXPECT_TRUE(m_cache->setResourceID("appurl", kApp));
    EXPECT_EQ(m_cache->getResourceID("appurl"), kApp);
    EXPECT_EQ(readFile(appPath() + "/sourceid/appurl"), kApp);
    // A null value is refused, and the value stored before it stays.
    EXPECT_FALSE(m_cache->setResourceID("appurl", nullptr));
    EXPECT_EQ(m_cache->getResourceID("appurl"), kApp);
    EXPECT_EQ(m_cache->getResourceID("missing"), "");
    // This file lies exactly three levels above the sourceid folder, where the first key below
    // points. A key used as a path unchecked would read or overwrite it.
    m_root.write("outside", "secret");
    host::CapturingSystemLog log;
    // Besides separators and dots, an empty key, a space and non-ASCII bytes are refused. Reading
    // such a key gives the same empty text as a missing one.
    for (const char* key : {"../../../outside", "a/b", "..", ".", "", "a\\b", "x y", "\xe4\xb8\xad"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(m_cache->setResourceID(key, "written"));
        EXPECT_EQ(m_cache->getResourceID(key), "");
    }
    EXPECT_FALSE(m_cache->setResourceID(nullptr, "x"));
    EXPECT_EQ(m_root.read("outside"), "secret");
    EXPECT_TRUE(log.contains("refused a resource id key"));
}

TEST_F(ServerFileCacheTest, SavedTablesAndClearing) {
    m_cache->switchToApp(kApp);
    EXPECT_TRUE(m_cache->saveFileTable("1 2"));
    EXPECT_EQ(readFile(appPath() + "/filetable.txt"), "1 2");
    uint32_t checksum = 0;
    EXPECT_FALSE(m_cache->findChecksum(1, checksum)); // saving leaves the table in memory alone
    // Null writes an empty table file and is not an error.
    EXPECT_TRUE(m_cache->saveFileTable(nullptr));
    EXPECT_EQ(readFile(appPath() + "/filetable.txt"), "");

    // The two ids start with different bytes, so they lie in two sub-folders, 10 and 20.
    m_cache->onFileDownloaded(0x10000001, "a", 1, 0, false, 0, true);
    m_cache->onFileDownloaded(0x20000001, "b", 1, 0, false, 0, true);
    EXPECT_TRUE(m_cache->clearAllCachedFile());
    // Clearing empties the files folder but keeps the folder itself.
    EXPECT_TRUE(fs::is_directory(appPath() + "/files"));
    EXPECT_FALSE(fs::exists(appPath() + "/files/10"));
    std::string bytes;
    EXPECT_FALSE(lookup(0x20000001, 0, bytes));
    // The sub-folders come back for the next writes.
    EXPECT_FALSE(m_cache->onFileDownloaded(0x10000001, "c", 1, 0, false, 0, true).empty());
    EXPECT_TRUE(lookup(0x10000001, 0, bytes));

    host::CapturingSystemLog log;
    // Shares the cache path with the fixture's cache, but switchToApp is not called on it.
    JCServerFileCache noApp;
    noApp.setCachePath((m_root.path() + "/appCache").c_str());
    EXPECT_FALSE(noApp.clearAllCachedFile());
    EXPECT_TRUE(log.contains("clearAllCachedFile error"));
    // With no app selected nothing is looked up or written anywhere.
    EXPECT_TRUE(noApp.onFileDownloaded(0x10000002, "d", 1, 0, false, 0, true).empty());
    std::shared_ptr<char[]> none;
    int32_t length = 0;
    // The fixture's cache has just stored an entry under this very id below the same path, so a
    // hit here would mean that an app folder was used without being selected.
    EXPECT_FALSE(noApp.load(0x10000001, 0, none, length, false, true));
}


// A process that runs until the pipe closes.
class OtherProcess {
public:
    // The child blocks reading the pipe and ends when the last write end closes. It closes its own
    // copy first, since that copy would keep the pipe open forever. It leaves through _exit, so
    // exit handlers and buffered output inherited from the test do not run twice. A failed pipe or
    // fork leaves the pid at -1.
    OtherProcess() {
        if (::pipe(m_fds) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(m_fds[1]);
            char byte;
            while (::read(m_fds[0], &byte, 1) > 0) {
            }
            ::_exit(0);
        }
        ::close(m_fds[0]);
    }
    // Closing the write end lets the child finish, and waiting for it keeps it from staying behind
    // as a zombie.
    ~OtherProcess() {
        ::close(m_fds[1]);
        int status = 0;
        if (m_pid > 0) ::waitpid(m_pid, &status, 0);
    }
    long pid() const { return long(m_pid); }

private:
    int m_fds[2] = {-1, -1};
    pid_t m_pid = -1;
};

TEST(CacheLeftoversTest, EngineStartRemovesTheTemporariesOfEndedEnginesOnly) {
    // Declared first, so this process stays alive until the engine host below has been destroyed.
    OtherProcess other;
    ASSERT_GT(other.pid(), 0);
    // The names carry the process id of their writer. Cache writes end in .tmp, the pid, an
    // underscore and a number; download parts start with a dot and end in the pid, a dash, a
    // number and .part. The three ids stand for an ended process, another running one and this
    // one.
    const std::string dead = std::to_string(test::endedPid());
    const std::string live = std::to_string(other.pid());
    const std::string mine = std::to_string(::getpid());
    // What a kill leaves in the engine's folders: write temporaries and download parts.
    const std::vector<std::string> stale = {"appCache/app/files/3a/1234abcd.tmp" + dead + "_0",
                                            "appCache/app/filetable.txt.tmp" + dead + "_7",
                                            "appCache/app/sourceid/assetsid.tmp" + dead + "_12",
                                            "appCache/other.game_1/files/00/ff.tmp" + dead + "_3",
                                            "music/.song.mp3." + dead + "-3.part",
                                            "video/a.mp4.tmp" + dead + "_1",
                                            "localstorage/s.tmp" + dead + "_0"};
    // A live engine's temporaries, names that only look like the pattern, and the pattern
    // itself outside the engine's folders (a game's own files).
    const std::vector<std::string> kept = {"appCache/app/files/3a/1234abcd.tmp" + live + "_0",
                                           "appCache/app/files/3a/1234abcd.tmp" + mine + "_0",
                                           "appCache/app/files/3a/a.tmp",
                                           "appCache/app/files/3a/a.tmp" + dead,
                                           "appCache/app/files/3a/a.tmp" + dead + "_",
                                           "appCache/app/files/3a/a.tmp" + dead + "_x",
                                           "appCache/app/files/3a/.tmp" + dead + "_0",
                                           "appCache/app/files/3a/a.tmp" + dead + "_0.png",
                                           "appCache/app/files/3a/a.TMP" + dead + "_0",
                                           "appCache/app/files/3a/a.tmp-" + dead + "_0",
                                           "music/song.mp3." + dead + "-3.part",
                                           "music/.song.mp3." + dead + "-3.partial",
                                           "music/.song.mp3." + dead + "-.part",
                                           "music/.song.mp3.x" + dead + "-3.part",
                                           "game.tmp" + dead + "_0",
                                           "saves/.s.bin." + dead + "-1.part",
                                           "saves/s.tmp" + dead + "_0"};
    // The files go into the options because they have to exist before the engine starts, which is
    // when the cleanup happens.
    EngineHost::Options options;
    options.files = {{"game/index.js", "console.log('started');\n"}};
    for (const auto& name : stale)
        options.cacheFiles[name] = "stale";
    for (const auto& name : kept)
        options.cacheFiles[name] = "kept";
    EngineHost host(options);
    const std::string caches = host::platform().cachesPath + "/";
    // access() only asks whether the name exists. Polling is needed because the files need not be
    // gone when the host has been constructed.
    auto gone = [&] {
        for (const auto& name : stale)
            if (::access((caches + name).c_str(), F_OK) == 0) return false;
        return true;
    };
    ASSERT_TRUE(host.runUntil(gone, 10000));
    // Looked at only after the stale files are gone, since before that these would still be there
    // even if the cleanup was going to remove them.
    for (const auto& name : kept) {
        std::ifstream in(caches + name);
        std::string content;
        in >> content;
        // A deleted file leaves the text empty, so this checks both that the file exists and that
        // its content is unchanged.
        EXPECT_EQ(content, "kept") << name;
    }
}

} // namespace
} // namespace orva::test
