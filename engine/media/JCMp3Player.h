// JCMp3Player: the platform music player, the one that the runtime entry object keeps. Each
// playMp3:times:currentTime: replaces the current player object (a JCMp3Stream: mpg123 on an
// OpenAL streaming source); a stream thread of its own keeps the source fed. The end of the
// music is reported on the main loop to the audio manager's current music player, and only
// while the music that ended is still the current one. Operations come from the JS thread
// through the bridge entry points and take the player's lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace orva {

class JCMp3Stream;

class JCMp3Player {
public:
    JCMp3Player();
    ~JCMp3Player();
    JCMp3Player(const JCMp3Player&) = delete;
    JCMp3Player& operator=(const JCMp3Player&) = delete;

    void playMp3(const std::string& path, int times, float currentTime);
    void stopMp3();
    void pauseMp3();
    void resumeMp3();
    void setVolume(float volume);
    void setCurrentTime(double seconds);
    double getCurrentTime();
    double getDuration();
    bool isPlaying();
    // One streaming step (the stream thread runs one every few milliseconds).
    void pump();

private:
    // Main loop: the music of that generation came to its end.
    static void audioPlayerDidFinishPlaying(const std::weak_ptr<std::atomic<uint64_t>>& current,
                                            uint64_t generation);
    void startThreadLocked();
    void streamLoop();

    std::mutex m_mutex;
    std::unique_ptr<JCMp3Stream> m_pPlayer;
    // Raised whenever the music starts anew, so that an end reported late is dropped.
    std::shared_ptr<std::atomic<uint64_t>> m_pGeneration = std::make_shared<std::atomic<uint64_t>>(0);
    std::condition_variable m_wake;
    bool m_bQuit = false;
    std::thread m_thread;
};

} // namespace orva
