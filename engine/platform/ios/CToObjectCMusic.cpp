// The music entry points: each talks to the runtime entry object's JCMp3Player directly, on
// the caller's thread.
#include "core/quarnRuntime.h"
#include "media/JCMp3Player.h"
#include "platform/ios/CToObjectC.h"

namespace orva {

namespace {

// Null without a runtime object or without a player. The entry points below test it, so music
// calls made before either exists do nothing.
JCMp3Player* mp3Player() {
    quarnRuntime* runtime = quarnRuntime::GetIOSQuarnRuntime();
    return runtime ? runtime->m_pMp3Player : nullptr;
}

} // namespace

void CToObjectCPlayMp3(const char* path, int loopCount, float startTime) {
    // A null path is not skipped: the player receives an empty string.
    if (JCMp3Player* player = mp3Player()) player->playMp3(path ? path : "", loopCount, startTime);
}

void CToObjectCSetMp3Volume(float volume) {
    if (JCMp3Player* player = mp3Player()) player->setVolume(volume);
}

void CToObjectCStopMp3() {
    if (JCMp3Player* player = mp3Player()) player->stopMp3();
}

void CToObjectCPauseMp3() {
    if (JCMp3Player* player = mp3Player()) player->pauseMp3();
}

void CToObjectCResumeMp3() {
    if (JCMp3Player* player = mp3Player()) player->resumeMp3();
}

void CToObjectCSetMp3CurrentTime(double seconds) {
    if (JCMp3Player* player = mp3Player()) player->setCurrentTime(seconds);
}

double CToObjectCGetMp3CurrentTime() {
    JCMp3Player* player = mp3Player();
    // 0 is returned both without a player and for a track at its start, so the position cannot
    // tell a caller whether music exists.
    return player ? player->getCurrentTime() : 0;
}

double CToObjectCGetMp3Duration() {
    JCMp3Player* player = mp3Player();
    // As with the position, 0 also covers the case of no player; check it before dividing by the
    // duration.
    return player ? player->getDuration() : 0;
}

} // namespace orva
