// The script class "QuarnAudio" in the running engine, in both thread modes, with sounds
// served over HTTP and every sample mixed through the loopback output: the events of an effect
// and their order, a repeated src, download errors, unknown extensions, music that ends, loops,
// pauses and resumes, its file in the cache, mute and volume, two pieces of music, a reload
// while sounds play, and an audio interruption from the host.
#include "AudioTestSupport.h"
#include "support/EngineHost.h"
#include "support/HttpTestServer.h"
#include "support/TempDir.h"

#include "core/JCRuntimeGlobals.h"
#include "core/JCScriptRuntime.h"
#include "core/JCThreadLocals.h"
#include "core/quarnRuntime.h"
#include "host/NotificationCenter.h"
#include "media/JCAudioManager.h"
#include "media/JCAudioWavPlayer.h"
#include "media/JCMp3Player.h"
#include "media/JSAudio.h"

#include <AL/alc.h>
#include <JavaScriptCore/JavaScript.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <boost/filesystem.hpp>

#include <atomic>
#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>

using namespace orva;
using namespace orva::test;

namespace {

constexpr int kRate = 44100;
constexpr int kChunk = 1024;

const char* kGame = R"(
function log() { console.log(Array.prototype.join.call(arguments, '|')); }
var sounds = {};
function make(tag, src, options) {
  var a = new QuarnAudio();
  a.addEventListener('canplaythrough', function () { log(tag, 'canplaythrough'); });
  a.addEventListener('ended', function () { log(tag, 'ended'); });
  a.addEventListener('error', function (code) { log(tag, 'error:' + code); });
  for (var k in options || {}) a[k] = options[k];
  if (src) a.src = src;
  sounds[tag] = a;
  return a;
}
log('ready');
)";

std::string wavBody(double seconds, int amplitude = 10000) {
    WavFormat layout;
    layout.pcm = squarePcm16(int(seconds * kRate), 1, amplitude);
    return makeWav(layout);
}

class AudioScriptTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        ASSERT_TRUE(loopbackOutput()) << "another audio output was opened first";
        ASSERT_TRUE(m_server.start());
        m_server.route("/fx/beep.wav", HttpResponse::text(200, wavBody(0.1)));
        m_server.route("/fx/long.wav", HttpResponse::text(200, wavBody(3.0)));
        m_server.route("/fx/quiet.wav", HttpResponse::text(200, wavBody(3.0, 2000)));
        for (auto [name, seconds] :
             {std::pair{"short", 0.5}, std::pair{"song", 1.0}, std::pair{"long", 3.0}}) {
            const std::string file =
                makeToneFile(m_files.file(std::string(name) + ".mp3"), "libmp3lame", seconds, 1);
            ASSERT_FALSE(file.empty()) << "ffmpeg failed";
            m_server.route(std::string("/music/") + name + ".mp3", HttpResponse::text(200, file));
        }
        EngineHost::Options o;
        o.threadMode = GetParam();
        o.echoLog = std::getenv("AUDIO_ECHO") != nullptr;
        o.files["game/index.js"] = kGame;
        m_host = std::make_unique<EngineHost>(std::move(o));
        ASSERT_TRUE(m_host->runUntilLogged("ready"));
    }
    void TearDown() override {
        m_host.reset();
        m_server.stop();
    }

    void run(const std::string& script) { m_host->runtime().runJS(script); }
    std::string url(const std::string& path) const { return m_server.url(path); }

    // Runs display frames, mixing a chunk of sound in each, until the predicate holds.
    bool mixUntil(const std::function<bool()>& predicate, int timeoutMs = 8000) {
        return m_host->runUntil(
            [&] {
                std::vector<int16_t> part = renderFrames(kChunk);
                m_mixed.insert(m_mixed.end(), part.begin(), part.end());
                if (JCMp3Player* music = m_host->runtime().m_pMp3Player) music->pump();
                return predicate();
            },
            timeoutMs);
    }
    // Mixes about that many seconds of sound and returns them.
    std::vector<int16_t> mixFor(double seconds) {
        m_mixed.clear();
        const size_t samples = size_t(seconds * kRate) * 2;
        mixUntil([&] { return m_mixed.size() >= samples; }, 20000);
        return m_mixed;
    }
    // Whether a tenth of a second anywhere in the samples is silent.
    static bool hasSilentTenth(const std::vector<int16_t>& samples) {
        const size_t window = size_t(kRate) / 10 * 2;
        for (size_t at = 0; at + window <= samples.size(); at += window)
            if (isSilent(
                    std::vector<int16_t>(samples.begin() + long(at), samples.begin() + long(at + window))))
                return true;
        return false;
    }

    std::vector<std::string> events(const std::string& tag) {
        std::vector<std::string> out;
        for (auto& e : m_host->log().entries()) {
            const size_t at = e.find(tag + "|");
            if (at != std::string::npos) out.push_back(e.substr(at + tag.size() + 1));
        }
        return out;
    }
    bool waitFor(const std::string& tag, const std::string& event) {
        return mixUntil([&] { return m_host->log().contains(tag + "|" + event); });
    }
    // Whether the effect player holds the URL's decoded wave (asked on the JS thread).
    bool decoded(const std::string& src) {
        auto found = std::make_shared<std::atomic<int>>(-1);
        JCScriptRuntime::s_JSRT->m_pPoster->postToJS(
            [found, src] { *found = JCAudioManager::getInstance()->findWaveInfo(src.c_str()) ? 1 : 0; });
        mixUntil([&] { return found->load() >= 0; });
        return found->load() == 1;
    }
    // Runs the script and a full collection in one JS-thread task, so nothing the script
    // dropped survives to a later task.
    void runThenCollect(const std::string& script) {
        const auto done = postScriptThenCollect(script);
        ASSERT_TRUE(mixUntil([&] { return done->load(); }));
    }

    HttpTestServer m_server;
    TempDir m_files;
    std::unique_ptr<EngineHost> m_host;
    std::vector<int16_t> m_mixed;
};

} // namespace

TEST_P(AudioScriptTest, AnEffectIsReadyThenHeardThenEnded) {
    // play() before the download: it starts inside the download's completion.
    run("var a = make('fx', '" + url("/fx/beep.wav") + "'); a.play(); log('fx', 'called');");
    ASSERT_TRUE(waitFor("fx", "ended"));
    EXPECT_EQ(events("fx"), (std::vector<std::string>{"called", "canplaythrough", "ended"}));
    // Ended only once the tenth of a second had been mixed, and it was heard.
    EXPECT_GE(m_mixed.size() / 2, size_t(kRate / 10));
    EXPECT_GT(peakOf(m_mixed), 5000);
    // A second object finds the decoded sound at once; its event still comes after the call.
    run("var b = make('fx2', '" + url("/fx/beep.wav") + "'); log('fx2', 'called'); b.play();");
    ASSERT_TRUE(waitFor("fx2", "ended"));
    EXPECT_EQ(events("fx2"), (std::vector<std::string>{"called", "canplaythrough", "ended"}));
    // The same src text again: ready again, nothing downloaded again.
    run("sounds.fx.src = '" + url("/fx/beep.wav") + "';");
    ASSERT_TRUE(mixUntil([&] { return events("fx").size() == 4; }));
    EXPECT_EQ(events("fx").back(), "canplaythrough");
    EXPECT_EQ(m_server.requestsFor("/fx/beep.wav").size(), 1u);
    EXPECT_EQ(m_host->eval("sounds.fx.currentTime + ',' + sounds.fx.duration"), "0,0");
}

TEST_P(AudioScriptTest, FailedDownloadsAndUnknownKindsSayWhatTheyAre) {
    run("make('gone', 'http://127.0.0.1:1/fx/gone.wav');"
        "var t = make('txt', '" +
        url("/fx/beep.txt") + "'); t.play(); t.addEventListener('progress', function () {});");
    ASSERT_TRUE(waitFor("gone", "error:7"));
    EXPECT_TRUE(m_host->log().contains("JSAudio::setSrc extname != mp3 && extname != wav && exname != ogg"));
    EXPECT_TRUE(m_host->log().contains("JSAudio::addEventListener(progress)尚未支持"));
    mixFor(0.2);
    EXPECT_EQ(events("gone"), (std::vector<std::string>{"error:7"}));
    EXPECT_TRUE(events("txt").empty());
    EXPECT_EQ(m_server.requestsFor("/fx/beep.txt").size(), 0u);
}

TEST_P(AudioScriptTest, MutedAndVolumeShapeAnEffect) {
    run("var q = make('q', '" + url("/fx/long.wav") + "', {autoplay: true});");
    ASSERT_TRUE(waitFor("q", "canplaythrough"));
    const int full = peakOf(mixFor(0.3));
    EXPECT_GT(full, 5000);
    run("sounds.q.muted = true; log('q', 'muted');");
    ASSERT_TRUE(waitFor("q", "muted"));
    settle();
    EXPECT_TRUE(isSilent(mixFor(0.3)));
    // A volume set while muted is heard, and muted still reads true.
    run("sounds.q.volume = 0.5; log('q', sounds.q.muted);");
    ASSERT_TRUE(waitFor("q", "true"));
    settle();
    EXPECT_NEAR(peakOf(mixFor(0.3)), full / 2, full / 10);
    EXPECT_EQ(m_host->eval(
                  "(sounds.q.volume = 2, sounds.q.volume) + ',' + (sounds.q.volume = -1, sounds.q.volume)"),
              "1,0");
    settle();
    EXPECT_TRUE(isSilent(mixFor(0.2)));
    // Stopped: no end is reported for it.
    run("sounds.q.volume = 1; sounds.q.stop(); log('q', 'stopped');");
    ASSERT_TRUE(waitFor("q", "stopped"));
    settle();
    EXPECT_TRUE(isSilent(mixFor(3.0)));
    EXPECT_FALSE(m_host->log().contains("q|ended"));
}

// With an AppCache the music file goes into the application folder, not the cache root's.
TEST_P(AudioScriptTest, MusicGoesIntoTheAppCachesFolder) {
    const std::string src = url("/music/song.mp3");
    const std::string folder = m_host->eval("(cache = new AppCache('" + url("/") + "')).getCachePath()");
    ASSERT_FALSE(folder.empty());
    run("make('m', '" + src + "');");
    ASSERT_TRUE(waitFor("m", "canplaythrough"));
    EXPECT_EQ(JSAudio::musicPathOf(src), folder + "/" + JSAudio::musicFileName(src));
    EXPECT_EQ(readFile(folder + "/" + JSAudio::musicFileName(src)), readFile(m_files.file("song.mp3")));
    EXPECT_FALSE(
        boost::filesystem::exists(runtimeGlobals().cacheRoot + "music/" + JSAudio::musicFileName(src)));
}

TEST_P(AudioScriptTest, MusicPlaysFromItsCachedFileAndEnds) {
    const std::string src = url("/music/song.mp3") + "?v=3";
    run("var m = make('m', '" + src + "'); m.play();");
    ASSERT_TRUE(waitFor("m", "canplaythrough"));
    // Written under a name from the URL's CRC-32 and its last segment, through a rename.
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%x_",
                  unsigned(crc32(0L, reinterpret_cast<const Bytef*>(src.data()), uInt(src.size()))));
    const std::string folder = runtimeGlobals().cacheRoot + "music";
    EXPECT_EQ(JSAudio::musicFileName(src), std::string(prefix) + "song.mp3");
    EXPECT_EQ(readFile(folder + "/" + prefix + "song.mp3"), readFile(m_files.file("song.mp3")));
    size_t entries = 0;
    for (auto& entry : boost::filesystem::directory_iterator(folder)) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
    EXPECT_NEAR(std::atof(m_host->eval("sounds.m.duration").c_str()), 1.0, 0.05);
    ASSERT_TRUE(waitFor("m", "ended"));
    // From where the music began (a loaded machine mixes silence while it downloads), no gap.
    const auto begin = std::find_if(m_mixed.begin(), m_mixed.end(), [](int16_t s) { return std::abs(s) > 1000; });
    ASSERT_GE(m_mixed.end() - begin, kRate * 2 * 8 / 10);
    EXPECT_FALSE(hasSilentTenth(std::vector<int16_t>(begin, begin + kRate * 2 * 8 / 10)));
    EXPECT_EQ(events("m"), (std::vector<std::string>{"canplaythrough", "ended"}));
    // A new object with the same URL plays the file already there.
    run("var n = make('n', '" + src + "', {autoplay: true});");
    ASSERT_TRUE(waitFor("n", "ended"));
    EXPECT_EQ(m_server.requestsFor("/music/song.mp3").size(), 1u);
    // The file gone: said so, and downloaded again.
    boost::filesystem::remove(folder + "/" + prefix + "song.mp3");
    run("make('o', '" + src + "', {autoplay: true});");
    ASSERT_TRUE(waitFor("o", "ended"));
    EXPECT_TRUE(
        m_host->log().contains("JSAudio::setSrc music 当前文件不存在," + folder + "/" + prefix + "song.mp3"));
    EXPECT_EQ(m_server.requestsFor("/music/song.mp3").size(), 2u);
}

TEST_P(AudioScriptTest, TheSecondPieceOfMusicEndsTheFirstWhichNeverReportsAnEnd) {
    run("var a = make('a', '" + url("/music/song.mp3") + "', {autoplay: true});");
    ASSERT_TRUE(waitFor("a", "canplaythrough"));
    mixFor(0.3);
    run("var b = make('b', '" + url("/music/short.mp3") + "', {autoplay: true});");
    ASSERT_TRUE(waitFor("b", "ended"));
    mixFor(1.5);
    EXPECT_TRUE(isSilent(mixFor(0.3)));
    EXPECT_EQ(events("a"), (std::vector<std::string>{"canplaythrough"}));
    EXPECT_EQ(events("b"), (std::vector<std::string>{"canplaythrough", "ended"}));
}

TEST_P(AudioScriptTest, MusicLoopsPausesAndResumesFromWholeSeconds) {
    run("var l = make('l', '" + url("/music/short.mp3") + "', {loop: true}); l.play();");
    ASSERT_TRUE(waitFor("l", "canplaythrough"));
    EXPECT_FALSE(hasSilentTenth(mixFor(2.0)));
    EXPECT_FALSE(m_host->log().contains("l|ended"));
    // Another piece takes over: the looping one never reports an end.
    run("var p = make('p', '" + url("/music/long.mp3") + "'); p.play();");
    ASSERT_TRUE(waitFor("p", "canplaythrough"));
    mixFor(1.4);
    run("sounds.p.pause(); log('p', 'paused');");
    ASSERT_TRUE(waitFor("p", "paused"));
    const double pausedAt = std::atof(m_host->eval("sounds.p.currentTime").c_str());
    EXPECT_NEAR(pausedAt, 1.4, 0.2);
    settle();
    EXPECT_TRUE(isSilent(mixFor(0.5)));
    // Played again from the paused position rounded down to whole seconds.
    run("sounds.p.play(); log('p', 'again');");
    ASSERT_TRUE(waitFor("p", "again"));
    EXPECT_NEAR(std::atof(m_host->eval("sounds.p.currentTime").c_str()), 1.0, 0.1);
    EXPECT_FALSE(hasSilentTenth(mixFor(0.5)));
    ASSERT_TRUE(waitFor("p", "ended"));
    EXPECT_FALSE(m_host->log().contains("l|ended"));
}

TEST_P(AudioScriptTest, MutedMusicIsSilentAndKeepsItsVolume) {
    run("var m = make('m', '" + url("/music/long.mp3") + "', {muted: true}); m.muted = true; m.play();");
    ASSERT_TRUE(waitFor("m", "canplaythrough"));
    mixFor(0.2);
    EXPECT_TRUE(isSilent(mixFor(0.3)));
    run("sounds.m.muted = false; log('m', 'unmuted');");
    ASSERT_TRUE(waitFor("m", "unmuted"));
    settle();
    EXPECT_FALSE(hasSilentTenth(mixFor(0.5)));
}

TEST_P(AudioScriptTest, AReloadWhileSoundsPlayEndsThemAndTellsNobody) {
    run("make('fx', '" + url("/fx/long.wav") +
        "', {autoplay: true});"
        "make('m', '" +
        url("/music/long.mp3") + "', {autoplay: true});");
    ASSERT_TRUE(waitFor("fx", "canplaythrough"));
    ASSERT_TRUE(waitFor("m", "canplaythrough"));
    EXPECT_GT(peakOf(mixFor(0.3)), 5000);
    m_host->log().clear();
    m_host->runtime().reloadUrl();
    ASSERT_TRUE(mixUntil([&] { return m_host->log().contains("ready"); }));
    settle();
    EXPECT_TRUE(isSilent(mixFor(3.5)));
    EXPECT_FALSE(m_host->log().contains("|ended"));
    // The new context plays; the old context's decoded sounds are gone.
    run("var c = make('c', '" + url("/fx/beep.wav") + "'); c.play();");
    ASSERT_TRUE(waitFor("c", "ended"));
    EXPECT_EQ(m_server.requestsFor("/fx/beep.wav").size(), 1u);
    EXPECT_GT(peakOf(m_mixed), 5000);
}

TEST_P(AudioScriptTest, AnInterruptionTakesTheContextAwayUntilItEnds) {
    run("var m = make('m', '" + url("/music/long.mp3") +
        "'); m.play();"
        "var fx = make('fx', '" +
        url("/fx/beep.wav") + "');");
    ASSERT_TRUE(waitFor("m", "canplaythrough"));
    ASSERT_TRUE(waitFor("fx", "canplaythrough"));
    // The waits mix sound: the 0.1 s effect starts only now, or it could end before the
    // interruption while the music was still loading.
    run("sounds.fx.play(); log('fx', 'playing');");
    ASSERT_TRUE(waitFor("fx", "playing"));
    ALCcontext* context = JCAudioManager::getInstance()->m_pWavPlayer->getContext();
    auto& center = host::NotificationCenter::defaultCenter();
    center.post({host::kAudioInterruption, {{"type", 1}}});
    EXPECT_EQ(alcGetCurrentContext(), nullptr);
    // Mixed past its end, the effect does not end while no context is current.
    mixFor(0.5);
    EXPECT_FALSE(m_host->log().contains("fx|ended"));
    run("sounds.m.pause(); log('m', 'paused');");
    ASSERT_TRUE(waitFor("m", "paused"));
    mixFor(0.1);
    center.post({host::kAudioInterruption, {{"type", 0}}});
    EXPECT_EQ(alcGetCurrentContext(), context);
    ASSERT_TRUE(waitFor("fx", "ended"));
    // Paused music comes back with the audio; stopped music does not.
    settle();
    EXPECT_FALSE(hasSilentTenth(mixFor(0.5)));
    run("sounds.m.stop(); log('m', 'stopped');");
    ASSERT_TRUE(waitFor("m", "stopped"));
    center.post({host::kAudioInterruption, {{"type", 1}}});
    center.post({host::kAudioInterruption, {{"type", 0}}});
    settle();
    EXPECT_TRUE(isSilent(mixFor(0.5)));
}

TEST_P(AudioScriptTest, TheSoundCollectionTimeComesFromQuarnConfig) {
    run("quarnConfig.setSoundGarbageCollectionTime(50); make('fx', '" + url("/fx/beep.wav") + "');");
    ASSERT_TRUE(waitFor("fx", "canplaythrough"));
    EXPECT_EQ(JCAudioWavPlayer::s_nSoundGarbageCollectionTime.load(), 50);
    // Idle past 50 ms, it is dropped within a few frames.
    mixFor(0.3);
    EXPECT_FALSE(decoded(url("/fx/beep.wav")));
    run("quarnConfig.setSoundGarbageCollectionTime(30000);");
    mixFor(0.1);
    EXPECT_EQ(JCAudioWavPlayer::s_nSoundGarbageCollectionTime.load(), 30000);
}

// Without an AppCache nothing on disk holds a downloaded effect: once the idle collection
// dropped its wave, the next play decodes the download's bytes again.
TEST_P(AudioScriptTest, AnHttpEffectDroppedByTheCollectionIsHeardAtItsNextPlay) {
    const std::string ogg = makeToneFile(m_files.file("tone.ogg"), "libvorbis", 0.3, 1);
    ASSERT_FALSE(ogg.empty()) << "ffmpeg failed";
    m_server.route("/fx/tone.ogg", HttpResponse::text(200, ogg));
    run("quarnConfig.setSoundGarbageCollectionTime(50);");
    for (const char* path : {"/fx/beep.wav", "/fx/tone.ogg"}) {
        SCOPED_TRACE(path);
        const std::string tag = std::string("fx") + path;
        run("make('" + tag + "', '" + url(path) + "');");
        ASSERT_TRUE(waitFor(tag, "canplaythrough"));
        mixFor(0.3);
        ASSERT_FALSE(decoded(url(path)));
        m_mixed.clear();
        run("sounds['" + tag + "'].play();");
        ASSERT_TRUE(waitFor(tag, "ended"));
        EXPECT_GT(peakOf(m_mixed), 2000);
        EXPECT_EQ(m_server.requestsFor(path).size(), 1u);
    }
    EXPECT_FALSE(m_host->log().contains("JCAudioWavPlayer::playAudio load res error"));
    run("quarnConfig.setSoundGarbageCollectionTime(30000);");
    mixFor(0.1);
}

// A sound whose only reference goes while it loads still gets its event and its autoplay.
TEST_P(AudioScriptTest, ASoundDroppedWhileLoadingStillGetsItsEvent) {
    runThenCollect("function start(tag, src) { var a = new QuarnAudio(); a.autoplay = true;"
                   "  a.addEventListener('canplaythrough', function () { log(tag, 'canplaythrough'); });"
                   "  a.addEventListener('error', function (code) { log(tag, 'error:' + code); });"
                   "  a.src = src; }"
                   "start('fx', '" +
                   url("/fx/long.wav") + "'); start('gone', 'http://127.0.0.1:1/fx/gone.wav');");
    for (int i = 0; i < 3; ++i)
        runThenCollect("");
    ASSERT_TRUE(waitFor("fx", "canplaythrough"));
    ASSERT_TRUE(waitFor("gone", "error:"));
    m_mixed.clear();
    mixFor(0.5);
    EXPECT_GT(peakOf(m_mixed), 5000);
}

// A src replaced while its download runs: the late download neither readies the object nor
// stands in for the new src's file.
TEST_P(AudioScriptTest, ALateDownloadOfAnEarlierSrcIsIgnored) {
    HttpResponse slow = HttpResponse::text(200, readFile(m_files.file("long.mp3")));
    slow.delayMs = 600;
    m_server.route("/music/slow.mp3", slow);
    const std::string song = url("/music/song.mp3");
    run("var m = make('m', '" + url("/music/slow.mp3") + "'); m.src = '" + song + "';");
    ASSERT_TRUE(waitFor("m", "canplaythrough"));
    ASSERT_TRUE(mixUntil([&] { return m_server.requestsFor("/music/slow.mp3").size() == 1; }));
    mixFor(1.0);
    EXPECT_EQ(events("m"), (std::vector<std::string>{"canplaythrough"}));
    EXPECT_EQ(readFile(JSAudio::musicPathOf(song)), readFile(m_files.file("song.mp3")));
    EXPECT_TRUE(JSAudio::musicPathOf(url("/music/slow.mp3")).empty());
}

namespace {

// The numbers a script can throw at a property: each reaches its integer through saturation.
const char* const kHostileNumbers[] = {"1e300", "-1e300", "Infinity", "-Infinity",
                                       "NaN",   "2**31",  "-(2**63)"};

std::string withValue(std::string statement, const std::string& value) {
    for (size_t at; (at = statement.find('V')) != std::string::npos;)
        statement.replace(at, 1, value);
    return statement;
}

} // namespace

TEST_P(AudioScriptTest, MusicFromAnyStartTimeEndsAndTheEngineGoesOn) {
    // Past the end starts at the end, anything not above zero at the start.
    for (size_t i = 0; i < std::size(kHostileNumbers); ++i) {
        const std::string tag = "h" + std::to_string(i);
        run(withValue("var h = make('" + tag + "', '" + url("/music/short.mp3") +
                          "'); h.currentTime = V; h.play();",
                      kHostileNumbers[i]));
        ASSERT_TRUE(waitFor(tag, "ended")) << kHostileNumbers[i];
    }
    EXPECT_EQ(m_host->eval("1 + 1"), "2");
}

TEST_P(AudioScriptTest, HostileNumbersInNumericPropertiesAndArguments) {
    run("make('fx', '" + url("/fx/beep.wav") + "'); make('mu', '" + url("/music/long.mp3") +
        "'); var box = new QuarnInput(); log('set', 'up');");
    ASSERT_TRUE(waitFor("fx", "canplaythrough"));
    ASSERT_TRUE(waitFor("mu", "canplaythrough"));
    const char* const uses[] = {
        "sounds.fx.volume = V; sounds.fx.currentTime = V; sounds.fx.play();",
        "sounds.mu.volume = V; sounds.mu.currentTime = V; sounds.mu.play(); sounds.mu.pause();",
        "var t = _quarnTextCanvas; t.font = '16px Arial'; t.scale(V, V); t._getTextBitmapData('Ab', 0, V, 0);"
        " t.scale(1, 1);",
        "box.setWidth(V); box.setHeight(V); box.setFontSize(V); box.setScale(V, V); box.setSize(V, V);"
        " box.setPos(V, V); box.setScale(1, 1);",
        "quarn.setExternalLinkEx('http://127.0.0.1:1/', V, V, V, V, true); quarn.closeExternalLink();",
    };
    int step = 0;
    for (const char* use : uses)
        for (const char* value : kHostileNumbers) {
            SCOPED_TRACE(withValue(use, value));
            const std::string done = std::to_string(++step);
            run(withValue(use, value) + " log('step', " + done + ");");
            ASSERT_TRUE(waitFor("step", done));
        }
    EXPECT_EQ(m_host->eval("1 + 1"), "2");
}

// The local name of downloaded music: the CRC-32 of the whole URL, then the last segment
// without its query when it is a plain .mp3 file name, else the URL's MD5 with ".mp3".
TEST(MusicFileNameTest, PlainNamesAreKeptAndOthersHashed) {
    auto crc = [](const std::string& url) {
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "%x_",
                      unsigned(crc32(0L, reinterpret_cast<const Bytef*>(url.data()), uInt(url.size()))));
        return std::string(prefix);
    };
    for (auto [url, name] : std::vector<std::pair<std::string, std::string>>{
             {"http://h/d/a.MP3?x=1", "a.MP3"},
             {"http://h/d/b-2_c.mp3", "b-2_c.mp3"},
             {"C:\\music\\b.mp3", "b.mp3"},
         })
        EXPECT_EQ(JSAudio::musicFileName(url), crc(url) + name) << url;
    for (const std::string& url : std::vector<std::string>{
             "http://h/d/.mp3", "http://h/d/my%20song.mp3", "http://h/d/my song.mp3", "http://h/a.mp3?p=/x/y",
             "http://h/d/..", "http://h/d/" + std::string(200, 'a') + ".mp3",
             std::string("http://h/d/\x01.mp3")}) {
        const std::string name = JSAudio::musicFileName(url);
        SCOPED_TRACE(url);
        EXPECT_EQ(name.rfind(crc(url), 0), 0u);
        EXPECT_EQ(name.size(), crc(url).size() + 32 + 4);
        EXPECT_EQ(name.substr(name.size() - 4), ".mp3");
        EXPECT_EQ(name.find_first_not_of("0123456789abcdef_.mp"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(BothThreadModes, AudioScriptTest, ::testing::Values(1, 2),
                         [](const auto& p) { return p.param == 1 ? "Single" : "Double"; });
