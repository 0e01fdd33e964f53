// OrvaVideoPlayer: the platform video player behind one script video element, on FFmpeg
// (libavformat, libavcodec, libswscale) in place of the phone's player. Each loaded file gets
// a decode thread that opens it, reports its status ("loadedmetadata" and "canplay", or
// "error"), decodes frames to RGBA and publishes each into the render target's video output
// when the play clock reaches it, and reports "ended" at the end of play. Its sound track
// plays beside it (OrvaVideoSound), following the same clock at the element's volume. Only
// local regular files given as "file://" URLs are opened, and only by the mp4/mov demuxer
// through FFmpeg's file protocol. The engine reaches it through the CToObjectCVideo entry
// points: control calls on the JS thread, getImage on the render thread during texture
// uploads, the emitter on the decode thread (it only posts to the JS thread).
#pragma once

#include "platform/ios/VideoRenderTarget.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace orva {

class OrvaVideoSound;

class OrvaVideoPlayer {
public:
    using Emitter = std::function<void(const char*)>;

    // FFmpeg's names of the only demuxer and protocol a player may use.
    static constexpr const char* kFormatWhitelist = "mov,mp4";
    static constexpr const char* kProtocolWhitelist = "file";

    // Class-wide: the parent view and the retina value for players created later.
    static void setCurParentView(void* view, float retina);

    // initDefaultWithType: type 2 is the video-output render target.
    explicit OrvaVideoPlayer(int32_t type);
    ~OrvaVideoPlayer();
    OrvaVideoPlayer(const OrvaVideoPlayer&) = delete;
    OrvaVideoPlayer& operator=(const OrvaVideoPlayer&) = delete;

    // Keeps a copy of the emitter; an empty one stops all events. Once it returns, no call of
    // the earlier emitter is running.
    void setEmit(Emitter emit);
    void load(const char* url);
    void play();
    void pause();
    bool isPaused();
    float getVideoWidth();
    float getVideoHeight();
    void setX(double x);
    void setY(double y);
    void setWidth(double width);
    void setHeight(double height);
    double getWidth();
    double getHeight();
    float currentTime();
    void setCurrentTime(float seconds);
    float duration();
    uint16_t getReadyState();
    float getVolume();
    // 0 to 1; heard at once.
    void setVolume(float volume);
    bool getMuted();
    void setMuted(bool muted);
    void setLoop(bool loop);
    bool getLoop();
    bool autoplay();
    void setAutoplay(bool on);
    bool isFrameUpdate();
    // Render thread: takes the newest due frame into the container and returns it.
    IImageContainer* getImage();
    // Opens the file of a "file://" URL as load() does and, in the calling thread, decodes and
    // converts up to maxFrames frames, seeks to the start and takes one more: the frames
    // converted, -1 when the file is refused; the sound track's likewise, as frames of sound,
    // in r_soundFrames. Checks files without a player (fuzzing).
    static int32_t decodeFileFrames(const char* url, int32_t maxFrames, int64_t* r_soundFrames = nullptr);
    // How many frames the decode thread has handed to the video output so far.
    uint64_t publishedFrames() const { return m_nPublished.load(std::memory_order_relaxed); }

private:
    struct Item;
    using Clock = std::chrono::steady_clock;

    void stopItem(std::unique_ptr<Item> item);
    void decodeMain(Item* item);
    void onReady(Item* item, int32_t width, int32_t height, double duration);
    void onFailed(Item* item, const char* reason);
    void onVideoEnded(Item* item);
    void emit(Item* item, const char* name);
    // Hands a converted frame to the video output unless the item was replaced.
    void publish(Item* item, std::vector<uint8_t>& pixels, int32_t width, int32_t height);
    // Under m_Mutex.
    double clockLocked() const;
    // The ready item's sound track, or null; under m_Mutex.
    OrvaVideoSound* soundLocked() const;
    // Hands the clock to the sound track; restart when the clock jumped. Under m_Mutex.
    void soundFollowLocked(bool restart);
    float gainLocked() const { return m_bMuted ? 0.0f : m_fVolume; }
    void updateSize();

    std::mutex m_Mutex;
    std::condition_variable m_Cond;
    std::unique_ptr<Item> m_playerItem;
    std::string m_curUrlStr;
    // Guards the emitter and every emission; taken before m_Mutex.
    std::mutex m_EmitMutex;
    Emitter m_emitFunc;
    int32_t m_videoWidth = 0;
    int32_t m_videoHeight = 0;
    double m_dDuration = 0;
    uint16_t m_readyState = 0;
    double m_width = 0, m_height = 0, m_x = 0, m_y = 0;
    bool m_isLoop = false;
    bool m_isEnded = false;
    bool m_bAutoplay = false;
    float m_fVolume = 1.0f;
    bool m_bMuted = false;
    // The play clock: media seconds m_dBase at m_tWall, running while m_bPlaying.
    bool m_bPlaying = false;
    double m_dBase = 0;
    Clock::time_point m_tWall;
    bool m_bSeekPending = false;
    double m_dSeekTarget = 0;
    std::unique_ptr<IVideoRenderTarget> m_renderTarget;
    int32_t m_renderTargetType = 0;
    std::atomic<uint64_t> m_nPublished{0};
};

} // namespace orva
