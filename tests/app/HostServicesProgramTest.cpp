// The host program's own presenters and stand-ins: the keyboard bar drawn over the game, a
// local notification that falls due while the program runs, the life cycle, the photo picker,
// the store's answers, location, sharing, the live-video page, links that open the app, and
// folders given relative to where it starts.
#include "core/JCBase64.h"
#include "media/VideoFixtures.h"
#include "resource/JCImageIO.h"
#include "support/HostProgramRun.h"
#include "support/HttpTestServer.h"
#include "support/ScriptReplies.h"
#include "support/ScriptText.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

using orva::test::appearsInOrder;
using orva::test::countOf;
using orva::test::LiveHostProgram;
using orva::test::ProgramRun;
using orva::test::TempDir;

namespace {

class HostServicesProgramTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        orva::test::writeStartScripts(package);
        package.write("config.ini",
                      std::string("ThreadMode=") + GetParam() + "\norientation=24\nnotification=1\n");
        package.write("lang/en.ini", orva::test::sourceFile("package/lang/en.ini"));
    }
    std::vector<std::string> folders() const {
        return {"--package", package.path(), "--cache", caches.path(), "--data", data.path()};
    }
    // Runs the host program headless on the package, with its stderr captured.
    ProgramRun run(const std::string& args) {
        return orva::test::runHostProgram("--package " + package.path() + " --cache " + caches.path() +
                                          " --data " + data.path() + " " + args);
    }

    TempDir package, caches, data;
};

using Pixel = std::array<int, 3>;

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The replies of a name the script logged ("reply {...}" lines), their values parsed.
std::vector<nlohmann::json> replies(const std::string& output, const std::string& name) {
    std::vector<nlohmann::json> out;
    size_t at = 0;
    while ((at = output.find("reply {", at)) != std::string::npos) {
        const size_t end = output.find('\n', at);
        const nlohmann::json r = nlohmann::json::parse(output.substr(at + 6, end - at - 6), nullptr, false);
        at = end;
        if (!r.is_object() || r.value("mName", "") != name || !r.contains("v")) continue;
        out.push_back(nlohmann::json::parse(r["v"].get<std::string>(), nullptr, false));
    }
    return out;
}

// The oTj_TabSys values the game was told, in order.
std::vector<int> tabSys(const std::string& output) {
    std::vector<int> values;
    for (const nlohmann::json& r : replies(output, "oTj_TabSys"))
        values.push_back(r.is_object() ? r.value("v", -1) : -1);
    return values;
}

std::function<bool(const std::string&)> toldLast(int v) {
    return [v](const std::string& output) {
        const std::vector<int> values = tabSys(output);
        return !values.empty() && values.back() == v;
    };
}

// The frames drawn when the program went to that state ("[lifecycle] background, N frames
// drawn"), in order.
std::vector<long> framesDrawnAt(const std::string& output, const std::string& state) {
    std::vector<long> counts;
    const std::string line = "[lifecycle] " + state + ", ";
    for (size_t at = output.find(line); at != std::string::npos; at = output.find(line, at + 1))
        counts.push_back(std::strtol(output.c_str() + at + line.size(), nullptr, 10));
    return counts;
}

} // namespace

TEST_P(HostServicesProgramTest, TheKeyboardBarIsDrawnOverTheGameAndInTheScreenshot) {
    // The bar comes up on the third frame, holding the box's value.
    package.write("game/index.js", R"(
var box = new QuarnInput();
box.setValue('hello');
var n = 0;
quarn.setOnDraw(function () {
  if (++n == 3) { box.focus(); console.log('focused'); }
});
)");
    const std::string shot = caches.file("shot.png");
    // Frames to spare: the script thread may start late on a busy machine.
    const ProgramRun result = run("--frames 240 --size 200x100 --scale 2 --screenshot " + shot);
    ASSERT_EQ(result.status, 0) << result.output;
    ASSERT_NE(result.output.find("focused"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("[editbox] shown"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("hello"), std::string::npos) << "the text is never logged";

    const std::string png = caches.read("shot.png");
    int w = 0, h = 0;
    std::unique_ptr<uint8_t, decltype(&std::free)> pixels(
        orva::loadPngFromMemory(reinterpret_cast<const uint8_t*>(png.data()), png.size(), w, h), &std::free);
    ASSERT_NE(pixels, nullptr);
    ASSERT_EQ(w, 400);
    ASSERT_EQ(h, 200);
    auto at = [&](int x, int y) {
        const uint8_t* p = pixels.get() + (size_t(y) * size_t(w) + size_t(x)) * 4;
        return Pixel{p[0], p[1], p[2]};
    };
    // With a window's keyboard (no height) the 50-point bar sits on the view's bottom edge.
    EXPECT_NE(at(200, 40), (Pixel{0, 122, 255}));    // the game, above the bar
    EXPECT_EQ(at(184, 104), (Pixel{255, 255, 255})); // the bar between its field and button
    EXPECT_EQ(at(380, 116), (Pixel{0, 122, 255}));   // the button
    EXPECT_EQ(at(12, 111), (Pixel{0, 122, 255}));    // the field's border
    int dark = 0;                                    // the value's glyphs, inside the field
    for (int y = 112; y < 188; ++y)
        for (int x = 12; x < 178; ++x) {
            const Pixel p = at(x, y);
            dark += p[0] < 90 && p[1] < 90 && p[2] < 90 ? 1 : 0;
        }
    EXPECT_GT(dark, 100);
}

TEST_P(HostServicesProgramTest, ANotificationThatFallsDueIsShownAndTheRestOfTheScheduleStays) {
    package.write("game/index.js", R"(
var n = 0;
quarn.setOnDraw(function () {
  if (++n != 3) return;
  quarnNotify.setOnceNotify(7, 0, 'tick', 'Now', 'Due "at" once');
  quarnNotify.setRepeatNotify(8, 3600000, 2, 'tock', 'Later', 'Tomorrow too');
  console.log('scheduled');
});
)");
    // The due one shows at the next look at the schedule, within a second or so; the
    // program runs at most 60 frames a second, so 300 frames give it a few.
    const ProgramRun result = run("--frames 300");
    ASSERT_EQ(result.status, 0) << result.output;
    ASSERT_NE(result.output.find("scheduled"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("[notification] 7 Now: Due \"at\" once"), std::string::npos)
        << result.output;
    EXPECT_EQ(result.output.find("[notification] 8"), std::string::npos) << result.output;

    // What is still scheduled is in the data folder for the next run.
    const nlohmann::json store =
        nlohmann::json::parse(data.read("notifications/local-notifications.json"), nullptr, false);
    ASSERT_TRUE(store.is_object());
    ASSERT_EQ(store["entries"].size(), 1u);
    EXPECT_EQ(store["entries"][0]["id"], 8);
    EXPECT_EQ(store["entries"][0]["title"], "Later");
    EXPECT_EQ(store["entries"][0]["repeat"], 2);
}

// The signal is the program's from its start: one sent before it started (held back by the
// launcher until the program takes it) or at its first output (the view is being made, the
// game is far off) reaches the game as the state it starts in; later ones reach the program at
// once.
TEST_P(HostServicesProgramTest, SigusrTwoSendsTheGameToTheBackgroundAndBack) {
    package.write("game/index.js", std::string(orva::test::kReplyLoggingGame) + "call('initShell:', {});");
    enum When { BeforeTheStart, AtTheFirstOutput, WhileTheGameRuns };
    const char* const names[] = {"before the start", "at the first output", "while the game runs"};
    for (const When when : {BeforeTheStart, AtTheFirstOutput, WhileTheGameRuns}) {
        SCOPED_TRACE(names[when]);
        TempDir fresh;
        LiveHostProgram quarn({"--frames", "6000", "--package", package.path(), "--cache", caches.path(),
                               "--data", fresh.path()},
                              {when == BeforeTheStart ? SIGUSR2 : 0});
        if (when == AtTheFirstOutput) {
            ASSERT_TRUE(quarn.waitFor([](const std::string& out) { return !out.empty(); }));
        } else if (when == WhileTheGameRuns) {
            ASSERT_TRUE(quarn.waitFor(toldLast(1))) << quarn.output(); // initShell:'s
        }
        quarn.signal(SIGUSR2);
        // The state's reply leaves for the game in the background; the game, whose frames wait
        // while the program is there, hears it on its return.
        ASSERT_TRUE(quarn.waitFor([](const std::string& out) {
            return appearsInOrder(out, "[lifecycle] background", ">>> Call method: [oTj_TabSys]");
        })) << quarn.output();
        quarn.signal(SIGUSR2);
        ASSERT_TRUE(quarn.waitFor("[lifecycle] foreground")) << quarn.output();
        ASSERT_TRUE(quarn.waitFor([](const std::string& out) {
            const std::vector<int> told = tabSys(out);
            return told.size() >= 2 && told[told.size() - 2] == 0 && told.back() == 1;
        })) << quarn.output();
        // Each reply a change: never the foreground while in the background.
        const std::vector<int> told = tabSys(quarn.output());
        EXPECT_EQ(std::adjacent_find(told.begin(), told.end()), told.end()) << quarn.output();
        if (when == BeforeTheStart) {
            EXPECT_EQ(told, (std::vector<int>{0, 1})) << quarn.output();
        }
    }
}

// In the background the draw loop pauses, as the platform's view controller pauses it while the
// app is not active: no frame is drawn (the count of drawn frames waits) while the main loop goes
// on, its posted tasks and timers running and the signals reaching it at once. The game's script
// waits for the frames (in thread mode 2 at its next frame's hand-over), so the game hears of the
// background on its return, then of the return.
TEST_P(HostServicesProgramTest, NothingIsDrawnInTheBackgroundAndDrawingResumesOnItsReturn) {
    // A notification due two seconds after the third frame: the main loop's timer shows it while
    // the program is in the background. Should a loaded machine take the signal later than that,
    // the span in the background is short and the case can only pass by chance, never fail.
    package.write("game/index.js", std::string(orva::test::kReplyLoggingGame) + R"JS(
call('initShell:', {});
var frames = 0;
quarn.setOnDraw(function () {
  if (++frames != 3) return;
  quarnNotify.setOnceNotify(7, 2000, 'tick', 'Due', 'in the background');
  console.log('scheduled');
});
)JS");
    LiveHostProgram quarn(std::vector<std::string>{"--frames", "100000"} + folders());
    ASSERT_TRUE(quarn.waitFor("scheduled")) << quarn.output();
    ASSERT_TRUE(quarn.waitFor(toldLast(1))) << quarn.output(); // initShell:'s
    quarn.signal(SIGUSR2);
    ASSERT_TRUE(quarn.waitFor("[lifecycle] background, ")) << quarn.output();
    ASSERT_TRUE(quarn.waitFor([](const std::string& out) {
        return countOf(out, ">>> Call method: [oTj_TabSys]") == 2;
    })) << quarn.output();
    ASSERT_TRUE(quarn.waitFor("[notification] 7 Due: in the background")) << quarn.output();
    quarn.signal(SIGUSR2);
    ASSERT_TRUE(quarn.waitFor("[lifecycle] foreground, ")) << quarn.output();
    EXPECT_EQ(framesDrawnAt(quarn.output(), "foreground"), framesDrawnAt(quarn.output(), "background"))
        << quarn.output();
    ASSERT_TRUE(quarn.waitFor([](const std::string& out) { return tabSys(out).size() == 3; }))
        << quarn.output();
    EXPECT_EQ(tabSys(quarn.output()), (std::vector<int>{1, 0, 1})) << quarn.output();

    // Drawn again since; back in the background, SIGTERM ends the program at once.
    quarn.signal(SIGUSR2);
    ASSERT_TRUE(quarn.waitFor([](const std::string& out) {
        return framesDrawnAt(out, "background").size() == 2;
    })) << quarn.output();
    const std::vector<long> background = framesDrawnAt(quarn.output(), "background");
    EXPECT_GT(background[1], background[0]) << quarn.output();
    quarn.signal(SIGTERM);
    EXPECT_EQ(quarn.waitForExit(), 0) << quarn.output();
}

TEST_P(HostServicesProgramTest, ThePhotoPickerIsAnsweredByTheOption) {
    TempDir photos;
    auto writePng = [&](const std::string& name, int w, int h) {
        std::vector<uint8_t> pixels(size_t(w * h * 4), 200);
        std::vector<const uint8_t*> rows(static_cast<size_t>(h));
        for (int y = 0; y < h; ++y)
            rows[size_t(y)] = pixels.data() + size_t(y * w * 4);
        ASSERT_TRUE(orva::saveAsPngFile(photos.file(name).c_str(), rows.data(), w, h, 8));
    };
    writePng("a.png", 8, 4);
    writePng("b.png", 6, 6);
    photos.write("notes.txt", "not a photo");
    package.write("settings.ini", "photoLibrary=" + photos.path() + "\n");
    struct Case {
        const char* policy;
        const char* request;
        const char* reply; // none: cancelled, no reply
        int width;
    };
    for (const Case& c :
         {Case{"first", "imageOp:', {mw: 100, mh: 100, opIdx: 3, thumb: 4}", "oTj_imageOpReslt", 8},
          Case{"b.png", "imageOp:', {mw: 100, mh: 100, opIdx: 3, thumb: 0}", "oTj_imageOpReslt", 6},
          Case{"missing.png", "imageOp:', {mw: 100, mh: 100, opIdx: 3}", nullptr, 0},
          Case{"cancel", "imageOp:', {mw: 100, mh: 100, opIdx: 3}", nullptr, 0},
          Case{"first", "uploadIcon:', {width: 16, height: 16, quality: 0.8}", "oTj_UploadIcon", 0},
          Case{"cancel", "uploadIcon:', {width: 16, height: 16, quality: 0.8}", nullptr, 0}}) {
        SCOPED_TRACE(std::string(c.policy) + " " + c.request);
        package.write("game/index.js", std::string(orva::test::kReplyLoggingGame) +
                                           "call('initShell:', {}); call('" + c.request + ");");
        LiveHostProgram quarn({"--frames", "6000", "--photos", c.policy, "--package", package.path(),
                               "--cache", caches.path(), "--data", data.path()});
        if (!c.reply) {
            ASSERT_TRUE(quarn.waitFor("[dialog] answered cancel")) << quarn.output();
            EXPECT_TRUE(replies(quarn.output(), "oTj_imageOpReslt").empty()) << quarn.output();
            EXPECT_TRUE(replies(quarn.output(), "oTj_UploadIcon").empty()) << quarn.output();
            continue;
        }
        ASSERT_TRUE(quarn.waitFor([&](const std::string& out) { return !replies(out, c.reply).empty(); }))
            << quarn.output();
        const nlohmann::json r = replies(quarn.output(), c.reply)[0];
        if (c.width) {
            EXPECT_EQ(r.value("w", 0), c.width);
            EXPECT_EQ(r.value("opIdx", 0), 3);
            EXPECT_EQ(r.value("img", "").rfind("data:image/", 0), 0u);
        } else {
            EXPECT_FALSE(r.value("imgBase64", "").empty());
        }
        EXPECT_NE(quarn.output().find("[dialog] photos"), std::string::npos);
    }
}

TEST_P(HostServicesProgramTest, PaymentsAreAnsweredByTheOption) {
    package.write("store.json", R"([{"id": "gold", "title": "Gold", "price": "6.00", "consumable": true}])");
    package.write("game/index.js",
                  std::string(orva::test::kReplyLoggingGame) +
                      "call('initShell:', {}); call('pay_req:', {goodID: 'gold', uID: 'u'});");
    for (const auto& [policy, state] : {std::pair{"approve", 0}, std::pair{"decline", 2}}) {
        SCOPED_TRACE(policy);
        TempDir fresh;
        LiveHostProgram quarn({"--frames", "6000", "--purchase", policy, "--package", package.path(),
                               "--cache", caches.path(), "--data", fresh.path()});
        ASSERT_TRUE(quarn.waitFor([&](const std::string& out) {
            return !replies(out, "oTj_OnOrder").empty();
        })) << quarn.output();
        EXPECT_EQ(replies(quarn.output(), "oTj_OnOrder")[0].value("state", -1), state);
        EXPECT_EQ(replies(quarn.output(), "oTj_OnOrder")[0].value("goodID", ""), "gold");
        EXPECT_NE(quarn.output().find("[dialog] purchase"), std::string::npos);
    }
    // Deferred: no outcome yet, the payment stays in the queue.
    TempDir fresh;
    LiveHostProgram quarn({"--frames", "6000", "--purchase", "defer", "--package", package.path(), "--cache",
                           caches.path(), "--data", fresh.path()});
    ASSERT_TRUE(quarn.waitFor("[dialog] answered defer")) << quarn.output();
    EXPECT_TRUE(replies(quarn.output(), "oTj_OnOrder").empty());
}

TEST_P(HostServicesProgramTest, RestoreReportsAnEarlierPurchaseThatWasClosed) {
    package.write("store.json", R"([{"id": "vip", "title": "VIP", "price": "30.00", "consumable": false}])");
    // Closes every purchase it is told of; the cache size asked after the close says it is done.
    const std::string closing = std::string(orva::test::kReplyLoggingGame) + R"JS(
var logReply = quarn.platCallBack;
quarn.platCallBack = function (r) {
    logReply(r);
    if (r.mName !== 'oTj_OnOrder') return;
    call('pay_close:', {dealID: JSON.parse(r.v).dealID});
    call('getCacheSize:', {});
};
call('initShell:', {});
)JS";
    package.write("game/index.js", closing + "call('pay_req:', {goodID: 'vip', uID: 'u'});");
    std::string original;
    {
        LiveHostProgram quarn({"--frames", "6000", "--purchase", "approve", "--package", package.path(),
                               "--cache", caches.path(), "--data", data.path()});
        ASSERT_TRUE(quarn.waitFor([&](const std::string& out) {
            return !replies(out, "oTj_CacheSize").empty();
        })) << quarn.output();
        original = replies(quarn.output(), "oTj_OnOrder").at(0).value("dealID", "");
    }
    package.write("game/index.js", closing);
    LiveHostProgram quarn({"--frames", "6000", "--restore", "--package", package.path(), "--cache",
                           caches.path(), "--data", data.path()});
    ASSERT_TRUE(quarn.waitFor([&](const std::string& out) { return !replies(out, "oTj_CacheSize").empty(); }))
        << quarn.output();
    const std::vector<nlohmann::json> orders = replies(quarn.output(), "oTj_OnOrder");
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0].value("state", -1), 0);
    EXPECT_EQ(orders[0].value("goodID", ""), "vip");
    EXPECT_NE(orders[0].value("dealID", ""), original);
}

TEST_P(HostServicesProgramTest, TheWebCaptchaIsClosedHeadlessAndTheScriptToldSo) {
    package.write("settings.ini", "captchaId=c-1\n");
    package.write("index.html", "<html><head></head><body>check</body></html>");
    package.write("game/index.js",
                  std::string(orva::test::kReplyLoggingGame) +
                      "call('initShell:', {}); call('Ct4_Show2:', {EncryptedSceneId: 's'});");
    LiveHostProgram quarn(
        {"--frames", "6000", "--package", package.path(), "--cache", caches.path(), "--data", data.path()});
    ASSERT_TRUE(quarn.waitFor([&](const std::string& out) { return !replies(out, "oTj_Ct4_Err").empty(); }))
        << quarn.output();
    EXPECT_EQ(replies(quarn.output(), "oTj_Ct4_Err")[0], nlohmann::json({{"code", "-1"}}));
}

TEST_P(HostServicesProgramTest, TheLocationSettingGivesAFixAndWithoutOneLocationIsOff) {
    package.write("game/index.js", std::string(orva::test::kReplyLoggingGame) +
                                       "call('initShell:', {}); call('reqGps:', {});");
    const std::string settingsPrompt =
        "[alert] Location: Allow the game to use your location in the system settings.";
    for (const char* setting : {"location = 31.2304, -121.4737", "", "location = 91,0", "location = here"}) {
        SCOPED_TRACE(setting);
        package.write("settings.ini", std::string(setting) + "\n");
        const bool located = std::string(setting).find("31.2304") != std::string::npos;
        LiveHostProgram quarn(std::vector<std::string>{"--frames", "6000"} + folders());
        if (located) {
            ASSERT_TRUE(quarn.waitFor([](const std::string& out) {
                return !replies(out, "oTj_OnGps").empty();
            })) << quarn.output();
            const nlohmann::json fix = replies(quarn.output(), "oTj_OnGps")[0];
            EXPECT_DOUBLE_EQ(fix.value("latitude", 0.0), 31.2304);
            EXPECT_DOUBLE_EQ(fix.value("longitude", 0.0), -121.4737);
            EXPECT_NE(quarn.output().find("[location] the game may use the location"), std::string::npos);
            continue;
        }
        // Off: the location framework's answer for services that are off (denied), its prompt.
        ASSERT_TRUE(quarn.waitFor(settingsPrompt)) << quarn.output();
        EXPECT_TRUE(replies(quarn.output(), "oTj_OnGps").empty());
        EXPECT_EQ(quarn.output().find("location: not available"), std::string::npos) << quarn.output();
        EXPECT_EQ(quarn.output().find("the location setting is not") != std::string::npos, *setting != '\0')
            << quarn.output();
    }
}

// Sharing reaches the local messaging kit, whose answer comes back as a link that opens the
// app; a picture goes to the share sheet or, not decoding, brings the failure alert; the live
// page opens as openWeb: does. Links given at launch reach the app delegate: the kit's own
// (its scheme, or its universal link) are taken, others not.
TEST_P(HostServicesProgramTest, SharingLiveVideoAndLinksThatOpenTheAppReachTheLocalStandIns) {
    const std::string appId = "wx0123456789abcdef";
    package.write("settings.ini",
                  "wechatAppId = " + appId + "\nwechatUniversalLink = https://links.example/app/\n");
    const uint8_t rgba[3 * 2 * 4] = {};
    size_t length = 0;
    uint8_t* png = orva::convertBitmapToPng(rgba, 3, 2, length);
    std::string picture(4 * ((length + 2) / 3) + 1, '\0');
    picture.resize(size_t(orva::base64Encode(picture.data(), png, length)));
    std::free(png);
    package.write("game/index.js", std::string(orva::test::kReplyLoggingGame) + R"JS(
call('initShell:', {});
call('shareUrl:', {platform: 1, url: 'https://game.example/r?u=secret', title: 'T', desc: 'D'});
call('shareImg:', {img64: 'bm90IGEgcGljdHVyZQ=='});
call('shareImg:', {img64: ')JS" + picture +
                                       R"JS('});
call('live_start:', {vidUrl: 'https://live.example/1?token=secret'});
)JS");
    struct Case {
        std::string link;
        std::vector<std::string> lines;
    };
    const std::vector<std::string> always = {
        "[messaging] registered with a universal link",
        "[messaging] web page to a chat: https://game.example/r",
        "UserActivity : https://links.example/app/*/resp",
        "[messaging] response 0",
        "[alert] Notice: The picture could not be shared.",
        "[share] a picture of 3x2",
        "[url] open https://live.example/1",
    };
    for (const Case& c :
         {Case{appId + "://resp?errCode=-2", {"[messaging] response -2"}},
          Case{"https://links.example/app/" + appId + "/resp?errCode=-4", {"[messaging] response -4"}},
          Case{"https://other.example/app/" + appId + "/resp", {"[link] not taken by the app"}},
          Case{"other://resp?errCode=-5", {"[link] not taken by the app"}},
          // A link whose text would forge a line of the log and clear the screen.
          Case{"https://other.example/x\n01:00:00.000 quarn[1] [link] taken by the app (forged)\x1b[2J",
               {"[link] not taken by the app", "(forged)\\x1b[2J"}}}) {
        SCOPED_TRACE(c.link);
        LiveHostProgram quarn(std::vector<std::string>{"--frames", "6000", "--open-url", c.link} + folders());
        std::vector<std::string> lines = always;
        lines.insert(lines.end(), c.lines.begin(), c.lines.end());
        ASSERT_TRUE(quarn.waitFor([&](const std::string& out) {
            return std::all_of(lines.begin(), lines.end(),
                               [&](const std::string& l) { return out.find(l) != std::string::npos; });
        })) << quarn.output();
        for (const char* placeholder : {"messaging kit: not", "share sheet: not", "live video: not"})
            EXPECT_EQ(quarn.output().find(placeholder), std::string::npos) << quarn.output();
        // Neither the URLs' queries nor the app id reach the log (the script's own reply
        // lines aside, which carry no secrets here).
        EXPECT_EQ(quarn.output().find("secret"), std::string::npos) << quarn.output();
        EXPECT_EQ(quarn.output().find(appId), std::string::npos) << quarn.output();
        EXPECT_EQ(quarn.output().find('\x1b'), std::string::npos) << quarn.output();
        EXPECT_EQ(quarn.output().find("\n01:00:00.000 quarn[1]"), std::string::npos) << quarn.output();
    }
}

// Folders given relative to where the program starts, as a developer types them from inside
// a package: a video over HTTP plays from the video cache, and clearing the cache reaches it.
TEST_P(HostServicesProgramTest, RelativeFoldersWorkFromInsideThePackage) {
    SKIP_WITHOUT_FFMPEG();
    TempDir clips;
    const std::string clip =
        orva::test::fileBytes(orva::test::makeColourClip(clips.file("red.mp4"), {"red"}));
    ASSERT_FALSE(clip.empty()) << "ffmpeg failed";
    orva::test::HttpTestServer server;
    ASSERT_TRUE(server.start());
    server.route("/red.mp4", orva::test::HttpResponse{200, {{"Content-Type", "video/mp4"}}, clip});
    package.write("cache/old.bin", "left from before");
    package.write("game/index.js", std::string(orva::test::kReplyLoggingGame) + R"JS(
call('initShell:', {});
var v = new QuarnVideo();
['canplay', 'error'].forEach(function (n) { v.addEvent(n); });
v._setDispatchEventFunc(function (name) {
  console.log('video ' + name);
  if (name !== 'canplay') return;
  call('deleteCache:', {});
  call('getCacheSize:', {});
});
quarn.setOnDraw(function () {});
v.src = ')JS" + server.url("/red.mp4") +
                                       R"JS(';
)JS");
    LiveHostProgram quarn({"--frames", "6000", "--package", ".", "--cache", "cache", "--data", "data"},
                          {0, package.path()});
    ASSERT_TRUE(quarn.waitFor([](const std::string& out) {
        return out.find("video error") != std::string::npos || !replies(out, "oTj_CacheSize").empty();
    })) << quarn.output();
    EXPECT_EQ(quarn.output().find("video error"), std::string::npos) << quarn.output();
    EXPECT_FALSE(std::filesystem::exists(package.file("cache/old.bin")));
    EXPECT_TRUE(std::filesystem::exists(package.file("data/Preferences/defaults.json")));
}

INSTANTIATE_TEST_SUITE_P(BothThreadModes, HostServicesProgramTest, ::testing::Values("1", "2"),
                         [](const auto& p) { return std::string(p.param) == "1" ? "Single" : "Double"; });
