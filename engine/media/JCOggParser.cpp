/*
 * Turns an Ogg Vorbis file in memory into one PCM record. The decoder reads straight from the
 * given bytes, and its output is gathered chunk by chunk in a buffer that outlives the call, then
 * copied at exact size into the record. An error drops the whole sound instead of returning part
 * of it. The decoding loop and the appending step share the fill count, so one decode must finish
 * before the next begins.
 */
#include "media/JCOggParser.h"

#include "core/JCLog.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>

namespace orva {

namespace {

constexpr int32_t kChunk = 44100;

// The standard C-file callbacks: with no data source behind the initial bytes the decoder
// never reads further, and the null stream makes it unseekable.
int seekFile(void* file, ogg_int64_t offset, int whence) {
    if (!file) return -1;
    return fseek(static_cast<FILE*>(file), long(offset), whence);
}
size_t readFile(void* out, size_t size, size_t count, void* file) {
    return file ? fread(out, size, count, static_cast<FILE*>(file)) : 0;
}
int closeFile(void* file) {
    return file ? fclose(static_cast<FILE*>(file)) : 0;
}
long tellFile(void* file) {
    return file ? ftell(static_cast<FILE*>(file)) : -1;
}
const ov_callbacks kFileCallbacks = {&readFile, &seekFile, &closeFile, &tellFile};

} // namespace

JCOggParser::JCOggParser() : m_pBuffer(new char[kChunk]), m_nCapacity(kChunk) {}

JCOggParser* JCOggParser::getInstance() {
    static JCOggParser s_instance;
    return &s_instance;
}

bool JCOggParser::append(const char* bytes, int32_t count) {
    if (int64_t(m_nFill) + count > kMaxPCMSize) return false;
    if (int64_t(m_nFill) + count > m_nCapacity) {
        // Room grows by at least one chunk: a full 44100 bytes plus 4096 more gives 88200. The cap
        // cannot make it too small, since the total was checked against the same limit above.
        const int64_t grown = std::min<int64_t>(int64_t(m_nCapacity) + std::max(count, kChunk), kMaxPCMSize);
        std::unique_ptr<char[]> bigger(new char[size_t(grown)]);
        if (m_nFill > 0) std::memcpy(bigger.get(), m_pBuffer.get(), size_t(m_nFill));
        m_pBuffer = std::move(bigger);
        m_nCapacity = int32_t(grown);
    }
    std::memcpy(m_pBuffer.get() + m_nFill, bytes, size_t(count));
    m_nFill += count;
    return true;
}

std::unique_ptr<JCWaveInfo> JCOggParser::GetWaveInfo(const char*, const char* bytes, int32_t length) {
    m_nFill = 0;
    OggVorbis_File file;
    if (!bytes || length < 1 || ov_open_callbacks(nullptr, &file, bytes, long(length), kFileCallbacks) != 0) {
        LOGE("JCOggParser::GetWaveInfo error 0");
        return nullptr;
    }
    const vorbis_info* info = ov_info(&file, -1);
    // Kept as values because they are needed after ov_clear, which frees the info they come from.
    const int channels = info ? info->channels : 0;
    const long rate = info ? info->rate : 0;
    char chunk[kChunk];
    int section = 0;
    bool first = true;
    const char* failure = nullptr;
    for (;;) {
        // The arguments ask for little-endian, 2-byte, signed samples, matching the 16 bits
        // written to the record below. A negative result, even for a mere gap in the data, refuses
        // the sound.
        const long got = ov_read(&file, chunk, kChunk, 0, 2, 1, &section);
        if (got < 0) {
            failure = "JCOggParser::GetWaveInfo error 1";
            break;
        }
        if (got == 0) {
            // An end before the first sample counts as a failure, so a returned record has PCM in
            // it.
            if (first) failure = "JCOggParser::GetWaveInfo error 2";
            break;
        }
        first = false;
        // A chained stream that changes its layout would be played as noise.
        const vorbis_info* now = ov_info(&file, -1);
        if (!now || now->channels != channels || now->rate != rate) {
            failure = "JCOggParser::GetWaveInfo error 1";
            break;
        }
        if (!append(chunk, int32_t(got))) {
            failure = "JCOggParser::GetWaveInfo error 3";
            break;
        }
    }
    // The loop leaves only by break, so the decoder is released here on failure as well as
    // success.
    ov_clear(&file);
    if (failure) {
        LOGE("%s", failure);
        m_nFill = 0;
        return nullptr;
    }
    auto wave = std::make_unique<JCWaveInfo>();
    std::unique_ptr<char[]> pcm(new char[size_t(m_nFill)]);
    std::memcpy(pcm.get(), m_pBuffer.get(), size_t(m_nFill));
    wave->setPCM(std::move(pcm), m_nFill);
    wave->m_nChannels = uint16_t(channels);
    wave->m_nSampleRate = uint32_t(rate);
    wave->m_nBitsPerSample = 16;
    m_nFill = 0;
    return wave;
}

} // namespace orva
