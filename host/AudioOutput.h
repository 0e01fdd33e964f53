// AudioOutput: the sound device under the engine's one OpenAL context. One per process, made
// on first use in a fixed order: the system's default device, else the null output, which
// mixes at the real rate and throws the sound away (sounds still end, nothing is heard). The
// environment variable QUARN_AUDIO_OUTPUT ("device", "null" or "loopback") forces one. The
// loopback output mixes only when asked, so tests read exactly what would have been played.
// The choice is logged once. The engine starts opening it in the background when it starts
// (probing for a sound card takes a while) and waits for it only when it first plays; the
// device stays open until the process exits. Without a sound card the library's own probing
// messages are kept out of the log unless QUARN_AUDIO_DEBUG is set.
#pragma once

#include <AL/alc.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace orva::host {

class AudioOutput {
public:
    enum Kind : int { DEVICE = 0, NULL_OUTPUT = 1, LOOPBACK = 2, KIND_COUNT = 3 };
    // The null and loopback outputs mix 16-bit stereo at this rate.
    static constexpr int kMixRate = 44100;

    virtual ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    virtual Kind kind() const = 0;
    // Opens the device and a context on it (not made current); false when it cannot.
    virtual bool open() = 0;
    // Loopback only: mixes the next frameCount frames, interleaved 16-bit stereo, into r_frames.
    // False (nothing written) for the other outputs.
    virtual bool renderSamples(int16_t* r_frames, int frameCount);

    ALCdevice* device() const { return m_pDevice; }
    ALCcontext* context() const { return m_pContext; }

    // Sound is playing while any hold is taken (see AudioHold). An output that mixes on a thread
    // of its own rests while none is.
    void changeHolds(int delta);
    int holds() const { return m_nHolds.load(); }
    // Such an output is sleeping now, mixing nothing.
    virtual bool isResting() const { return false; }

protected:
    AudioOutput() = default;
    virtual void holdsChanged(int) {}
    // Destroys the context and closes the device (not current on any thread afterwards).
    void close();

    ALCdevice* m_pDevice = nullptr;
    ALCcontext* m_pContext = nullptr;

private:
    std::atomic<int> m_nHolds{0};
};

// One player's claim on the output while it plays: set(true) when it starts a sound, set(false)
// when nothing of it plays any more; given back when destroyed.
class AudioHold {
public:
    AudioHold() = default;
    ~AudioHold() { set(false); }
    AudioHold(const AudioHold&) = delete;
    AudioHold& operator=(const AudioHold&) = delete;
    void set(bool playing);

private:
    AudioOutput* m_pOutput = nullptr; // the output held, when held
};

const char* audioOutputName(AudioOutput::Kind kind);
// The kind a forcing text names; KIND_COUNT for none or an unknown text.
AudioOutput::Kind audioOutputKindFromText(const char* text);

// The implementations (host/linux).
std::unique_ptr<AudioOutput> createDeviceAudioOutput();
std::unique_ptr<AudioOutput> createNullAudioOutput();
std::unique_ptr<AudioOutput> createLoopbackAudioOutput();

// Opens the first output that works, in the fixed order, the forced kind first (a text as
// QUARN_AUDIO_OUTPUT holds; null or empty for none), and logs the choice. Null when not even
// the null output opens.
std::unique_ptr<AudioOutput> openAudioOutput(const char* forced);
// The process's output: openAudioOutput(QUARN_AUDIO_OUTPUT) on first use (thread-safe; a
// caller waits while another thread opens it). Null when nothing opened: the engine then runs
// without sound.
AudioOutput* audioOutput();
// Starts opening the process's output on a thread of its own, once; returns at once.
void openAudioOutputInBackground();
// The output if it is open already, else null; never waits.
AudioOutput* audioOutputIfOpen();

} // namespace orva::host
