// OrvaVideoSound: the sound track of one video file, played beside its pictures. The video
// player opens the file a second time for it, so the track has a demuxer of its own that
// reads only its packets and neither track waits for the other's. A thread of its own decodes
// the track with FFmpeg, converts it with libswresample to 16-bit mono (a mono track) or
// stereo (any other) at the track's rate, and streams it through a few buffers queued on one
// OpenAL source in the engine's context. The pictures' play clock leads: the player hands
// over each change of it (running or not, the media time at a wall-clock instant), and the
// thread starts the source at the clock's position, keeps it fed, stops it when the clock
// stops, and starts it over at the clock's position after a seek, a starved source or a drift
// past kMaxDrift. The gain (volume, 0 when muted) is set on the source at once, from the
// caller's thread. What a file can make it hold is bounded: kBufferCount buffers of a tenth
// of a second queued, and one converted frame of at most kMaxChunkFrames frames waiting.
#pragma once

#include "host/AudioOutput.h"
#include "media/ALBufferQueue.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct AVFormatContext;

namespace orva {

class OrvaVideoSound {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr int32_t kBufferCount = 4;
    // A track of more channels, or a rate outside these, is not played (the pictures are).
    static constexpr int32_t kMaxChannels = 8;
    static constexpr int32_t kMinRate = 1000;
    static constexpr int32_t kMaxRate = 768000;
    // OpenAL gets the track's own rate within these; others are resampled to the nearer one.
    static constexpr int32_t kMinOutRate = 8000;
    static constexpr int32_t kMaxOutRate = 192000;
    // A decoded frame that would convert to more frames than this is dropped.
    static constexpr int32_t kMaxChunkFrames = 1 << 19;
    // Seconds the sound may stray from the pictures' clock before it starts over there.
    static constexpr double kMaxDrift = 0.1;

    // Takes the opened file (closed here when no sound track of it can be played: the video
    // is silent then). origin: the media time, in seconds of the file, that the pictures'
    // clock calls 0.
    static std::unique_ptr<OrvaVideoSound> create(AVFormatContext* format, double origin);
    ~OrvaVideoSound();
    OrvaVideoSound(const OrvaVideoSound&) = delete;
    OrvaVideoSound& operator=(const OrvaVideoSound&) = delete;

    // Starts the stream thread, silent until the clock runs.
    void start(float gain);
    // The clock: running or not, media seconds `base` at `wall`; restart: a jump (play, a
    // seek, a loop), the sound starts over at the clock.
    void follow(bool running, double base, Clock::time_point wall, bool restart);
    // 0 to 1, applied at once.
    void setGain(float gain);

    // In the calling thread, without OpenAL: decodes and converts up to maxChunks frames,
    // seeks to the start and takes one more; the frames converted. Checks files (fuzzing).
    int64_t decodeChunks(int32_t maxChunks);

    // The video sounds whose source is playing now, over the process.
    static int32_t playingCount() { return s_nPlaying.load(); }

private:
    struct Decoder;
    struct Queued {
        uint32_t buffer;
        double start; // media seconds of its first frame
        int32_t frames;
    };

    explicit OrvaVideoSound(std::unique_ptr<Decoder> decoder);
    void run();
    bool openSource();
    void closeSource();
    // Stops the source and takes back every buffer.
    void stopSource();
    // Starts over at the clock's position now.
    void restart(double base, Clock::time_point wall);
    // One streaming step; false when nothing is left to do until the clock changes.
    bool step(double base, Clock::time_point wall);
    // Starts the source once the clock reaches its first buffer.
    void startWhenDue(double base, Clock::time_point wall);
    void queueFree();
    bool fill(uint32_t buffer);
    // Media seconds of the frame being played; negative when it can't be told.
    double playedPosition();
    void setPlaying(bool playing);

    static std::atomic<int32_t> s_nPlaying;

    std::unique_ptr<Decoder> m_pDecoder;
    int32_t m_nBufferFrames = 0;
    // Stream thread only.
    ALBufferQueue<Queued> m_Buffers;
    std::vector<int16_t> m_vBufferData;
    bool m_bTrackEnded = false;
    bool m_bAwaitStart = false;
    bool m_bPlaying = false;
    host::AudioHold m_Hold; // taken while the source plays

    std::thread m_Thread;
    mutable std::mutex m_Mutex;
    std::condition_variable m_Cond;
    std::atomic<bool> m_bQuit{false};
    uint32_t m_nSource = 0; // set and cleared under m_Mutex
    float m_fGain = 1.0f;
    bool m_bRunning = false;
    bool m_bRestart = false;
    double m_dBase = 0;
    Clock::time_point m_tWall;
};

} // namespace orva
