// The system's default OpenAL device. On a machine without a sound card opening it fails and
// the null output takes over.
#include "host/AudioOutput.h"

namespace orva::host {

namespace {

class DeviceAudioOutput final : public AudioOutput {
public:
    ~DeviceAudioOutput() override { close(); }
    Kind kind() const override { return DEVICE; }
    bool open() override {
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
