// The null output: a loopback device that a thread of its own mixes at the real rate into a
// scratch buffer. Sources play, advance and end as on a sound card; nothing is heard. While no
// player holds it (nothing plays) the thread sleeps.
#include "host/linux/LoopbackAudioOutput.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace orva::host {

namespace {

class NullAudioOutput final : public LoopbackAudioOutput {
public:
    ~NullAudioOutput() override {
        {
            std::lock_guard lock(m_mutex);
            m_bStop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable()) m_thread.join();
    }
    Kind kind() const override { return NULL_OUTPUT; }
    bool open() override {
        if (!LoopbackAudioOutput::open()) return false;
        m_thread = std::thread([this] { pump(); });
        return true;
    }
    // Only this output's own thread mixes it.
    bool renderSamples(int16_t*, int) override { return false; }
    bool isResting() const override { return m_bResting.load(); }

private:
    static constexpr int kMaxFramesPerStep = 4096;

    void pump() {
        std::vector<int16_t> scratch(size_t(kMaxFramesPerStep) * 2);
        using Clock = std::chrono::steady_clock;
        Clock::time_point last = Clock::now();
        double owed = 0;
        std::unique_lock lock(m_mutex);
        while (!m_bStop) {
            if (holds() <= 0) {
                m_bResting = true;
                m_wake.wait(lock, [this] { return m_bStop || holds() > 0; });
                m_bResting = false;
                // Nothing was owed while nothing played.
                last = Clock::now();
                owed = 0;
                continue;
            }
            m_wake.wait_for(lock, std::chrono::milliseconds(10), [this] { return m_bStop; });
            if (m_bStop) break;
            const Clock::time_point now = Clock::now();
            owed += std::chrono::duration<double>(now - last).count() * kMixRate;
            last = now;
            // After a stall the sound skips ahead by at most one step, as a device would.
            owed = std::min(owed, double(kMaxFramesPerStep));
            const int frames = int(owed);
            if (frames <= 0) continue;
            owed -= frames;
            lock.unlock();
            LoopbackAudioOutput::renderSamples(scratch.data(), frames);
            lock.lock();
        }
    }

    void holdsChanged(int holds) override {
        if (holds <= 0) return;
        // Taken between the count's change and the notice, so the pump can't miss it.
        { std::lock_guard lock(m_mutex); }
        m_wake.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::atomic<bool> m_bResting{false};
    bool m_bStop = false;
    std::thread m_thread;
};

} // namespace

std::unique_ptr<AudioOutput> createNullAudioOutput() {
    return std::make_unique<NullAudioOutput>();
}

} // namespace orva::host
