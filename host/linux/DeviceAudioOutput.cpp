// The system's default OpenAL device. On a machine without a sound card opening it fails and
// the null output takes over.
#include "host/AudioOutput.h"

#include <dlfcn.h>

#include <cstdlib>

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

void quietLibraryMessages() {
    if (keepLibraryMessages()) return;
    // The library OpenAL loads itself; kept loaded so that the handler stays set.
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
    if (!alsa) return;
    if (auto set = reinterpret_cast<int (*)(Handler)>(dlsym(alsa, "snd_lib_error_set_handler")))
        set(&ignoreAlsaMessage);
}

class DeviceAudioOutput final : public AudioOutput {
public:
    ~DeviceAudioOutput() override { close(); }
    Kind kind() const override { return DEVICE; }
    bool open() override {
        quietLibraryMessages();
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
