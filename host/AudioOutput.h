// AudioOutput: the sound device under the engine's one OpenAL context. One per process, made
// on first use in a fixed order: the system's default device, else the null output, which
// mixes at the real rate and throws the sound away (sounds still end, nothing is heard). The
// environment variable QUARN_AUDIO_OUTPUT ("device", "null" or "loopback") forces one. The
// loopback output mixes only when asked, so tests read exactly what would have been played.
// The choice is logged once. The effect player opens its context here; the device stays open
// until the process exits.
#pragma once

#include <AL/alc.h>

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

protected:
    AudioOutput() = default;
    // Destroys the context and closes the device (not current on any thread afterwards).
    void close();

    ALCdevice* m_pDevice = nullptr;
    ALCcontext* m_pContext = nullptr;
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
// The process's output: openAudioOutput(QUARN_AUDIO_OUTPUT) on first use (thread-safe). Null
// when nothing opened: the engine then runs without sound.
AudioOutput* audioOutput();

} // namespace orva::host
