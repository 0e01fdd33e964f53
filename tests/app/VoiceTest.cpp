// Voice rooms and voice messages through the real thing: the game script calls JSBridge,
// the voice service talks to the local voice kit, whose events reach it only inside the
// 1/30 s poll on the main loop, and the oTj_ replies are read as the script received them.
#include "app/GMEHelper.h"
#include "app/LanguageWrapper.h"
#include "core/JCScriptRuntime.h"
#include "core/quarnRuntime.h"
#include "host/LocalVoiceKit.h"
#include "host/NotificationCenter.h"
#include "host/Platform.h"
#include "host/test/ScriptedMicrophonePermission.h"
#include "media/JCAudioManager.h"
#include "support/AppHost.h"
#include "support/ScriptReplies.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <nlohmann/json.hpp>

#include <atomic>
#include <fstream>
#include <functional>
#include <sstream>
#include <set>

using namespace orva;
using nlohmann::json;
using orva::test::AppHost;
using Status = host::MicrophonePermission::Status;

namespace {

// The ID must keep the same digits as the number 1400012345 that the keys test passes to
// GenAuthBuffer, since that test compares the two tickets. Both strings are also searched for in
// the log, so they have to be distinctive enough not to turn up there by chance.
const app::VoiceSettings kSettings{"1400012345", "5f3a9c0e7d21b4a6"};

// The kit, the voice service over it and the microphone permission, in the services table
// while they live. Made after the host, so it goes before the host's main loop does.
struct VoiceRig {
    // The helper takes the kit by name, so the kit must be declared before it: members are built
    // in the order of declaration and destroyed in reverse, which lets the helper go while its kit
    // still lives.
    VoiceRig() : helper(kit, kSettings) {
        previous = app::appServices().voice;
        app::appServices().voice = &helper;
    }
    // The destructor's body runs before the members are destroyed, so the table has stopped
    // pointing at the helper by the time the helper goes.
    ~VoiceRig() { app::appServices().voice = previous; }
    host::LocalVoiceKit kit;
    host::ScriptedMicrophonePermission permission{Status::Authorized};
    app::GMEHelper helper;
    app::VoiceService* previous;
};

using Reply = orva::test::ScriptReply;

// The parameter is the host's thread mode, 1 or 2. A test makes the host, then the rig, then calls
// start(), and from there on the helpers see only the replies its own script lines and kit events
// cause.
class VoiceTest : public ::testing::TestWithParam<int> {
protected:
    // With the consent stored, the launch goes straight on to the game; without it a dialog would
    // have to be answered first, as the VoicePollTest case does.
    AppHost::Options options() {
        AppHost::Options o;
        o.threadMode = GetParam();
        o.consentStored = true;
        o.files = {{"game/index.js", orva::test::kReplyLoggingGame}};
        return o;
    }
    // While this waits, m_nBase is still 0, so the four replies are counted from the very first
    // one. Setting the base afterwards hides them from replies(). A failed ASSERT here returns
    // from start() only, not from the test that called it.
    void start(AppHost& host) {
        host.launch();
        ASSERT_TRUE(host.runUntilLogged("game ready"));
        js(host, "call('initShell:', {})");
        ASSERT_TRUE(waitReplies(host, 4));
        m_nBase = replies(host).size();
    }
    static void js(AppHost& host, const std::string& code) { host.controller().runtime()->runJS(code); }
    // The replies after initShell:'s, in order.
    std::vector<Reply> replies(AppHost& host) const {
        // The list is read afresh on each call, so an index taken from an earlier size stays good
        // as long as replies are only added. The min keeps the erase within the list if there are
        // fewer replies than the base.
        std::vector<Reply> out = orva::test::scriptReplies(host);
        if (m_nBase) out.erase(out.begin(), out.begin() + long(std::min(m_nBase, out.size())));
        return out;
    }
    std::vector<Reply> named(AppHost& host, const std::string& name) const {
        std::vector<Reply> out;
        for (const Reply& r : replies(host))
            if (r.name == name) out.push_back(r);
        return out;
    }
    bool waitReplies(AppHost& host, size_t count) {
        return host.runUntil([&] { return replies(host).size() >= count; });
    }
    // The value is compared as text, so key order and number format count. A reply given earlier
    // in the same test satisfies it too; wait for a value that has not occurred yet, as
    // "local-ptt-2" after "local-ptt-1".
    bool waitReply(AppHost& host, const std::string& name, const std::string& value) {
        return host.runUntil([&] {
            for (const Reply& r : replies(host))
                if (r.name == name && r.value == value) return true;
            return false;
        });
    }
    // Runs the script line and lets everything it caused settle (polls included).
    static void settle(AppHost& host, const std::string& code) {
        // The number grows with each call, so the wait below cannot be met by the marker of an
        // earlier one.
        static int s_marker = 0;
        const std::string marker = "settled " + std::to_string(++s_marker);
        // The marker is logged last in the same piece of script, so once it shows, the calls
        // before it have been made. The six frames after it are for what those calls set going.
        js(host, code + "; call('hideSplash'); console.log('" + marker + "');");
        ASSERT_TRUE(host.runUntilLogged(marker));
        host.runFrames(6);
    }
    // Waits by the kit's own count of polls, not by frames, because the poll has its own period
    // and a number of frames need not contain one. The poll must be running: while the app is
    // resigned the count stands still and the wait fails.
    static void settlePolls(AppHost& host, VoiceRig& rig) {
        const uint64_t target = rig.kit.polls() + 3;
        ASSERT_TRUE(host.runUntil([&] { return rig.kit.polls() >= target; }));
        host.runFrames(6);
    }

    size_t m_nBase = 0;
};

} // namespace

// All the cases share one host and one kit, so each is measured against the counts taken just
// before it.
TEST_P(VoiceTest, RoomRequestsAndEventsReachTheScript) {
    AppHost host(options());
    VoiceRig rig;
    start(host);
    // A case with a call is started by the script, one without by an event that setup queues in
    // the kit. When value is null, the check is that no reply of any name came.
    struct Case {
        const char* name;
        std::function<void(host::LocalVoiceKit&)> setup;
        const char* call; // null: the kit sends the event by itself
        const char* reply;
        const char* value; // null: no reply at all
        const char* kitCall;
    };
    // The tickets are hex text and the last number of the EnterRoom call follows their length in
    // bytes: 'a1b2c' has five digits and gives 3, '00' gives 1 and an empty ticket 0.
    const Case cases[] = {
        {"enter", nullptr, "call('enterRoom:', {roomId: 'r1', authBuffer: 'a1b2c'})", "oTj_EnterRoom",
         R"({"ret":0})", "EnterRoom r1 1 3"},
        {"enter with no ticket", nullptr, "call('enterRoom:', {roomId: 'r2', authBuffer: ''})",
         "oTj_EnterRoom", R"({"ret":0})", "EnterRoom r2 1 0"},
        {"enter refused at once", [](host::LocalVoiceKit& k) { k.setResult("EnterRoom", 1001); },
         "call('enterRoom:', {roomId: 'r3', authBuffer: '00'})", "oTj_EnterRoom", R"({"ret":1001})",
         "EnterRoom r3 1 1"},
        {"enter failed later",
         [](host::LocalVoiceKit& k) {
             // The request itself is accepted and the failure comes with the event, so the script
             // must get its single reply from the event. In the case before, the refusal is
             // immediate and the single reply carries 1001.
             k.setResult("EnterRoom", 0);
             k.setEventResult(host::kVoiceEventEnterRoom, 7006);
         },
         "call('enterRoom:', {roomId: 'r4', authBuffer: '00'})", "oTj_EnterRoom", R"({"ret":7006})",
         "EnterRoom r4"},
        {"exit", nullptr, "call('exitRoom:', {})", "oTj_ExitRoom", R"({"ret":0})", "ExitRoom"},
        {"exit refused", [](host::LocalVoiceKit& k) { k.setResult("ExitRoom", 1101); },
         "call('exitRoom:', {})", "oTj_ExitRoom", R"({"ret":1101})", "ExitRoom"},
        {"mic on", nullptr, "call('enableMic:', {enable: true})", "oTj_EnableMic", R"({"ret":0,"enable":1})",
         "EnableMic 1"},
        {"mic off", nullptr, "call('enableMic:', {enable: false})", "oTj_EnableMic",
         R"({"ret":0,"enable":0})", "EnableMic 0"},
        {"mic refused by the kit", [](host::LocalVoiceKit& k) { k.setResult("EnableMic", 1003); },
         "call('enableMic:', {enable: true})", "oTj_EnableMic", R"({"ret":1003,"enable":0})", "EnableMic 1"},
        {"speaker on", nullptr, "call('enableSpeaker:', {enable: true})", "oTj_EnableSpeaker",
         R"({"ret":0,"enable":1})", "EnableSpeaker 1"},
        {"silence a member", nullptr, "call('banUserVoice:', {openId: 'u\"2', ban: true})",
         "oTj_BanUserVoice", R"({"ret":0,"openId":"u\"2"})", "AddAudioBlackList u\"2"},
        {"hear a member again", [](host::LocalVoiceKit& k) { k.setResult("RemoveAudioBlackList", 5); },
         "call('banUserVoice:', {openId: 'u3', ban: false})", "oTj_BanUserVoice",
         R"({"ret":5,"openId":"u3"})", "RemoveAudioBlackList u3"},
        {"members changed",
         [](host::LocalVoiceKit& k) {
             // Of the three member events only this one, with names in its list, gives a reply; an
             // empty list and a missing one are both passed over silently.
             k.queueEvent(host::kVoiceEventRoomMembers, {{"event_id", 1}, {"user_list", {"a", "b"}}});
         },
         nullptr, "oTj_RoomUserUpdate", R"({"event":1,"users":["a","b"]})", nullptr},
        {"members event with an empty list",
         [](host::LocalVoiceKit& k) {
             k.queueEvent(host::kVoiceEventRoomMembers, {{"event_id", 2}, {"user_list", json::array()}});
         },
         nullptr, "oTj_RoomUserUpdate", nullptr, nullptr},
        {"members event without a list",
         [](host::LocalVoiceKit& k) {
             k.queueEvent(host::kVoiceEventRoomMembers, {{"event_id", 3}});
         },
         nullptr, "oTj_RoomUserUpdate", nullptr, nullptr},
        {"an event of no interest",
         [](host::LocalVoiceKit& k) {
             // The event carries a result as an answer to a request would, so a service that
             // looked at that field alone would wrongly send a reply.
             k.queueEvent(9, {{"result", 1}});
         },
         nullptr, "oTj_EnterRoom", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Results set by one case stay in the kit, so these are put back before the case's own
        // setup runs. The 5 for RemoveAudioBlackList is not, as no later case makes that call; a
        // new case that does would have to reset it.
        rig.kit.setResult("EnterRoom", 0);
        rig.kit.setResult("ExitRoom", 0);
        rig.kit.setResult("EnableMic", 0);
        rig.kit.setEventResult(host::kVoiceEventEnterRoom, 0);
        if (c.setup) c.setup(rig.kit);
        const size_t before = replies(host).size();
        const size_t kitCalls = rig.kit.calls().size();
        if (c.call) settle(host, c.call);
        // Needed also where no reply or only one is expected: a surplus reply would come with a
        // later poll, and the count below would miss it if taken too early.
        settlePolls(host, rig);
        const std::vector<Reply> got = replies(host);
        if (!c.value) {
            EXPECT_EQ(got.size(), before);
            continue;
        }
        // This has to stop the test on a mismatch, because back() below needs at least one reply.
        ASSERT_EQ(got.size(), before + 1); // exactly one reply per request or event
        EXPECT_EQ(got.back().name, c.reply);
        EXPECT_EQ(got.back().value, c.value);
        if (c.kitCall) {
            ASSERT_GT(rig.kit.calls().size(), kitCalls);
            // The index kitCalls is the first call made since the case began. Only the start is
            // compared, so "EnterRoom r4" holds whatever numbers follow.
            EXPECT_THAT(rig.kit.calls()[kitCalls], ::testing::StartsWith(c.kitCall));
        }
    }
    // The last room entered is r4 with the ticket '00': one zero byte, which shows that the text
    // was decoded. Passed on as characters it would be two bytes, 0x30 0x30.
    EXPECT_EQ(rig.kit.lastRoomTicket(), (std::vector<uint8_t>{0x00}));
    EXPECT_TRUE(host.log().contains(">>> enableMic failed: 1003"));
}

TEST_P(VoiceTest, KitEventsArriveOnlyThroughThePollWhichPausesWithTheApp) {
    AppHost host(options());
    VoiceRig rig;
    start(host);
    // Posted before the room is entered, so that the kit's event is still waiting when the checks
    // are made. The script goes on running meanwhile, which is why settle() works here and
    // settlePolls() would not.
    host::NotificationCenter::defaultCenter().post({host::kWillResignActive, {}});
    settle(host, "call('enterRoom:', {roomId: 'r1', authBuffer: 'ff'})");
    const uint64_t polls = rig.kit.polls();
    host.runFrames(20);
    EXPECT_EQ(rig.kit.polls(), polls); // paused: the kit is not asked
    // One waiting event shows that the request did reach the kit and only the answer is held back.
    EXPECT_EQ(rig.kit.pendingEvents(), 1u);
    EXPECT_TRUE(named(host, "oTj_EnterRoom").empty());

    host::NotificationCenter::defaultCenter().post({host::kDidBecomeActive, {}});
    ASSERT_TRUE(waitReply(host, "oTj_EnterRoom", R"({"ret":0})"));
    EXPECT_EQ(rig.kit.pendingEvents(), 0u);
}

// The user may leave before answering the consent dialog: the poll starts with the services
// after consent, and starts paused.
TEST(VoicePollTest, AnAppThatResignedBeforeConsentStartsThePollPaused) {
    // No stored consent here, so the launch stops at the dialog and the services start only after
    // "agree" is pressed.
    AppHost::Options o;
    o.files = {{"game/index.js", orva::test::kReplyLoggingGame}};
    AppHost host(o);
    VoiceRig rig;
    host.launch();
    // The app resigns before there is a poll to pause, so that state has to be remembered until
    // the poll is made. Posting it after the press would test the ordinary pause instead.
    host::NotificationCenter::defaultCenter().post({host::kWillResignActive, {}});
    ASSERT_TRUE(host.dialogs().press("agree"));
    ASSERT_TRUE(host.runUntilLogged("game ready"));
    host.runFrames(20);
    EXPECT_EQ(rig.kit.polls(), 0u);
    host::NotificationCenter::defaultCenter().post({host::kDidBecomeActive, {}});
    EXPECT_TRUE(host.runUntil([&] { return rig.kit.polls() >= 3; }));
}

TEST_P(VoiceTest, ARecordedMessageIsUploadedRecognisedAndPlayedBack) {
    AppHost host(options());
    VoiceRig rig;
    start(host);
    settle(host, "call('initGME:', {openId: 'p1'})");
    // The whole list is compared, in order: setting up must make these calls and no others, and
    // nothing before initGME: may have called the kit.
    EXPECT_EQ(rig.kit.calls(),
              (std::vector<std::string>{"InitEngine 10", "GenAuthBuffer", "ApplyPTTAuthbuffer 16",
                                        "SetDefaultAudienceAudioCategory 1", "SetMicVolume 200",
                                        "SetSpeakerVolume 200"}));
    // The quotes and the newline must arrive escaped, or the reply would not be valid JSON. The
    // expected values below are raw strings, so \" and \n stand there as two characters each.
    rig.kit.setRecognisedText("hello \"world\"\n");
    rig.kit.setMicLevel(50);

    // A limit of 2 s: the countdown stops the recording at its second tick.
    js(host, "call('recordStart:', {maxTime: '2'})");
    // The limit was given as the text '2', while the other recordings give a number; both are
    // taken. The script sends no recordStop: here, so this reply can come only through the
    // countdown, then the upload and the recognition.
    ASSERT_TRUE(waitReply(host, "oTj_OnMic", R"({"state":2,"v1":"local-ptt-1","v2":"hello \"world\"\n"})"));
    // The kit is told the limit in milliseconds: 2 s becomes 2000.
    EXPECT_EQ(rig.kit.count("SetMaxMessageLength 2000"), 1u);
    EXPECT_EQ(rig.kit.count("StopRecording"), 1u);
    EXPECT_FALSE(rig.helper.isRecordingTimed());
    EXPECT_EQ(rig.helper.totalTime(), 0);
    std::vector<Reply> mic = named(host, "oTj_OnMic");
    ASSERT_GE(mic.size(), 2u);
    // All but the last reply are reports during the recording: the mic level 50 shows as 0.250000,
    // and v2 is the whole seconds 0, 1 or 2. Writing i + 1 < size avoids a subtraction that would
    // wrap round on an empty list.
    for (size_t i = 0; i + 1 < mic.size(); ++i)
        EXPECT_THAT(mic[i].value,
                    ::testing::MatchesRegex(R"(\{"state":1,"v1":0\.250000,"v2":[012]\.000000\})"));
    // The recording was deleted once uploaded.
    std::string recorded;
    // rfind with position 0 tests for a prefix, and 15 is the length of "StartRecording " with its
    // space. The last match wins, so this is the path of the latest recording.
    for (const std::string& c : rig.kit.calls())
        if (c.rfind("StartRecording ", 0) == 0) recorded = c.substr(15);
    EXPECT_THAT(recorded, ::testing::MatchesRegex(".*/records/[0-9]{14}(-[0-9]+)?\\.ptt"));
    EXPECT_EQ(boost::filesystem::path(recorded).parent_path(),
              boost::filesystem::path(host.caches().path() + "/records"));
    EXPECT_FALSE(boost::filesystem::exists(recorded));

    // Download and playback of the message.
    js(host, "call('ps_Mic:', {url: 'local-ptt-1'})");
    ASSERT_TRUE(waitReply(host, "oTj_MicPlay", R"({"state":2,"time":0})"));
    const std::vector<Reply> play = named(host, "oTj_MicPlay");
    // Exactly two replies for one playback: the start with the message's 3000 ms and the end with
    // 0.
    ASSERT_EQ(play.size(), 2u);
    EXPECT_EQ(play[0].value, R"({"state":1,"time":3000})");
    std::string downloaded;
    for (const std::string& c : rig.kit.calls())
        if (c.rfind("PlayRecordedFile ", 0) == 0) downloaded = c.substr(17);
    EXPECT_NE(downloaded, recorded);
    // Without this check the next one would pass even if nothing had been played, as an empty path
    // does not exist either.
    EXPECT_FALSE(downloaded.empty());
    EXPECT_FALSE(boost::filesystem::exists(downloaded)); // deleted when played

    // No limit: only the script stops it; a cancelled one goes nowhere.
    const size_t before = named(host, "oTj_OnMic").size();
    settle(host, "call('recordStart:', {maxTime: 0})");
    settle(host, "call('recordStop:', {cancel: 1})");
    settlePolls(host, rig);
    EXPECT_EQ(rig.kit.count("CancelRecording"), 1u);
    // The cancelled recording may still have sent level reports, so the check is not on their
    // number but that each new reply has state 1, neither a result nor a failure.
    for (size_t i = before; i < named(host, "oTj_OnMic").size(); ++i)
        EXPECT_THAT(named(host, "oTj_OnMic")[i].value, ::testing::StartsWith(R"({"state":1,)"));
    settle(host, "call('recordStart:', {maxTime: 0})");
    js(host, "call('recordStop:', {cancel: 0})");
    // The number is 2 although this is the third recording: the cancelled one was never uploaded
    // and used up no ID.
    ASSERT_TRUE(waitReply(host, "oTj_OnMic", R"({"state":2,"v1":"local-ptt-2","v2":"hello \"world\"\n"})"));
}

// Each case lets one link of the chain fail, recording or upload, and checks that the script hears
// state 0 and never state 2, and whether the recorded file is left on disk.
TEST_P(VoiceTest, FailuresAlongTheMessageChainReachTheScript) {
    AppHost host(options());
    VoiceRig rig;
    start(host);
    struct Case {
        const char* name;
        int event;
        int result;
        // After a failed upload the recording is still there, unlike after a successful one, where
        // it is deleted. A failed recording leaves no file.
        bool recordingKept;
    };
    const Case cases[] = {
        {"recording failed", host::kVoiceEventRecordComplete, 4101, false},
        {"upload failed", host::kVoiceEventUploadComplete, 32775, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both results are cleared first, so that the failure of the case before does not stop
        // this one at the wrong link.
        rig.kit.setEventResult(host::kVoiceEventRecordComplete, 0);
        rig.kit.setEventResult(host::kVoiceEventUploadComplete, 0);
        rig.kit.setEventResult(c.event, c.result);
        const size_t before = replies(host).size();
        settle(host, "call('recordStart:', {maxTime: 30})");
        js(host, "call('recordStop:', {cancel: 0})");
        // Only replies from this case on are looked at; the second case waits for the same text as
        // the first and would otherwise be satisfied at once.
        ASSERT_TRUE(host.runUntil([&] {
            for (size_t i = before; i < replies(host).size(); ++i)
                if (replies(host)[i].value == R"({"state":0})") return true;
            return false;
        }));
        // Gives a mistaken success reply the time to arrive before the loop below looks for one.
        settlePolls(host, rig);
        std::string recorded;
        for (const std::string& call : rig.kit.calls())
            if (call.rfind("StartRecording ", 0) == 0) recorded = call.substr(15);
        EXPECT_EQ(boost::filesystem::exists(recorded), c.recordingKept);
        for (size_t i = before; i < replies(host).size(); ++i)
            EXPECT_EQ(replies(host)[i].value.find("\"state\":2"), std::string::npos);
    }
    // The kit refuses to record: state 0 at once.
    rig.kit.setResult("StartRecording", 4097);
    // settle() is enough without waiting for polls, since the refusal is the direct result of the
    // call and not an event.
    settle(host, "call('recordStart:', {maxTime: 30})");
    EXPECT_EQ(named(host, "oTj_OnMic").back().value, R"({"state":0})");
    EXPECT_FALSE(rig.helper.isRecordingTimed());
    // A message that cannot be downloaded.
    js(host, "call('ps_Mic:', {url: 'no-such-file'})");
    ASSERT_TRUE(waitReply(host, "oTj_MicPlay", R"({"state":0,"time":0})"));
}

// The replies, the prompts and the kit calls of each case are compared exactly, so an extra one of
// any kind fails it too.
TEST_P(VoiceTest, WithoutMicrophonePermissionNothingIsRecordedOrSwitchedOn) {
    AppHost host(options());
    VoiceRig rig;
    start(host);
    struct Case {
        const char* name;
        Status status;
        const char* call;
        // Set only where the status is NotDetermined, as only then is there a question to answer.
        std::optional<bool> answer; // the user's answer to the system's question
        const char* reply;          // the script's reply after all of it
        const char* prompt;         // the settings prompt's text, null: none
        const char* kitCall;        // the kit call made in the end, null: none
    };
    // Recording and chat differ once the user grants the permission: chat then switches the
    // microphone on and replies with success, while a recording still ends with state 0 and no kit
    // call, so the script has to ask for it again. Switching the microphone off asks for nothing
    // even when denied.
    const Case cases[] = {
        {"record, denied", Status::Denied, "call('recordStart:', {maxTime: 5})", std::nullopt,
         R"(oTj_OnMic {"state":0})", "Permission.Record.Content", nullptr},
        {"record, restricted", Status::Restricted, "call('recordStart:', {maxTime: 5})", std::nullopt,
         R"(oTj_OnMic {"state":0})", "Permission.Record.Content", nullptr},
        {"record, asked and refused", Status::NotDetermined, "call('recordStart:', {maxTime: 5})", false,
         R"(oTj_OnMic {"state":0})", "Permission.Record.Content", nullptr},
        {"record, asked and granted", Status::NotDetermined, "call('recordStart:', {maxTime: 5})", true,
         R"(oTj_OnMic {"state":0})", nullptr, nullptr},
        {"chat, denied", Status::Denied, "call('enableMic:', {enable: true})", std::nullopt,
         R"(oTj_EnableMic {"ret":1,"enable":0})", "Permission.Chat.Content", nullptr},
        {"chat, asked and refused", Status::NotDetermined, "call('enableMic:', {enable: true})", false,
         R"(oTj_EnableMic {"ret":1,"enable":0})", "Permission.Chat.Content", nullptr},
        {"chat, asked and granted", Status::NotDetermined, "call('enableMic:', {enable: true})", true,
         R"(oTj_EnableMic {"ret":0,"enable":1})", nullptr, "EnableMic 1"},
        {"chat, switching off needs no permission", Status::Denied, "call('enableMic:', {enable: false})",
         std::nullopt, R"(oTj_EnableMic {"ret":0,"enable":0})", nullptr, "EnableMic 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig.permission.setStatus(c.status);
        const size_t alerts = host.alerts().shown().size();
        const size_t before = replies(host).size();
        const size_t kitCalls = rig.kit.calls().size();
        settle(host, c.call);
        if (c.answer) {
            // Checks that the question is really open before it is answered, and that it was asked
            // just once.
            EXPECT_EQ(rig.permission.pendingRequests(), 1u);
            rig.permission.answer(*c.answer);
        }
        // The answer's reply comes through the main loop, after any number of frames.
        EXPECT_TRUE(waitReplies(host, before + 1));
        // The wait above ends at the first reply; these frames let a second one show up in the
        // exact comparison.
        host.runFrames(6);
        std::vector<std::string> got;
        for (size_t i = before; i < replies(host).size(); ++i)
            got.push_back(replies(host)[i].name + " " + replies(host)[i].value);
        EXPECT_EQ(got, std::vector<std::string>{c.reply});
        const auto shown = host.alerts().shown();
        if (c.prompt) {
            // The list of alerts keeps those of the earlier cases, hence the comparison with the
            // count taken before. It must stop the test on a mismatch, as back() is read next.
            ASSERT_EQ(shown.size(), alerts + 1);
            EXPECT_EQ(shown.back().title, "Microphone");
            EXPECT_EQ(shown.back().message, app::LanguageWrapper::LocalizedString(c.prompt));
            // If the text were missing from the language file and the key came back instead, the
            // check above would compare the key with itself and pass; this one would not.
            EXPECT_NE(shown.back().message, c.prompt);
            // Closes the prompt so that it is not still open when the next case starts.
            while (host.alerts().isOpen())
                host.alerts().dismiss(0);
        } else {
            EXPECT_EQ(shown.size(), alerts);
        }
        std::vector<std::string> made(rig.kit.calls().begin() + long(kitCalls), rig.kit.calls().end());
        EXPECT_EQ(made, c.kitCall ? std::vector<std::string>{c.kitCall} : std::vector<std::string>{});
        EXPECT_FALSE(rig.kit.isRecording());
    }
}

TEST_P(VoiceTest, VoiceKeysComeFromSettingsAndNeverReachTheLog) {
    AppHost host(options());
    VoiceRig rig;
    start(host);
    settle(host, "call('initGME:', {openId: 'p9'})");
    // A second kit given the same ID, user and key makes the same ticket, so equality shows that
    // the service used the values from its settings and the script's openId.
    EXPECT_EQ(rig.kit.pttTicket(),
              host::LocalVoiceKit().GenAuthBuffer(1400012345, "", "p9", kSettings.authKey));
    std::string ticketHex;
    // Two lower-case digits a byte, the high half first: 0x3f gives '3' from b >> 4 and 'f' from b
    // & 15.
    for (uint8_t b : rig.kit.pttTicket()) {
        static const char* digits = "0123456789abcdef";
        ticketHex += digits[b >> 4];
        ticketHex += digits[b & 15];
    }
    for (const std::string& e : host.log().entries()) {
        EXPECT_EQ(e.find(kSettings.appId), std::string::npos) << e;
        EXPECT_EQ(e.find(kSettings.authKey), std::string::npos) << e;
        EXPECT_EQ(e.find(ticketHex), std::string::npos) << e;
    }
    // The shipped package carries them as settings.
    test::TempDir dir;
    dir.write("settings.ini", test::sourceFile("package/settings.ini"));
    const app::VoiceSettings shipped = app::VoiceSettings::fromIniFile(dir.file("settings.ini"));
    // Only the form of the shipped values is checked, ten digits and sixteen hex digits, so the
    // package may change them without touching this test.
    EXPECT_THAT(shipped.appId, ::testing::MatchesRegex("[0-9]{10}"));
    EXPECT_THAT(shipped.authKey, ::testing::MatchesRegex("[0-9a-f]{16}"));
}

TEST_P(VoiceTest, SoundEffectsArePlayedByTheEnginesEffectPlayer) {
    std::ifstream tone(QUARN_SOURCE_DIR "/fuzz/corpus/ogg/tone_1ch_8000.ogg", std::ios::binary);
    std::ostringstream bytes;
    bytes << tone.rdbuf();
    // A file that could not be opened also ends up as an empty string here, so a wrong path stops
    // the test before it blames the player.
    ASSERT_FALSE(bytes.str().empty());
    auto o = options();
    o.files["sound/7.ogg"] = bytes.str();
    // It starts with the marker of an Ogg page but has no stream behind it, so it gets past a look
    // at the first bytes and fails only when decoded.
    o.files["sound/8.ogg"] = "OggS and nothing of a stream";
    AppHost host(o);
    VoiceRig rig;
    // Makes the kit hand its effects to the engine, so that the files really are opened and
    // decoded.
    rig.kit.setEffectPlayer([](int, const std::string& path, bool) { app::playEffectWithEngine(path); });
    start(host);
    settle(host, "call('ps_Eff:', {id: 7}); call('ps_Eff:', {id: 8})");
    EXPECT_EQ(rig.kit.count("PlayEffect"), 2u);
    // Asked after the effects on the JS thread: the good one was decoded for playing.
    const std::string sounds = host.package().path() + "/sound/";
    // Stays at -1 until the posted function has run, which the wait below relies on. It is atomic
    // because that function may run on another thread than this one.
    std::atomic<int> decoded{-1};
    JCScriptRuntime::s_JSRT->m_pPoster->postToJS([&] {
        JCAudioManager* audio = JCAudioManager::getInstance();
        // One bit for each file: 1 for 7.ogg, 2 for 8.ogg. The expected 1 therefore means the good
        // one was found and the broken one was not; 3 would mean both.
        decoded = (audio->findWaveInfo((sounds + "7.ogg").c_str()) ? 1 : 0) +
                  (audio->findWaveInfo((sounds + "8.ogg").c_str()) ? 2 : 0);
    });
    ASSERT_TRUE(host.runUntil([&] { return decoded >= 0; }));
    EXPECT_EQ(decoded, 1);
    EXPECT_EQ(host.log().count("!!! the sound effect could not be played"), 1u);
}

// The names stand for the two thread modes: 1 runs as "Single", 2 as "Double".
INSTANTIATE_TEST_SUITE_P(BothThreadModes, VoiceTest, ::testing::Values(1, 2),
                         [](const auto& p) { return p.param == 1 ? "Single" : "Double"; });

TEST(AudioFileTest, MessagePathsNeverCollide) {
    test::TempDir caches;
    const std::string saved = host::platform().cachesPath;
    // The path is shared by the whole process, so it is pointed at a temporary directory for this
    // test and put back at the end.
    host::platform().cachesPath = caches.path();
    std::set<std::string> paths;
    // Five paths made in a row mostly fall within the same second and share the 14-digit stamp, so
    // the optional "-N" has to tell them apart.
    for (int i = 0; i < 5; ++i) {
        const std::string path = app::AudioFile::MakeAudioFilePath();
        EXPECT_THAT(path, ::testing::MatchesRegex(".*/records/[0-9]{14}(-[0-9]+)?\\.ptt"));
        // insert() reports false in second when the path is already in the set, which is how a
        // collision shows.
        EXPECT_TRUE(paths.insert(path).second) << path;
    }
    EXPECT_TRUE(boost::filesystem::is_directory(caches.path() + "/records"));
    host::platform().cachesPath = saved;
}
