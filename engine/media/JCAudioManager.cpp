/*
 * Forwards sound calls to two players with different lifetimes: one effect player kept as long as
 * the manager, and a music player rebuilt at each playMp3. Mute and volume are therefore kept in
 * the manager and applied to each new music player. Calls on the music player take m_Mp3Mutex,
 * while effect calls take no lock here and rely on staying on one thread.
 */
#include "media/JCAudioManager.h"

#include "core/JCLog.h"
#include "core/JCQuarn.h"
#include "media/JCAudioMp3Player.h"
#include "media/JCAudioWavPlayer.h"

#include <atomic>

namespace orva {

namespace {
std::mutex s_instanceMutex;
std::atomic<JCAudioManager*> s_pInstance{nullptr};
} // namespace

JCAudioManager* JCAudioManager::getInstance() {
    if (JCAudioManager* instance = s_pInstance.load()) return instance;
    std::lock_guard lock(s_instanceMutex);
    // Tested again under the lock, since another thread may have made the instance between the
    // first test and here.
    if (!s_pInstance.load()) {
        JCQuarn* root = JCQuarn::instance();
        s_pInstance = new JCAudioManager(root ? root->getFileResManager() : nullptr);
    }
    return s_pInstance.load();
}

JCAudioManager* JCAudioManager::peekInstance() {
    return s_pInstance.load();
}

JCAudioManager::JCAudioManager(JCFileResManager* resManager)
    : m_pMp3Player(std::make_unique<JCAudioMp3Player>()),
      m_pWavPlayerOwner(std::make_unique<JCAudioWavPlayer>(resManager)) {
    m_pWavPlayer = m_pWavPlayerOwner.get();
}

void JCAudioManager::setFileResManager(JCFileResManager* resManager) {
    m_pWavPlayer->setFileResManager(resManager);
}

void JCAudioManager::update() {
    m_pWavPlayer->update();
}

void JCAudioManager::clearAllWav() {
    // Peeks, so that clearing does not create the players when no sound was ever used.
    JCAudioManager* self = peekInstance();
    if (!self) return;
    self->m_bMp3Mute = false;
    JCAudioWavPlayer* player = self->m_pWavPlayer;
    for (auto& info : player->sources()) {
        if (!info->m_bPlaying) continue;
        // The buffer stays attached until the source is next used.
        player->stop(info.get());
    }
    player->clearAllWaveInfo();
}

void JCAudioManager::setMp3Mute(bool mute) {
    m_bMp3Mute = mute;
    std::lock_guard lock(m_Mp3Mutex);
    if (m_pMp3Player) m_pMp3Player->setMp3Mute(mute);
}

void JCAudioManager::setMp3Volume(float volume) {
    m_fMp3Volume = volume;
    std::lock_guard lock(m_Mp3Mutex);
    if (m_pMp3Player) m_pMp3Player->setMp3Volume(volume);
}

void JCAudioManager::playMp3(const char* path, int loopCount, int startTime, JCAudioInterface* listener) {
    m_bMp3Stopped = false;
    // The music's source lives in the effect player's context.
    m_pWavPlayer->attach();
    std::lock_guard lock(m_Mp3Mutex);
    // The new player is built before the assignment frees the old one. Holding the lock keeps
    // onMp3PlayEnd from seeing the exchange halfway.
    m_pMp3Player = std::make_unique<JCAudioMp3Player>();
    m_pMp3Player->playMp3(path, loopCount, listener, float(startTime));
    // Only one of the two is passed on: a muted start leaves the volume stored in the manager.
    if (m_bMp3Mute)
        m_pMp3Player->setMp3Mute(true);
    else
        m_pMp3Player->setMp3Volume(m_fMp3Volume);
}

void JCAudioManager::delMp3Listener(JCAudioInterface* listener) {
    // Waits until an end report running on the main thread is over before the listener is removed.
    std::lock_guard lock(m_Mp3Mutex);
    if (m_pMp3Player) m_pMp3Player->delListener(listener);
}

void JCAudioManager::pauseMp3() {
    LOGI("JCAudioManager::pauseMp3");
    std::lock_guard lock(m_Mp3Mutex);
    if (m_pMp3Player) m_pMp3Player->pauseMp3();
}

void JCAudioManager::stopMp3() {
    LOGI("JCAudioManager::stopMp3");
    // Pausing leaves this flag alone, so getMp3Stopped tells a stop from a pause.
    m_bMp3Stopped = true;
    std::lock_guard lock(m_Mp3Mutex);
    if (m_pMp3Player) m_pMp3Player->stopMp3();
}

void JCAudioManager::resumeMp3() {
    m_bMp3Stopped = false;
    std::lock_guard lock(m_Mp3Mutex);
    if (m_pMp3Player) m_pMp3Player->resumeMp3();
}

double JCAudioManager::getMp3CurrentTime() {
    std::lock_guard lock(m_Mp3Mutex);
    return m_pMp3Player ? m_pMp3Player->getCurrentTime() : 0;
}

double JCAudioManager::getMp3Duration() {
    std::lock_guard lock(m_Mp3Mutex);
    return m_pMp3Player ? m_pMp3Player->getDuration() : 0;
}

void JCAudioManager::onMp3PlayEnd(const std::function<bool()>& isCurrent) {
    // The check and the report share one lock, so music started in between cannot receive the end
    // of the piece before it. The mutex is not recursive: whatever the player's onPlayEnd runs on
    // this thread must not call a method here that locks it.
    std::lock_guard lock(m_Mp3Mutex);
    if (isCurrent && !isCurrent()) return;
    if (m_pMp3Player) m_pMp3Player->onPlayEnd();
}

JCOpenALSourceInfo* JCAudioManager::playAudio(JCAudioInterface* listener, const char* url, bool isOgg) {
    return m_pWavPlayer->playAudio(listener, url, isOgg);
}

void JCAudioManager::stopAudio(JCOpenALSourceInfo* info) {
    m_pWavPlayer->stop(info);
}

void JCAudioManager::setAudioVolume(JCOpenALSourceInfo* info, float gain) {
    m_pWavPlayer->setVolume(info, gain);
}

void JCAudioManager::delWavListener(JCAudioInterface* listener) {
    m_pWavPlayer->delListener(listener);
}

JCWaveInfo* JCAudioManager::addWaveInfo(const char* url, const char* bytes, int32_t length, bool isOgg) {
    return m_pWavPlayer->AddWaveInfo(url, bytes, length, nullptr, isOgg);
}

bool JCAudioManager::keepSoundBytes(const std::string& url, std::shared_ptr<char[]> bytes, int32_t length) {
    // The reference is moved on, so the manager keeps no share of the buffer.
    return m_pWavPlayer->keepSoundBytes(url, std::move(bytes), length);
}

JCWaveInfo* JCAudioManager::findWaveInfo(const char* url) {
    return m_pWavPlayer->findWaveInfo(url);
}

} // namespace orva
