// Ogg Vorbis files come from the game's servers: decoding goes through vorbisfile over the
// bytes in memory and must stop at the PCM cap, whatever the stream claims.
#include "media/JCOggParser.h"

#include <cstddef>
#include <cstdint>
#include <limits>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > size_t(std::numeric_limits<int32_t>::max())) return 0;
    std::unique_ptr<orva::JCWaveInfo> wave = orva::JCOggParser::getInstance()->GetWaveInfo(
        "fuzz.ogg", reinterpret_cast<const char*>(data), int32_t(size));
    if (wave && wave->m_nPCMSize > 0) {
        volatile char last = wave->m_pPCMData[size_t(wave->m_nPCMSize) - 1];
        (void)last;
    }
    return 0;
}
