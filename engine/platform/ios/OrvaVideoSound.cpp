#include "platform/ios/OrvaVideoSound.h"

#include "core/JCLog.h"
#include "core/JCNumber.h"
#include "media/JCAudioManager.h"
#include "media/JCAudioWavPlayer.h"
#include "platform/ios/FfmpegLibrary.h"

#include <AL/al.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace orva {

namespace {

constexpr auto kPumpInterval = std::chrono::milliseconds(10);
// Packets read for one decoded frame before the stream thread looks up again.
constexpr int32_t kMaxReadsPerChunk = 256;
// Frames further apart in time than this do not share a buffer: the clock would misplace them.
constexpr double kMaxGap = 0.05;
// A source this close to its first frame's time starts at once.
constexpr double kStartSlack = 0.005;

double clockAt(double base, OrvaVideoSound::Clock::time_point wall) {
    const double t = base + std::chrono::duration<double>(OrvaVideoSound::Clock::now() - wall).count();
    return t > 0 ? t : 0;
}

bool rateAllowed(int rate) {
    return rate >= OrvaVideoSound::kMinRate && rate <= OrvaVideoSound::kMaxRate;
}

} // namespace

std::atomic<int32_t> OrvaVideoSound::s_nPlaying{0};

// The track's demuxer, decoder and converter, and the converted frames not yet in a buffer.
struct OrvaVideoSound::Decoder : FfmpegStreamDecoder {
    enum class Result { Chunk, Later, End };

    SwrContext* swr = nullptr;
    double origin = 0;
    int32_t outRate = 0;
    int32_t outChannels = 0;
    AVChannelLayout outLayout{};
    // What the converter takes now; it is made again for a frame of another format.
    int inRate = 0;
    int inFormat = -1;
    AVChannelLayout inLayout{};
    // After a seek, what comes before this time is dropped.
    double trimBefore = -1;
    // Where the frames after the last converted one sit in time, for frames without a time.
    double nextTime = 0;
    std::vector<int16_t> chunk; // interleaved
    int64_t chunkOffset = 0;    // frames of it already in a buffer
    double chunkTime = 0;       // media seconds of its first frame
    bool refusedLogged = false;

    ~Decoder() {
        if (!librariesLoaded) return;
        swr_free(&swr);
        av_channel_layout_uninit(&inLayout);
        av_channel_layout_uninit(&outLayout);
    }

    int64_t chunkFramesLeft() const {
        return outChannels > 0 ? int64_t(chunk.size()) / outChannels - chunkOffset : 0;
    }

    bool open() {
        stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (stream < 0) return false;
        AVStream* track = format->streams[stream];
        const AVCodecParameters* par = track->codecpar;
        if (!rateAllowed(par->sample_rate) || par->ch_layout.nb_channels < 1 ||
            par->ch_layout.nb_channels > kMaxChannels || track->time_base.num <= 0 ||
            track->time_base.den <= 0) {
            LOGW("video: the sound track's format is not played (%d channels at %d Hz)",
                 par->ch_layout.nb_channels, par->sample_rate);
            return false;
        }
        // The demuxer skips the other tracks' packets without reading them.
        for (unsigned i = 0; i < format->nb_streams; ++i)
            format->streams[i]->discard = int(i) == stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
        if (!openCodec()) {
            LOGW("video: can't decode the sound track");
            return false;
        }
        if (!allocPacketAndFrame()) return false;
        timeBase = track->time_base;
        outRate = std::clamp(par->sample_rate, kMinOutRate, kMaxOutRate);
        outChannels = par->ch_layout.nb_channels == 1 ? 1 : 2;
        av_channel_layout_default(&outLayout, outChannels);
        return true;
    }

    // A converter for the frame's format; false for a format that is not played.
    bool configure() {
        AVChannelLayout layout{};
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&layout, frame->ch_layout.nb_channels);
        else if (av_channel_layout_copy(&layout, &frame->ch_layout) < 0)
            return false;
        if (swr && frame->sample_rate == inRate && frame->format == inFormat &&
            av_channel_layout_compare(&layout, &inLayout) == 0) {
            av_channel_layout_uninit(&layout);
            return true;
        }
        swr_free(&swr);
        av_channel_layout_uninit(&inLayout);
        inLayout = layout;
        inRate = frame->sample_rate;
        inFormat = frame->format;
        if (!rateAllowed(inRate) || layout.nb_channels < 1 || layout.nb_channels > kMaxChannels) return false;
        if (swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_S16, outRate, &inLayout,
                                AVSampleFormat(inFormat), inRate, 0, nullptr) < 0 ||
            swr_init(swr) < 0) {
            swr_free(&swr);
            return false;
        }
        return true;
    }

    // The decoded frame into the chunk; false when nothing of it is to be played.
    bool convert() {
        const int samples = frame->nb_samples;
        if (samples <= 0 || !configure()) return false;
        const int64_t delay = swr_get_delay(swr, inRate);
        const int64_t most = ((delay + samples) * outRate + inRate - 1) / inRate + 1;
        if (most > kMaxChunkFrames) {
            if (!refusedLogged) LOGW("video: a sound frame of %d samples is dropped", samples);
            refusedLogged = true;
            return false;
        }
        chunk.resize(size_t(most) * size_t(outChannels));
        uint8_t* out[1] = {reinterpret_cast<uint8_t*>(chunk.data())};
        const int got =
            swr_convert(swr, out, int(most), const_cast<const uint8_t**>(frame->extended_data), samples);
        if (got <= 0) {
            chunk.clear();
            return false;
        }
        chunk.resize(size_t(got) * size_t(outChannels));
        chunkOffset = 0;
        int64_t ts = frame->best_effort_timestamp;
        if (ts == AV_NOPTS_VALUE) ts = frame->pts;
        // What the converter held back comes first.
        chunkTime =
            ts == AV_NOPTS_VALUE ? nextTime : double(ts) * av_q2d(timeBase) - origin - double(delay) / inRate;
        if (!std::isfinite(chunkTime)) chunkTime = nextTime;
        nextTime = chunkTime + double(got) / outRate;
        if (trimBefore >= 0) {
            if (nextTime <= trimBefore) {
                chunk.clear();
                return false;
            }
            if (chunkTime < trimBefore)
                chunkOffset = std::min<int64_t>(got, int64_t((trimBefore - chunkTime) * outRate));
            trimBefore = -1;
        }
        return chunkFramesLeft() > 0;
    }

    // Decodes the next frame to be played into the chunk.
    Result next(const std::atomic<bool>& quit) {
        chunk.clear();
        chunkOffset = 0;
        for (int32_t reads = 0; reads < kMaxReadsPerChunk;) {
            const int received = avcodec_receive_frame(codec, frame);
            if (received == 0) {
                if (convert()) return Result::Chunk;
                continue;
            }
            // A decoder that fails ends the track; the pictures go on.
            if (received != AVERROR(EAGAIN) || draining || quit) return Result::End;
            ++reads;
            feedNextPacket();
        }
        return Result::Later;
    }

    void seek(double seconds) {
        const int64_t ts = saturatingCast<int64_t>((seconds + origin) / av_q2d(timeBase));
        av_seek_frame(format, stream, ts, AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(codec);
        // What the converter held belongs before the seek.
        swr_free(&swr);
        draining = false;
        chunk.clear();
        chunkOffset = 0;
        trimBefore = seconds;
        nextTime = seconds;
    }
};

std::unique_ptr<OrvaVideoSound> OrvaVideoSound::create(AVFormatContext* format, double origin) {
    if (!format) return nullptr;
    auto decoder = std::make_unique<Decoder>();
    // An opened file: FFmpeg is there.
    decoder->librariesLoaded = true;
    decoder->format = format;
    decoder->origin = std::isfinite(origin) ? origin : 0;
    if (!decoder->open()) return nullptr;
    std::unique_ptr<OrvaVideoSound> sound(new OrvaVideoSound(std::move(decoder)));
    // Reads stop when the sound goes.
    format->interrupt_callback.callback = ffmpegInterruptWhenSet;
    format->interrupt_callback.opaque = &sound->m_bQuit;
    return sound;
}

OrvaVideoSound::OrvaVideoSound(std::unique_ptr<Decoder> decoder) : m_pDecoder(std::move(decoder)) {
    // A tenth of a second a buffer.
    m_nBufferFrames = std::max(1024, m_pDecoder->outRate / 10);
}

OrvaVideoSound::~OrvaVideoSound() {
    {
        std::lock_guard guard(m_Mutex);
        m_bQuit = true;
    }
    m_Cond.notify_all();
    if (m_Thread.joinable()) m_Thread.join();
}

void OrvaVideoSound::start(float gain) {
    setGain(gain);
    if (!m_Thread.joinable()) m_Thread = std::thread([this] { run(); });
}

void OrvaVideoSound::follow(bool running, double base, Clock::time_point wall, bool restart) {
    {
        std::lock_guard guard(m_Mutex);
        m_bRunning = running;
        m_dBase = base;
        m_tWall = wall;
        m_bRestart = m_bRestart || restart;
    }
    m_Cond.notify_all();
}

void OrvaVideoSound::setGain(float gain) {
    std::lock_guard guard(m_Mutex);
    m_fGain = std::isfinite(gain) ? std::clamp(gain, 0.0f, 1.0f) : 0.0f;
    if (m_nSource) alSourcef(m_nSource, AL_GAIN, m_fGain);
}

void OrvaVideoSound::run() {
    if (!openSource()) return;
    std::unique_lock lock(m_Mutex);
    bool stopped = true;
    while (!m_bQuit) {
        if (!m_bRunning) {
            if (!stopped) {
                lock.unlock();
                stopSource();
                lock.lock();
                stopped = true;
            }
            m_Cond.wait(lock, [this] { return m_bQuit || m_bRunning; });
            continue;
        }
        // Whenever the clock starts running again the sound starts over where it stands.
        const bool restartNow = std::exchange(m_bRestart, false) || stopped;
        stopped = false;
        const double base = m_dBase;
        const Clock::time_point wall = m_tWall;
        lock.unlock();
        bool pumping = true;
        if (restartNow)
            restart(base, wall);
        else
            pumping = step(base, wall);
        lock.lock();
        auto changed = [this] { return m_bQuit || m_bRestart || !m_bRunning; };
        if (pumping)
            m_Cond.wait_for(lock, kPumpInterval, changed);
        else
            m_Cond.wait(lock, changed);
    }
    lock.unlock();
    stopSource();
    closeSource();
}

bool OrvaVideoSound::openSource() {
    // Without an output the engine runs on silently, and so does the video.
    JCAudioManager* audio = JCAudioManager::getInstance();
    if (!audio || !audio->m_pWavPlayer->attach()) return false;
    const ALuint source = m_Buffers.makeSource(kBufferCount);
    if (!source) {
        LOGW("video: no sound source or buffers, the video plays silently");
        return false;
    }
    std::lock_guard guard(m_Mutex);
    m_nSource = source;
    alSourcef(source, AL_GAIN, m_fGain);
    return true;
}

void OrvaVideoSound::closeSource() {
    ALuint source = 0;
    {
        std::lock_guard guard(m_Mutex);
        source = std::exchange(m_nSource, 0);
    }
    m_Buffers.deleteSource(source);
}

void OrvaVideoSound::setPlaying(bool playing) {
    if (playing == m_bPlaying) return;
    m_bPlaying = playing;
    s_nPlaying += playing ? 1 : -1;
    m_Hold.set(playing);
}

void OrvaVideoSound::stopSource() {
    if (m_nSource) {
        alSourceStop(m_nSource);
    }
    // A stopped source gives its whole queue back.
    m_Buffers.detachAll(m_nSource);
    m_bAwaitStart = false;
    setPlaying(false);
}

void OrvaVideoSound::restart(double base, Clock::time_point wall) {
    stopSource();
    m_pDecoder->seek(clockAt(base, wall));
    m_bTrackEnded = false;
    queueFree();
    m_bAwaitStart = true;
    startWhenDue(base, wall);
}

void OrvaVideoSound::startWhenDue(double base, Clock::time_point wall) {
    if (m_Buffers.queued.empty()) {
        // Nothing of the track is left from here on.
        if (m_bTrackEnded) m_bAwaitStart = false;
        return;
    }
    const Queued& first = m_Buffers.queued.front();
    const double now = clockAt(base, wall);
    // The track may begin after the pictures, or resume after a gap.
    if (now + kStartSlack < first.start) return;
    // The decoding took a moment: start as far into the first buffer as the clock went on.
    const int64_t late =
        std::clamp<int64_t>(int64_t((now - first.start) * m_pDecoder->outRate), 0, first.frames - 1);
    if (late > 0) alSourcei(m_nSource, AL_SAMPLE_OFFSET, ALint(late));
    alSourcePlay(m_nSource);
    m_bAwaitStart = false;
    setPlaying(true);
}

bool OrvaVideoSound::step(double base, Clock::time_point wall) {
    ALint state = 0;
    alGetSourcei(m_nSource, AL_SOURCE_STATE, &state);
    // Left at 0 when no context is current (an audio interruption): nothing moves then.
    if (state == 0) return true;
    m_Buffers.reclaimPlayed(m_nSource);
    queueFree();
    if (m_bAwaitStart) {
        startWhenDue(base, wall);
        return m_bAwaitStart || m_bPlaying;
    }
    if (state != AL_PLAYING) {
        // Starved (the decoding or this thread fell behind): on from where the clock is.
        if (!m_Buffers.queued.empty()) {
            restart(base, wall);
            return true;
        }
        // Played out: nothing more until the clock jumps.
        setPlaying(false);
        return !m_bTrackEnded;
    }
    const double played = playedPosition();
    if (played >= 0 && std::abs(played - clockAt(base, wall)) > kMaxDrift) restart(base, wall);
    return true;
}

void OrvaVideoSound::queueFree() {
    while (!m_Buffers.free.empty() && !m_bTrackEnded) {
        if (!fill(m_Buffers.free.back())) break;
        m_Buffers.free.pop_back();
    }
}

bool OrvaVideoSound::fill(uint32_t buffer) {
    Decoder& d = *m_pDecoder;
    const double rate = d.outRate;
    m_vBufferData.clear();
    double start = 0;
    int64_t frames = 0;
    while (frames < m_nBufferFrames) {
        if (d.chunkFramesLeft() <= 0) {
            const Decoder::Result result = d.next(m_bQuit);
            if (result == Decoder::Result::End) m_bTrackEnded = true;
            if (result != Decoder::Result::Chunk) break;
        }
        const double at = d.chunkTime + double(d.chunkOffset) / rate;
        if (frames == 0)
            start = at;
        else if (std::abs(at - (start + double(frames) / rate)) > kMaxGap)
            break; // a gap in the track: the next buffer starts at its far side
        const int64_t take = std::min<int64_t>(m_nBufferFrames - frames, d.chunkFramesLeft());
        const auto from = d.chunk.begin() + long(d.chunkOffset * d.outChannels);
        m_vBufferData.insert(m_vBufferData.end(), from, from + long(take * d.outChannels));
        d.chunkOffset += take;
        frames += take;
    }
    if (frames == 0) return false;
    alBufferData(buffer, d.outChannels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, m_vBufferData.data(),
                 ALsizei(m_vBufferData.size() * sizeof(int16_t)), ALsizei(d.outRate));
    alSourceQueueBuffers(m_nSource, 1, &buffer);
    m_Buffers.queued.push_back({buffer, start, int32_t(frames)});
    return true;
}

double OrvaVideoSound::playedPosition() {
    if (m_Buffers.queued.empty()) return -1;
    ALint offset = 0;
    alGetSourcei(m_nSource, AL_SAMPLE_OFFSET, &offset);
    // The offset counts from the start of the queue, played buffers included.
    int64_t remaining = offset > 0 ? offset : 0;
    for (const Queued& q : m_Buffers.queued) {
        if (remaining < q.frames) return q.start + double(remaining) / m_pDecoder->outRate;
        remaining -= q.frames;
    }
    const Queued& last = m_Buffers.queued.back();
    return last.start + double(last.frames) / m_pDecoder->outRate;
}

int64_t OrvaVideoSound::decodeChunks(int32_t maxChunks) {
    Decoder& d = *m_pDecoder;
    int64_t frames = 0;
    for (int32_t i = 0; i < maxChunks && d.next(m_bQuit) == Decoder::Result::Chunk; ++i)
        frames += d.chunkFramesLeft();
    // Back to the start, as a loop does.
    d.seek(0);
    if (d.next(m_bQuit) == Decoder::Result::Chunk) frames += d.chunkFramesLeft();
    return frames;
}

} // namespace orva
