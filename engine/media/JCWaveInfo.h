// JCWaveInfo: one decoded sound, ready for an OpenAL buffer: channel count, sample rate, bits
// per sample and the PCM bytes. JCWaveParser fills it from a RIFF/WAVE file (LoadData),
// JCOggParser from Ogg Vorbis (16-bit PCM; only the format fields and the PCM are set then).
// The effect player's wave cache owns it under the sound's URL.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace orva {

class JCWaveInfo {
public:
    // WAVE_FORMAT_PCM, the only format tag the player can play.
    static constexpr uint16_t kLinearPCM = 1;

    JCWaveInfo() = default;
    ~JCWaveInfo() = default;
    JCWaveInfo(const JCWaveInfo&) = delete;
    JCWaveInfo& operator=(const JCWaveInfo&) = delete;

    // Parses a RIFF/WAVE file from the read cursor; false (logged) when it is not one the
    // player can play. Never reads past length: a data chunk longer than the bytes present is
    // cut to them.
    bool LoadData(const char* bytes, int32_t length);
    // Takes a PCM block of size bytes.
    void setPCM(std::unique_ptr<char[]> pcm, int32_t size);

    char m_RiffChunkID[4] = {};
    uint32_t m_nRiffSize = 0;
    char m_RiffFormat[4] = {};
    char m_FormatChunkID[4] = {};
    uint32_t m_nFormatChunkSize = 0;
    uint16_t m_nAudioFormat = 0;
    uint16_t m_nChannels = 0;
    uint32_t m_nSampleRate = 0;
    uint32_t m_nByteRate = 0;
    uint16_t m_nBlockAlign = 0;
    uint16_t m_nBitsPerSample = 0;
    uint16_t m_nExtraFormatSize = 0;
    char m_DataChunkID[4] = {};
    uint32_t m_nDataUnits = 0; // 2-byte units of PCM copied
    int32_t m_nPCMSize = 0;
    std::unique_ptr<char[]> m_pPCMData;
    int32_t m_nReadCursor = 0;
    std::string m_strUrl;
    double m_dLastPlayTime = 0;
};

} // namespace orva
