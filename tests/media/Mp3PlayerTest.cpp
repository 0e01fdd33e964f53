// The music player on mpg123 and an OpenAL streaming source, mixed through the loopback
// output: the music is heard for its length and then stops, loops for ever or a given number
// of times, pause and stop keep the position and resume goes on from it, seeking, the start
// time, the volume, files that are no music, and a file that breaks off mid-way.
#include "AudioTestSupport.h"
#include "support/TempDir.h"

#include "core/JCLog.h"
#include "host/test/CapturingSystemLog.h"
#include "media/JCAudioManager.h"
#include "media/JCAudioWavPlayer.h"
#include "media/JCMp3Player.h"

#include <gtest/gtest.h>

using namespace orva;
using namespace orva::test;

namespace {

constexpr int kRate = 44100;
constexpr int kChunk = 1024;

class Mp3PlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(loopbackOutput()) << "another audio output was opened first";
        // The music plays in the effect player's context, taken at the first sound.
        ASSERT_TRUE(JCAudioManager::getInstance()->m_pWavPlayer->attach());
        JCAudioManager::clearAllWav();
        renderFrames(4096);
    }
    void TearDown() override { gDebugLevel = 3; }

    std::string tone(double seconds) {
        const std::string path = m_dir.file("t" + std::to_string(m_nFiles++) + ".mp3");
        return makeToneFile(path, "libmp3lame", seconds, 1).empty() ? std::string() : path;
    }
    // Mixes the seconds in chunks, feeding the stream after each as its thread would.
    std::vector<int16_t> mix(double seconds) {
        std::vector<int16_t> all;
        for (int done = 0; done < int(seconds * kRate); done += kChunk) {
            std::vector<int16_t> part = renderFrames(kChunk);
            all.insert(all.end(), part.begin(), part.end());
            m_player.pump();
        }
        return all;
    }
    // Audible in every tenth of a second of the samples.
    static bool audibleThroughout(const std::vector<int16_t>& samples) {
        const size_t window = size_t(kRate) / 10 * 2;
        for (size_t at = 0; at + window <= samples.size(); at += window)
            if (isSilent(
                    std::vector<int16_t>(samples.begin() + long(at), samples.begin() + long(at + window))))
                return false;
        return true;
    }

    TempDir m_dir;
    int m_nFiles = 0;
    JCMp3Player m_player;
};

} // namespace

TEST_F(Mp3PlayerTest, MusicIsHeardForItsLengthThenStops) {
    const std::string path = tone(1.0);
    ASSERT_FALSE(path.empty()) << "ffmpeg failed";
    m_player.playMp3(path, 0, 0);
    EXPECT_TRUE(m_player.isPlaying());
    EXPECT_NEAR(m_player.getDuration(), 1.0, 0.05);
    const std::vector<int16_t> first = mix(0.5);
    EXPECT_TRUE(audibleThroughout(std::vector<int16_t>(first.begin() + 4096, first.end())));
    // The 1/8-scale sine, centred in both channels.
    EXPECT_NEAR(peakOf(first), 4096 * 0.6, 500);
    EXPECT_NEAR(m_player.getCurrentTime(), 0.5, 0.1);
    mix(0.7);
    EXPECT_FALSE(m_player.isPlaying());
    EXPECT_TRUE(isSilent(mix(0.3)));
    // After its end the music stands at its start, ready to play again.
    EXPECT_NEAR(m_player.getCurrentTime(), 0.0, 0.01);
    m_player.resumeMp3();
    EXPECT_TRUE(audibleThroughout(mix(0.5)));
}

TEST_F(Mp3PlayerTest, PauseAndStopKeepThePositionAndResumeGoesOnFromIt) {
    const std::string path = tone(2.0);
    ASSERT_FALSE(path.empty());
    m_player.playMp3(path, 0, 0);
    mix(0.6);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "pause" : "stop");
        if (round == 0)
            m_player.pauseMp3();
        else
            m_player.stopMp3();
        settle();
        const double at = m_player.getCurrentTime();
        EXPECT_TRUE(isSilent(mix(0.5)));
        EXPECT_DOUBLE_EQ(m_player.getCurrentTime(), at);
        EXPECT_FALSE(m_player.isPlaying());
        m_player.resumeMp3();
        EXPECT_TRUE(audibleThroughout(mix(0.3)));
        EXPECT_NEAR(m_player.getCurrentTime(), at + 0.3, 0.08);
    }
}

TEST_F(Mp3PlayerTest, LoopsForEverOrTheGivenNumberOfTimes) {
    const std::string path = tone(0.3);
    ASSERT_FALSE(path.empty());
    m_player.playMp3(path, -1, 0);
    const double length = m_player.getDuration();
    EXPECT_TRUE(audibleThroughout(mix(2.0)));
    EXPECT_TRUE(m_player.isPlaying());
    EXPECT_GE(m_player.getCurrentTime(), 0.0);
    EXPECT_LE(m_player.getCurrentTime(), length);
    // Two loops: three times the length, then silence.
    m_player.playMp3(path, 2, 0);
    EXPECT_TRUE(audibleThroughout(mix(3 * length - 0.15)));
    mix(0.3);
    EXPECT_FALSE(m_player.isPlaying());
    EXPECT_TRUE(isSilent(mix(0.2)));
}

TEST_F(Mp3PlayerTest, SeekingStartTimeAndVolume) {
    const std::string path = tone(2.0);
    ASSERT_FALSE(path.empty());
    m_player.playMp3(path, 0, 1.5f);
    EXPECT_NEAR(m_player.getCurrentTime(), 1.5, 0.01);
    m_player.setCurrentTime(0.25);
    EXPECT_NEAR(m_player.getCurrentTime(), 0.25, 0.01);
    const int full = peakOf(mix(0.2));
    m_player.setVolume(0.5f);
    settle();
    EXPECT_NEAR(peakOf(mix(0.2)), full / 2, full / 10);
    m_player.setVolume(0);
    settle();
    EXPECT_TRUE(isSilent(mix(0.2)));
    // Past the end: at the end, and it ends.
    m_player.setVolume(1);
    m_player.setCurrentTime(99);
    mix(0.2);
    EXPECT_FALSE(m_player.isPlaying());
}

TEST_F(Mp3PlayerTest, FilesThatAreNoMusicPlayNothing) {
    m_dir.write("text.mp3", std::string(20000, 'x'));
    m_dir.write("empty.mp3", "");
    for (const std::string& path : {m_dir.file("missing.mp3"), m_dir.file("text.mp3"),
                                    m_dir.file("empty.mp3"), std::string("http://127.0.0.1:1/a.mp3")}) {
        SCOPED_TRACE(path);
        m_player.playMp3(path, -1, 0);
        EXPECT_FALSE(m_player.isPlaying());
        EXPECT_EQ(m_player.getDuration(), 0);
        EXPECT_EQ(m_player.getCurrentTime(), 0);
        m_player.resumeMp3();
        m_player.setCurrentTime(1);
        m_player.setVolume(1);
        EXPECT_TRUE(isSilent(mix(0.2)));
    }
}

TEST_F(Mp3PlayerTest, ADecodeErrorMidWayIsLoggedAndTheMusicStops) {
    const std::string good = tone(1.0);
    ASSERT_FALSE(good.empty());
    // Past the decoder's resync limit, and no frame sync among the bytes.
    std::string bytes = readFile(good);
    bytes.insert(bytes.size() / 2, std::string(64 * 1024, 'x'));
    m_dir.write("broken.mp3", bytes);
    host::CapturingSystemLog log;
    gDebugLevel = 0; // the player's report is not the engine's: no level silences it
    m_player.playMp3(m_dir.file("broken.mp3"), -1, 0);
    ASSERT_TRUE(m_player.isPlaying());
    const std::vector<int16_t> first = mix(0.3);
    EXPECT_TRUE(audibleThroughout(std::vector<int16_t>(first.begin() + 4096, first.end())));
    // Looping for ever, yet it ends at the error.
    for (int i = 0; i < 40 && m_player.isPlaying(); ++i)
        mix(0.1);
    EXPECT_FALSE(m_player.isPlaying());
    const std::vector<std::string> lines =
        log.linesFrom(">>>>>ios mp3 player audioPlayerDecodeErrorDidOccur error=");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_GT(lines[0].size(),
              std::string(">>>>>ios mp3 player audioPlayerDecodeErrorDidOccur error=").size());
}
