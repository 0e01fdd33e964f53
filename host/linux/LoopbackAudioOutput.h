// LoopbackAudioOutput: an OpenAL Soft loopback device (ALC_SOFT_loopback) mixing 16-bit
// stereo at kMixRate only when renderSamples is called. Tests read what it mixes; the null
// output drives it from a thread of its own.
#pragma once

#include "host/AudioOutput.h"

#include <AL/alext.h>

namespace orva::host {

class LoopbackAudioOutput : public AudioOutput {
public:
    ~LoopbackAudioOutput() override;
    Kind kind() const override { return LOOPBACK; }
    bool open() override;
    bool renderSamples(int16_t* r_frames, int frameCount) override;

protected:
    LPALCRENDERSAMPLESSOFT m_pRender = nullptr;
};

} // namespace orva::host
