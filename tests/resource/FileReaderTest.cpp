// The script classes "File" and "FileReader" in the running engine: package and http files
// read as text and as ArrayBuffer, the engine's compressed files inflated (and bad ones
// refused), failures reported through onerror, and a reader dropped by script or by a reload
// while its file loads.
#include "support/EngineHost.h"
#include "support/HttpTestServer.h"
#include "support/ProcessMemory.h"

#include "core/JCMemorySurvey.h"
#include "core/JCScriptRuntime.h"
#include "core/JCThreadLocals.h"
#include "core/quarnRuntime.h"
#include "resource/JCCompressedFile.h"
#include "resource/JsFileReader.h"

#include <JavaScriptCore/JavaScript.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

// The public JavaScriptCore headers do not declare this function, so it is declared by hand. It
// collects before it returns, which lets the lifetime test look for surviving objects straight
// afterwards.
extern "C" JS_EXPORT void JSSynchronousGarbageCollectForDebugging(JSContextRef ctx);

using namespace orva;
using orva::test::EngineHost;
using orva::test::HttpResponse;
using orva::test::HttpTestServer;

namespace {

// read(tag, source, asBuffer) logs every event of one read; show() spells a result.
const char* kGame = R"(
function log() { console.log(Array.prototype.join.call(arguments, '|')); }
function show(v) {
  if (v instanceof ArrayBuffer) {
    var u = new Uint8Array(v), s = [];
    for (var i = 0; i < u.length; i++) s.push((u[i] < 16 ? '0' : '') + u[i].toString(16));
    return 'ab:' + s.join('');
  }
  return typeof v + ':' + v;
}
function read(tag, source, asBuffer, setup) {
  var r = new FileReader(), f = new File(source);
  r.onloadstart = function () { log(tag, 'start', r.readyState); };
  r.onload = function () { log(tag, 'load', r.readyState, show(r.result), f.size, r.error); };
  r.onerror = function (name) {
    log(tag, 'error', '[' + name + ']', r.error, r.getErrorCode(), r.getHttpCode(), f.size);
  };
  r.onloadend = function () { log(tag, 'end'); };
  if (setup) setup(r);
  if (asBuffer) r.readAsArrayBuffer(f); else r.readAsText(f);
  return r;
}
log('ready');
)";

// Builds a file in the engine's compressed layout: the 20-character marker, a 4-byte size field,
// then a zlib stream. The size field is whatever the caller passes and is not checked against
// content, so a test can state a wrong size; keepStreamBytes cuts the stream short without
// touching the 24 bytes before it.
std::string compressed(const std::string& content, int32_t sizeField,
                       size_t keepStreamBytes = std::string::npos) {
    // compressBound gives the worst-case length for the buffer; compress then overwrites length
    // with the bytes really written, and the resize below drops the unused tail.
    uLongf length = compressBound(uLong(content.size()));
    std::string stream(length, '\0');
    compress(reinterpret_cast<Bytef*>(stream.data()), &length, reinterpret_cast<const Bytef*>(content.data()),
             uLong(content.size()));
    stream.resize(std::min<size_t>(length, keepStreamBytes));
    std::string out = "QuilletCompress=true";
    // The size goes out lowest byte first, so 58 becomes 3A 00 00 00. The cast to unsigned gives
    // negative sizes a defined bit pattern: -5 becomes FB FF FF FF.
    for (int i = 0; i < 4; ++i)
        out.push_back(char(uint32_t(sizeField) >> (8 * i) & 0xFF));
    return out + stream;
}

// Spells bytes exactly as show() in the script does, lower case and two digits each, so the two
// can be compared. The loop variable must be unsigned: a byte such as E9 in a signed char would
// give a negative index into digits.
std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char ch : bytes) {
        out.push_back(digits[ch >> 4]);
        out.push_back(digits[ch & 15]);
    }
    return out;
}

// The parameter is the engine's thread mode, so each TEST_P runs once per mode. The HTTP server is
// up before a test body begins, but the engine starts only when the test calls start(), which
// leaves room to add routes, files or global settings first.
class FileReaderTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { ASSERT_TRUE(m_server.start()); }
    void TearDown() override {
        // The engine goes away while the server is still running, so a download in progress does
        // not lose its server first. For a test that already reset m_host this does nothing.
        m_host.reset();
        m_server.stop();
    }

    // Starts the engine on a package holding the given files plus the script above. The script
    // logs "ready" as its last statement, so once this returns read() and show() are defined and
    // run() can use them.
    void start(std::map<std::string, std::string> files = {}) {
        EngineHost::Options o;
        o.threadMode = GetParam();
        o.files = std::move(files);
        // Setting the variable to any value, even an empty one, turns the echo on.
        o.echoLog = std::getenv("FILEREADER_ECHO") != nullptr;
        o.files["game/index.js"] = kGame;
        m_host = std::make_unique<EngineHost>(std::move(o));
        ASSERT_TRUE(m_host->runUntilLogged("ready"));
    }
    // Needs start() to have run, as the package belongs to the host.
    std::string pkg(const std::string& name) const { return m_host->package().path() + "/" + name; }
    void run(const std::string& script) { m_host->runtime().runJS(script); }

    // The log lines of one tag, without the tag.
    std::vector<std::string> events(const std::string& tag) {
        // The tag is searched for anywhere in a line, so no tag used in a test may be the ending
        // of another: "buf" would also pick up the lines of "lbuf". "packed" and "packedbuf" can
        // share a test because the bar must follow the tag directly. For "ltext|start|1" the
        // result is "start|1".
        std::vector<std::string> out;
        for (auto& e : m_host->log().entries()) {
            const size_t at = e.find(tag + "|");
            if (at != std::string::npos) out.push_back(e.substr(at + tag.size() + 1));
        }
        return out;
    }
    // Waits for the tag's onloadend and returns its events.
    std::vector<std::string> finished(const std::string& tag) {
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
        // returning void. After a timeout the events logged so far are still returned, which helps
        // the failure message.
        EXPECT_TRUE(m_host->runUntilLogged(tag + "|end")) << tag;
        return events(tag);
    }

    // Runs fn on the script thread and keeps the host running until it is done, so fn may fill in
    // the caller's locals by reference. The flag is set after fn returns, hence its results are
    // visible once the wait ends. The flag is shared so that a task finishing after the wait has
    // given up still has somewhere to write.
    void onJSThread(std::function<void()> fn) {
        auto done = std::make_shared<std::atomic<bool>>(false);
        JCScriptRuntime::s_JSRT->m_pPoster->postToJS([fn, done] {
            fn();
            *done = true;
        });
        ASSERT_TRUE(m_host->runUntil([&] { return done->load(); }));
    }

    // Declared before m_host so that it is destroyed after it, the same order as in TearDown.
    HttpTestServer m_server;
    std::unique_ptr<EngineHost> m_host;
};

} // namespace

TEST_P(FileReaderTest, PackageAndHttpFilesReadAsTextAndAsBuffer) {
    // Two byte order marks and "hi", 8 bytes. Reading as text strips both marks and reports size
    // 2; reading as a buffer keeps all 8 bytes.
    const std::string twoBoms = "\xEF\xBB\xBF\xEF\xBB\xBFhi";
    m_server.route("/remote/b.txt", HttpResponse::text(200, "from http"));
    start({{"game/boms.txt", twoBoms}, {"game/plain.txt", "hello asset"}});
    struct Case {
        const char* tag;
        std::string source;
        bool asBuffer;
        std::string load;
    };
    // The fields after "load" are readyState, the result, the file's size and r.error. The last is
    // empty because join() writes null and undefined as nothing, which is why each line ends in a
    // bar.
    const Case cases[] = {
        {"ltext", pkg("game/plain.txt"), false, "load|2|string:hello asset|11|"},
        {"lbom", pkg("game/boms.txt"), false, "load|2|string:hi|2|"},
        {"lbuf", "file://" + pkg("game/boms.txt"), true, "load|2|ab:" + hex(twoBoms) + "|8|"},
        {"htext", m_server.url("/remote/b.txt?v=1"), false, "load|2|string:from http|9|"},
        {"hbuf", m_server.url("/remote/b.txt"), true, "load|2|ab:" + hex("from http") + "|9|"},
    };
    for (const Case& c : cases) {
        run(std::string("read('") + c.tag + "', '" + c.source + "', " + (c.asBuffer ? "true" : "false") +
            ");");
        const std::vector<std::string> expected{"start|1", c.load, "end"};
        EXPECT_EQ(finished(c.tag), expected) << c.tag;
    }
    // Handlers see DONE; afterwards the reader is EMPTY again and result is undefined.
    run("read('after', '" + pkg("game/plain.txt") +
        "', false, function (r) { r.onloadend = function () { setTimeout(function () {"
        " log('after', 'end', r.readyState, show(r.result)); }, 0); }; });");
    // The check runs from a timer set in onloadend, since inside the handlers the state is still
    // 2.
    EXPECT_TRUE(m_host->runUntilLogged("after|end|0|undefined:undefined"));
}

TEST_P(FileReaderTest, CompressedFilesAreInflatedAndBadOnesAreReadErrors) {
    const std::string content = "compressed content, compressed content, compressed content";
    const int32_t n = int32_t(content.size());
    const std::string zeroSize = compressed(content, 0);
    // The content is 58 bytes long. A size field of 0 means the file is handed over as it is,
    // header included; 57 is one byte too small for what the stream holds. The garbage entry needs
    // its explicit length of 40 because of the zero bytes inside it: 20 for the marker, 4 for a
    // size of 16, and 16 of non-zlib data counting the literal's closing zero.
    start({
        {"game/packed.txt", compressed(content, n)},
        {"game/zero.bin", zeroSize},
        {"game/truncated.txt", compressed(content, n, 10)},
        {"game/small.txt", compressed(content, n - 1)},
        {"game/huge.txt", compressed(content, 0x7FFFFFFF)},
        {"game/negative.txt", compressed(content, -5)},
        {"game/garbage.txt", std::string("QuilletCompress=true\x10\0\0\0not zlib at all", 40)},
    });
    struct Case {
        const char* tag;
        const char* file;
        bool asBuffer;
        std::string outcome;
    };
    // A file that is found but cannot be inflated gives onerror an empty name and error code 0,
    // unlike a missing file, which gives NotFoundError and code 1.
    const std::string error = "error|[]|NotReadableError|0|0|0";
    const Case cases[] = {
        {"packed", "packed.txt", false, "load|2|string:" + content + "|" + std::to_string(n) + "|"},
        {"packedbuf", "packed.txt", true, "load|2|ab:" + hex(content) + "|" + std::to_string(n) + "|"},
        {"zero", "zero.bin", true,
         "load|2|ab:" + hex(zeroSize) + "|" + std::to_string(zeroSize.size()) + "|"},
        {"truncated", "truncated.txt", false, error},
        {"small", "small.txt", false, error},
        {"huge", "huge.txt", true, error},
        {"negative", "negative.txt", true, error},
        {"garbage", "garbage.txt", false, error},
    };
    for (const Case& c : cases) {
        run(std::string("read('") + c.tag + "', '" + pkg(std::string("game/") + c.file) + "', " +
            (c.asBuffer ? "true" : "false") + ");");
        const std::vector<std::string> expected{"start|1", c.outcome, "end"};
        EXPECT_EQ(finished(c.tag), expected) << c.tag;
    }
    // The other bad files end in the same error event, so only the log shows that the huge one was
    // turned down for its stated size.
    EXPECT_TRUE(m_host->log().contains("refused uncompressed size 2147483647"));
}

// The stated size is 200 MiB while the stream yields 12 bytes. That is accepted, since the size
// acts as an upper limit and outLength carries the real length; but resident memory may grow by
// less than 32 MiB, so a buffer of the stated size must not be filled up front.
TEST(CompressedFileTest, AStatedSizeBeyondWhatTheStreamCanGiveTakesNoMemoryForIt) {
    const std::string content = "a short file";
    const std::string file = compressed(content, 200 << 20);
    const long before = test::residentKiB();
    std::unique_ptr<char[]> out;
    uint64_t outLength = 0;
    ASSERT_TRUE(JCCompressedFile::uncompress(file.data(), int64_t(file.size()), 200 << 20, out, &outLength));
    EXPECT_EQ(std::string(out.get(), outLength), content);
    EXPECT_LT(test::residentKiB() - before, 32 * 1024);
}

// The header is 24 bytes, marker plus size field. With 23 bytes the answer is 0 even though the
// marker is complete, and header is set back to 0 rather than left at 24. The last case swaps in a
// marker of the same 20-character length, so only its text differs.
TEST(CompressedFileTest, TheHeaderIsRecognisedOnlyWhole) {
    int32_t header = -1;
    const std::string full = compressed("x", 1);
    EXPECT_EQ(JCCompressedFile::isCompressedFile(full.data(), int64_t(full.size()), &header), 1);
    EXPECT_EQ(header, 24);
    EXPECT_EQ(JCCompressedFile::isCompressedFile(full.data(), 23, &header), 0);
    EXPECT_EQ(header, 0);
    const std::string other = "QuilletCompress=fals" + full.substr(20);
    EXPECT_EQ(JCCompressedFile::isCompressedFile(other.data(), int64_t(other.size()), &header), 0);
}

// The two failures are told apart by their codes: a missing file has error code 1 and HTTP code 0,
// a refused download has error code 0 and HTTP code 404. r.error is NotReadableError for both, and
// only the name passed to onerror differs.
TEST_P(FileReaderTest, MissingFilesAndFailedDownloadsReachOnerror) {
    m_server.route("/gone.txt", HttpResponse::text(404, "no"));
    start({{"game/there.txt", "x"}});
    run("read('missing', '" + pkg("game/nothere.txt") + "', false);");
    const std::vector<std::string> missing{"start|1", "error|[NotFoundError]|NotReadableError|1|0|0", "end"};
    EXPECT_EQ(finished("missing"), missing);
    run("read('http404', '" + m_server.url("/gone.txt") + "', true);");
    const std::vector<std::string> http404{"start|1", "error|[UnknownError]|NotReadableError|0|404|0", "end"};
    EXPECT_EQ(finished("http404"), http404);
    // Outside the app's folders is refused like a missing file.
    run("read('outside', '/etc/hostname', false);");
    EXPECT_EQ(finished("outside")[1], "error|[NotFoundError]|NotReadableError|1|0|0");
}

TEST_P(FileReaderTest, FilePropertiesFollowTheSource) {
    start();
    run(R"(
var a = new File('http://h.example/dir/b.png?x=1');
var b = new File('FILE:///tmp/dir/c.txt?q', 'Text/HTML');
var c = new File('/tmp/dir/');
log('files', a.name, a.type, a.size, b.name, b.type, c.name, String(a.slice(0, 1)), a.enableCache,
    a.lastModifiedDate instanceof Date, Math.abs(a.lastModifiedDate.getTime() - Date.now()) < 2000);
var r = new FileReader();
r.onloadstart = function () { log('sync', 'start'); };
r.onloadend = function () { log('sync', 'end'); };
r.readAsDataURL(a);
log('sync', 'dataurl', r.readyState, r.EMPTY, r.LOADING, r.DONE);
// The constants belong to the class too, as handlers usually read them.
log('sync', 'class', FileReader.EMPTY, FileReader.LOADING, FileReader.DONE,
    r.readyState === FileReader.EMPTY, 'DONE' in FileReader);
r.sync = true;
r.readAsText(b);
log('sync', 'after', r.readyState);
)");
    ASSERT_TRUE(m_host->runUntilLogged("sync|after"));
    // The query is cut from the name, and the type is text/plain unless given, whatever the
    // extension; a given type is lower-cased. A path ending in a slash is named ".", and slice()
    // returns null.
    EXPECT_TRUE(m_host->log().contains("files|b.png|text/plain|0|c.txt|text/html|.|null|true|true|true"));
    // No "start" comes before "dataurl", so readAsDataURL begins no read and leaves the state at
    // 0. With r.sync set, onloadstart runs inside readAsText: "start" precedes "after", where the
    // state is still 1.
    const std::vector<std::string> sync{"dataurl|0|0|1|2", "class|0|1|2|true|true", "start", "after|1"};
    EXPECT_EQ(events("sync"), sync);
}

TEST(FileReaderUtf8Test, LeadBytesAndContinuations) {
    struct Case {
        const char* bytes;
        bool valid;
    };
    // A lone continuation byte, a lead byte at the end of the text and a lead byte followed by an
    // ordinary character all fail. The last case pins down that FF, which standard UTF-8 never
    // uses, passes when four continuation bytes follow.
    const Case cases[] = {
        {"plain", true}, {"\xC3\xA9", true}, {"\xE4\xB8\xAD", true}, {"\xF0\x9F\x98\x80", true},
        {"\x80", false}, {"\xC3", false},    {"\xC3\x41", false},    {"\xFF\x80\x80\x80\x80", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JsFileReader::isUtf8(reinterpret_cast<const unsigned char*>(c.bytes), std::strlen(c.bytes)),
                  c.valid)
            << c.bytes;
}

TEST_P(FileReaderTest, NonUtf8TextIsLoggedAndGivesTheEmptyStringOrItsBytes) {
    start({{"game/latin1.txt", "caf\xE9"}});
    run("read('latin', '" + pkg("game/latin1.txt") + "', false);");
    // Text that is not UTF-8 still counts as a successful load. The result is empty, yet the size
    // is 4, the number of bytes read.
    EXPECT_EQ(finished("latin")[1], "load|2|string:|4|");
    EXPECT_TRUE(m_host->log().contains("does not support non utf8 format files url=latin1.txt"));
    run("read('latinab', '" + pkg("game/latin1.txt") + "', false, function (r) { r.responseType = 1; });");
    // With responseType 1 the same readAsText call delivers the raw bytes as an ArrayBuffer
    // instead of the empty string.
    EXPECT_EQ(finished("latinab")[1], "load|2|ab:636166e9|4|");
}

TEST_P(FileReaderTest, AReaderDroppedByScriptLivesUntilItsReadFinishes) {
    HttpResponse slow = HttpResponse::text(200, "late bytes");
    // The delay keeps the read in flight while the first garbage collection below runs.
    slow.delayMs = 400;
    m_server.route("/slow.txt", slow);
    JCMemorySurvey::getInstance()->setEnable(true);
    start();
    // Handlers that reach the reader only through `this`: no cycle keeps it after the read.
    run("(function () { var r = new FileReader();"
        " r.onloadstart = function () { log('dropped', 'start', this.readyState); };"
        " r.onload = function () { log('dropped', 'load', this.readyState, show(this.result)); };"
        " r.onloadend = function () { log('dropped', 'end'); };"
        " r.readAsText(new File('" +
        m_server.url("/slow.txt") + "')); })(); log('sent');");
    ASSERT_TRUE(m_host->runUntilLogged("sent"));
    std::string survey;
    // The collection and the survey run in one task on the script thread, because the current
    // context is looked up per thread and no other script can run between the two.
    onJSThread([&] {
        JSSynchronousGarbageCollectForDebugging(tls::currentJSContext());
        survey = JCMemorySurvey::getInstance()->printAll(m_host->package().path());
    });
    // Script has no reference left to either object, so finding one of each after a collection
    // shows that the running read keeps both the reader and its File alive.
    EXPECT_NE(survey.find("count=1\t,class=JsFileReader\t,size=86,"), std::string::npos) << survey;
    EXPECT_NE(survey.find("count=1\t,class=JsFile\t,size=301,"), std::string::npos) << survey;
    const std::vector<std::string> expected{"start|1", "load|2|string:late bytes", "end"};
    EXPECT_EQ(finished("dropped"), expected);
    // Once finished nothing holds it any more.
    onJSThread([&] {
        JSSynchronousGarbageCollectForDebugging(tls::currentJSContext());
        survey = JCMemorySurvey::getInstance()->printAll(m_host->package().path());
    });
    EXPECT_EQ(survey.find("class=JsFileReader"), std::string::npos) << survey;
    // The engine is torn down here rather than in TearDown so that its objects go while the survey
    // is still on. The survey is a singleton shared by the whole process, so it must be off again
    // for the tests that follow.
    m_host.reset();
    JCMemorySurvey::getInstance()->setEnable(false);
}

TEST_P(FileReaderTest, AReloadDuringALoadDropsTheOldReadersHandlers) {
    HttpResponse slow = HttpResponse::text(200, "old game bytes");
    slow.delayMs = 300;
    m_server.route("/slow.txt", slow);
    start();
    run("read('old', '" + m_server.url("/slow.txt") + "', false); log('sent');");
    ASSERT_TRUE(m_host->runUntilLogged("sent"));
    m_host->runtime().reloadUrl();
    // Gives the reload time to replace the script, so that the next read() runs in the new game.
    // The first load already logged "ready", so that line cannot mark the end of the reload.
    m_host->runFrames(40);
    run("read('new', '" + m_server.url("/slow.txt") + "', false);");
    EXPECT_EQ(finished("new")[1], "load|2|string:old game bytes|14|");
    const std::vector<std::string> old{"start|1"};
    // The new request was sent later with the same delay, so by the time it has finished the old
    // reply has had time to arrive as well. Only "start" may be logged for the old reader: neither
    // load nor end reaches its handlers.
    EXPECT_EQ(events("old"), old);
}

// The plain TEST cases above take no parameter and run once; these values apply to the fixture's
// tests only.
INSTANTIATE_TEST_SUITE_P(BothThreadModes, FileReaderTest, ::testing::Values(1, 2),
                         [](const auto& p) { return p.param == 1 ? "Single" : "Double"; });
