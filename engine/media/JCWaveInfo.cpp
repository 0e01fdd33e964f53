/*
 * Reads a RIFF/WAVE byte block into the record's format fields and its own copy of the PCM.
 * LoadData moves one cursor forward over the 12-byte RIFF header, the format chunk right behind it
 * and then chunk after chunk up to the first data chunk. Fields are stored as they are read, so a
 * failed call can leave some of them filled, while the PCM is replaced only once a data chunk is
 * found.
 */
#include "media/JCWaveInfo.h"

#include "core/JCLog.h"

#include <cstring>

namespace orva {

namespace {

uint16_t readU16(const char* p) {
    // Plain char may be signed, and a byte above 127 would then spoil the upper bits. Bytes 0x44
    // 0xAC give 0xAC44, which is 44100.
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return uint16_t(b[0] | (b[1] << 8));
}

uint32_t readU32(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    // Each byte is widened to unsigned before the shift; shifting a promoted int by 24 could run
    // into its sign bit.
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

} // namespace

void JCWaveInfo::setPCM(std::unique_ptr<char[]> pcm, int32_t size) {
    // Any earlier block is freed here. A null block forces the size to 0, so size and pointer
    // agree.
    m_pPCMData = std::move(pcm);
    m_nPCMSize = m_pPCMData ? size : 0;
}

bool JCWaveInfo::LoadData(const char* bytes, int32_t length) {
    if (!bytes) {
        LOGE("JCWaveInfo::LoadData buffer == null");
        return false;
    }
    // Every offset below is checked against the bytes present, in 64-bit arithmetic.
    const int64_t total = length > 0 ? length : 0;
    // 0 for a new record; after a successful load it stands behind the PCM, and another call on
    // the same record would go on from there.
    int64_t cursor = m_nReadCursor > 0 ? m_nReadCursor : 0;
    if (total - cursor < 12) {
        LOGE("JCWaveInfo::LoadData No a vaild wave file!\n");
        return false;
    }
    const char* p = bytes + cursor;
    std::memcpy(m_RiffChunkID, p, 4);
    m_nRiffSize = readU32(p + 4);
    std::memcpy(m_RiffFormat, p + 8, 4);
    if (std::memcmp(m_RiffChunkID, "RIFF", 4) != 0 || std::memcmp(m_RiffFormat, "WAVE", 4) != 0) {
        LOGE("JCWaveInfo::LoadData No a vaild wave file!\n");
        return false;
    }
    cursor += 12;
    // The format chunk must come first; it is never searched for.
    if (total - cursor < 8 || std::memcmp(bytes + cursor, "fmt ", 4) != 0) {
        LOGE("JCWaveInfo::LoadData we only support follow format");
        return false;
    }
    std::memcpy(m_FormatChunkID, bytes + cursor, 4);
    m_nFormatChunkSize = readU32(bytes + cursor + 4);
    cursor += 8;
    if (m_nFormatChunkSize != 16 && m_nFormatChunkSize != 18) {
        LOGE("JCWaveInfo::LoadData we only support Format: linear PCM  size = %d", int(m_nFormatChunkSize));
        return false;
    }
    if (total - cursor < int64_t(m_nFormatChunkSize)) {
        LOGE("JCWaveInfo::LoadData parse wav error");
        return false;
    }
    p = bytes + cursor;
    m_nAudioFormat = readU16(p);
    m_nChannels = readU16(p + 2);
    m_nSampleRate = readU32(p + 4);
    m_nByteRate = readU32(p + 8);
    m_nBlockAlign = readU16(p + 12);
    m_nBitsPerSample = readU16(p + 14);
    // Only the 18-byte form has this field; with 16 bytes, offset 16 is already the next chunk.
    if (m_nFormatChunkSize == 18) m_nExtraFormatSize = readU16(p + 16);
    cursor += m_nFormatChunkSize;
    // A-law, mu-law and the other compressed tags fit the same 16/18-byte block: played as
    // PCM they would be noise.
    if (m_nAudioFormat != kLinearPCM) {
        LOGE("JCWaveInfo::LoadData we only support Format: linear PCM  size = %d", int(m_nFormatChunkSize));
        return false;
    }
    // Chunks before the data are stepped over: one of size 26 moves the cursor by 34. The 64-bit
    // cursor cannot wrap even when a size is close to 4 GB.
    while (cursor + 8 <= total) {
        const char* chunk = bytes + cursor;
        const uint32_t size = readU32(chunk + 4);
        if (std::memcmp(chunk, "data", 4) == 0) {
            // A size claiming more than is there is cut to the bytes present.
            const int64_t present = total - (cursor + 8);
            int64_t n = int64_t(size) < present ? int64_t(size) : present;
            // Rounds down to whole 2-byte units: a claimed 1001 bytes with 601 present becomes
            // 600, or 300 units.
            n &= ~int64_t(1);
            std::memcpy(m_DataChunkID, chunk, 4);
            m_nDataUnits = uint32_t(n / 2);
            std::unique_ptr<char[]> pcm(new char[size_t(n) + 1]);
            if (n > 0) std::memcpy(pcm.get(), chunk + 8, size_t(n));
            setPCM(std::move(pcm), int32_t(n));
            m_nReadCursor = int32_t(cursor + 8 + n);
            return true;
        }
        // No pad byte after an odd size.
        cursor += 8 + int64_t(size);
    }
    // Skipping a chunk can carry the cursor past the end, so it is clamped to total, which fits in
    // 32 bits.
    m_nReadCursor = int32_t(cursor < total ? cursor : total);
    LOGE("JCWaveInfo::LoadData parse wav error");
    return false;
}

} // namespace orva
