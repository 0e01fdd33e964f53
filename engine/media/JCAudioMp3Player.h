// JCAudioMp3Player: the music player as the engine sees it. Each operation goes through the
// bridge entry points (CToObjectCPlayMp3 and its siblings) to the one platform player,
// JCMp3Player, that the runtime entry object keeps. It remembers the listener to tell when the
// music ends and the volume to come back to after a mute.
#pragma once

#include "media/JCMp3Interface.h"

namespace orva {

class JCAudioMp3Player final : public JCMp3Interface {
public:
    void playMp3(const char* path, int loopCount, JCAudioInterface* listener, float startTime) override;
    void delListener(JCAudioInterface* listener) override;
    void pauseMp3() override;
    void stopMp3() override;
    void resumeMp3() override;
    void setMp3Volume(float volume) override;
    void setMp3Mute(bool mute) override;
    void onPlayEnd() override;
    void setCurrentTime(double seconds) override;
    double getCurrentTime() override;
    double getDuration() override;

    JCAudioInterface* listener() const { return m_pListener; }
    float volume() const { return m_fVolume; }

private:
    JCAudioInterface* m_pListener = nullptr;
    float m_fVolume = 1.0f;
};

} // namespace orva
