// A video's sound track, heard in the device's real mix: OpenAL Soft's wave-file writer is the
// sound device and the tests read what it wrote. Through the player: sound tracks of every
// layout the player takes are heard and the others leave the pictures playing silently; the
// sound keeps to the pictures' clock from wherever play starts, after a seek and after a
// pause. Through the script class in both thread modes: the tone at the element's volume, at
// once, silence at volume 0, while muted, paused and after the end, and a video without a
// sound track that plays as before.
#include "AudioTestSupport.h"
#include "VideoFixtures.h"

#include "core/quarnRuntime.h"
#include "host/test/CapturingSystemLog.h"
#include "media/VideoCache.h"
#include "platform/ios/CToObjectC.h"
#include "platform/ios/OrvaVideoPlayer.h"
#include "platform/ios/OrvaVideoSound.h"
#include "resource/JCDownloadMgr.h"
#include "support/EngineHost.h"
#include "support/HttpTestServer.h"
#include "support/MainLoopThread.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <thread>

using namespace orva;
using namespace orva::test;

namespace {

constexpr int kRate = WaveFileMix::kRate;
// Windows the tone is measured in: long enough to tell 441 Hz from 882 Hz, short enough to
// place a change of tone.
constexpr int64_t kWindow = kRate / 50;
// How far the sound may be from the pictures' clock, as heard in the file: the sound's own
// allowance, and the writer's period and file buffer.
constexpr double kInStep = 0.15;
// A change of gain or a pause is in the mix by then.
constexpr double kAtOnce = 0.15;

int64_t framesOf(double seconds) {
    return int64_t(std::llround(seconds * kRate));
}

bool isTone(const std::vector<int16_t>& samples, double hz) {
    return std::abs(toneHz(samples, kRate) - hz) < hz * 0.15;
}

// Waits in the runner's steps (it runs the engine's frames where there is one) until the mix
// holds `count` frames from `from`, and returns them; fewer when the bound passed.
std::vector<int16_t> mixOf(const std::function<bool(const std::function<bool()>&)>& runUntil, int64_t from,
                           int64_t count) {
    runUntil([&] { return WaveFileMix::frames() >= from + count; });
    return WaveFileMix::read(from, count);
}

// The first window from `from` on, within `within` frames, that holds the tone: its first
// frame, or -1.
int64_t findTone(const std::function<bool(const std::function<bool()>&)>& runUntil, int64_t from, double hz,
                 int64_t within) {
    for (int64_t at = from; at + kWindow <= from + within; at += kWindow / 4) {
        const std::vector<int16_t> window = mixOf(runUntil, at, kWindow);
        if (int64_t(window.size()) < kWindow * 2) return -1;
        if (isTone(window, hz)) return at;
    }
    return -1;
}

// The player through its entry points, the mix read on this thread.
class VideoSoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_FFMPEG();
        ASSERT_TRUE(WaveFileMix::open()) << "another audio output was opened first";
        CToObjectCVideoCreate(m_player, m_events.emitter());
    }
    void TearDown() override { CToObjectCVideoRelease(m_player); }

    static bool runUntil(const std::function<bool()>& predicate) { return waitFor(predicate); }

    // A point of the mix and the pictures' clock read at the same moment.
    struct Anchor {
        int64_t frame = 0;
        double clock = 0;
        // The frame of the mix that the clock reaches `media` in.
        int64_t frameAt(double media) const { return frame + framesOf(media - clock); }
    };
    Anchor anchor() {
        Anchor a;
        // Read again when this thread was held up between the two reads.
        for (int tries = 0; tries < 100; ++tries) {
            const int64_t before = WaveFileMix::frames();
            CToObjectCVideoGetCurrentTime(m_player, a.clock);
            a.frame = WaveFileMix::frames();
            if (a.frame - before < framesOf(0.01)) break;
        }
        return a;
    }
    // The 441 Hz tone from the anchor on, then the 882 Hz one from the clock's 1.0 s on.
    void expectSecondToneAtOneSecond(const Anchor& a) {
        const int64_t first = findTone(runUntil, a.frame, 441, framesOf(1.0));
        ASSERT_GE(first, 0) << "no first tone";
        EXPECT_LT(first - a.frame, framesOf(kInStep)) << "the first tone came late";
        const int64_t second = findTone(runUntil, first, 882, framesOf(2.0));
        ASSERT_GE(second, 0) << "no second tone";
        EXPECT_NEAR(double(second - a.frameAt(1.0)) / kRate, 0.0, kInStep);
    }
    std::string toneClip(const std::string& name, const std::vector<std::string>& colours,
                         const std::vector<int>& hz, const std::string& codec = "aac", int channels = 2,
                         int rate = 44100) {
        const std::string path = makeToneClip(m_dir.file(name), colours, hz, codec, channels, rate);
        EXPECT_FALSE(path.empty()) << "ffmpeg failed";
        return "file://" + path;
    }

    TempDir m_dir;
    EventLog m_events;
    VideoHandle m_player;
};

} // namespace

// Red with 441 Hz for a second, then blue with 882 Hz: where the second tone starts in the
// mix says where the sound stands against the pictures' clock.
TEST_F(VideoSoundTest, TheSoundKeepsToThePicturesClock) {
    CToObjectCVideoLoad(m_player, toneClip("steps.mp4", {"red", "blue"}, {441, 882}).c_str());
    ASSERT_TRUE(m_events.waitFor("canplay"));
    {
        SCOPED_TRACE("play from 0.4 s");
        CToObjectCVideoSetCurrentTime(m_player, 0.4);
        CToObjectCVideoPlay(m_player);
        expectSecondToneAtOneSecond(anchor());
    }
    {
        SCOPED_TRACE("a seek back while playing");
        CToObjectCVideoSetCurrentTime(m_player, 0.3);
        expectSecondToneAtOneSecond(anchor());
    }
    {
        SCOPED_TRACE("a pause, then play");
        CToObjectCVideoSetCurrentTime(m_player, 0.2);
        CToObjectCVideoPause(m_player);
        ASSERT_TRUE(waitFor([] { return OrvaVideoSound::playingCount() == 0; }));
        // Half a second passes in the mix, silently: paused, the sound does not run on.
        const int64_t paused = WaveFileMix::frames() + framesOf(kAtOnce);
        EXPECT_TRUE(isSilent(mixOf(runUntil, paused, framesOf(0.5))));
        CToObjectCVideoPlay(m_player);
        expectSecondToneAtOneSecond(anchor());
    }
    ASSERT_TRUE(m_events.waitFor("ended"));
    EXPECT_TRUE(waitFor([] { return OrvaVideoSound::playingCount() == 0; }));
}

// The track is converted to what OpenAL takes (16-bit mono or stereo, a rate it plays); what
// the player does not take leaves a video whose pictures play to their end silently, with a
// line in the log.
TEST_F(VideoSoundTest, SoundTracksOfEveryLayoutAreHeardAndTheRestPlaySilently) {
    const struct {
        const char* what;
        const char* codec;
        int channels;
        int rate;
        const char* extension;
        bool heard;
    } cases[] = {
        {"stereo AAC at 44.1 kHz", "aac", 2, 44100, "mp4", true},
        {"mono AAC at 48 kHz", "aac", 1, 48000, "mp4", true},
        {"5.1 AAC, mixed down", "aac", 6, 48000, "mp4", true},
        {"mono PCM at 8 kHz", "pcm_s16le", 1, 8000, "mov", true},
        {"stereo PCM at 384 kHz, resampled", "pcm_s16le", 2, 384000, "mov", true},
        {"12 channels", "pcm_s16le", 12, 8000, "mov", false},
        {"800 kHz", "pcm_s16le", 1, 800000, "mov", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string url = toneClip("clip" + std::to_string(++n) + "." + c.extension, {"red", "red"},
                                         {441, 441}, c.codec, c.channels, c.rate);
        host::CapturingSystemLog log;
        EventLog events;
        VideoHandle player;
        CToObjectCVideoCreate(player, events.emitter());
        CToObjectCVideoLoad(player, url.c_str());
        ASSERT_TRUE(events.waitFor("canplay"));
        const int64_t start = WaveFileMix::frames();
        CToObjectCVideoPlay(player);
        if (c.heard) {
            EXPECT_GE(findTone(runUntil, start, 441, framesOf(1.5)), 0);
        } else {
            ASSERT_TRUE(events.waitFor("ended"));
            EXPECT_GT(player->publishedFrames(), 10u);
            EXPECT_TRUE(isSilent(mixOf(runUntil, start, WaveFileMix::frames() - start)));
            EXPECT_TRUE(log.contains("video: the sound track's format is not played"));
            EXPECT_EQ(OrvaVideoSound::playingCount(), 0);
        }
        CToObjectCVideoRelease(player);
        EXPECT_EQ(OrvaVideoSound::playingCount(), 0);
    }
}

namespace {

const char* kGame = R"(
var v = new QuarnVideo();
['canplay', 'ended', 'error'].forEach(function (n) { v.addEvent(n); });
v._setDispatchEventFunc(function (name) { console.log('video ' + name); });
quarn.setOnDraw(function () {});
console.log('ready');
)";

// The script class, with clips served over HTTP.
class ScriptVideoSoundTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        SKIP_WITHOUT_FFMPEG();
        // Before the engine starts opening the output.
        ASSERT_TRUE(WaveFileMix::open()) << "another audio output was opened first";
        VideoCache::clearMap();
        ASSERT_TRUE(m_server.start());
        const std::string tone = fileBytes(
            makeToneClip(m_clips.file("tone.mp4"), {"red", "red", "red", "red"}, {441, 441, 441, 441}));
        const std::string quiet = fileBytes(makeColourClip(m_clips.file("quiet.mp4"), {"red"}));
        ASSERT_FALSE(tone.empty()) << "ffmpeg failed";
        ASSERT_FALSE(quiet.empty()) << "ffmpeg failed";
        m_server.route("/tone.mp4", HttpResponse{200, {{"Content-Type", "video/mp4"}}, tone});
        m_server.route("/quiet.mp4", HttpResponse{200, {{"Content-Type", "video/mp4"}}, quiet});
        EngineHost::Options o;
        o.threadMode = GetParam();
        o.echoLog = std::getenv("QUARN_ECHO_LOG") != nullptr;
        o.files = {{"game/index.js", kGame}};
        m_host = std::make_unique<EngineHost>(o);
        ASSERT_TRUE(m_host->runUntilLogged("ready"));
        m_runUntil = [this](const std::function<bool()>& predicate) {
            return m_host->runUntil(predicate);
        };
    }
    void TearDown() override {
        m_host.reset();
        m_server.stop();
        JCDownloadMgr::getInstance()->resetUrlRules();
        VideoCache::clearMap();
    }

    // Runs statements in the game's context and waits until they have run; the mix frame
    // reached then.
    int64_t run(const std::string& script) {
        const std::string mark = "ran " + std::to_string(++m_nRuns);
        m_host->runtime().runJS(script + "\nconsole.log('" + mark + "');");
        EXPECT_TRUE(m_host->runUntilLogged(mark));
        return WaveFileMix::frames();
    }
    std::string eval(const std::string& expression) { return m_host->eval(expression); }
    std::vector<int16_t> mixOf(int64_t from, double seconds) {
        return ::mixOf(m_runUntil, from, framesOf(seconds));
    }
    // The peak of the tone once heard from `from` on; 0 when it never came.
    int tonePeak(int64_t from) {
        const int64_t at = findTone(m_runUntil, from, 441, framesOf(1.0));
        return at < 0 ? 0 : peakOf(mixOf(at, 0.2));
    }
    bool soundStopped() {
        return m_runUntil([] { return OrvaVideoSound::playingCount() == 0; });
    }

    TempDir m_clips;
    HttpTestServer m_server;
    std::unique_ptr<EngineHost> m_host;
    std::function<bool(const std::function<bool()>&)> m_runUntil;
    int m_nRuns = 0;
};

} // namespace

TEST_P(ScriptVideoSoundTest, TheToneIsHeardAtTheVolumeAndNotWhenMutedPausedOrEnded) {
    run("v.src = '" + m_server.url("/tone.mp4") + "';");
    ASSERT_TRUE(m_host->runUntilLogged("video canplay"));
    // Ready, not playing: nothing sounds.
    EXPECT_TRUE(isSilent(mixOf(WaveFileMix::frames(), 0.3)));

    const int full = tonePeak(run("v.play();"));
    // A quarter of full scale, passed through to both channels.
    ASSERT_GT(full, 6000) << "the tone was not heard";

    struct Step {
        const char* what;
        const char* script;
        double share; // of the full tone's peak; 0: silence
    } steps[] = {
        {"volume 0", "v.volume = 0;", 0},
        {"volume 0.5", "v.volume = 0.5;", 0.5},
        {"muted at volume 1", "v.volume = 1; v.muted = true;", 0},
        {"unmuted", "v.muted = false;", 1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        const int64_t at = run(s.script);
        // The gain holds in the mix from a moment later on.
        const std::vector<int16_t> after = mixOf(at + framesOf(kAtOnce), 0.3);
        if (s.share == 0)
            EXPECT_TRUE(isSilent(after)) << peakOf(after);
        else
            EXPECT_NEAR(peakOf(after), full * s.share, full * 0.1);
    }
    EXPECT_EQ(eval("[v.paused, v.volume, v.muted].join()"), "false,1,false");

    run("v.pause();");
    ASSERT_TRUE(soundStopped());
    EXPECT_TRUE(isSilent(mixOf(WaveFileMix::frames() + framesOf(kAtOnce), 0.4)));
    EXPECT_GT(tonePeak(run("v.play();")), full * 0.9);

    // Near the end: the end stops the sound.
    run("v.currentTime = v.duration - 0.3;");
    ASSERT_TRUE(m_host->runUntilLogged("video ended"));
    ASSERT_TRUE(soundStopped());
    EXPECT_TRUE(isSilent(mixOf(WaveFileMix::frames() + framesOf(kAtOnce), 0.4)));

    // Without a sound track a video plays as before, in silence.
    const int64_t quiet = run("v.src = '" + m_server.url("/quiet.mp4") + "';");
    ASSERT_TRUE(m_host->runUntil([&] { return m_host->log().count("video canplay") == 2; }));
    run("v.play();");
    ASSERT_TRUE(m_host->runUntil([&] { return m_host->log().count("video ended") == 2; }));
    EXPECT_TRUE(isSilent(mixOf(quiet, double(WaveFileMix::frames() - quiet) / kRate)));
    EXPECT_EQ(OrvaVideoSound::playingCount(), 0);
    EXPECT_FALSE(m_host->log().contains("video error"));
}

INSTANTIATE_TEST_SUITE_P(BothThreadModes, ScriptVideoSoundTest, ::testing::Values(1, 2),
                         [](const auto& p) { return p.param == 1 ? "Single" : "Double"; });
