/*
 * Passes each music operation on to the platform bridge and keeps just two things here, the
 * listener of the latest play and the volume to return to. playMp3 stores the listener before the
 * bridge call, and stopMp3 clears it before its own, so an end reported after a stop reaches
 * nobody.
 */
#include "media/JCAudioMp3Player.h"

#include "media/JCAudioInterface.h"
#include "platform/ios/CToObjectC.h"

namespace orva {

void JCAudioMp3Player::playMp3(const char* path, int loopCount, JCAudioInterface* listener, float startTime) {
    m_pListener = listener;
    CToObjectCPlayMp3(path, loopCount, startTime);
}

void JCAudioMp3Player::delListener(JCAudioInterface* listener) {
    // A listener already replaced by a later play does not remove its successor.
    if (m_pListener == listener) m_pListener = nullptr;
}

void JCAudioMp3Player::pauseMp3() {
    CToObjectCPauseMp3();
}

void JCAudioMp3Player::stopMp3() {
    m_pListener = nullptr;
    CToObjectCStopMp3();
}

void JCAudioMp3Player::resumeMp3() {
    CToObjectCResumeMp3();
}

void JCAudioMp3Player::setMp3Volume(float volume) {
    m_fVolume = volume;
    CToObjectCSetMp3Volume(volume);
}

void JCAudioMp3Player::setMp3Mute(bool mute) {
    if (mute) {
        // The player goes silent; the volume to return to is kept.
        const float kept = m_fVolume;
        // setMp3Volume overwrites m_fVolume, so the value is put back afterwards: muting at 0.6
        // sends 0 and leaves 0.6 for the unmute.
        setMp3Volume(0);
        m_fVolume = kept;
    } else {
        setMp3Volume(m_fVolume);
    }
}

void JCAudioMp3Player::onPlayEnd() {
    if (m_pListener) m_pListener->onPlayEnd();
}

void JCAudioMp3Player::setCurrentTime(double seconds) {
    CToObjectCSetMp3CurrentTime(seconds);
}

double JCAudioMp3Player::getCurrentTime() {
    return CToObjectCGetMp3CurrentTime();
}

double JCAudioMp3Player::getDuration() {
    return CToObjectCGetMp3Duration();
}

} // namespace orva
