/*
 * Plays one piece of music at a time and reports its natural end. A background thread, started by
 * the first successful play, steps the stream about every 10 ms; when a step finds the end, a task
 * goes to the main loop with the generation number of that moment. Starting, resuming or seeking
 * raises the number, so the check handed to the audio manager rejects a late task.
 */
#include "media/JCMp3Player.h"

#include "media/JCAudioManager.h"
#include "media/JCMp3Stream.h"
#include "platform/ios/CToObjectCIOS.h"

#include <chrono>

namespace orva {

namespace {
constexpr auto kPumpInterval = std::chrono::milliseconds(10);
} // namespace

JCMp3Player::JCMp3Player() = default;

JCMp3Player::~JCMp3Player() {
    {
        // The flag is set under the lock so the stream thread cannot miss it between testing and
        // waiting. The join comes after unlocking because the loop needs the lock to leave.
        std::lock_guard lock(m_mutex);
        m_bQuit = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
    std::lock_guard lock(m_mutex);
    m_pPlayer.reset();
}

void JCMp3Player::startThreadLocked() {
    if (!m_thread.joinable()) m_thread = std::thread([this] { streamLoop(); });
}

void JCMp3Player::streamLoop() {
    std::unique_lock lock(m_mutex);
    while (!m_bQuit) {
        m_wake.wait_for(lock, kPumpInterval, [this] { return m_bQuit; });
        if (m_bQuit) break;
        // pump takes the same non-recursive mutex, so it must be free here.
        lock.unlock();
        pump();
        lock.lock();
    }
}

void JCMp3Player::pump() {
    std::lock_guard lock(m_mutex);
    if (!m_pPlayer || !m_pPlayer->pump()) return;
    std::weak_ptr<std::atomic<uint64_t>> current = m_pGeneration;
    const uint64_t generation = m_pGeneration->load();
    CToObjectCIOS::performOnMainThread(
        [current, generation] { audioPlayerDidFinishPlaying(current, generation); });
}

void JCMp3Player::audioPlayerDidFinishPlaying(const std::weak_ptr<std::atomic<uint64_t>>& current,
                                              uint64_t generation) {
    // If 4 was captured and playMp3 ran before this task, the number is now 5 and the check
    // answers false. It does so too once the player is gone, as the weak pointer then locks to
    // null.
    JCAudioManager::getInstance()->onMp3PlayEnd([&current, generation] {
        std::shared_ptr<std::atomic<uint64_t>> now = current.lock();
        return now && now->load() == generation;
    });
}

void JCMp3Player::playMp3(const std::string& path, int times, float currentTime) {
    std::lock_guard lock(m_mutex);
    ++*m_pGeneration;
    if (m_pPlayer && m_pPlayer->isPlaying()) m_pPlayer->stop();
    // A file that cannot be read leaves no player: the later messages then do nothing.
    auto player = std::make_unique<JCMp3Stream>();
    if (!player->open(path)) {
        m_pPlayer.reset();
        return;
    }
    m_pPlayer = std::move(player);
    // The loop count must precede the seek: seeking already fills up to 4 buffers of 4096 frames,
    // and a shorter file reaches its end there, where a count still at 0 would mark it ended.
    m_pPlayer->setNumberOfLoops(times);
    m_pPlayer->setCurrentTime(currentTime);
    m_pPlayer->play();
    startThreadLocked();
}

void JCMp3Player::stopMp3() {
    std::lock_guard lock(m_mutex);
    if (m_pPlayer) m_pPlayer->stop();
}

void JCMp3Player::pauseMp3() {
    std::lock_guard lock(m_mutex);
    if (m_pPlayer) m_pPlayer->pause();
}

void JCMp3Player::resumeMp3() {
    std::lock_guard lock(m_mutex);
    if (!m_pPlayer) return;
    ++*m_pGeneration;
    m_pPlayer->play();
}

void JCMp3Player::setVolume(float volume) {
    std::lock_guard lock(m_mutex);
    if (m_pPlayer) m_pPlayer->setVolume(volume);
}

void JCMp3Player::setCurrentTime(double seconds) {
    std::lock_guard lock(m_mutex);
    if (!m_pPlayer) return;
    ++*m_pGeneration;
    m_pPlayer->setCurrentTime(seconds);
}

double JCMp3Player::getCurrentTime() {
    std::lock_guard lock(m_mutex);
    return m_pPlayer ? m_pPlayer->currentTime() : 0;
}

double JCMp3Player::getDuration() {
    std::lock_guard lock(m_mutex);
    return m_pPlayer ? m_pPlayer->duration() : 0;
}

bool JCMp3Player::isPlaying() {
    std::lock_guard lock(m_mutex);
    return m_pPlayer && m_pPlayer->isPlaying();
}

} // namespace orva
