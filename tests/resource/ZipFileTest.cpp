/*
 * Drives the script class ZipFile through a JavaScript context, over real archives that libzip
 * writes into temporary folders. The fixture points the platform's package, caches and documents
 * paths at those folders before each test and puts the old paths back afterwards. Tests open an
 * archive by path or from an ArrayBuffer, then compare what script reads with the bytes that went
 * in. Damaged archives come from editing the raw bytes of a good one, so that the headers and the
 * data disagree in a known way.
 */
#include "support/JSTestContext.h"
#include "support/ProcessMemory.h"
#include "support/TempDir.h"

#include "core/bindings/JSCUtil.h"
#include "host/Platform.h"
#include "host/test/CapturingSystemLog.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

using namespace orva;
using namespace orva::test;

namespace {

// The data of a folder entry is ignored. A stored entry keeps its bytes uncompressed, which gives
// the size tests a second read path beside inflate.
struct Entry {
    std::string name; // ending in "/": a folder
    std::string data;
    bool stored = false;
};

// A real archive made by libzip, entries in the given order.
std::string makeZip(const TempDir& dir, const std::string& file, const std::vector<Entry>& entries) {
    const std::string path = dir.file(file);
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    EXPECT_NE(archive, nullptr);
    for (const Entry& e : entries) {
        if (!e.name.empty() && e.name.back() == '/') {
            // The slash is cut off because zip_dir_add appends one itself.
            EXPECT_GE(zip_dir_add(archive, e.name.substr(0, e.name.size() - 1).c_str(), ZIP_FL_ENC_UTF_8), 0);
            continue;
        }
        // The final 0 leaves the buffer with the caller: libzip keeps only a pointer and reads it
        // in zip_close, so the entries must stay alive and unchanged until then.
        zip_source_t* source = zip_source_buffer(archive, e.data.data(), e.data.size(), 0);
        const zip_int64_t index = zip_file_add(archive, e.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        EXPECT_GE(index, 0);
        if (e.stored) zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0);
    }
    // libzip writes the file here, not while entries are added, so a failure to write shows up
    // only in this result.
    EXPECT_EQ(zip_close(archive), 0);
    return path;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Little-endian, as zip headers are: 4000 (0x0FA0) becomes A0 0F 00 00. The caller makes sure that
// four bytes exist at the offset.
void put32(std::string& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = char((value >> (8 * i)) & 0xFF);
}

// Rewrites the uncompressed (or the compressed) size the local and central headers state for
// the named entry.
void patchStatedSize(std::string& bytes, const std::string& name, uint32_t size, bool compressed = false) {
    // In both headers the compressed size sits four bytes before the uncompressed one: 18 and 22
    // in the local header, 20 and 24 in the central one.
    const size_t back = compressed ? 4 : 0;
    // The bound covers the longer, central header, whose name starts at 46, so neither compare can
    // begin past the end of the bytes. The local name starts at 30. A longer name that begins with
    // the given one would match too.
    for (size_t at = 0; at + 46 <= bytes.size(); ++at) {
        if (std::memcmp(&bytes[at], "PK\3\4", 4) == 0 && bytes.compare(at + 30, name.size(), name) == 0)
            put32(bytes, at + 22 - back, size);
        if (std::memcmp(&bytes[at], "PK\1\2", 4) == 0 && bytes.compare(at + 46, name.size(), name) == 0)
            put32(bytes, at + 24 - back, size);
    }
}

const std::string kTenBytes = "0123456789";
// The explicit length is needed because the first byte is NUL; built from the bare literal, the
// string would be empty.
const std::string kBinary = std::string("\x00\x01\xFE\xFF\x7F\x80", 6);

// Holds the folders, the default archive and the script context. The context is declared after the
// folders, so it is destroyed before them.
class ZipFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        host::Platform& platform = host::platform();
        // The order package, caches, documents is what TearDown relies on when it restores by
        // index.
        m_saved = {platform.packagePath, platform.cachesPath, platform.documentsPath};
        platform.packagePath = package.path();
        platform.cachesPath = caches.path();
        platform.documentsPath = documents.path();
        // The position in this list is the entry's index in script, and the tests use those
        // numbers directly: text.txt is 2, bin.dat is 4. Inserting an entry shifts them, along
        // with kExpectedList.
        zipPath = makeZip(caches, "game.zip",
                          {{"img/", ""},
                           {"img/a.png", kTenBytes},
                           {"text.txt", "hello zip"},
                           {"nul.txt", std::string("ab\0cd", 5), true},
                           {"bin.dat", kBinary},
                           {"empty.txt", ""},
                           {"Case.txt", "upper"}});
    }
    void TearDown() override {
        host::Platform& platform = host::platform();
        platform.packagePath = m_saved[0];
        platform.cachesPath = m_saved[1];
        platform.documentsPath = m_saved[2];
    }

    // Hands the bytes to script as the global ArrayBuffer of that name.
    void setBuffer(const std::string& global, const std::string& bytes) {
        JSValueRef buffer = createJSArrayBuffer(bytes.data(), int32_t(bytes.size()));
        // The created string carries a reference of its own that JavaScriptCore does not drop,
        // hence the release below once the property is set.
        JSStringRef name = JSStringCreateWithUTF8CString(global.c_str());
        JSObjectSetProperty(js.ctx(), JSContextGetGlobalObject(js.ctx()), name, buffer,
                            kJSPropertyAttributeNone, nullptr);
        JSStringRelease(name);
    }
    // Nothing is escaped, so the text must hold no single quote, backslash or line break.
    static std::string q(const std::string& text) { return "'" + text + "'"; }

    // The script that lists every entry as index:name:isDirectory:size.
    static constexpr const char* kList = "var out = []; z.forEach(function (i, n, d, s) {"
                                         "  out.push(i + ':' + n + ':' + d + ':' + s); }); out.join(',')";
    static constexpr const char* kExpectedList =
        "0:img/:true:0,1:img/a.png:false:10,2:text.txt:false:9,3:nul.txt:false:5,4:bin.dat:false:6,"
        "5:empty.txt:false:0,6:Case.txt:false:5";

    // No platform path points at `outside`, which makes it the folder whose archives must be
    // refused.
    TempDir package, caches, documents, outside;
    std::string zipPath;
    JSTestContext js;
    std::vector<std::string> m_saved;
};

TEST_F(ZipFileTest, OpensAFileListsAndReadsItsEntries) {
    EXPECT_EQ(js.evalString("typeof ZipFile"), "function");
    // The constructor arguments have no effect on the open that follows.
    EXPECT_TRUE(js.evalBool("var z = new ZipFile(1, 2); z.setSrc(" + q(zipPath) + ")"));
    EXPECT_EQ(js.evalString(kList), kExpectedList);
    // The callback's `this` is the ZipFile object itself.
    EXPECT_TRUE(js.evalBool("var self; z.forEach(function () { self = this; }); self === z"));
    EXPECT_EQ(js.evalString("z.readAsTextByID(2)"), "hello zip");
    EXPECT_EQ(js.evalString("z.readAsTextByName('text.txt')"), "hello zip");
    // Text ends at the first NUL; the bytes keep all five.
    EXPECT_EQ(js.evalString("z.readAsTextByName('nul.txt')"), "ab");
    EXPECT_EQ(js.evalNumber("z.readAsArrayBufferByName('nul.txt').byteLength"), 5);
    const std::string binary = "Array.prototype.join.call(new Uint8Array(%), ',')";
    // Three ways to read by index and one by name must all give the same six bytes, including the
    // NUL and the values above 127.
    for (const char* call : {"z.readFile(4)", "z.readFile1(4)", "z.readAsArrayBufferByID(4)",
                             "z.readAsArrayBufferByName('bin.dat')"}) {
        std::string script = binary;
        script.replace(script.find('%'), 1, call);
        EXPECT_EQ(js.evalString(script), "0,1,254,255,127,128") << call;
    }
    // An empty entry gives an empty buffer, not null, so script can tell it from a missing one.
    EXPECT_EQ(js.evalString("var e = z.readFile(5); (e instanceof ArrayBuffer) + ':' + e.byteLength"),
              "true:0");
    EXPECT_EQ(js.evalString("z.readAsTextByName('empty.txt')"), "");
    EXPECT_EQ(js.evalNumber("z.readFile(0).byteLength"), 0); // the folder entry
    // Each read is a fresh copy.
    EXPECT_TRUE(js.evalBool(
        "var a = z.readFile(1); new Uint8Array(a)[0] = 0; new Uint8Array(z.readFile(1))[0] == 48"));
}

TEST_F(ZipFileTest, MissingEntriesAndBadIndexesGiveNull) {
    EXPECT_TRUE(js.evalBool("var z = new ZipFile(); z.setSrc(" + q(zipPath) + ")"));
    // Valid indexes run from 0 to 6, so 7 is the first one past the end, and 1e12 does not fit in
    // 32 bits. Names must match exactly: case counts, a folder needs its slash, and a name with a
    // NUL inside must not be cut down to 'text.txt'.
    for (const char* call :
         {"z.readFile(-1)", "z.readFile(7)", "z.readFile(1e12)", "z.readAsTextByID(-1)",
          "z.readAsTextByID(7)", "z.readAsArrayBufferByName('missing')", "z.readAsTextByName('missing')",
          "z.readAsTextByName('case.txt')", "z.readAsTextByName('img')", "z.readAsTextByName('text.txt\\0x')",
          "z.readAsTextByName('')"})
        EXPECT_TRUE(js.evalBool(std::string(call) + " === null")) << call;
    // The exact spellings do resolve, so the nulls above come from the lookup and not from an
    // archive that failed to open.
    EXPECT_EQ(js.evalString("z.readAsTextByName('Case.txt')"), "upper");
    EXPECT_EQ(js.evalNumber("z.readAsArrayBufferByName('img/').byteLength"), 0);
}

TEST_F(ZipFileTest, OpensACopyOfAnArrayBuffer) {
    setBuffer("bytes", readAll(zipPath));
    EXPECT_TRUE(js.evalBool("var z = new ZipFile(); z.setBuffer(bytes)"));
    // The archive no longer depends on the script's buffer.
    js.eval("new Uint8Array(bytes).fill(0); bytes = null;");
    // Zeroing the bytes would expose an archive that shares them; collecting the buffer would
    // expose one that still points into it.
    js.gc();
    EXPECT_EQ(js.evalString(kList), kExpectedList);
    EXPECT_EQ(js.evalString("z.readAsTextByName('img/a.png')"), kTenBytes);
    // A typed view of the bytes opens too.
    setBuffer("bytes2", readAll(zipPath));
    EXPECT_TRUE(js.evalBool("var v = new ZipFile(); v.setBuffer(new Uint8Array(bytes2))"));
    EXPECT_EQ(js.evalString("v.readAsTextByID(2)"), "hello zip");
}

TEST_F(ZipFileTest, SetBufferRefusalsKeepOrDropTheArchiveAsTheyShould) {
    host::CapturingSystemLog log;
    setBuffer("bytes", readAll(zipPath));
    EXPECT_TRUE(js.evalBool("var z = new ZipFile(); z.setBuffer(bytes)"));
    // Not an ArrayBuffer, or an empty one: false, and the archive opened earlier stays.
    EXPECT_FALSE(js.evalBool("z.setBuffer('not bytes')"));
    EXPECT_TRUE(log.contains("JSZip::setBuffer param is not an ArrayBuffer!"));
    EXPECT_FALSE(js.evalBool("z.setBuffer(new ArrayBuffer(0))"));
    EXPECT_EQ(js.evalString("z.readAsTextByID(2)"), "hello zip");
    // Bytes that are not an archive: false, logged, and no archive left.
    setBuffer("junk", "this is certainly not a zip archive at all");
    EXPECT_FALSE(js.evalBool("z.setBuffer(junk)"));
    EXPECT_TRUE(log.contains("JSZip can't open zip from source: "));
    EXPECT_TRUE(js.evalBool("z.readFile(2) === null"));
    EXPECT_EQ(js.evalString("var n = 0; z.forEach(function () { ++n; }); n"), "0");
}

TEST_F(ZipFileTest, DamagedArchivesNeverCrashAndNeverHandOutGuessedBytes) {
    const std::string good = readAll(makeZip(
        caches, "damaged.zip",
        {{"big.txt", std::string(4000, 'x')}, {"ten.txt", kTenBytes}, {"stored.txt", kTenBytes, true}}));
    // Cut short at every tenth byte: the archive is refused or its entries read as null.
    for (size_t length = 1; length < good.size(); length += 10) {
        setBuffer("cut", good.substr(0, length));
        // The indexes run from -1 to 3, one step beyond each end of the three entries.
        js.eval("var z = new ZipFile(); if (z.setBuffer(cut)) { z.forEach(function () {});"
                " for (var i = -1; i < 4; ++i) { z.readFile(i); z.readAsTextByID(i); } }");
        EXPECT_EQ(js.lastException(), "") << length;
    }
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::vector<Case> cases;
    {
        std::string flipped = good; // deflated data scrambled: inflate or the CRC fails
        // The first match is the name in the local header, since the central directory comes last.
        // The 26 flipped bytes lie well before that directory, so the archive still opens and the
        // damage appears only on reading.
        const size_t at = flipped.find("big.txt") + 7;
        for (size_t i = at + 4; i < at + 30; ++i)
            flipped[i] = char(flipped[i] ^ 0x5A);
        cases.push_back({"scrambled data", flipped});
    }
    // The true size is 10. The list takes one below it, one just above, 8000, 512 MiB, and a value
    // just under 0xFFFFFFFF, which zip reserves as the ZIP64 marker.
    for (uint32_t size : {5u, 11u, 4000u * 2, 0x20000000u, 0xFFFFFFF0u}) {
        std::string lying = good;
        patchStatedSize(lying, "ten.txt", size);
        patchStatedSize(lying, "stored.txt", size);
        cases.push_back({"stated size", lying});
    }
    for (const Case& c : cases) {
        setBuffer("bad", c.bytes);
        EXPECT_TRUE(js.evalBool("var z = new ZipFile(); z.setBuffer(bad)")) << c.what;
        // Scrambling is checked on big.txt alone; the false sizes are checked on a deflated entry
        // and a stored one.
        const std::string name = c.what == std::string("scrambled data") ? "big.txt" : "ten.txt";
        for (const std::string& entry : {name, std::string("stored.txt")}) {
            if (c.what == std::string("scrambled data") && entry == "stored.txt") continue;
            // Null is required, not a part of the data: a stated size of 5 must not yield the
            // first five bytes.
            EXPECT_TRUE(js.evalBool("z.readAsArrayBufferByName(" + q(entry) + ") === null"))
                << c.what << entry;
            EXPECT_TRUE(js.evalBool("z.readAsTextByName(" + q(entry) + ") === null")) << c.what << entry;
        }
    }
    // An entry whose stored bytes cannot give the size it states is refused before that
    // size is taken, also when it claims more stored bytes than the whole archive has.
    for (bool claimsMoreStoredBytes : {false, true}) {
        std::string lying = good;
        patchStatedSize(lying, "ten.txt", 200u << 20);
        patchStatedSize(lying, "stored.txt", 200u << 20);
        if (claimsMoreStoredBytes) {
            patchStatedSize(lying, "ten.txt", 0xFFFFFFEEu, true);
            patchStatedSize(lying, "stored.txt", 0xFFFFFFEEu, true);
        }
        setBuffer("lying", lying);
        // An assertion that ends the test, because reads from an object with no archive also give
        // null and would pass for the wrong reason.
        ASSERT_TRUE(js.evalBool("var z = new ZipFile(); z.setBuffer(lying)")) << claimsMoreStoredBytes;
        // The peak is reset after opening, so the copy of the archive does not count. Filling a
        // 200 MiB buffer would go far over the 32 MiB allowed below.
        test::resetPeakResident();
        const long before = test::peakResidentKiB();
        EXPECT_TRUE(js.evalBool("z.readAsArrayBufferByName('ten.txt') === null"));
        EXPECT_TRUE(js.evalBool("z.readAsArrayBufferByName('stored.txt') === null"));
        EXPECT_LT(test::peakResidentKiB() - before, 32 * 1024) << claimsMoreStoredBytes;
    }
    // A file on disk that is no archive: false with libzip's code.
    host::CapturingSystemLog log;
    caches.write("not.zip", "plain text");
    EXPECT_FALSE(js.evalBool("new ZipFile().setSrc(" + q(caches.file("not.zip")) + ")"));
    EXPECT_FALSE(js.evalBool("new ZipFile().setSrc(" + q(caches.file("missing.zip")) + ")"));
    EXPECT_TRUE(log.contains("JSZip can't open zip: "));
}

TEST_F(ZipFileTest, PathsOutsideTheAppsFoldersAreRefused) {
    const std::string inDocuments = makeZip(documents, "d.zip", {{"x.txt", "docs"}});
    const std::string inPackage = makeZip(package, "p.zip", {{"x.txt", "pack"}});
    const std::string foreign = makeZip(outside, "o.zip", {{"x.txt", "outside"}});
    // The link's own path lies in the caches folder while its target does not, so comparing path
    // text alone would let it through.
    ASSERT_EQ(symlink(foreign.c_str(), caches.file("link.zip").c_str()), 0);
    EXPECT_TRUE(js.evalBool("var z = new ZipFile(); z.setSrc(" + q(inDocuments) + ")"));
    EXPECT_EQ(js.evalString("z.readAsTextByID(0)"), "docs");
    // Opening a second archive on the same object replaces the first: entry 0 now reads 'pack'.
    EXPECT_TRUE(js.evalBool("z.setSrc(" + q(inPackage) + ")"));
    EXPECT_EQ(js.evalString("z.readAsTextByID(0)"), "pack");
    // Covers a direct path, the link, a climb out of caches through '..', a relative name that
    // does exist in caches, an empty path and a system file.
    for (const std::string& path :
         {foreign, caches.file("link.zip"),
          caches.path() + "/../" + outside.path().substr(outside.path().rfind('/') + 1) + "/o.zip",
          std::string("game.zip"), std::string(""), std::string("/etc/passwd")}) {
        EXPECT_FALSE(js.evalBool("z.setSrc(" + q(path) + ")")) << path;
        // A refused open still closed what was open before.
        EXPECT_TRUE(js.evalBool("z.readFile(0) === null")) << path;
    }
}

TEST_F(ZipFileTest, CloseIsFinalAndHarmlessTwice) {
    // An object that has opened nothing reads as null, just like a closed one.
    EXPECT_TRUE(
        js.evalBool("z = new ZipFile(); z.readFile(0) === null && z.readAsTextByName('text.txt') === null"));
    js.eval("z.close(); z.forEach(function () { throw 'never'; });");
    EXPECT_EQ(js.lastException(), "");
    EXPECT_TRUE(js.evalBool("z.setSrc(" + q(zipPath) + ")"));
    js.eval("z.close(); z.close();");
    EXPECT_EQ(js.lastException(), "");
    EXPECT_TRUE(js.evalBool("z.readFile(2) === null && z.readAsTextByName('text.txt') === null"));
    // Reopening after close works; collecting an open object closes it.
    EXPECT_TRUE(js.evalBool("z.setSrc(" + q(zipPath) + ") && z.readAsTextByID(2) == 'hello zip'"));
    // This was the last script reference, so the collector is free to finalize the object with its
    // archive still open.
    js.eval("z = null;");
    js.gc();
}

TEST_F(ZipFileTest, ForEachSurvivesCallbacksThatThrowOrCloseTheArchive) {
    EXPECT_TRUE(js.evalBool("var z = new ZipFile(); z.setSrc(" + q(zipPath) + ")"));
    // Discards earlier reports, so the count below covers only 'boom'.
    JSTestContext::takeReportedExceptions();
    // The throw at index 1 is reported and the loop goes on, so all seven indexes are seen.
    EXPECT_EQ(
        js.evalString("var seen = []; z.forEach(function (i) { seen.push(i); if (i == 1) throw 'boom'; });"
                      " seen.join(',')"),
        "0,1,2,3,4,5,6");
    EXPECT_EQ(JSTestContext::takeReportedExceptions().size(), 1u);
    // Not a function: nothing is called and nothing breaks.
    js.eval("z.forEach(12); z.forEach({}); z.forEach(null);");
    EXPECT_EQ(js.lastException(), "");
    // Closing or replacing the archive from inside the loop ends the loop.
    EXPECT_EQ(js.evalString("var n = 0; z.forEach(function () { ++n; z.close(); }); n"), "1");
    EXPECT_TRUE(js.evalBool("z.setSrc(" + q(zipPath) + ")"));
    // The replacement is the same file with the same seven entries, so the loop has to notice the
    // reopening itself; a changed entry count would not reveal it.
    EXPECT_EQ(js.evalString("n = 0; z.forEach(function () { ++n; z.setSrc(" + q(zipPath) + "); }); n"), "1");
    // The archive opened inside the callback stays open after the loop ends.
    EXPECT_EQ(js.evalString("z.readAsTextByID(2)"), "hello zip");
}

} // namespace
