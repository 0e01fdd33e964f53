// The system's default OpenAL device. On a machine without a sound card, or without ALSA,
// opening it fails and the null output takes over.
#include "host/AudioOutput.h"
#include "host/Platform.h"
#include "host/SystemLog.h"
#include "host/linux/delayload/DelayLoad.h"

#include <cstdlib>

// ALSA's one call made here, the library OpenAL plays through; no header of it is needed.
extern "C" int snd_lib_error_set_handler(void (*handler)(const char*, int, const char*, int, const char*,
                                                         ...));

namespace orva::host {

namespace {

void ignoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

// Probing for a card that is not there makes ALSA and OpenAL print their own error lines; the
// engine's own line says what it chose. QUARN_AUDIO_DEBUG keeps them.
bool keepLibraryMessages() {
    return std::getenv("QUARN_AUDIO_DEBUG") != nullptr;
}

// OpenAL reads its log level from the environment when first used. The device is opened on a
// thread of its own while other threads read the environment (JavaScriptCore's start, libcurl's
// proxy look-up), and setenv may move the environment under a reader: so the level is set
// before main, while the process has one thread.
[[gnu::constructor]] void quietOpenALBeforeMain() {
    if (!keepLibraryMessages()) setenv("ALSOFT_LOGLEVEL", "0", 0);
}

// ALSA, which OpenAL plays the device through, loaded for good (so that the handler stays set);
// without it the device is skipped and the null output takes over. Logged once.
bool alsaLoaded() {
    static const bool s_bLoaded = [] {
        const std::string off = loadFeatureLibraries("device sound");
        if (!off.empty()) systemLog().write(off);
        return off.empty();
    }();
    return s_bLoaded;
}

class DeviceAudioOutput final : public AudioOutput {
public:
    ~DeviceAudioOutput() override { close(); }
    Kind kind() const override { return DEVICE; }
    bool open() override {
        if (!alsaLoaded()) return false;
        if (!keepLibraryMessages()) snd_lib_error_set_handler(&ignoreAlsaMessage);
        m_pDevice = alcOpenDevice(nullptr);
        if (!m_pDevice) return false;
        m_pContext = alcCreateContext(m_pDevice, nullptr);
        if (!m_pContext) {
            close();
            return false;
        }
        return true;
    }
};

} // namespace

std::unique_ptr<AudioOutput> createDeviceAudioOutput() {
    return std::make_unique<DeviceAudioOutput>();
}

} // namespace orva::host
