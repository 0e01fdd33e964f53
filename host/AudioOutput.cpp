/*
 * Chooses, opens and shares one sound output for the process, and counts the players using it. The
 * first audioOutput() call runs openAudioOutput() under a once flag, either on the background
 * thread or on a caller's; later calls return the same pointer. AudioHold reaches that output only
 * through audioOutputIfOpen(), so taking a hold never waits for a device to open, and its changes
 * go through changeHolds() to the output's holdsChanged() hook.
 */
#include "host/AudioOutput.h"

#include "host/Platform.h"
#include "host/SystemLog.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace orva::host {

namespace {

using Factory = std::unique_ptr<AudioOutput> (*)();
// Indexed by AudioOutput::Kind, as is kNames, so both must follow the enum's order; the asserts
// below check only their lengths.
constexpr Factory kFactories[] = {&createDeviceAudioOutput, &createNullAudioOutput,
                                  &createLoopbackAudioOutput};
constexpr const char* kNames[] = {"device", "null", "loopback"};
static_assert(std::size(kFactories) == AudioOutput::KIND_COUNT);
static_assert(std::size(kNames) == AudioOutput::KIND_COUNT);

} // namespace

std::unique_ptr<AudioOutput> openAudioOutput(const char* forced) {
    std::vector<AudioOutput::Kind> order;
    const AudioOutput::Kind kind = audioOutputKindFromText(forced);
    if (kind != AudioOutput::KIND_COUNT) {
        order.push_back(kind);
    } else {
        if (forced && *forced)
            systemLog().write(std::string("audio output: unknown QUARN_AUDIO_OUTPUT ") + forced);
        order.push_back(AudioOutput::DEVICE);
    }
    // Without a sound card the engine still runs, silently.
    if (order.front() != AudioOutput::NULL_OUTPUT) order.push_back(AudioOutput::NULL_OUTPUT);
    // "loopback" tries kinds 2 then 1, "null" only 1, and an unknown text 0 then 1. An output that
    // fails to open is destroyed before the next is made.
    for (AudioOutput::Kind k : order) {
        std::unique_ptr<AudioOutput> output = kFactories[k]();
        if (output && output->open()) {
            systemLog().write(std::string("audio output: ") + kNames[k]);
            return output;
        }
    }
    systemLog().write("audio output: none, sound is off");
    return nullptr;
}

AudioOutput::~AudioOutput() = default;

bool AudioOutput::renderSamples(int16_t*, int) {
    return false;
}

void AudioOutput::close() {
    if (m_pContext) {
        // OpenAL requires a context to be released before it is destroyed, and destroyed before
        // its device closes. Nulling both pointers makes a second call harmless.
        if (alcGetCurrentContext() == m_pContext) alcMakeContextCurrent(nullptr);
        alcDestroyContext(m_pContext);
        m_pContext = nullptr;
    }
    if (m_pDevice) {
        alcCloseDevice(m_pDevice);
        m_pDevice = nullptr;
    }
}

const char* audioOutputName(AudioOutput::Kind kind) {
    return kind >= 0 && kind < AudioOutput::KIND_COUNT ? kNames[kind] : "none";
}

AudioOutput::Kind audioOutputKindFromText(const char* text) {
    if (!text) return AudioOutput::KIND_COUNT;
    for (int k = 0; k < AudioOutput::KIND_COUNT; ++k)
        if (std::strcmp(text, kNames[k]) == 0) return AudioOutput::Kind(k);
    return AudioOutput::KIND_COUNT;
}

void AudioOutput::changeHolds(int delta) {
    // fetch_add returns the count before the change, so delta is added again: from 1 with -1, the
    // hook gets 0.
    holdsChanged(m_nHolds.fetch_add(delta) + delta);
}

void AudioHold::set(bool playing) {
    // Repeated calls count once. If no output was open, the pointer stays null, so a later
    // set(true) tries again and set(false) gives nothing back.
    if (playing == (m_pOutput != nullptr)) return;
    if (playing) {
        m_pOutput = audioOutputIfOpen();
        if (m_pOutput) m_pOutput->changeHolds(1);
    } else {
        std::exchange(m_pOutput, nullptr)->changeHolds(-1);
    }
}

namespace {

// Destroyed at exit, after every engine thread has ended, which closes the device.
std::once_flag s_openOnce;
std::unique_ptr<AudioOutput> s_pOutput;
std::atomic<bool> s_bOpened{false};

// Joined at exit before the output above goes (made later, destroyed first).
struct BackgroundOpener {
    std::thread thread;
    ~BackgroundOpener() {
        if (thread.joinable()) thread.join();
    }
};

} // namespace

AudioOutput* audioOutput() {
    std::call_once(s_openOnce, [] {
        s_pOutput = openAudioOutput(std::getenv("QUARN_AUDIO_OUTPUT"));
        // Set after the pointer is stored, so a thread that reads true also sees the finished
        // s_pOutput, null if opening failed.
        s_bOpened = true;
    });
    return s_pOutput.get();
}

void openAudioOutputInBackground() {
    static BackgroundOpener s_opener;
    static std::once_flag s_startOnce;
    std::call_once(s_startOnce, [] { s_opener.thread = std::thread([] { audioOutput(); }); });
}

AudioOutput* audioOutputIfOpen() {
    return s_bOpened.load() ? s_pOutput.get() : nullptr;
}

} // namespace orva::host
