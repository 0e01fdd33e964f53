// JCAudioManager: the one way to engine sound. It routes music (.mp3, one piece at a time) to
// the music player (JCMp3Interface, replaced at every music start) and effects (.wav, .ogg,
// many at once) to the OpenAL effect player (JCAudioWavPlayer). The script sound class is its
// main user; the script runtime calls it for per-frame housekeeping, at script shutdown and
// when audio resumes after an interruption. Made once, never destroyed.
//
// Threads: every operation runs on the JS thread (the main thread in thread mode 1), except
// the end of music, which the platform player reports on the main thread. The music lock
// keeps that report and the JS thread's replacing or clearing of the player and its listener
// apart, so an end never reaches a freed player or listener.
#pragma once

#include "media/JCMp3Interface.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace orva {

class JCAudioInterface;
class JCAudioWavPlayer;
class JCFileResManager;
class JCWaveInfo;
struct JCOpenALSourceInfo;

class JCAudioManager {
public:
    // Created on first use, under a lock, with the engine root's resource manager.
    static JCAudioManager* getInstance();
    // The instance, or null before the first getInstance.
    static JCAudioManager* peekInstance();

    void update();
    // On the instance if there is one: stops every effect, forgets their listeners and the
    // decoded waves, clears the music mute.
    static void clearAllWav();

    void setMp3Mute(bool mute);
    bool getMp3Mute() const { return m_bMp3Mute; }
    bool getMp3Stopped() const { return m_bMp3Stopped; }
    void setMp3Volume(float volume);
    float getMp3Volume() const { return m_fMp3Volume; }
    void playMp3(const char* path, int loopCount, int startTime, JCAudioInterface* listener);
    void delMp3Listener(JCAudioInterface* listener);
    void pauseMp3();
    void stopMp3();
    void resumeMp3();
    double getMp3CurrentTime();
    double getMp3Duration();
    // Main thread: the platform player finished the music; isCurrent (checked under the music
    // lock) says whether that music is still the one playing.
    void onMp3PlayEnd(const std::function<bool()>& isCurrent = nullptr);

    JCOpenALSourceInfo* playAudio(JCAudioInterface* listener, const char* url, bool isOgg);
    void stopAudio(JCOpenALSourceInfo* info);
    void setAudioVolume(JCOpenALSourceInfo* info, float gain);
    void delWavListener(JCAudioInterface* listener);
    JCWaveInfo* addWaveInfo(const char* url, const char* bytes, int32_t length, bool isOgg);
    // A download's bytes, for decoding the wave again after the idle collection dropped it.
    bool keepSoundBytes(const std::string& url, std::shared_ptr<char[]> bytes, int32_t length);
    JCWaveInfo* findWaveInfo(const char* url);

    // The engine root of the moment (engines come and go in one process in tests).
    void setFileResManager(JCFileResManager* resManager);

    JCAudioWavPlayer* m_pWavPlayer = nullptr;

private:
    explicit JCAudioManager(JCFileResManager* resManager);

    std::mutex m_Mp3Mutex;
    std::unique_ptr<JCMp3Interface> m_pMp3Player;
    std::unique_ptr<JCAudioWavPlayer> m_pWavPlayerOwner;
    bool m_bMp3Mute = false;
    float m_fMp3Volume = 1.0f;
    bool m_bMp3Stopped = false;
};

} // namespace orva
