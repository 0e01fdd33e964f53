// JCMp3Interface: the engine's side of the music player. JCAudioManager holds one at a time
// (a JCAudioMp3Player, replaced at every music start) and sends every music operation to it.
#pragma once

namespace orva {

class JCAudioInterface;

class JCMp3Interface {
public:
    virtual ~JCMp3Interface() = default;
    virtual void playMp3(const char* path, int loopCount, JCAudioInterface* listener, float startTime) = 0;
    virtual void delListener(JCAudioInterface* listener) = 0;
    virtual void pauseMp3() = 0;
    virtual void stopMp3() = 0;
    virtual void resumeMp3() = 0;
    virtual void setMp3Volume(float volume) = 0;
    virtual void setMp3Mute(bool mute) = 0;
    virtual void onPlayEnd() = 0;
    virtual void setCurrentTime(double seconds) = 0;
    virtual double getCurrentTime() = 0;
    virtual double getDuration() = 0;
};

} // namespace orva
