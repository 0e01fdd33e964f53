// The OpenAL effect player, mixed through the loopback output and read back: a sound is heard
// and ends only once it has been mixed, the pool grows by ten up to its cap on the effects'
// thread alone, the round-robin search, formats OpenAL cannot take play nothing (never
// noise), idle waves are collected, sounds not on disk fail, gains scale the mix, and
// releasing a source of a device that does not mix gives up in bounded time.
#include "AudioTestSupport.h"
#include "support/TempDir.h"

#include "core/JCTime.h"
#include "host/test/CapturingSystemLog.h"
#include "media/JCAudioInterface.h"
#include "media/JCAudioManager.h"
#include "media/JCAudioWavPlayer.h"
#include "resource/JCFileResManager.h"

#include <AL/al.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

using namespace orva;
using namespace orva::test;

namespace {

constexpr int kAmplitude = 10000;

struct Listener : JCAudioInterface {
    int ends = 0;
    void onPlayEnd() override { ++ends; }
};

class EffectPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(loopbackOutput()) << "another audio output was opened first";
        // The process's own player (made by other tests) must not sound into this one's mix.
        JCAudioManager::clearAllWav();
        m_manager.addAllowedRoot(m_dir.path());
        m_player = std::make_unique<JCAudioWavPlayer>(&m_manager);
        ASSERT_TRUE(m_player->attach());
        renderFrames(8192);
    }
    void TearDown() override {
        m_player.reset();
        m_manager.clearAllRes();
    }

    // A mono 16-bit square wave of the given length, written as a WAV file; its file URL.
    std::string wavFile(const std::string& name, int frames, int amplitude = kAmplitude) {
        WavFormat layout;
        layout.pcm = squarePcm16(frames, 1, amplitude);
        m_dir.write(name, makeWav(layout));
        return "file://" + m_dir.file(name);
    }

    TempDir m_dir;
    JCFileResManager m_manager{nullptr};
    std::unique_ptr<JCAudioWavPlayer> m_player;
};

} // namespace

TEST_F(EffectPlayerTest, ASoundIsHeardAndEndsOnceItHasBeenMixed) {
    const std::string url = wavFile("tenth.wav", 4410);
    Listener listener;
    JCOpenALSourceInfo* info = m_player->playAudio(&listener, url.c_str(), false);
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->m_bPlaying);
    EXPECT_TRUE(m_player->findWaveInfo(url.c_str()));
    // Not mixed yet: it has not ended, however often the frame housekeeping looks.
    m_player->update();
    m_player->update();
    EXPECT_EQ(listener.ends, 0);
    // The first half: the square wave, centred in both channels.
    std::vector<int16_t> mixed = renderFrames(2205);
    EXPECT_GT(peakOf(mixed), kAmplitude / 2);
    EXPECT_LT(peakOf(mixed), kAmplitude);
    m_player->update();
    EXPECT_EQ(listener.ends, 0);
    // Past its end: the next update tells the listener, once, and frees the source.
    renderFrames(4410);
    m_player->update();
    EXPECT_EQ(listener.ends, 1);
    EXPECT_FALSE(info->m_bPlaying);
    EXPECT_EQ(info->m_pListener, nullptr);
    EXPECT_EQ(info->m_nBuffer, 0u);
    m_player->update();
    EXPECT_EQ(listener.ends, 1);
    EXPECT_TRUE(isSilent(renderFrames(4410)));
}

TEST_F(EffectPlayerTest, OverlappingPlaysGrowThePoolByTenUpToItsCap) {
    const std::string url = wavFile("long.wav", 44100);
    Listener listener;
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(m_player->playAudio(&listener, url.c_str(), false));
    EXPECT_EQ(m_player->sources().size(), 10u);
    {
        host::CapturingSystemLog log;
        JCOpenALSourceInfo* eleventh = m_player->playAudio(&listener, url.c_str(), false);
        ASSERT_TRUE(eleventh);
        EXPECT_EQ(m_player->sources().size(), 20u);
        EXPECT_EQ(eleventh, m_player->sources()[10].get());
        EXPECT_TRUE(log.contains("createOpenALSource current num=20"));
    }
    for (int i = 11; i < JCAudioWavPlayer::kMaxSources; ++i)
        ASSERT_TRUE(m_player->playAudio(&listener, url.c_str(), false)) << i;
    EXPECT_EQ(m_player->sources().size(), size_t(JCAudioWavPlayer::kMaxSources));
    // Every source busy at the cap: the play is refused, nothing grows.
    host::CapturingSystemLog log;
    EXPECT_FALSE(m_player->playAudio(&listener, url.c_str(), false));
    EXPECT_EQ(m_player->sources().size(), size_t(JCAudioWavPlayer::kMaxSources));
    EXPECT_TRUE(log.contains("JCAudioWavPlayer::getFreeSource all 128 sources are playing"));
    // One stopped: the next play takes exactly that source.
    JCOpenALSourceInfo* freed = m_player->sources()[57].get();
    m_player->stop(freed);
    EXPECT_EQ(m_player->playAudio(&listener, url.c_str(), false), freed);
    EXPECT_EQ(listener.ends, 0);
}

// The process's first sound may be a video's, whose track attaches from its own thread while
// the frame loop's housekeeping walks the pool: only the thread that plays effects grows it.
TEST_F(EffectPlayerTest, AnAttachFromAnotherThreadLeavesThePoolToTheEffects) {
    JCAudioWavPlayer player(&m_manager);
    std::atomic<bool> attached{false};
    std::thread track([&] {
        EXPECT_TRUE(player.attach());
        attached = true;
    });
    while (!attached)
        player.update();
    track.join();
    EXPECT_TRUE(player.sources().empty());
    const std::string url = wavFile("first.wav", 441);
    ASSERT_TRUE(player.playAudio(nullptr, url.c_str(), false));
    EXPECT_EQ(player.sources().size(), 10u);
    EXPECT_TRUE(player.sources()[0]->m_bPlaying);
}

TEST_F(EffectPlayerTest, TheSearchForAFreeSourceGoesRoundTheRing) {
    const std::string url = wavFile("long.wav", 44100);
    Listener listener;
    for (int i = 0; i < 9; ++i) {
        // Played first: the first play makes the pool.
        JCOpenALSourceInfo* played = m_player->playAudio(&listener, url.c_str(), false);
        EXPECT_EQ(played, m_player->sources()[size_t(i)].get());
    }
    // Found at the last position: the next search starts at position 0 again.
    EXPECT_EQ(m_player->getFreeSource(), m_player->sources()[9].get());
    EXPECT_EQ(m_player->nextIndex() % 10, 0);
    m_player->stop(m_player->sources()[3].get());
    m_player->stop(m_player->sources()[6].get());
    EXPECT_EQ(m_player->playAudio(&listener, url.c_str(), false), m_player->sources()[3].get());
    EXPECT_EQ(m_player->playAudio(&listener, url.c_str(), false), m_player->sources()[6].get());
}

TEST_F(EffectPlayerTest, StoppingTellsNobodyAndAFinishedSoundCannotBeStopped) {
    const std::string url = wavFile("short.wav", 441);
    Listener listener;
    JCOpenALSourceInfo* info = m_player->playAudio(&listener, url.c_str(), false);
    ASSERT_TRUE(info);
    m_player->stop(info);
    EXPECT_FALSE(info->m_bPlaying);
    EXPECT_TRUE(isSilent(renderFrames(2000)));
    m_player->update();
    EXPECT_EQ(listener.ends, 0);
    info = m_player->playAudio(&listener, url.c_str(), false);
    renderFrames(2000);
    m_player->update();
    EXPECT_EQ(listener.ends, 1);
    m_player->stop(info);
    m_player->update();
    EXPECT_EQ(listener.ends, 1);
}

TEST_F(EffectPlayerTest, FormatsOpenALCannotTakePlayNothing) {
    struct Case {
        const char* name;
        int channels, bits;
        const char* message;
    };
    const char* bitsError =
        "JCAudioWavPlayer::playAudioFromBuffer sound bitsPerSample error,only support 8 or 16";
    const char* channelError = "JCAudioWavPlayer::playAudioFromBuffer sound channel error";
    const std::vector<Case> cases = {
        {"24-bit mono", 1, 24, bitsError},
        {"32-bit stereo", 2, 32, bitsError},
        {"three channels", 3, 16, channelError},
        {"no channels", 0, 8, channelError},
        {"six channels, 24-bit", 6, 24, channelError},
    };
    // Loud bytes: any of them played as PCM would be heard.
    const std::string pcm = squarePcm16(8820, 1, 30000);
    Listener listener;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host::CapturingSystemLog log;
        EXPECT_FALSE(m_player->playAudioFromBuffer(&listener, pcm.data(), int32_t(pcm.size()), 44100, c.bits,
                                                   c.channels));
        EXPECT_TRUE(log.contains(c.message));
        EXPECT_TRUE(isSilent(renderFrames(4410)));
        for (auto& info : m_player->sources())
            EXPECT_FALSE(info->m_bPlaying);
    }
    // A WAV file of such a format decodes, and playing it is refused the same way.
    WavFormat layout;
    layout.bitsPerSample = 24;
    layout.pcm = std::string(4410 * 3, '\x7f');
    m_dir.write("deep.wav", makeWav(layout));
    host::CapturingSystemLog log;
    EXPECT_FALSE(m_player->playAudio(&listener, ("file://" + m_dir.file("deep.wav")).c_str(), false));
    EXPECT_TRUE(log.contains(bitsError));
    EXPECT_TRUE(isSilent(renderFrames(4410)));
}

TEST_F(EffectPlayerTest, IdleWavesAreCollectedAndDecodedAgainOnTheirNextPlay) {
    const std::string kept = wavFile("kept.wav", 441);
    const std::string idle = wavFile("idle.wav", 441);
    ASSERT_TRUE(m_player->playAudio(nullptr, kept.c_str(), false));
    ASSERT_TRUE(m_player->playAudio(nullptr, idle.c_str(), false));
    const double now = getTickCountMs();
    m_player->findWaveInfo(kept.c_str())->m_dLastPlayTime = now - 29900;
    m_player->findWaveInfo(idle.c_str())->m_dLastPlayTime = now - 30100;
    m_player->autoGarbageCollection();
    EXPECT_TRUE(m_player->findWaveInfo(kept.c_str()));
    EXPECT_FALSE(m_player->findWaveInfo(idle.c_str()));
    EXPECT_EQ(m_player->waveCount(), 1u);
    ASSERT_TRUE(m_player->playAudio(nullptr, idle.c_str(), false));
    EXPECT_TRUE(m_player->findWaveInfo(idle.c_str()));
    // The collection time is the process-wide setting.
    JCAudioWavPlayer::s_nSoundGarbageCollectionTime = 100000;
    m_player->findWaveInfo(idle.c_str())->m_dLastPlayTime = now - 30100;
    m_player->autoGarbageCollection();
    EXPECT_TRUE(m_player->findWaveInfo(idle.c_str()));
    JCAudioWavPlayer::s_nSoundGarbageCollectionTime = 30000;
    EXPECT_TRUE(m_player->clearAllWaveInfo());
    EXPECT_EQ(m_player->waveCount(), 0u);
}

TEST_F(EffectPlayerTest, SoundsThatAreNotOnDiskOrDoNotDecodeFail) {
    m_dir.write("bad.wav", "RIFF....WAVEjunk");
    struct Case {
        std::string url;
        std::vector<const char*> messages;
    };
    const std::vector<Case> cases = {
        {"file://" + m_dir.file("missing.wav"), {"JCAudioWavPlayer::playAudio load res error"}},
        {"http://127.0.0.1:1/not-downloaded.wav", {"JCAudioWavPlayer::playAudio load res error"}},
        {"file:///etc/hostname", {"JCAudioWavPlayer::playAudio load res error"}},
        {"file://" + m_dir.file("bad.wav"),
         {"JCWaveInfo::LoadData we only support follow format",
          "JCAudioWavPlayer::AddWaveInfo wave paser err"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        host::CapturingSystemLog log;
        EXPECT_FALSE(m_player->playAudio(nullptr, c.url.c_str(), false));
        for (const char* message : c.messages)
            EXPECT_TRUE(log.contains(message)) << message;
    }
}

TEST_F(EffectPlayerTest, TheGainScalesTheMix) {
    const std::string url = wavFile("gain.wav", 44100);
    JCOpenALSourceInfo* info = m_player->playAudio(nullptr, url.c_str(), false);
    const int full = peakOf(renderFrames(2205));
    m_player->setVolume(info, 0.5f);
    settle();
    const int half = peakOf(renderFrames(2205));
    m_player->setVolume(info, 0.0f);
    settle();
    EXPECT_NEAR(half, full / 2, full / 20);
    EXPECT_TRUE(isSilent(renderFrames(2205)));
}

// A device that does not mix never processes a buffer: releasing a playing source must not
// wait on it for good.
TEST_F(EffectPlayerTest, ReleasingAPlayingSourceOfAStalledDeviceGivesUp) {
    const std::string url = wavFile("stalled.wav", 44100);
    JCOpenALSourceInfo* info = m_player->playAudio(nullptr, url.c_str(), false);
    ASSERT_TRUE(info);
    host::CapturingSystemLog log;
    m_player->releaseOpenAL(info);
    EXPECT_EQ(log.count("JCAudioWavPlayer::releaseOpenAL wait buffer"),
              size_t(JCAudioWavPlayer::kMaxReleaseWaits));
    EXPECT_EQ(info->m_nBuffer, 0u);
    ALint state = 0;
    alGetSourcei(info->m_nSource, AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, AL_STOPPED);
    EXPECT_TRUE(isSilent(renderFrames(2205)));
}
