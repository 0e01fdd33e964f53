// JCOggParser: decodes a whole Ogg Vorbis file held in memory to signed 16-bit little-endian
// PCM through vorbisfile. Its accumulation buffer is kept and reused across sounds (it grows,
// never shrinks), so repeated decodes do not reallocate. JS thread only (no lock).
#pragma once

#include "media/JCWaveInfo.h"

#include <cstdint>
#include <memory>

namespace orva {

class JCOggParser {
public:
    // Decoded PCM beyond this is refused: a small file can expand without end.
    static constexpr int32_t kMaxPCMSize = 256 * 1024 * 1024;

    static JCOggParser* getInstance();
    // A new record (16 bits per sample) from the bytes, or null (logged). Decoding from a path
    // is not used; the path is ignored.
    std::unique_ptr<JCWaveInfo> GetWaveInfo(const char* path, const char* bytes, int32_t length);

    int32_t capacity() const { return m_nCapacity; }

private:
    JCOggParser();
    bool append(const char* bytes, int32_t count);

    std::unique_ptr<char[]> m_pBuffer;
    int32_t m_nCapacity = 0;
    int32_t m_nFill = 0;
};

} // namespace orva
