/*
 * Turns a sound URL into a playing OpenAL source. playAudio looks for a decoded wave, decodes kept
 * or cached bytes when there is none, and hands the PCM to playAudioFromBuffer, which attaches the
 * output, takes a free source and queues one buffer on it. update has to be called repeatedly: it
 * notices finished sources, deletes their buffers, marks them free and tells their listeners, and
 * until it runs a finished source still counts as busy. Each play uploads its own copy of the PCM,
 * so dropping a wave from the cache does not disturb a sound that is playing.
 */
#include "media/JCAudioWavPlayer.h"

#include "core/JCLog.h"
#include "core/JCTime.h"
#include "host/AudioOutput.h"
#include "media/JCAudioInterface.h"
#include "media/JCOggParser.h"
#include "media/JCWaveParser.h"
#include "resource/JCBuffer.h"
#include "resource/JCFileRes.h"
#include "resource/JCFileResManager.h"

#include <AL/al.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace orva {

std::atomic<int32_t> JCAudioWavPlayer::s_nSoundGarbageCollectionTime{30000};

namespace {

// The OpenAL format for the layout, or 0 (logged) for one it cannot play.
ALenum formatFor(int32_t channels, int32_t bits) {
    const bool channelsOk = channels == 1 || channels == 2;
    const bool bitsOk = bits == 8 || bits == 16;
    if (!channelsOk) LOGE("JCAudioWavPlayer::playAudioFromBuffer sound channel error");
    if (!bitsOk) LOGE("JCAudioWavPlayer::playAudioFromBuffer sound bitsPerSample error,only support 8 or 16");
    if (!channelsOk || !bitsOk) return 0;
    if (channels == 1) return bits == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16;
    return bits == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16;
}

} // namespace

JCAudioWavPlayer::JCAudioWavPlayer(JCFileResManager* resManager) : m_pFileResManager(resManager) {
    // Room for the whole cap is taken once. A listener called from update may start sounds and
    // grow the pool, and a reallocation then would move the array under update's loop.
    m_vSources.reserve(size_t(kMaxSources));
}

bool JCAudioWavPlayer::attach() {
    // The one attempt is spent even when there is no output: the early return counts as done, so
    // later calls return false without asking again.
    std::call_once(m_AttachOnce, [this] {
        // Without an output the engine runs on silently: nothing is created, nothing plays.
        host::AudioOutput* output = host::audioOutput();
        if (!output || !output->context()) return;
        m_pDevice = output->device();
        alcMakeContextCurrent(output->context());
        // Stored last, so a thread that sees a context through getContext also finds the device
        // set.
        m_pContext = output->context();
    });
    return m_pContext != nullptr;
}

JCAudioWavPlayer::~JCAudioWavPlayer() {
    // createOpenALSource makes nothing without a context, so there is nothing to delete.
    if (!m_pContext) return;
    for (auto& info : m_vSources) {
        alSourceStop(info->m_nSource);
        // OpenAL refuses to delete a buffer that is still attached to a source, so the source lets
        // go of it first.
        alSourcei(info->m_nSource, AL_BUFFER, 0);
        if (info->m_nBuffer && alIsBuffer(info->m_nBuffer)) alDeleteBuffers(1, &info->m_nBuffer);
        alDeleteSources(1, &info->m_nSource);
    }
}

void JCAudioWavPlayer::createOpenALSource() {
    // With 120 sources in the pool this gives min(10, 8) = 8; at 128 it gives 0 and the pool stays
    // as it is.
    const int32_t count = std::min(kSourcesPerGrowth, kMaxSources - int32_t(m_vSources.size()));
    if (!m_pContext || count <= 0) return;
    ALuint names[kSourcesPerGrowth] = {};
    // Clears an error left by an earlier call, so that the check below judges alGenSources alone.
    alGetError();
    alGenSources(count, names);
    // The platform may refuse more sources; then the pool stays as it is.
    if (alGetError() != AL_NO_ERROR) return;
    for (int32_t i = 0; i < count; ++i) {
        auto info = std::make_unique<JCOpenALSourceInfo>();
        info->m_nSource = names[i];
        m_vSources.push_back(std::move(info));
    }
    LOGI("createOpenALSource current num=%d", int(m_vSources.size()));
}

JCOpenALSourceInfo* JCAudioWavPlayer::getFreeSource() {
    const int32_t n = int32_t(m_vSources.size());
    for (int32_t k = 0; k < n; ++k) {
        // The search begins after the source handed out last. m_nNextIndex may equal n, and the
        // modulo wraps it: with n = 10 and an index of 10, the first source tried is 0.
        const int32_t i = (m_nNextIndex + k) % n;
        if (!m_vSources[size_t(i)]->m_bPlaying) {
            m_nNextIndex = i + 1;
            return m_vSources[size_t(i)].get();
        }
    }
    createOpenALSource();
    // An unchanged size means the pool could not grow: it is at the cap, the platform refused, or
    // there is no context.
    if (int32_t(m_vSources.size()) == n) {
        LOGE("JCAudioWavPlayer::getFreeSource all %d sources are playing", n);
        return nullptr;
    }
    m_nNextIndex = n;
    return m_vSources[size_t(n)].get();
}

JCOpenALSourceInfo* JCAudioWavPlayer::playAudio(JCAudioInterface* listener, const char* url, bool isOgg) {
    if (!url) return nullptr;
    JCWaveInfo* wave = nullptr;
    auto found = m_mapWaves.find(url);
    if (found != m_mapWaves.end()) {
        wave = found->second.get();
        if (!wave) return nullptr;
    } else {
        // Dropped by the collection: decoded again from the download's bytes, else they must
        // already be on disk (a local file or the server-file cache).
        auto kept = m_mapKeptBytes.find(url);
        if (kept != m_mapKeptBytes.end()) {
            wave = AddWaveInfo(url, kept->second.bytes.get(), kept->second.length, nullptr, isOgg);
        } else {
            JCFileRes* res = m_pFileResManager ? m_pFileResManager->getRes(url) : nullptr;
            JCBuffer buffer;
            if (!res || !res->loadFromCache(buffer, false) || !buffer.m_pPtr || buffer.m_nLen <= 0) {
                LOGE("JCAudioWavPlayer::playAudio load res error");
                return nullptr;
            }
            wave = AddWaveInfo(url, buffer.m_pPtr, buffer.m_nLen, nullptr, isOgg);
        }
        if (!wave) return nullptr;
    }
    // Renewing the time at each play is what keeps a wave in use from autoGarbageCollection.
    wave->m_dLastPlayTime = getTickCountMs();
    return playAudioFromBuffer(listener, wave->m_pPCMData.get(), wave->m_nPCMSize,
                               int32_t(wave->m_nSampleRate), wave->m_nBitsPerSample, wave->m_nChannels);
}

JCWaveInfo* JCAudioWavPlayer::AddWaveInfo(const char* url, const char* bytes, int32_t length,
                                          const char* path, bool isOgg) {
    if (!url) return nullptr;
    auto found = m_mapWaves.find(url);
    // A URL that is already decoded keeps its wave, and the bytes passed in are ignored.
    if (found != m_mapWaves.end() && found->second) return found->second.get();
    std::unique_ptr<JCWaveInfo> wave = isOgg ? JCOggParser::getInstance()->GetWaveInfo(path, bytes, length)
                                             : JCWaveParser::getInstance()->GetWaveInfo(bytes, length);
    if (!wave) {
        LOGE("JCAudioWavPlayer::AddWaveInfo wave paser err");
        return nullptr;
    }
    wave->m_strUrl = url;
    wave->m_dLastPlayTime = getTickCountMs();
    // The map owns the wave, so the returned pointer lasts until collection or clearAllWaveInfo
    // erases the entry.
    JCWaveInfo* kept = wave.get();
    m_mapWaves[url] = std::move(wave);
    return kept;
}

bool JCAudioWavPlayer::keepSoundBytes(const std::string& url, std::shared_ptr<char[]> bytes, int32_t length) {
    // The URL's old bytes leave the total before the budget test, so a replacement is not counted
    // twice. If the new bytes are refused, the old ones are gone as well.
    auto found = m_mapKeptBytes.find(url);
    if (found != m_mapKeptBytes.end()) {
        m_nKeptSoundBytes -= found->second.length;
        m_mapKeptBytes.erase(found);
    }
    if (!bytes || length <= 0) return false;
    // With 30 MiB kept, another 2 MiB just fits and one byte more is refused.
    if (int64_t(length) > kMaxKeptSoundBytes - m_nKeptSoundBytes) {
        LOGW("JCAudioWavPlayer: the kept sounds are over their budget; a collected wave needs a cache");
        return false;
    }
    m_nKeptSoundBytes += length;
    m_mapKeptBytes[url] = KeptBytes{std::move(bytes), length};
    return true;
}

JCOpenALSourceInfo* JCAudioWavPlayer::playAudioFromBuffer(JCAudioInterface* listener, const char* pcm,
                                                          int32_t size, int32_t sampleRate,
                                                          int32_t bitsPerSample, int32_t channels) {
    // Checked before attach, so a layout that cannot be played does not open the output.
    const ALenum format = formatFor(channels, bitsPerSample);
    if (!format || !attach()) return nullptr;
    JCOpenALSourceInfo* info = getFreeSource();
    if (!info) return nullptr;
    const ALuint source = info->m_nSource;
    // Once the source is stopped, releaseOpenAL skips its wait and goes straight to detaching the
    // buffer.
    alSourceStop(source);
    releaseOpenAL(info);
    // A source keeps its properties between sounds, so a gain set through setVolume would carry
    // over to the next one without this.
    alSourcef(source, AL_PITCH, 1.0f);
    alSourcef(source, AL_GAIN, 1.0f);
    alSourcei(source, AL_LOOPING, AL_FALSE);
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    // OpenAL takes whole frames only; a trailing partial frame is left out.
    const int32_t frameBytes = channels * bitsPerSample / 8;
    // For 16-bit stereo a frame is 2 * 16 / 8 = 4 bytes, so a size of 1003 is cut to 1000. Null
    // PCM or a size of 0 or less queues an empty buffer.
    const int32_t bytes = pcm && size > 0 ? size - size % frameBytes : 0;
    alBufferData(buffer, format, pcm, bytes, sampleRate);
    alSourceQueueBuffers(source, 1, &buffer);
    info->m_nBuffer = buffer;
    alSourcePlay(source);
    info->m_pListener = listener;
    info->m_bPlaying = true;
    m_Hold.set(true);
    return info;
}

void JCAudioWavPlayer::update() {
    bool playing = false;
    for (auto& record : m_vSources) {
        JCOpenALSourceInfo* info = record.get();
        if (!info->m_bPlaying) continue;
        playing = true;
        // Left as is when no context is current (an audio interruption): nothing ends then.
        ALint state = 0;
        alGetSourcei(info->m_nSource, AL_SOURCE_STATE, &state);
        if (state != AL_STOPPED) continue;
        // The source is released, marked free and parted from its listener before the callback, so
        // a sound started inside onPlayEnd can take this same source without having its new state
        // wiped.
        releaseOpenAL(info);
        info->m_bPlaying = false;
        if (JCAudioInterface* listener = info->m_pListener) {
            info->m_pListener = nullptr;
            listener->onPlayEnd();
        }
    }
    // The pass that ends the last sound has already counted it as playing, so the hold is let go
    // on the following update.
    if (!playing) m_Hold.set(false);
}

void JCAudioWavPlayer::releaseOpenAL(JCOpenALSourceInfo* info) {
    if (!info) return;
    const ALuint source = info->m_nSource;
    ALint state = 0;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING) {
        ALint processed = 0;
        // 50 steps of 2 ms hold the caller for 100 ms or a little more at worst.
        for (int32_t i = 0; i < kMaxReleaseWaits; ++i) {
            alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
            if (processed > 0) break;
            LOGI("JCAudioWavPlayer::releaseOpenAL wait buffer");
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // An output that does not mix (a stalled device) would hold the JS thread here for good.
        if (processed <= 0) alSourceStop(source);
        // Each play queues a single buffer, so one unqueue is enough. Stopping a source marks its
        // queued buffer as processed, which unqueueing requires.
        ALuint unqueued = 0;
        alSourceUnqueueBuffers(source, 1, &unqueued);
    }
    alSourcei(source, AL_BUFFER, 0);
    if (info->m_nBuffer && alIsBuffer(info->m_nBuffer)) alDeleteBuffers(1, &info->m_nBuffer);
    info->m_nBuffer = 0;
}

void JCAudioWavPlayer::stop(JCOpenALSourceInfo* info) {
    if (!info || !info->m_bPlaying) return;
    // Stopping first avoids the wait in releaseOpenAL. A sound ended this way does not report
    // onPlayEnd.
    alSourceStop(info->m_nSource);
    releaseOpenAL(info);
    info->m_bPlaying = false;
    info->m_pListener = nullptr;
}

void JCAudioWavPlayer::setVolume(JCOpenALSourceInfo* info, float gain) {
    if (info) alSourcef(info->m_nSource, AL_GAIN, gain);
}

void JCAudioWavPlayer::delListener(JCAudioInterface* listener) {
    // One listener may have several sounds going, so the whole pool is searched. The sounds
    // themselves play on.
    for (auto& info : m_vSources)
        if (info->m_pListener == listener) info->m_pListener = nullptr;
}

JCWaveInfo* JCAudioWavPlayer::findWaveInfo(const char* url) {
    if (!url) return nullptr;
    auto found = m_mapWaves.find(url);
    return found == m_mapWaves.end() ? nullptr : found->second.get();
}

void JCAudioWavPlayer::autoGarbageCollection() {
    if (m_mapWaves.empty()) return;
    const double now = getTickCountMs();
    const double idle = double(s_nSoundGarbageCollectionTime.load());
    for (auto it = m_mapWaves.begin(); it != m_mapWaves.end();) {
        // With the default of 30000, a wave last played at 10000 is still there at 40000 and goes
        // at the first collection after that.
        if (it->second && now - it->second->m_dLastPlayTime > idle)
            it = m_mapWaves.erase(it);
        else
            ++it;
    }
}

bool JCAudioWavPlayer::clearAllWaveInfo() {
    m_mapWaves.clear();
    m_mapKeptBytes.clear();
    // The total has to fall with the map, or the budget would stay spent.
    m_nKeptSoundBytes = 0;
    return true;
}

} // namespace orva
