// Sound files come from the game's servers: the WAV chunk parser must refuse or read them
// without going past the bytes given, and the PCM it keeps must be as long as it says.
#include "media/JCWaveParser.h"

#include <cstddef>
#include <cstdint>
#include <limits>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > size_t(std::numeric_limits<int32_t>::max())) return 0;
    std::unique_ptr<orva::JCWaveInfo> wave =
        orva::JCWaveParser::getInstance()->GetWaveInfo(reinterpret_cast<const char*>(data), int32_t(size));
    if (wave && wave->m_nPCMSize > 0) {
        volatile char last = wave->m_pPCMData[size_t(wave->m_nPCMSize) - 1];
        (void)last;
    }
    return 0;
}
