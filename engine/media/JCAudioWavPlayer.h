// JCAudioWavPlayer: plays short sounds (.wav, .ogg) through OpenAL from PCM decoded once and
// kept in memory. It holds the process's OpenAL device and context (from the host's audio
// output), a bounded pool of sources reused round-robin, and a cache of decoded waves by URL
// that drops waves idle longer than the sound garbage-collection time; downloads' encoded
// bytes stay (within a budget) so a dropped wave is decoded again at its next play. Owned by
// JCAudioManager, which forwards the script sound objects' effect operations; everything but
// construction and attaching runs on the JS thread, so nothing else here locks. The output is
// taken at the first play (attach), so opening the device stays off the engine's start; while
// any of its sounds plays the player holds the output awake. Attaching may come from another
// thread (a video's sound track, the audio interruption), so it leaves the pool alone: the
// pool is the JS thread's, whose first play makes the first sources.
#pragma once

#include "host/AudioOutput.h"
#include "media/JCOpenALSourceInfo.h"
#include "media/JCWaveInfo.h"

#include <AL/alc.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace orva {

class JCAudioInterface;
class JCFileResManager;

class JCAudioWavPlayer {
public:
    static constexpr int32_t kSourcesPerGrowth = 10;
    // The pool stops growing here (its last step is smaller): a play that finds every source
    // busy then plays nothing.
    static constexpr int32_t kMaxSources = 128;
    // How long releasing a playing source waits for its buffer (2 ms steps) before stopping it.
    static constexpr int32_t kMaxReleaseWaits = 50;

    // Milliseconds a cached wave may stay unplayed (quarnConfig.setSoundGarbageCollectionTime).
    static std::atomic<int32_t> s_nSoundGarbageCollectionTime;

    explicit JCAudioWavPlayer(JCFileResManager* resManager);
    // The engine keeps its player for good; tests make and drop their own.
    ~JCAudioWavPlayer();
    JCAudioWavPlayer(const JCAudioWavPlayer&) = delete;
    JCAudioWavPlayer& operator=(const JCAudioWavPlayer&) = delete;

    // Takes the host's output (waiting while it opens) and makes its context current; once,
    // from any thread. False when there is no output.
    bool attach();
    void createOpenALSource();
    // A source that is not playing, growing the pool when all are (or when it is still
    // empty); null at the cap.
    JCOpenALSourceInfo* getFreeSource();
    // Plays the cached wave or the URL's bytes already on disk; null when it cannot.
    JCOpenALSourceInfo* playAudio(JCAudioInterface* listener, const char* url, bool isOgg);
    JCWaveInfo* AddWaveInfo(const char* url, const char* bytes, int32_t length, const char* path, bool isOgg);
    // Keeps a download's encoded bytes (shared) so a wave the collection dropped is decoded
    // again at its next play when neither a local file nor the server-file cache has them.
    // Refused past kMaxKeptSoundBytes over all URLs; null forgets the URL's bytes.
    bool keepSoundBytes(const std::string& url, std::shared_ptr<char[]> bytes, int32_t length);
    // Encoded sound bytes kept over all URLs stay below this.
    static constexpr int64_t kMaxKeptSoundBytes = int64_t(32) << 20;
    int64_t keptSoundBytes() const { return m_nKeptSoundBytes; }
    // Starts one sound; null (logged) for a format OpenAL cannot take, so nothing plays as noise.
    JCOpenALSourceInfo* playAudioFromBuffer(JCAudioInterface* listener, const char* pcm, int32_t size,
                                            int32_t sampleRate, int32_t bitsPerSample, int32_t channels);
    void update();
    void releaseOpenAL(JCOpenALSourceInfo* info);
    void stop(JCOpenALSourceInfo* info);
    void setVolume(JCOpenALSourceInfo* info, float gain);
    void delListener(JCAudioInterface* listener);
    JCWaveInfo* findWaveInfo(const char* url);
    void autoGarbageCollection();
    bool clearAllWaveInfo();

    void setFileResManager(JCFileResManager* resManager) { m_pFileResManager = resManager; }
    const std::vector<std::unique_ptr<JCOpenALSourceInfo>>& sources() const { return m_vSources; }
    int32_t nextIndex() const { return m_nNextIndex; }
    size_t waveCount() const { return m_mapWaves.size(); }
    ALCdevice* getDevice() const { return m_pDevice; }
    ALCcontext* getContext() const { return m_pContext; }

private:
    std::unordered_map<std::string, std::unique_ptr<JCWaveInfo>> m_mapWaves;
    struct KeptBytes {
        std::shared_ptr<char[]> bytes;
        int32_t length = 0;
    };
    std::unordered_map<std::string, KeptBytes> m_mapKeptBytes;
    int64_t m_nKeptSoundBytes = 0;
    JCFileResManager* m_pFileResManager;
    std::once_flag m_AttachOnce;
    std::atomic<ALCdevice*> m_pDevice{nullptr};
    std::atomic<ALCcontext*> m_pContext{nullptr};
    host::AudioHold m_Hold;
    std::vector<std::unique_ptr<JCOpenALSourceInfo>> m_vSources;
    int32_t m_nNextIndex = 0;
};

} // namespace orva
