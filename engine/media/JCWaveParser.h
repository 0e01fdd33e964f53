// JCWaveParser: turns the bytes of a RIFF/WAVE file with linear PCM into a JCWaveInfo. Used by
// the effect player on the JS thread only (no lock).
#pragma once

#include "media/JCWaveInfo.h"

#include <cstdint>
#include <memory>

namespace orva {

class JCWaveParser {
public:
    static JCWaveParser* getInstance();
    // A new record, or null (logged) when the bytes are not a WAV file the player can play.
    std::unique_ptr<JCWaveInfo> GetWaveInfo(const char* bytes, int32_t length);
};

} // namespace orva
