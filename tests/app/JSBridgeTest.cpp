// The script bridge through the real thing: a game script calls JSBridge through
// quarn.callMethod on the JS thread, the work runs on the main loop, and the replies come
// back through quarn.platCallBack, which the script logs as it received them.
#include "app/JSBridge.h"
#include "core/quarnRuntime.h"
#include "host/NotificationCenter.h"
#include "host/Pasteboard.h"
#include "support/AppHost.h"
#include "support/ScriptReplies.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <nlohmann/json.hpp>

#include <fstream>

using namespace orva;
using nlohmann::json;
using orva::test::AppHost;

namespace {

using Reply = orva::test::ScriptReply;

// Each test builds its own AppHost, and the parameter is the thread mode it runs in, so a test may
// not assume that a call has been carried out when js() returns. It waits for a log line or a
// reply count instead.
class JSBridgeTest : public ::testing::TestWithParam<int> {
protected:
    // GetParam() is valid just inside a running parameterized test, so the options are built here
    // on demand. They come back by value, which lets a test add package files to its copy before
    // it creates the host.
    AppHost::Options options() {
        AppHost::Options o;
        o.threadMode = GetParam();
        o.consentStored = true;
        o.files = {{"game/index.js", orva::test::kReplyLoggingGame}};
        return o;
    }
    // The wait for "game ready" has to come before the first js() call, as the tests rely on what
    // the game script defines. A failed ASSERT leaves this helper alone; the calling test runs on
    // with the failure recorded.
    void start(AppHost& host) {
        host.launch();
        ASSERT_TRUE(host.runUntilLogged("game ready"));
    }
    void js(AppHost& host, const std::string& code) { host.controller().runtime()->runJS(code); }

    // Every reply the script received, in order.
    static std::vector<Reply> replies(AppHost& host) { return orva::test::scriptReplies(host); }
    // The count runs from the start of the test, so after the four initShell replies the next one
    // is awaited with 5. It is a lower bound: a test that needs an exact number also checks the
    // size, often after some extra frames.
    static bool waitReplies(AppHost& host, size_t count) {
        return host.runUntil([&] { return replies(host).size() >= count; });
    }
    // Runs the script line and a marker after it, so everything it scheduled has run too.
    void runAndSettle(AppHost& host, const std::string& code) {
        // The counter is shared by the tests of one process and just rises, so a marker logged
        // earlier, such as "settled 1", cannot satisfy the wait for "settled 12".
        static int s_marker = 0;
        const std::string marker = "settled " + std::to_string(++s_marker);
        // hideSplash sends no reply, so adding it leaves the reply counts of the callers
        // unchanged. The marker is put between single quotes and must not contain one.
        js(host, code + "; call('hideSplash'); console.log('" + marker + "');");
        ASSERT_TRUE(host.runUntilLogged(marker));
        host.runFrames(6); // main-loop work, then the replies' JS-thread turns
    }
};

} // namespace

TEST_P(JSBridgeTest, InitShellRepliesInOrderWithTheExactTexts) {
    AppHost host(options());
    start(host);
    // The launch screen has to be still up once the game is ready. Otherwise the opposite check at
    // the end would not show that initShell took it down.
    EXPECT_TRUE(host.system().launchVisible);
    js(host, "call('initShell:', {})");
    ASSERT_TRUE(waitReplies(host, 4));
    const std::vector<Reply> r = replies(host);
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].name, "oTj_SetShell");
    // The values are compared as text, so key order, spacing and number format are part of what is
    // fixed here.
    EXPECT_EQ(r[0].value, R"({"ver":10032,"isMnq":0})");
    EXPECT_EQ(r[1].name, "oTj_OnNetMac");
    // MatchesRegex has to match the whole value, so a longer id, a lowercase digit or a further
    // key fails.
    EXPECT_THAT(r[1].value, ::testing::MatchesRegex(R"(\{"mac":"[0-9A-F]{32}"\})"));
    EXPECT_EQ(r[2].name, "oTj_TabSys");
    EXPECT_EQ(r[2].value, R"({"v":1})");
    EXPECT_EQ(r[3].name, "oTj_OnNetState");
    EXPECT_EQ(r[3].value, R"({"state":1})");
    EXPECT_FALSE(host.system().launchVisible);

    // The reply object itself: the four keys, the class, the id -1.
    for (const std::string& e : host.log().entries()) {
        // "reply " is six characters long, so at + 6 lands on the opening brace. The rest of the
        // entry must be one JSON document, or parse throws and the test fails.
        const size_t at = e.find("reply {");
        if (at == std::string::npos) continue;
        const json reply = json::parse(e.substr(at + 6));
        EXPECT_EQ(reply.size(), 4u);
        EXPECT_EQ(reply.at("objId"), -1);
        EXPECT_EQ(reply.at("cName"), "JSBridge");
    }
    // The device id is sent, never logged.
    const std::string mac = json::parse(r[1].value).at("mac");
    // The script's own "reply {" entries do contain the id and are left out of the count; a hit
    // anywhere else is a failure.
    size_t logged = 0;
    for (const std::string& e : host.log().entries())
        if (e.find(mac) != std::string::npos && e.find("reply {") == std::string::npos) ++logged;
    EXPECT_EQ(logged, 0u);
}

TEST_P(JSBridgeTest, InitShellWithoutAKnownNetworkStatusSendsThreeReplies) {
    AppHost host(options());
    start(host);
    // A bridge whose watcher never started stands in.
    app::JSBridge fresh;
    js(host, "call('initShell:', {})");
    ASSERT_TRUE(waitReplies(host, 3));
    // Three replies are already there at this point. The extra frames give a fourth one time to
    // arrive, without which the exact count below would prove little.
    host.runFrames(10);
    const std::vector<Reply> r = replies(host);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[2].name, "oTj_TabSys");
}

TEST_P(JSBridgeTest, InitDevAnswersBeforeInitShellAndSetsDevVo) {
    AppHost host(options());
    start(host);
    js(host, "call('initDev')");
    ASSERT_TRUE(waitReplies(host, 1));
    const std::vector<Reply> r = replies(host);
    EXPECT_EQ(r[0].name, "initDev");
    EXPECT_EQ(r[0].value, R"({"Notch_Is":0,"Notch_Th":0.000000,"Notch_Fh":0.000000})");
    // The reply text has six decimals, but DevVo holds parsed numbers, so 0.000000 prints as 0
    // here.
    js(host, "console.log('devvo ' + JSON.stringify(window.DevVo))");
    EXPECT_TRUE(host.runUntilLogged(R"(devvo {"Notch_Is":0,"Notch_Th":0,"Notch_Fh":0})"));

    // A notch: insets in points times the scale.
    host.app().window().safeAreaTop = 44;
    // The insets are read again on every initDev call, so the same host can answer differently the
    // second time. 44 and 21 come back as 44.000000 and 21.000000, which means the scale is 1 in
    // this host.
    host.app().window().safeAreaBottom = 21;
    js(host, "call('initDev')");
    ASSERT_TRUE(waitReplies(host, 2));
    EXPECT_EQ(replies(host)[1].value, R"({"Notch_Is":1,"Notch_Th":44.000000,"Notch_Fh":21.000000})");
}

TEST_P(JSBridgeTest, OnlyTheBridgeSelectorsWithTheirArgumentCountsAreReachable) {
    AppHost host(options());
    start(host);
    // These totals pin the surface open to scripts: adding or removing a selector or a callback
    // name must change the number here too.
    EXPECT_EQ(app::JSBridge::selectors().size(), 44u);
    EXPECT_EQ(app::JSBridge::callbackNames().size(), 21u);
    struct Case {
        const char* call;
        const char* message;
    };
    // Each call is a JavaScript expression whose result is joined to a string. The last argument
    // of quarn.callMethod is JSON text for an array of arguments, so '["{}","{}"]' counts as two,
    // while an object in place of the array is refused without a count.
    const Case cases[] = {
        {"call('initShell:')", "reflection error: argument number is [0] but need [1]"},
        {"quarn.callMethod(-1, true, 'JSBridge', 'initShell:', '[\"{}\",\"{}\"]')",
         "reflection error: argument number is [2] but need [1]"},
        {"quarn.callMethod(-1, true, 'JSBridge', 'initDev', '[\"{}\"]')",
         "reflection error: argument number is [1] but need [0]"},
        {"quarn.callMethod(-1, true, 'JSBridge', 'initShell:', '{\"a\":1}')", "reflection error"},
        {"quarn.callMethod(-1, true, 'NSFileManager', 'defaultManager', '[]')",
         "reflection error : can not find class [NSFileManager]"},
        {"quarn.callMethod(-1, true, 'AppDelegate', 'showPrivacyDialog', '[]')",
         "reflection error : can not find class [AppDelegate]"},
        {"call('decodeParams:', {})", "reflection error: can not find method signature"},
        {"call('sharedInstance')", "reflection error: can not find method signature"},
        {"quarn.callMethod(3, true, 'JSBridge', '<init>', '[]')",
         "reflection error : alloc init class [JSBridge] object failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // Without clearing, the "answer {}" of the case before would end the wait at once, and an
        // old message could pass for the new one.
        host.log().clear();
        js(host, std::string("console.log('answer ' + ") + c.call + ")");
        // A refused call still returns "{}" to the script, the same text as the callback names
        // that do nothing, so the logged message is what tells a refusal apart.
        ASSERT_TRUE(host.runUntilLogged("answer {}"));
        EXPECT_TRUE(host.log().contains(c.message));
    }
    host.runFrames(10);
    EXPECT_TRUE(replies(host).empty()); // no refused call reached the bridge
    // The callback names are there too and do nothing.
    js(host, "console.log('noop ' + call('oTj_SetShell'))");
    EXPECT_TRUE(host.runUntilLogged("noop {}"));
}

TEST_P(JSBridgeTest, EarlyRepliesAreDroppedExceptOrdersAndUploads) {
    AppHost host(options());
    start(host);
    runAndSettle(host,
                 "call('reqDnsIp:', {host: 'early.example'}); call('pay_req:', {goodID: 'gold', uID: 'u1'});"
                 "call('exUpload:', {name: 'a/b.png', base64: 'data:image/png;base64,QUJD'});"
                 "call('recordStart:', {maxTime: 5})");
    // Going to the background before initShell must not produce a reply either.
    host::NotificationCenter::defaultCenter().post({host::kDidEnterBackground, {}});
    host.runFrames(6);
    EXPECT_TRUE(replies(host).empty());

    js(host, "call('initShell:', {})");
    // Six is the four usual replies plus the order and the upload. The DNS and recording answers
    // from before initShell are gone for good, and the kept ones follow the network state, at
    // indexes 4 and 5.
    ASSERT_TRUE(waitReplies(host, 6));
    host.runFrames(10);
    const std::vector<Reply> r = replies(host);
    ASSERT_EQ(r.size(), 6u);
    EXPECT_EQ(r[3].name, "oTj_OnNetState");
    EXPECT_EQ(r[4].name, "oTj_OnOrder");
    EXPECT_EQ(r[4].value, R"({"state":100,"goodID":"","dealID":"","receipt":""})");
    EXPECT_EQ(r[5].name, "oTj_UploadResult");
    EXPECT_EQ(r[5].value, R"({"code":0,"name":"a/b.png"})");
}

TEST_P(JSBridgeTest, ServiceRepliesHaveTheirShapes) {
    AppHost host(options());
    start(host);
    // Replies to most services are dropped until initShell has run, so it comes before the cases.
    js(host, "call('initShell:', {})");
    ASSERT_TRUE(waitReplies(host, 4));
    struct Case {
        const char* call;
        const char* name;
        const char* value;
    };
    // Two cases check escaping. The name reaches the script as q"x and must come back as q\"x in
    // the JSON text; the openId is u\1 after C++ and JavaScript have read their escapes, and comes
    // back as u\\1. The DNS cases return the host name itself, or an empty ip when no host is
    // given.
    const Case cases[] = {
        {"call('reqDnsIp:', {host: 'game.example', timeout: 1500})", "oTj_OnDnsIp",
         R"({"ip":"game.example"})"},
        {"call('reqDnsIp:', {timeout: 10})", "oTj_OnDnsIp", R"({"ip":""})"},
        {"call('pay_req:', {goodID: 'gold'})", "oTj_OnOrder",
         R"({"state":100,"goodID":"","dealID":"","receipt":""})"},
        {"call('exUpload:', {bucket: 'b', name: 'q\"x', base64: 'QUJD'})", "oTj_UploadResult",
         R"({"code":0,"name":"q\"x"})"},
        {"call('recordStart:', {maxTime: 60})", "oTj_OnMic", R"({"state":0})"},
        {"call('ps_Mic:', {url: 'file-1'})", "oTj_MicPlay", R"({"state":0,"time":0})"},
        {"call('enterRoom:', {roomId: 'r', authBuffer: 'abc'})", "oTj_EnterRoom", R"({"ret":1})"},
        {"call('exitRoom:', {})", "oTj_ExitRoom", R"({"ret":1})"},
        {"call('enableMic:', {enable: true})", "oTj_EnableMic", R"({"ret":1,"enable":0})"},
        {"call('enableSpeaker:', {enable: true})", "oTj_EnableSpeaker", R"({"ret":1,"enable":0})"},
        {"call('banUserVoice:', {openId: 'u\\\\1', ban: true})", "oTj_BanUserVoice",
         R"({"ret":1,"openId":"u\\1"})"},
        {"call('Ct4_Show2:', {})", "oTj_Ct4_Err", R"({"code":"-1"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // The count is taken anew for each case, so the wait ends on this call's reply and back()
        // is not the one from the case before.
        const size_t before = replies(host).size();
        js(host, c.call);
        ASSERT_TRUE(waitReplies(host, before + 1));
        const Reply got = replies(host).back();
        EXPECT_EQ(got.name, c.name);
        EXPECT_EQ(got.value, c.value);
        EXPECT_NO_THROW(json::parse(got.value));
    }
    // Methods without a reply stay silent, a parameter text that is no object included.
    const size_t before = replies(host).size();
    runAndSettle(host,
                 "call('hideSplash'); call('setTips:', 'x'); call('updateRes:', {}); call('reqGps:', {});"
                 "call('Ct4_Show:', {}); call('uploadIcon:', {width: 10}); call('imageOp:', {mw: 5});"
                 "call('live_start:', {}); call('shareUrl:', {platform: 1}); call('pay_getUnOk:', {});"
                 "quarn.callMethod(-1, true, 'JSBridge', 'shake:', '[\"not json\"]')");
    EXPECT_EQ(replies(host).size(), before);
}

TEST_P(JSBridgeTest, ShakeOpenWebAndCopyReachTheSystem) {
    AppHost host(options());
    start(host);
    runAndSettle(host, "call('shake:', {time: 1520}); call('shake:', {time: 5}); call('shake:', {});"
                       "call('shake:', {time: 1519}); call('shake:', {time: 1522})");
    // 1519 and 1520 are played as given. 5, 1522 and a missing time each turn into 4095, so every
    // call makes a sound. initShell is not needed for these commands.
    EXPECT_EQ(host.system().sounds, (std::vector<unsigned>{1520, 4095, 4095, 1519, 4095}));

    runAndSettle(
        host, "call('openWeb:', {url: 'https://game.example/help?a=1'});"
              "call('openWeb:', {url: 'HTTP://game.example/'});"
              "call('openWeb:', {url: 'javascript:alert(1)'}); call('openWeb:', {url: 'file:///etc/passwd'});"
              "call('openWeb:', {url: 'app-settings:'}); call('openWeb:', {url: 'http:/x'});"
              "call('openWeb:', {})");
    EXPECT_EQ(host.system().opened,
              (std::vector<std::string>{"https://game.example/help?a=1", "HTTP://game.example/"}));

    runAndSettle(host, "call('doCopy:', {v: 'room 42'})");
    EXPECT_EQ(host::pasteboard().string(), "room 42");
}

TEST_P(JSBridgeTest, CacheSizeAndDeleteCacheStayInsideTheCacheRoot) {
    AppHost host(options());
    start(host);
    js(host, "call('initShell:', {})");
    ASSERT_TRUE(waitReplies(host, 4));
    namespace fs = boost::filesystem;
    const std::string root = host.caches().path();
    // Whatever the engine put there by now counts too.
    const auto engineBytes = [&] {
        uint64_t n = 0;
        for (fs::recursive_directory_iterator it(root), end; it != end; ++it)
            if (fs::is_regular_file(it->symlink_status())) n += fs::file_size(it->path());
        return n;
    };
    host.caches().write("records/a.ptt", std::string(100, 'a'));
    host.caches().write("appCache/x/y/z.bin", std::string(23, 'z'));
    test::TempDir outside;
    outside.write("keep.txt", std::string(1000, 'k'));
    fs::create_symlink(outside.path(), root + "/linked");
    fs::create_symlink(outside.file("keep.txt"), root + "/records/link.txt");
    // The sum has to be taken after the files and links are in place and before the script asks.
    // It includes the 100 + 23 bytes written above, but not the 1000 bytes of keep.txt, which both
    // links lead to.
    const uint64_t expected = engineBytes();

    js(host, "call('getCacheSize:', {})");
    ASSERT_TRUE(waitReplies(host, 5));
    EXPECT_EQ(replies(host).back().value, "{\"size\":" + std::to_string(expected) + "}");

    runAndSettle(host, "call('deleteCache:', {})");
    // Deleting empties the tree but keeps its directories, nested ones included.
    EXPECT_TRUE(fs::is_directory(root + "/records"));
    EXPECT_TRUE(fs::is_directory(root + "/appCache/x/y"));
    // The link itself is queried, because exists() on the plain path follows it and would also be
    // false for a leftover link whose target had been deleted.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root + "/linked")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(root + "/records/link.txt")));
    EXPECT_FALSE(fs::exists(root + "/records/a.ptt"));
    EXPECT_EQ(outside.read("keep.txt"), std::string(1000, 'k'));
    // Whatever is left must be a real directory; a link to a directory fails this check as well.
    for (fs::recursive_directory_iterator it(root), end; it != end; ++it)
        EXPECT_TRUE(fs::is_directory(it->symlink_status())) << it->path();
}

TEST_P(JSBridgeTest, EffectSoundsComeOnlyFromThePackageSoundFolder) {
    auto o = options();
    o.files["sound/7.ogg"] = "OggS";
    // This file really exists where "../evil" leads from the sound folder, so the refusal of that
    // id cannot be put down to a missing file.
    o.files["evil.ogg"] = "OggS";
    AppHost host(o);
    start(host);
    runAndSettle(host,
                 "call('ps_Eff:', {id: '../evil'}); call('ps_Eff:', {id: 8}); call('ps_Eff:', {id: '..'})");
    // The log line appears once a sound file has been accepted, so its absence shows that the
    // three ids were stopped earlier. Id 7, given as a number, finds sound/7.ogg and logs it once.
    EXPECT_FALSE(host.log().contains("voice effects: not available"));
    runAndSettle(host, "call('ps_Eff:', {id: 7})");
    EXPECT_EQ(host.log().count("voice effects: not available"), 1u);
}

TEST_P(JSBridgeTest, PayloadsAndReceiptsAreNotLogged) {
    AppHost host(options());
    start(host);
    js(host, "call('initShell:', {})");
    ASSERT_TRUE(waitReplies(host, 4));
    runAndSettle(host, "call('setOss:', {accessKeyId: 'AKID-SECRET-1', accessKeySecret: 'SK-SECRET-2'});"
                       "call('pay_req:', {goodID: 'gold', uID: 'USER-SECRET-3'});"
                       "call('doCopy:', {v: 'COPY-SECRET-4'}); call('exUpload:', {name: 'NAME-SECRET-5'})");
    // The order and the upload add two replies to the four; setOss and doCopy add none.
    ASSERT_TRUE(waitReplies(host, 6));
    // The name must show up in the reply, which proves that the payload went through the bridge
    // and makes its absence from the log meaningful.
    EXPECT_NE(replies(host).back().value.find("NAME-SECRET-5"), std::string::npos);
    // Only the script's own log of what it received may show them.
    for (const std::string& e : host.log().entries()) {
        if (e.find("reply {") != std::string::npos) continue;
        // The planted values share the word SECRET, so one search covers the five of them.
        EXPECT_EQ(e.find("SECRET"), std::string::npos) << e;
    }
    EXPECT_TRUE(host.log().contains(">>> Call method: [oTj_OnOrder], params: ["));
}

TEST_P(JSBridgeTest, NetworkChangesReachTheScriptAfterInitShell) {
    AppHost host(options());
    start(host);
    // The reply is dropped but the status is kept: initShell then reports state 0, where an
    // untouched host reports 1.
    host.reachability().setStatus(0); // before initShell: dropped
    host.runFrames(4);
    EXPECT_TRUE(replies(host).empty());
    js(host, "call('initShell:', {})");
    ASSERT_TRUE(waitReplies(host, 4));
    EXPECT_EQ(replies(host)[3].value, R"({"state":0})");
    host.reachability().setStatus(1);
    ASSERT_TRUE(waitReplies(host, 5));
    EXPECT_EQ(replies(host)[4].name, "oTj_OnNetState");
    EXPECT_EQ(replies(host)[4].value, R"({"state":1})");
}

// Every test above runs twice, with thread mode 1 shown as Single and 2 as Double in the test
// name.
INSTANTIATE_TEST_SUITE_P(BothThreadModes, JSBridgeTest, ::testing::Values(1, 2),
                         [](const auto& p) { return p.param == 1 ? "Single" : "Double"; });
