/*
 * Gives a caller mixed audio frames on request from an OpenAL device with no sound card behind it.
 * A successful open has to come first, since it looks up the extension's functions and creates the
 * device and its context. After that, each renderSamples call mixes just the frames it was asked
 * for.
 */
#include "host/linux/LoopbackAudioOutput.h"

namespace orva::host {

LoopbackAudioOutput::~LoopbackAudioOutput() {
    close();
}

bool LoopbackAudioOutput::open() {
    if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) return false;
    auto openLoopback = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
        alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    m_pRender = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    if (!openLoopback || !m_pRender) return false;
    m_pDevice = openLoopback(nullptr);
    if (!m_pDevice) return false;
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT,
                                 ALC_STEREO_SOFT,
                                 ALC_FORMAT_TYPE_SOFT,
                                 ALC_SHORT_SOFT,
                                 ALC_FREQUENCY,
                                 kMixRate,
                                 0};
    m_pContext = alcCreateContext(m_pDevice, attributes);
    if (!m_pContext) {
        // The device is already open at this point, so it is given back before the failure is
        // reported.
        close();
        return false;
    }
    return true;
}

bool LoopbackAudioOutput::renderSamples(int16_t* r_frames, int frameCount) {
    // frameCount counts stereo frames, so the buffer must hold twice as many samples: 512 frames
    // fill 1024 int16_t values.
    if (!m_pDevice || !m_pRender || !r_frames || frameCount <= 0) return false;
    m_pRender(m_pDevice, r_frames, frameCount);
    return true;
}

std::unique_ptr<AudioOutput> createLoopbackAudioOutput() {
    return std::make_unique<LoopbackAudioOutput>();
}

} // namespace orva::host
