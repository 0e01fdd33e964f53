/*
 * Calls the global functions that scripts see from inside a running engine and checks their
 * answers, log lines and effects on disk. Every test runs once in thread mode 1 and once in thread
 * mode 2, each time with a fresh host whose small game has already logged "ready". Most checks
 * evaluate a script expression and compare its result as text. Alerts, downloads and reloads
 * finish later, so those tests keep the host running until a condition or log line appears. Files
 * go into the platform's caches folder, while the package folder is expected to refuse writes.
 */
#include "core/JCBase64.h"
#include "core/JCGlobalFunctions.h"
#include "core/JCRuntimeGlobals.h"
#include "core/JSRun.h"
#include "core/quarnRuntime.h"
#include "host/Platform.h"
#include "host/test/ScriptedAlertPresenter.h"
#include "resource/JCDownloadMgr.h"
#include "resource/JCImageIO.h"
#include "support/EngineHost.h"
#include "support/HttpTestServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

using namespace orva;
using orva::test::EngineHost;
using orva::test::HttpResponse;
using orva::test::HttpTestServer;
using orva::test::TempDir;

namespace {

// Running this script sets marker to 7 and logs "ready", so after a reload both the reset value
// and a second "ready" show that it ran again. bytes() turns a buffer into "8,7,6" style text and
// passes anything else through String(), so a null result shows up as "null" instead of throwing.
const char* kGame = R"(
var marker = 7;
function bytes(ab) {
  if (!(ab instanceof ArrayBuffer)) return String(ab);
  return Array.prototype.join.call(new Uint8Array(ab), ',');
}
console.log('ready');
)";

// Uses lstat, so a symbolic link counts as existing by itself, wherever it points. The path tests
// need this to see that a refused removal left the link in place.
bool fileExists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// Gives -1 when the file cannot be examined, which keeps a missing file apart from an empty one of
// size 0. Unlike fileExists, it follows symbolic links.
long fileSize(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? long(st.st_size) : -1;
}

// Makes a script string literal without escaping anything, so the text must not contain a single
// quote, a backslash or a line break.
std::string q(const std::string& text) {
    return "'" + text + "'";
}

class GlobalFunctionsTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        EngineHost::Options o;
        o.threadMode = GetParam();
        o.files = {{"game/index.js", kGame}, {"game/data.txt", "hello asset"}};
        host = std::make_unique<EngineHost>(o);
        // The tests use marker and bytes(), which exist only after the game script has run. A
        // fatal failure here also makes the test framework skip the test body.
        ASSERT_TRUE(host->runUntilLogged("ready"));
        caches = host::platform().cachesPath;
    }
    // The host goes first, so no engine is running when the flag is restored. The flag is static
    // and outlives the host: without the reset, a test that turned alerts off would change the
    // tests after it.
    void TearDown() override {
        host.reset();
        __JSRun::s_bAlertOnException = true;
    }

    // Returns the result as text, so undefined arrives as "undefined" and null as "null". Where an
    // empty string is expected, the tests compare with === '' inside the script, which also rules
    // out other types.
    std::string eval(const std::string& expression) { return host->eval(expression); }
    // Searches the whole log since the host started, so a match may come from an earlier call. Use
    // countLogged where a repeated message has to be told from the first one.
    bool logged(const std::string& text) {
        for (auto& e : host->log().entries())
            if (e.find(text) != std::string::npos) return true;
        return false;
    }
    // Counts entries that contain the text, not occurrences: an entry holding it twice adds one.
    size_t countLogged(const std::string& text) {
        size_t n = 0;
        for (auto& e : host->log().entries())
            if (e.find(text) != std::string::npos) ++n;
        return n;
    }

    std::unique_ptr<EngineHost> host;
    std::string caches;
};

} // namespace

TEST_P(GlobalFunctionsTest, EveryGlobalIsRegisteredReadOnly) {
    const char* names[] = {"setTouchEvtFunction",
                           "setKeyEvtFunction",
                           "setJoystickEvtFunction",
                           "tmGetCurms",
                           "reloadJS",
                           "getExePath",
                           "getInnerHeight",
                           "getInnerWidth",
                           "getDevicePixelRatio",
                           "alert",
                           "print",
                           "evalJS",
                           "PerfShow",
                           "PerfAddData",
                           "PerfUpdateDt",
                           "readFileSync",
                           "writeStrFileSync",
                           "readTextAsset",
                           "fs_exists",
                           "fs_mkdir",
                           "fs_rm",
                           "fs_rmDir",
                           "fs_rmDirSync",
                           "fs_readdirSync",
                           "fs_lstatSync",
                           "fs_writeFileSync",
                           "decodeTemp",
                           "showAlertOnJsException",
                           "fs_readFileSync",
                           "downloadBigFile",
                           "downloadGetHeader",
                           "calcmd5",
                           "quarnToBase64",
                           "quarnToBase64FlipY"};
    // typeof on an undeclared name gives "undefined" instead of throwing, so a missing function
    // fails only its own check and is reported by name.
    for (const char* name : names)
        EXPECT_EQ(eval(std::string("typeof ") + name), "function") << name;
    // typeof binds tighter than +, so this is "number" joined with the value 1, which checks type
    // and value in one string.
    EXPECT_EQ(eval("typeof enableTouch + enableTouch"), "number1");
    // Outside strict mode, writing to a read-only global is silently ignored and deleting a
    // permanent one returns false. In strict mode the same lines would throw, so the function must
    // stay non-strict.
    EXPECT_EQ(eval("(function(){ enableTouch = 5; return delete enableTouch; })() + ' ' + enableTouch"),
              "false 1");
}

TEST_P(GlobalFunctionsTest, SmallServicesAnswerAsDocumented) {
    EXPECT_EQ(eval("getDevicePixelRatio()"), "1");
    EXPECT_EQ(eval("getExePath()"), "null");
    EXPECT_EQ(eval("getInnerWidth()"), std::to_string(runtimeGlobals().screenWidth.load()));
    EXPECT_EQ(eval("getInnerHeight()"), std::to_string(runtimeGlobals().screenHeight.load()));
    // Both readings are taken within one script. Equal values pass, since the clock may not
    // advance between two calls.
    EXPECT_EQ(eval("(function(){ var a = tmGetCurms(); return typeof a == 'number' && a > 0 && tmGetCurms() "
                   ">= a; })()"),
              "true");
    // %C3%A9 becomes the two UTF-8 bytes of one accented letter, and a plain '+' becomes a space.
    EXPECT_EQ(eval("decodeTemp('a%20b%C3%A9+c')"), "a b\xC3\xA9 c");
    EXPECT_EQ(eval("decodeTemp('') === ''"), "true");
    // The overlay is not built: its entries take their arguments and do nothing.
    EXPECT_EQ(eval("[PerfShow(1), PerfAddData(1, 0xff00ff00, 1, 60), PerfUpdateDt(1, 16)].join(',')"), ",,");
    // Array join writes undefined and null as nothing, so three calls without a result give just
    // the two commas. Arguments that are not functions, such as 1 and null, are accepted as well.
    EXPECT_EQ(eval("[setTouchEvtFunction(function(){}), setKeyEvtFunction(1), setJoystickEvtFunction(null)]"
                   ".join(',')"),
              ",,");
    EXPECT_EQ(eval("[fs_rmDir('/x', 1, 2, 3), fs_rmDirSync('/x')].join(',')"), "true,true");
}

// The two numbers in the message are the arguments required and the arguments given: "2:1" means
// two were needed and one came. The script gets undefined rather than an exception.
TEST_P(GlobalFunctionsTest, TooFewArgumentsLogTheArityMessageAndDoNotRun) {
    EXPECT_EQ(eval("fs_exists()"), "undefined");
    EXPECT_TRUE(logged("arguments number err: 1:0"));
    EXPECT_EQ(eval("fs_writeFileSync(" + q(caches + "/a.txt") + ")"), "undefined");
    EXPECT_TRUE(logged("arguments number err: 2:1"));
    EXPECT_FALSE(fileExists(caches + "/a.txt"));
}

TEST_P(GlobalFunctionsTest, PrintLogsTheTextAndEvalJSRunsInTheCurrentContext) {
    // The doubled backslash leaves the escape for the script engine to resolve. The log must then
    // hold the character as the UTF-8 bytes C3 A9.
    eval("print('printed \\u00e9 text')");
    EXPECT_TRUE(logged("printed \xC3\xA9 text"));
    EXPECT_EQ(eval("print('')"), "undefined");
    eval("evalJS('var fromEval = marker * 6')");
    // marker is 7, so the product is 42. Reading fromEval in a separate call shows that the
    // variable became a global of the same context and was not local to evalJS.
    EXPECT_EQ(eval("fromEval"), "42");
    EXPECT_EQ(eval("evalJS('')"), "undefined");
}

TEST_P(GlobalFunctionsTest, AlertGoesToTheAlertBoxAndAnEmptyTextShowsAnEmptyMessage) {
    host::ScriptedAlertPresenter presenter;
    eval("alert('hello box')");
    eval("alert('')");
    std::vector<std::string> shown;
    // Alerts arrive while the host runs, so each poll first dismisses whatever is open. The
    // presenter's list still holds dismissed alerts, so the copy is rebuilt on every poll;
    // appending to it would count the first message twice and end the wait early.
    ASSERT_TRUE(host->runUntil([&] {
        while (presenter.dismiss(0)) {
        }
        shown.clear();
        for (auto& s : presenter.shown())
            shown.push_back(s.message);
        return shown.size() >= 2;
    }));
    EXPECT_EQ(shown[0], "hello box");
    EXPECT_EQ(shown[1], "");
    EXPECT_TRUE(logged("alert=hello box"));
}

TEST_P(GlobalFunctionsTest, ShowAlertOnJsExceptionSwitchesExceptionsBetweenAlertAndLog) {
    host::ScriptedAlertPresenter presenter;
    eval("showAlertOnJsException(false)");
    eval("evalJS('throw new Error(\"boom one\")')");
    EXPECT_TRUE(logged("==JSERROR:"));
    EXPECT_TRUE(logged("boom one"));
    // A few frames give a wrongly raised alert time to appear before the list is checked for being
    // empty.
    host->runFrames(3);
    EXPECT_TRUE(presenter.shown().empty());

    eval("showAlertOnJsException(true)");
    eval("evalJS('throw new Error(\"boom two\")')");
    ASSERT_TRUE(host->runUntil([&] { return !presenter.shown().empty(); }));
    EXPECT_NE(presenter.shown()[0].message.find("boom two"), std::string::npos);
    // The count is still 1 from the first exception, so the second went to the alert box without
    // also being logged.
    EXPECT_EQ(countLogged("==JSERROR:"), 1u);
}

TEST_P(GlobalFunctionsTest, DirectoryFunctionsInsideTheCacheFolder) {
    const std::string dir = caches + "/a/b/c";
    // Missing parents are created along the way, as neither a nor b exists yet. Repeating the call
    // returns false because the folder is already there.
    EXPECT_EQ(eval("fs_mkdir(" + q(dir) + ")"), "true");
    EXPECT_EQ(eval("fs_mkdir(" + q(dir) + ")"), "false");
    EXPECT_EQ(eval("fs_exists(" + q(dir) + ")"), "true");
    EXPECT_EQ(eval("fs_exists(" + q(caches + "/nothing") + ")"), "false");
    EXPECT_EQ(eval("fs_readdirSync(" + q(dir) + ").length"), "0");
    EXPECT_EQ(eval("fs_readdirSync(" + q(caches + "/a") + ").join(',')"), "b");
    EXPECT_EQ(eval("fs_rm(" + q(caches + "/a/b") + ")"), "false"); // not empty
    EXPECT_TRUE(fileExists(dir));
    EXPECT_EQ(eval("fs_rm(" + q(caches + "/nothing") + ")"), "false");
    // fs_rm removes a folder only once it is empty: a/b was refused above because it still held c,
    // while c itself can go.
    EXPECT_EQ(eval("fs_rm(" + q(dir) + ")"), "true");
    EXPECT_FALSE(fileExists(dir));

    EXPECT_EQ(eval("fs_writeFileSync(" + q(caches + "/a/f.bin") + ", new Uint8Array([1,2,3,4,5]))"), "true");
    // Listing a file or a missing path gives null, which a script can tell from the empty array of
    // an empty folder.
    EXPECT_EQ(eval("fs_readdirSync(" + q(caches + "/a/f.bin") + ")"), "null");
    EXPECT_EQ(eval("fs_readdirSync(" + q(caches + "/missing") + ")"), "null");
    // Directory order is not guaranteed by the file system, so the names are sorted before
    // comparing.
    EXPECT_EQ(eval("fs_readdirSync(" + q(caches + "/a") + ").sort().join(',')"), "b,f.bin");

    // A folder reports size 0, whatever the file system says about it.
    EXPECT_EQ(eval("(function(s){ return [s.isDirectory, s.isFile, s.size, s.mtime instanceof Date]; "
                   "})(fs_lstatSync(" +
                   q(caches + "/a/b") + "))"),
              "true,false,0,true");
    // The modification time is in whole seconds, so its milliseconds modulo 1000 are 0. The
    // one-minute tolerance still catches a wrong unit: seconds passed as milliseconds would give a
    // date in 1970.
    EXPECT_EQ(
        eval(
            "(function(s){ return [s.isDirectory, s.isFile, s.size, s.mtime instanceof Date,"
            " s.mtime.getTime() % 1000, Math.abs(Date.now() - s.mtime.getTime()) < 60000]; })(fs_lstatSync(" +
            q(caches + "/a/f.bin") + "))"),
        "false,true,5,true,0,true");
    EXPECT_EQ(eval("fs_lstatSync(" + q(caches + "/missing") + ")"), "null");
    // Past 32 bits, as it is (a sparse file takes no room).
    ASSERT_EQ(::truncate((caches + "/a/f.bin").c_str(), (off_t(1) << 32) + 7), 0);
    // 4294967296 + 7 = 4294967303. A size cut to 32 bits would read 7.
    EXPECT_EQ(eval("fs_lstatSync(" + q(caches + "/a/f.bin") + ").size"), "4294967303");
}

// Empty data is refused in both forms and creates no file. Text is stored as UTF-8, so the single
// accented letter takes 2 bytes. Numbers, null and plain objects are refused rather than converted
// to text.
TEST_P(GlobalFunctionsTest, WriteFileSyncTakesBuffersAndTextsOnly) {
    struct Case {
        const char* data;
        const char* result;
        long size; // -1: no file
    } cases[] = {
        {"new ArrayBuffer(0)", "false", -1},
        {"'abc'", "true", 3},
        {"'\\u00e9'", "true", 2},
        {"new Uint8Array([9, 8, 7, 6]).subarray(1)", "true", 3},
        {"''", "false", -1},
        {"42", "false", -1},
        {"null", "false", -1},
        {"({})", "false", -1},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case gets its own file, w1 to w8 in table order, so the size -1 of a refused write
        // cannot be hidden by an earlier case's file. Inserting a case before the fourth would
        // break the check of w4 below.
        const std::string file = caches + "/w" + std::to_string(++n);
        EXPECT_EQ(eval(std::string("fs_writeFileSync(") + q(file) + ", " + c.data + ")"), c.result) << c.data;
        EXPECT_EQ(fileSize(file), c.size) << c.data;
    }
    // w4 came from the array 9,8,7,6 viewed from index 1. Losing the view's offset would store
    // 9,8,7, which has the right size but the wrong bytes.
    EXPECT_EQ(eval("bytes(fs_readFileSync(" + q(caches + "/w4") + "))"), "8,7,6");
    EXPECT_EQ(eval("fs_writeFileSync('', 'abc')"), "false");
}

TEST_P(GlobalFunctionsTest, ReadFileSyncReadsTextUpToTheFirstZeroWhateverTheEncoding) {
    {
        FILE* f = std::fopen((caches + "/t.txt").c_str(), "wb");
        ASSERT_TRUE(f);
        // The length is given by hand because of the embedded zero: 6 bytes of text, the zero and
        // 4 bytes of tail make 11. readFileSync stops after the first 6, while fs_readFileSync
        // returns all 11.
        std::fwrite("h\xC3\xA9llo\0tail", 1, 11, f);
        std::fclose(f);
    }
    for (const char* encoding : {"'utf8'", "'binary'", "null", "''"})
        EXPECT_EQ(eval("readFileSync(" + q(caches + "/t.txt") + ", " + encoding + ")"), "h\xC3\xA9llo")
            << encoding;
    // A missing file reads as an empty string in the text function but as null in the buffer
    // function, so only the latter tells missing from empty.
    EXPECT_EQ(eval("readFileSync(" + q(caches + "/missing") + ", 'utf8') === ''"), "true");
    EXPECT_EQ(eval("bytes(fs_readFileSync(" + q(caches + "/t.txt") + ")).split(',').length"), "11");
    EXPECT_EQ(eval("fs_readFileSync(" + q(caches + "/missing") + ")"), "null");

    eval("writeStrFileSync(" + q(caches + "/s.txt") + ", 'saved text')");
    EXPECT_EQ(eval("readFileSync(" + q(caches + "/s.txt") + ", 'utf8')"), "saved text");
    // An empty text empties the existing file here, whereas fs_writeFileSync refuses empty data.
    eval("writeStrFileSync(" + q(caches + "/s.txt") + ", '')");
    EXPECT_EQ(fileSize(caches + "/s.txt"), 0);

    // The package reads, through the path and as an asset.
    const std::string asset = host->package().file("game/data.txt");
    EXPECT_EQ(eval("readFileSync(" + q(asset) + ", 'utf8')"), "hello asset");
    EXPECT_EQ(eval("readTextAsset('game/data.txt')"), "hello asset");
    // A missing asset and a path that climbs out of the package both read as an empty string, so
    // the script cannot tell the two apart.
    EXPECT_EQ(eval("readTextAsset('game/missing.txt') === ''"), "true");
    EXPECT_EQ(eval("readTextAsset('../outside.txt') === ''"), "true");
}

TEST_P(GlobalFunctionsTest, PathsOutsideTheAppsFoldersAreRefused) {
    TempDir outside;
    outside.write("secret.txt", "secret");
    std::filesystem::create_directory(outside.path() + "/sub");
    // The two links lie inside the caches folder but lead out of it, so a check of the path's text
    // alone would accept them.
    std::filesystem::create_directory_symlink(outside.path(), caches + "/dirlink");
    std::filesystem::create_symlink(outside.file("secret.txt"), caches + "/filelink");
    std::filesystem::create_directory(caches + "/in");

    // Each with the cause a refused write logs.
    const std::pair<std::string, std::string> escapes[] = {
        {outside.file("secret.txt"), "the path is outside the app's folders"},
        {caches + "/in/../../" + std::filesystem::path(outside.path()).filename().string() + "/secret.txt",
         "the path has a '..' element"},
        {caches + "/../secret.txt", "the path has a '..' element"},
        {caches + "/dirlink/secret.txt", "the path is outside the app's folders"},
        {caches + "/filelink", "the path leads outside the app's folders"},
        {"secret.txt", "the path is not absolute"},
    };
    for (const auto& [p, cause] : escapes) {
        EXPECT_EQ(eval("fs_exists(" + q(p) + ")"), "false") << p;
        EXPECT_EQ(eval("readFileSync(" + q(p) + ", 'utf8') === ''"), "true") << p;
        EXPECT_EQ(eval("fs_readFileSync(" + q(p) + ")"), "null") << p;
        EXPECT_EQ(eval("fs_lstatSync(" + q(p) + ")"), "null") << p;
        // Several paths share a cause, so finding the text in the log would prove nothing after
        // the first. The count must grow by exactly one for this call. This local variable hides
        // the fixture's logged() inside the loop.
        const size_t logged = host->log().count("fs_writeFileSync: " + cause);
        EXPECT_EQ(eval("fs_writeFileSync(" + q(p) + ", 'x')"), "false") << p;
        EXPECT_EQ(host->log().count("fs_writeFileSync: " + cause), logged + 1) << p << ": " << cause;
        eval("writeStrFileSync(" + q(p) + ", 'y')");
        EXPECT_TRUE(host->log().contains("writeStrFileSync: " + cause)) << p;
        EXPECT_EQ(eval("fs_rm(" + q(p) + ")"), "false") << p;
    }
    EXPECT_EQ(outside.read("secret.txt"), "secret");
    // fs_rm on the link was refused as a whole: neither the link nor the file it points to was
    // removed.
    EXPECT_TRUE(fileExists(caches + "/filelink"));
    // Folder functions apply the same boundary: a linked folder cannot be listed or used as a
    // parent for a new one, and the empty folder outside, which fs_rm could otherwise remove, must
    // survive.
    EXPECT_EQ(eval("fs_readdirSync(" + q(caches + "/dirlink") + ")"), "null");
    EXPECT_EQ(eval("fs_readdirSync(" + q(outside.path()) + ")"), "null");
    EXPECT_EQ(eval("fs_mkdir(" + q(caches + "/dirlink/made") + ")"), "false");
    EXPECT_EQ(eval("fs_rm(" + q(outside.path() + "/sub") + ")"), "false");
    EXPECT_TRUE(fileExists(outside.path() + "/sub"));
    EXPECT_FALSE(fileExists(outside.path() + "/made"));
    EXPECT_FALSE(fileExists(caches + "/in/y"));
    // The package folder is read-only.
    const std::string asset = host->package().file("game/data.txt");
    EXPECT_EQ(eval("fs_writeFileSync(" + q(asset) + ", 'x')"), "false");
    EXPECT_TRUE(host->log().contains("fs_writeFileSync: the package folder is read-only"));
    eval("writeStrFileSync(" + q(asset) + ", 'y')");
    EXPECT_EQ(eval("fs_rm(" + q(asset) + ")"), "false");
    EXPECT_EQ(eval("fs_mkdir(" + q(host->package().file("game/newdir")) + ")"), "false");
    // The package file keeps its bytes after both write attempts and the removal attempt, yet it
    // can still be seen by fs_exists.
    EXPECT_EQ(host->package().read("game/data.txt"), "hello asset");
    EXPECT_EQ(eval("fs_exists(" + q(asset) + ")"), "true");
}

// An empty buffer is valid input and gives the MD5 of zero bytes. A view hashes only its own
// range, so skipping the leading 0 gives the same digest as the plain buffer of 97, 98, 99.
// Strings and null are not hashed and give an empty string.
TEST_P(GlobalFunctionsTest, Calcmd5HashesTheBytesOfABuffer) {
    EXPECT_EQ(eval("calcmd5(new ArrayBuffer(0))"), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(eval("calcmd5(new Uint8Array([97, 98, 99]).buffer)"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(eval("calcmd5(new Uint8Array([0, 97, 98, 99]).subarray(1))"),
              "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(eval("calcmd5('abc') === ''"), "true");
    EXPECT_EQ(eval("calcmd5(null) === ''"), "true");
}

TEST_P(GlobalFunctionsTest, QuarnToBase64MakesJpegOrPngDataUrls) {
    host->runtime().runJS("var px = new Uint8Array([255,0,0,255, 0,255,0,128, 0,0,255,255, 255,255,255,0]);");
    // A 2 by 2 image needs 2 * 2 * 4 = 16 bytes, so 15 are refused. The sizes -2 and -2 also
    // multiply to 4 pixels, so each side has to be checked by itself and not only the product. A
    // refused call gives a bare "data:".
    EXPECT_EQ(eval("quarnToBase64('image/png', 1, new Uint8Array(15), 2, 2)"), "data:");
    EXPECT_EQ(eval("quarnToBase64('image/png', 1, px, 0, 2)"), "data:");
    EXPECT_EQ(eval("quarnToBase64('image/png', 1, 'pixels', 2, 2)"), "data:");
    EXPECT_EQ(eval("quarnToBase64('image/png', 1, px, -2, -2)"), "data:");
    EXPECT_EQ(eval("quarnToBase64('image/jpeg', 0.5, px, 2, 2).indexOf('data:image/jpeg;base64,/9j/')"), "0");
    // The type is compared with its case: only the exact "image/jpeg" selects JPEG here, while the
    // upper-case form and the empty type used below fall back to PNG.
    EXPECT_EQ(eval("quarnToBase64('IMAGE/JPEG', 0.5, px, 2, 2).indexOf('data:image/png;base64,')"), "0");

    // The PNG holds the pixels; the flip variant turns the caller's rows upside down.
    auto pngPixels = [&](const std::string& expr) {
        // Any failure, from a wrong prefix to a wrong image size, returns an empty vector, so the
        // comparison with the 16 expected bytes fails instead of reading bad memory.
        const std::string url = eval(expr);
        const std::string prefix = "data:image/png;base64,";
        std::vector<uint8_t> out;
        if (url.rfind(prefix, 0) != 0) return out;
        size_t length = 0;
        uint8_t* png = base64Decode(url.c_str() + prefix.size(), url.size() - prefix.size(), &length);
        int w = 0, h = 0;
        uint8_t* rgba = png ? loadPngFromMemory(png, length, w, h) : nullptr;
        if (rgba && w == 2 && h == 2) out.assign(rgba, rgba + 16);
        // The two buffers come from different allocators: the pixels are released with free and
        // the decoded bytes with delete[]. Both accept null, so the failure paths need no extra
        // checks.
        std::free(rgba);
        delete[] png;
        return out;
    };
    const std::vector<uint8_t> straight = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 255, 255, 255, 255, 0};
    // One row is 2 * 4 = 8 bytes. Flipping swaps the two halves and leaves the order of pixels
    // within a row alone.
    const std::vector<uint8_t> flipped = {0, 0, 255, 255, 255, 255, 255, 0, 255, 0, 0, 255, 0, 255, 0, 128};
    // The unflipped image must be taken first: the flip variant reverses the rows of px itself, as
    // the last check shows, and the expected bytes here would no longer match.
    EXPECT_EQ(pngPixels("quarnToBase64('image/png', 1, px, 2, 2)"), straight);
    EXPECT_EQ(pngPixels("quarnToBase64FlipY('', 1, px, 2, 2)"), flipped);
    EXPECT_EQ(eval("Array.prototype.join.call(px, ',')"),
              "0,0,255,255,255,255,255,0,255,0,0,255,0,255,0,128");
}

TEST_P(GlobalFunctionsTest, DownloadBigFileReportsProgressAndCompletion) {
    HttpTestServer server;
    ASSERT_TRUE(server.start());
    HttpResponse big;
    big.generatedLength = 4 << 20;
    server.route("/big.bin", big);
    const std::string file = caches + "/big.bin";
    // The script's counters are globals, so the completion handler can tell whether progress was
    // reported before it ran. It logs a single line, which the test waits for.
    host->runtime().runJS("var progressCalls = 0, lastReceived = 0;"
                          "var id1 = downloadBigFile(" +
                          q(server.url("/big.bin")) + ", " + q(file) +
                          ", function(total, received, speed) { progressCalls++; lastReceived = received; },"
                          " function(code, status) { console.log('done1 ' + code + ' ' + status + ' ' +"
                          " (progressCalls > 0)); }, 0, 30);");
    // The line must read code 0, HTTP status 200 and at least one progress call. The size check
    // then confirms that all 4 << 20 = 4194304 bytes reached the disk.
    ASSERT_TRUE(host->runUntilLogged("done1 ", 10000));
    EXPECT_TRUE(logged("done1 0 200 true"));
    EXPECT_EQ(fileSize(file), long(4 << 20));
    // A handle id, not an address.
    EXPECT_EQ(eval("id1 > 0 && id1 < 1000000"), "true");
}

TEST_P(GlobalFunctionsTest, AProgressHandlerReturningTrueStopsTheDownload) {
    HttpTestServer server;
    ASSERT_TRUE(server.start());
    HttpResponse slow;
    slow.generatedLength = 1 << 20;
    // The server is set to stall after 65536 of 1048576 bytes, so the transfer cannot simply
    // finish before the handler's true takes effect.
    slow.stallAfterBytes = 64 << 10;
    server.route("/slow.bin", slow);
    host->runtime().runJS("downloadBigFile(" + q(server.url("/slow.bin")) + ", " + q(caches + "/slow.bin") +
                          ", function() { return true; },"
                          " function(code, status) { console.log('done2 ' + code); }, 0, 30);");
    ASSERT_TRUE(host->runUntilLogged("done2 ", 10000));
    // The completion handler still runs after a stop, but its code must not be 0, which is what a
    // finished download reports. The exact code is left open.
    EXPECT_FALSE(logged("done2 0"));
}

TEST_P(GlobalFunctionsTest, DownloadBigFileToAPathOutsideTheFoldersCompletesWithAnError) {
    TempDir outside;
    // The refused path does not leave the script waiting: the completion handler is called with
    // code 23 and status 0, as no HTTP answer was received. A null progress handler is accepted.
    host->runtime().runJS(
        "downloadBigFile('http://127.0.0.1:1/x', " + q(outside.file("x.bin")) +
        ", null, function(code, status) { console.log('done3 ' + code + ' ' + status); }, 0, 0);");
    ASSERT_TRUE(host->runUntilLogged("done3 "));
    EXPECT_TRUE(logged("done3 23 0"));
    EXPECT_FALSE(fileExists(outside.file("x.bin")));
}

TEST_P(GlobalFunctionsTest, DownloadGetHeaderGivesCodeStatusAndTheHeaderText) {
    HttpTestServer server;
    ASSERT_TRUE(server.start());
    HttpResponse r = HttpResponse::text(200, "body");
    r.headers.push_back({"X-Quarn-Test", "yes"});
    server.route("/h", r);
    // The third argument carries the response headers as text. String() keeps the search from
    // throwing if it is not a string, so a wrong type shows as false in the logged line.
    host->runtime().runJS("downloadGetHeader(" + q(server.url("/h")) +
                          ", function(code, status, text) { console.log('head ' + code + ' ' + status + ' ' +"
                          " (String(text).indexOf('X-Quarn-Test') >= 0)); }, 0, 0);");
    ASSERT_TRUE(host->runUntilLogged("head ", 10000));
    EXPECT_TRUE(logged("head 0 200 true"));
}

TEST_P(GlobalFunctionsTest, ReloadJSRunsTheGameAgainInANewContext) {
    // This change lives only in the old context. Reading 7 after the reload shows that the game
    // script ran again with fresh globals.
    eval("marker = 99");
    eval("showAlertOnJsException(false)");
    host->runtime().runJS("reloadJS();");
    // The first "ready" came from the start in SetUp, so two are needed. Evaluating earlier could
    // still reach the old context.
    ASSERT_TRUE(host->runUntil([&] { return countLogged("ready") >= 2; }, 10000));
    EXPECT_EQ(eval("marker"), "7");
    EXPECT_EQ(eval("typeof fs_exists + enableTouch"), "function1");
    // The exception switch outlives the reload.
    eval("evalJS('throw new Error(\"after reload\")')");
    EXPECT_TRUE(logged("==JSERROR:"));
}

TEST_P(GlobalFunctionsTest, ADownloadOfAnEndedContextNeverCallsIntoTheNextOne) {
    HttpTestServer server;
    ASSERT_TRUE(server.start());
    HttpResponse slow = HttpResponse::text(200, "late");
    // The delay keeps both requests unanswered while reloadJS, called in the same script, ends the
    // context that owns their handlers.
    slow.delayMs = 300;
    server.route("/late", slow);
    host->runtime().runJS("downloadGetHeader(" + q(server.url("/late")) +
                          ", function(code) { console.log('old context done ' + code); }, 0, 0);"
                          "downloadBigFile(" +
                          q(server.url("/late")) + ", " + q(caches + "/late.txt") +
                          ", function() {}, function(code) { console.log('old file done ' + code); }, 0, 0);"
                          "reloadJS();");
    ASSERT_TRUE(host->runUntil([&] { return countLogged("ready") >= 2; }, 10000));
    // Queued behind the old ones on the same download thread, so it answers after them.
    host->runtime().runJS("downloadGetHeader(" + q(server.url("/late")) +
                          ", function(code, status) { console.log('new context done ' + status); }, 0, 0);");
    ASSERT_TRUE(host->runUntilLogged("new context done 200", 10000));
    // These checks mean something only after the new request has finished. Made right after the
    // reload, they would pass simply because the old answers had not arrived yet.
    EXPECT_FALSE(logged("old context done"));
    EXPECT_FALSE(logged("old file done"));
    // A last evaluation shows that the late answers did not stop the new context from running
    // scripts.
    EXPECT_EQ(eval("'still running'"), "still running");
}

// The parameter reaches SetUp as the thread mode, and the name function makes 1 appear as "Single"
// and 2 as "Double" in the test names.
INSTANTIATE_TEST_SUITE_P(BothThreadModes, GlobalFunctionsTest, ::testing::Values(1, 2),
                         [](const auto& p) { return p.param == 1 ? "Single" : "Double"; });
