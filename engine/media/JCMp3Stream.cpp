#include "media/JCMp3Stream.h"

#include "core/JCLog.h"
#include "core/JCNumber.h"

#include <AL/al.h>
#include <mpg123.h>

#include <cmath>
#include <mutex>

namespace orva {

namespace {

constexpr int32_t kMaxReadsPerFill = 64;

void initDecoderOnce() {
    static std::once_flag s_once;
    std::call_once(s_once, [] { mpg123_init(); });
}

} // namespace

JCMp3Stream::~JCMp3Stream() {
    m_Buffers.deleteSource(m_nSource);
    if (m_pHandle) {
        mpg123_close(m_pHandle);
        mpg123_delete(m_pHandle);
    }
}

bool JCMp3Stream::open(const std::string& path) {
    initDecoderOnce();
    int error = MPG123_OK;
    m_pHandle = mpg123_new(nullptr, &error);
    if (!m_pHandle) return false;
    // Tags are of no use here, and a tag's size field is the server's word: parsing one sized
    // in the hundreds of MiB allocates and clears that much before a frame is read.
    mpg123_param(m_pHandle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_SKIP_ID3V2, 0);
    // 16-bit output at the file's own rate, mono or stereo: what an OpenAL buffer takes.
    mpg123_format_none(m_pHandle);
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i)
        mpg123_format(m_pHandle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_open(m_pHandle, path.c_str()) != MPG123_OK) return false;
    int encoding = 0;
    if (mpg123_getformat(m_pHandle, &m_nRate, &m_nChannels, &encoding) != MPG123_OK) return false;
    if ((m_nChannels != 1 && m_nChannels != 2) || encoding != MPG123_ENC_SIGNED_16 || m_nRate <= 0)
        return false;
    // The format stays put for the whole file.
    mpg123_format_none(m_pHandle);
    mpg123_format(m_pHandle, m_nRate, m_nChannels, encoding);
    if (mpg123_scan(m_pHandle) == MPG123_OK) {
        const off_t length = mpg123_length(m_pHandle);
        m_nLength = length > 0 ? int64_t(length) : 0;
    }
    m_nSource = m_Buffers.makeSource(kBufferCount);
    if (!m_nSource) return false;
    m_vScratch.resize(size_t(kBufferFrames) * size_t(m_nChannels));
    return true;
}

bool JCMp3Stream::fill(uint32_t buffer) {
    const size_t frameBytes = size_t(m_nChannels) * 2;
    const size_t want = size_t(kBufferFrames) * frameBytes;
    auto* out = reinterpret_cast<unsigned char*>(m_vScratch.data());
    // Two passes at most: the end of the file, then the start of the next loop.
    for (int pass = 0; pass < 2 && !m_bEnded; ++pass) {
        const int64_t start = m_nDecodeFrame;
        size_t got = 0;
        bool atEnd = false;
        for (int i = 0; i < kMaxReadsPerFill && got < want; ++i) {
            size_t done = 0;
            const int result = mpg123_read(m_pHandle, out + got, want - got, &done);
            got += done;
            if (result == MPG123_OK || result == MPG123_NEW_FORMAT) continue;
            if (result != MPG123_DONE) {
                // Whatever the debug level: the player's own report, as the platform's gives it.
                logError(">>>>>ios mp3 player audioPlayerDecodeErrorDidOccur error=%s",
                         mpg123_strerror(m_pHandle));
                m_nLoopsLeft = 0;
            }
            atEnd = true;
            break;
        }
        const int32_t frames = int32_t(got / frameBytes);
        m_nDecodeFrame += frames;
        if (atEnd) {
            // A pass that yields nothing from the start never loops: it would spin for good.
            const bool emptyPass = start == 0 && frames == 0;
            if (m_nLoopsLeft != 0 && !emptyPass && mpg123_seek(m_pHandle, 0, SEEK_SET) >= 0) {
                if (m_nLoopsLeft > 0) --m_nLoopsLeft;
                m_nDecodeFrame = 0;
            } else {
                m_bEnded = true;
            }
        }
        if (frames > 0) {
            // A buffer never spans a loop's seam, so positions stay linear inside it.
            alBufferData(buffer, m_nChannels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, out,
                         ALsizei(size_t(frames) * frameBytes), ALsizei(m_nRate));
            alSourceQueueBuffers(m_nSource, 1, &buffer);
            m_Buffers.queued.push_back({buffer, start, frames});
            return true;
        }
        if (!atEnd) return false;
    }
    return false;
}

void JCMp3Stream::queueFree() {
    while (!m_Buffers.free.empty() && !m_bEnded) {
        if (!fill(m_Buffers.free.back())) break;
        m_Buffers.free.pop_back();
    }
}

void JCMp3Stream::clearQueue() {
    alSourceRewind(m_nSource);
    m_Buffers.detachAll(m_nSource);
}

void JCMp3Stream::rewind(int64_t frame) {
    if (!m_nSource) return;
    clearQueue();
    const off_t at = mpg123_seek(m_pHandle, off_t(frame), SEEK_SET);
    m_nDecodeFrame = at >= 0 ? int64_t(at) : 0;
    m_bEnded = false;
    queueFree();
}

void JCMp3Stream::play() {
    if (!m_nSource) return;
    if (m_Buffers.queued.empty()) queueFree();
    ALint state = 0;
    alGetSourcei(m_nSource, AL_SOURCE_STATE, &state);
    // Playing a source that plays already would start its queue over.
    if (state != AL_PLAYING && !m_Buffers.queued.empty()) alSourcePlay(m_nSource);
    m_bPlaying = true;
    m_Hold.set(true);
}

void JCMp3Stream::pause() {
    if (!m_nSource || !m_bPlaying) return;
    alSourcePause(m_nSource);
    m_bPlaying = false;
    m_Hold.set(false);
}

void JCMp3Stream::stop() {
    // As the platform player does: stopping keeps the position.
    pause();
}

void JCMp3Stream::setVolume(float volume) {
    if (!m_nSource) return;
    if (!(volume > 0)) volume = 0;
    if (volume > 1) volume = 1;
    alSourcef(m_nSource, AL_GAIN, volume);
}

void JCMp3Stream::setCurrentTime(double seconds) {
    if (!m_nSource) return;
    if (!(seconds > 0)) seconds = 0;
    int64_t frame = saturatingCast<int64_t>(std::floor(seconds * double(m_nRate)));
    if (m_nLength > 0 && frame > m_nLength) frame = m_nLength;
    rewind(frame);
    if (m_bPlaying && !m_Buffers.queued.empty()) alSourcePlay(m_nSource);
}

double JCMp3Stream::currentTime() {
    if (!m_nSource || m_nRate <= 0) return 0;
    int64_t position = m_nDecodeFrame;
    if (!m_Buffers.queued.empty()) {
        ALint state = 0, offset = 0;
        alGetSourcei(m_nSource, AL_SOURCE_STATE, &state);
        alGetSourcei(m_nSource, AL_SAMPLE_OFFSET, &offset);
        const Queued& last = m_Buffers.queued.back();
        position = last.startFrame + last.frames;
        if (state != AL_STOPPED) {
            // The offset counts from the start of the queue, played buffers included.
            int64_t remaining = offset > 0 ? offset : 0;
            for (const Queued& q : m_Buffers.queued) {
                if (remaining < q.frames) {
                    position = q.startFrame + remaining;
                    break;
                }
                remaining -= q.frames;
            }
        }
    }
    return double(position) / double(m_nRate);
}

double JCMp3Stream::duration() const {
    return m_nRate > 0 ? double(m_nLength) / double(m_nRate) : 0;
}

bool JCMp3Stream::pump() {
    if (!m_nSource || !m_bPlaying) return false;
    m_Buffers.reclaimPlayed(m_nSource);
    queueFree();
    // Left at 0 when no context is current (an audio interruption): nothing moves then.
    ALint state = 0;
    alGetSourcei(m_nSource, AL_SOURCE_STATE, &state);
    if (state == 0 || state == AL_PLAYING || state == AL_PAUSED) return false;
    if (!m_Buffers.queued.empty()) {
        // Starved (the decoder fell behind the device): go on from where it stopped.
        alSourcePlay(m_nSource);
        return false;
    }
    // Everything is played: the end. The position goes back to the start.
    m_bPlaying = false;
    m_Hold.set(false);
    m_nLoopsLeft = m_nLoops;
    rewind(0);
    return true;
}

} // namespace orva
