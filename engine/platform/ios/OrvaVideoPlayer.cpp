/*
 * Plays a local video by decoding it on a thread of its own against a clock the player keeps.
 * load() replaces the Item and starts decodeMain(), which opens the file, reports it ready and
 * then loops: seek, sleep while paused, decode one picture ahead, publish it when the clock
 * reaches its time. play(), pause() and setCurrentTime() change state under m_Mutex and wake the
 * loop through m_Cond, and the sound is told to follow the same clock. Where both locks are held,
 * m_EmitMutex is taken before m_Mutex. A player's Item is destroyed only after stopItem() has
 * joined its thread.
 */
#include "platform/ios/OrvaVideoPlayer.h"

#include "core/JCLog.h"
#include "core/JCNumber.h"
#include "resource/JCImageIO.h"

#include "platform/ios/FfmpegLibrary.h"
#include "platform/ios/OrvaVideoSound.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

namespace orva {

namespace {

void* s_pParentView = nullptr;
float s_fRetina = 1.0f;

constexpr const char* kFileScheme = "file://";
// swscale may write a little past the last row's pixels with its vector code.
constexpr size_t kRowSlack = 64;

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

// One opened file and its decode thread; FFmpeg is loaded by open().
struct OrvaVideoPlayer::Item : FfmpegStreamDecoder {
    std::string url;
    std::thread thread;
    // Set (under both player locks) when the item is replaced or the player goes.
    std::atomic<bool> stop{false};
    SwsContext* sws = nullptr;
    int64_t startTime = 0;
    double lastPts = 0;
    // The sound track, with a demuxer of its own; null for a file without one it can play.
    // Reached from other threads only once the item is ready.
    std::unique_ptr<OrvaVideoSound> sound;

    ~Item() {
        // FFmpeg is loaded at run time; without it none of its functions may be called, the
        // freeing ones included.
        if (!librariesLoaded) return;
        sws_freeContext(sws);
        // Before the members go: the demuxer's interrupt callback reads stop.
        close();
    }

    // The next decoded frame of the video stream, its time in seconds from the start; false
    // at the end of the stream (or on a read error, which ends it too).
    bool decodeFrame(double& r_seconds) {
        if (stream < 0 || !codec) return false;
        // A decoder may want several packets before it gives a picture, so EAGAIN feeds one and
        // asks again. Any other error, or a stop, ends the loop.
        for (;;) {
            const int received = avcodec_receive_frame(codec, frame);
            if (received == 0) {
                int64_t ts = frame->best_effort_timestamp;
                if (ts == AV_NOPTS_VALUE) ts = frame->pts;
                // With a time base of 1/90000 and a start of 3000, timestamp 183000 gives (183000
                // - 3000) / 90000 = 2 seconds.
                r_seconds = ts == AV_NOPTS_VALUE ? lastPts : double(ts - startTime) * av_q2d(timeBase);
                lastPts = r_seconds;
                return true;
            }
            if (received != AVERROR(EAGAIN) || draining || stop) return false;
            feedNextPacket();
        }
    }

    void seek(double seconds) {
        if (stream < 0 || !codec) return;
        const int64_t ts = saturatingCast<int64_t>(double(startTime) + seconds / av_q2d(timeBase));
        // Lands on a key frame at or before the time, so the caller still has to decode forward to
        // the exact picture.
        av_seek_frame(format, stream, ts, AVSEEK_FLAG_BACKWARD);
        // Pictures held from the old position would otherwise come out first; clearing draining
        // lets a stream that had ended be read again.
        avcodec_flush_buffers(codec);
        draining = false;
    }

    // The current frame as RGBA rows into pixels; false for a frame of a size refused.
    bool convert(std::vector<uint8_t>& pixels, int32_t& r_width, int32_t& r_height) {
        const int w = frame->width, h = frame->height;
        // Checked for each frame as well as in open(), since a stream may change its picture size
        // on the way.
        if (!imageSizeAllowed(w, h)) return false;
        sws = sws_getCachedContext(sws, w, h, AVPixelFormat(frame->format), w, h, AV_PIX_FMT_RGBA,
                                   SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!sws) return false;
        pixels.resize(size_t(w) * size_t(h) * 4 + kRowSlack);
        uint8_t* planes[4] = {pixels.data(), nullptr, nullptr, nullptr};
        const int strides[4] = {w * 4, 0, 0, 0};
        if (sws_scale(sws, frame->data, frame->linesize, 0, h, planes, strides) != h) return false;
        r_width = w;
        r_height = h;
        return true;
    }

    // Opens the file and the decoder of its first video stream (none: a size of 0 x 0), and
    // its sound track.
    bool open(int32_t& r_width, int32_t& r_height, double& r_duration, const char** r_reason);
    void openSound();
};

namespace {

// Opens the local file of a "file://" URL with the mp4/mov demuxer and the decoder of its
// first video stream; the reason of a refusal in r_reason.
bool openFile(const std::string& url, AVFormatContext** r_format, std::atomic<bool>* stop,
              const char** r_reason) {
    if (url.compare(0, std::strlen(kFileScheme), kFileScheme) != 0) {
        *r_reason = "not a local file";
        return false;
    }
    const std::string path = url.substr(std::strlen(kFileScheme));
    struct stat st {};
    if (path.empty() || path[0] != '/' || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        *r_reason = "no such file";
        return false;
    }
    // Allocated by hand so that the whitelists and the interrupt callback already hold while the
    // file is being opened.
    AVFormatContext* format = avformat_alloc_context();
    if (!format) {
        *r_reason = "out of memory";
        return false;
    }
    format->protocol_whitelist = av_strdup(OrvaVideoPlayer::kProtocolWhitelist);
    format->format_whitelist = av_strdup(OrvaVideoPlayer::kFormatWhitelist);
    // A read under way gives up once stop is set, so the join in stopItem() need not wait for it.
    format->interrupt_callback.callback = ffmpegInterruptWhenSet;
    format->interrupt_callback.opaque = stop;
    const AVInputFormat* demuxer = av_find_input_format("mp4");
    // The file protocol by name, so nothing in the path can pick another protocol.
    const std::string target = "file:" + path;
    if (avformat_open_input(&format, target.c_str(), demuxer, nullptr) < 0) {
        *r_reason = "can't open the file";
        return false; // avformat_open_input freed the context
    }
    *r_format = format;
    // From here the context is the caller's even when false is returned: Item closes it in its
    // destructor, openSound() by hand.
    if (avformat_find_stream_info(format, nullptr) < 0) {
        *r_reason = "can't read the stream information";
        return false;
    }
    return true;
}

} // namespace

bool OrvaVideoPlayer::Item::open(int32_t& r_width, int32_t& r_height, double& r_duration,
                                 const char** r_reason) {
    librariesLoaded = ffmpegLibrariesLoaded();
    if (!librariesLoaded) {
        *r_reason = "the video libraries are not available";
        return false;
    }
    if (!openFile(url, &format, &stop, r_reason)) return false;
    stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream >= 0) {
        AVStream* video = format->streams[stream];
        // Frames no texture can hold are not decoded at all: a server's file may claim any size.
        if (!imageSizeAllowed(video->codecpar->width, video->codecpar->height) || !openCodec()) {
            *r_reason = "can't decode the video track";
            return false;
        }
        if (!allocPacketAndFrame()) {
            *r_reason = "out of memory";
            return false;
        }
        timeBase = video->time_base;
        startTime = video->start_time == AV_NOPTS_VALUE ? 0 : video->start_time;
        r_width = video->codecpar->width;
        r_height = video->codecpar->height;
    } else {
        // A file without pictures is ready with a size of 0 x 0.
        stream = -1;
    }
    // Microseconds to seconds: 12500000 gives 12.5. An unknown duration is negative and becomes 0,
    // which the clock takes as no upper limit.
    r_duration = format->duration > 0 ? double(format->duration) / AV_TIME_BASE : 0.0;
    if (av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) >= 0) openSound();
    return true;
}

void OrvaVideoPlayer::Item::openSound() {
    AVFormatContext* soundFormat = nullptr;
    const char* reason = nullptr;
    if (!openFile(url, &soundFormat, &stop, &reason)) {
        if (soundFormat) avformat_close_input(&soundFormat);
        LOGW("video: the sound track is not played: %s", reason ? reason : "unknown");
        return;
    }
    // The sound keeps to the pictures' time: 0 is the first picture's (or, without pictures,
    // the file's start).
    double origin = 0;
    if (stream >= 0)
        origin = double(startTime) * av_q2d(timeBase);
    else if (format->start_time != AV_NOPTS_VALUE)
        origin = double(format->start_time) / AV_TIME_BASE;
    sound = OrvaVideoSound::create(soundFormat, origin);
}

// Decodes without a player, thread or clock, on the calling thread. Returns the number of pictures
// converted, or -1 when the file can't be opened, in which case r_soundFrames is left unset. The
// picture after the seek counts too, so a limit of 10 on a long enough file gives up to 11.
int32_t OrvaVideoPlayer::decodeFileFrames(const char* url, int32_t maxFrames, int64_t* r_soundFrames) {
    Item item;
    item.url = url ? url : "";
    int32_t width = 0, height = 0;
    double duration = 0;
    const char* reason = nullptr;
    if (!item.open(width, height, duration, &reason)) return -1;
    std::vector<uint8_t> pixels;
    int32_t converted = 0;
    double t = 0;
    for (int32_t i = 0; i < maxFrames && item.decodeFrame(t); ++i)
        converted += item.convert(pixels, width, height) ? 1 : 0;
    // A seek back to the start, as a loop or setCurrentTime(0) does.
    item.seek(0);
    if (item.decodeFrame(t)) converted += item.convert(pixels, width, height) ? 1 : 0;
    const int64_t soundFrames = item.sound ? item.sound->decodeChunks(maxFrames) : 0;
    if (r_soundFrames) *r_soundFrames = soundFrames;
    return converted;
}

void OrvaVideoPlayer::setCurParentView(void* view, float retina) {
    s_pParentView = view;
    s_fRetina = retina;
}

OrvaVideoPlayer::OrvaVideoPlayer(int32_t type) : m_renderTargetType(type) {
    (void)s_pParentView;
    if (type == 2)
        m_renderTarget = std::make_unique<VideoOutputRenderTarget>();
    else
        m_renderTarget = std::make_unique<IVideoRenderTarget>();
    updateSize();
}

// The item is moved out under the lock but stopped outside it, because stopItem() takes m_Mutex
// and joins a thread that needs it to finish.
OrvaVideoPlayer::~OrvaVideoPlayer() {
    std::unique_ptr<Item> item;
    {
        std::lock_guard guard(m_Mutex);
        item = std::move(m_playerItem);
    }
    stopItem(std::move(item));
}

// Ends the decode thread and destroys the item once it has joined. Must not be called on that
// thread or with m_Mutex held. stop is set under m_Mutex so the wake can't fall between the loop's
// test and its sleep and be lost.
void OrvaVideoPlayer::stopItem(std::unique_ptr<Item> item) {
    if (!item) return;
    {
        // With the emit lock held no event of the item is half sent when it is stopped.
        std::lock_guard emitGuard(m_EmitMutex);
        std::lock_guard guard(m_Mutex);
        item->stop = true;
    }
    m_Cond.notify_all();
    if (item->thread.joinable()) item->thread.join();
}

// Waits for an event being sent, so once this returns the old function is no longer called.
void OrvaVideoPlayer::setEmit(Emitter emit) {
    std::lock_guard guard(m_EmitMutex);
    m_emitFunc = std::move(emit);
}

// Runs the emitter on the decode thread with m_EmitMutex held and m_Mutex free, so it may ask the
// player for its state.
void OrvaVideoPlayer::emit(Item* item, const char* name) {
    std::lock_guard guard(m_EmitMutex);
    if (item->stop || !m_emitFunc) return;
    m_emitFunc(name);
}

void OrvaVideoPlayer::load(const char* url) {
    pause();
    const std::string text = url ? url : "";
    std::unique_ptr<Item> old;
    Item* item = nullptr;
    {
        std::lock_guard guard(m_Mutex);
        if (m_playerItem && text == m_curUrlStr) return;
        m_curUrlStr = text;
        m_readyState = 0;
        m_isEnded = false;
        m_bPlaying = false;
        m_dBase = 0;
        m_bSeekPending = false;
        m_dDuration = 0;
        old = std::move(m_playerItem);
        m_playerItem = std::make_unique<Item>();
        m_playerItem->url = text;
        item = m_playerItem.get();
    }
    // The old thread is joined before the output is cleared and the new thread starts, so no old
    // picture can land after the clear and two decoders never run at once.
    stopItem(std::move(old));
    if (VideoFrameOutput* output = m_renderTarget->getVideoOutput()) output->clear();
    item->thread = std::thread([this, item] { decodeMain(item); });
}

// The life of one decode thread. m_Mutex is held around the state tests and waits and let go for
// decoding, converting, publishing and events; after each stretch without it the loop starts over,
// so a stop, seek or pause made meanwhile is seen before anything else is shown.
void OrvaVideoPlayer::decodeMain(Item* item) {
    const char* reason = nullptr;
    int32_t width = 0, height = 0;
    double duration = 0;
    if (!item->open(width, height, duration, &reason)) {
        onFailed(item, reason);
        return;
    }
    onReady(item, width, height, duration);

    std::vector<uint8_t> pixels;
    int32_t frameWidth = 0, frameHeight = 0;
    bool pending = false, eof = false;
    double pendingTime = 0;
    std::unique_lock lock(m_Mutex);
    while (!item->stop) {
        if (m_bSeekPending) {
            // Copied and cleared before unlocking, so a seek asked for during this one stays
            // pending and gets its own pass.
            const double target = m_dSeekTarget;
            m_bSeekPending = false;
            lock.unlock();
            item->seek(target);
            pending = false;
            eof = false;
            // The first frame at the target shows at once, playing or not.
            double t = 0;
            bool shown = false;
            while (!shown && item->decodeFrame(t)) {
                // Decodes on from the key frame. For a target of 2.0 a picture at 1.967 is passed
                // over and one at 1.9995 counts as reached, thanks to the millisecond of rounding
                // room.
                if (t + 0.001 < target) continue;
                if (item->convert(pixels, frameWidth, frameHeight))
                    publish(item, pixels, frameWidth, frameHeight);
                shown = true;
            }
            eof = !shown && item->stream >= 0;
            lock.lock();
            continue;
        }
        if (!m_bPlaying) {
            m_Cond.wait(lock, [&] { return item->stop || m_bSeekPending || m_bPlaying; });
            continue;
        }
        if (!pending && !eof && item->stream >= 0) {
            lock.unlock();
            double t = 0;
            if (item->decodeFrame(t)) {
                pending = item->convert(pixels, frameWidth, frameHeight);
                pendingTime = t;
            } else {
                eof = true;
            }
            lock.lock();
            continue;
        }
        const double now = clockLocked();
        if (pending) {
            // Half a millisecond early is near enough: 0.9996 shows a picture due at 1.0. Late
            // pictures are published one after another, not skipped.
            if (now + 0.0005 >= pendingTime) {
                lock.unlock();
                publish(item, pixels, frameWidth, frameHeight);
                pending = false;
                lock.lock();
            } else {
                m_Cond.wait_for(lock, std::chrono::duration<double>(pendingTime - now));
            }
            continue;
        }
        // With the pictures used up the clock runs on over the rest of the file: a last picture at
        // 9.96 in a file of 10 seconds stays until 10. A file with sound alone ends by its
        // duration the same way.
        const double end = std::max(m_dDuration, item->lastPts);
        if (now + 0.0005 < end) {
            m_Cond.wait_for(lock, std::chrono::duration<double>(end - now));
            continue;
        }
        // Played to the end: the clock stops there, as a player's rate falls to 0.
        m_bPlaying = false;
        m_dBase = end;
        soundFollowLocked(false);
        lock.unlock();
        onVideoEnded(item);
        lock.lock();
    }
}

// stop is tested under the lock in which it is set, so after stopItem() nothing of the old item
// reaches the output. A target without an output drops the picture.
void OrvaVideoPlayer::publish(Item* item, std::vector<uint8_t>& pixels, int32_t width, int32_t height) {
    VideoFrameOutput* output = m_renderTarget->getVideoOutput();
    if (!output) return;
    std::lock_guard guard(m_Mutex);
    if (item->stop) return;
    output->publish(pixels, width, height);
    m_nPublished.fetch_add(1, std::memory_order_relaxed);
}

void OrvaVideoPlayer::onReady(Item* item, int32_t width, int32_t height, double duration) {
    bool autoplayNow = false;
    {
        std::lock_guard guard(m_Mutex);
        if (item->stop || m_readyState == 4) return;
        m_videoWidth = width;
        m_videoHeight = height;
        m_dDuration = duration;
        // Must come before soundFollowLocked(), which finds no sound until the state is 4.
        m_readyState = 4;
        autoplayNow = m_bAutoplay;
        if (item->sound) {
            item->sound->start(gainLocked());
            soundFollowLocked(true);
        }
    }
    // Bounds set while the file was loading were held back by updateSize() and go out now.
    updateSize();
    emit(item, "loadedmetadata");
    emit(item, "canplay");
    if (autoplayNow && !item->stop) play();
}

void OrvaVideoPlayer::onFailed(Item* item, const char* reason) {
    if (item->stop) return;
    LOGE("PlayerItem has error : %s", reason ? reason : "unknown");
    emit(item, "error");
}

// Runs on the decode thread. For a loop, play() finds m_isEnded set and asks for a seek to 0,
// which the decode loop does on its next pass; the event goes out for each round.
void OrvaVideoPlayer::onVideoEnded(Item* item) {
    bool loop = false;
    {
        std::lock_guard guard(m_Mutex);
        if (item->stop || m_isEnded) return;
        m_isEnded = true;
        loop = m_isLoop;
    }
    emit(item, "ended");
    if (loop) play();
}

// open() fills sound on the decode thread without the lock, so other threads may look at it only
// after onReady() has set the state to 4 under m_Mutex.
OrvaVideoSound* OrvaVideoPlayer::soundLocked() const {
    return m_playerItem && m_readyState == 4 ? m_playerItem->sound.get() : nullptr;
}

void OrvaVideoPlayer::soundFollowLocked(bool restart) {
    if (OrvaVideoSound* sound = soundLocked()) sound->follow(m_bPlaying, m_dBase, m_tWall, restart);
}

// The time is m_dBase plus what has passed since m_tWall while playing, and m_dBase alone while
// not. From a base of 12.5, three seconds of play give 15.5, or 15 in a file that long.
double OrvaVideoPlayer::clockLocked() const {
    double t = m_bPlaying ? m_dBase + secondsSince(m_tWall) : m_dBase;
    if (m_dDuration > 0 && t > m_dDuration) t = m_dDuration;
    return t < 0 ? 0 : t;
}

void OrvaVideoPlayer::play() {
    {
        std::lock_guard guard(m_Mutex);
        if (m_readyState != 4) return;
        bool jumped = false;
        if (m_isEnded) {
            m_isEnded = false;
            m_dBase = 0;
            m_dSeekTarget = 0;
            m_bSeekPending = true;
            jumped = true;
        }
        if (!m_bPlaying) {
            m_bPlaying = true;
            // Taken only when starting: a new m_tWall while playing would throw the clock back to
            // m_dBase.
            m_tWall = Clock::now();
            jumped = true;
        }
        // Playing on while playing leaves the sound alone.
        if (jumped) soundFollowLocked(true);
    }
    m_Cond.notify_all();
}

void OrvaVideoPlayer::pause() {
    {
        std::lock_guard guard(m_Mutex);
        if (m_readyState != 4 || !m_bPlaying) return;
        // Has to come before m_bPlaying goes false, after which clockLocked() leaves out the time
        // just played.
        m_dBase = clockLocked();
        m_bPlaying = false;
        soundFollowLocked(false);
    }
    m_Cond.notify_all();
}

bool OrvaVideoPlayer::isPaused() {
    std::lock_guard guard(m_Mutex);
    return !m_bPlaying;
}

float OrvaVideoPlayer::getVideoWidth() {
    std::lock_guard guard(m_Mutex);
    return m_readyState == 4 ? float(m_videoWidth) : 0.0f;
}

float OrvaVideoPlayer::getVideoHeight() {
    std::lock_guard guard(m_Mutex);
    return m_readyState == 4 ? float(m_videoHeight) : 0.0f;
}

void OrvaVideoPlayer::setX(double x) {
    {
        std::lock_guard guard(m_Mutex);
        m_x = x;
    }
    updateSize();
}

void OrvaVideoPlayer::setY(double y) {
    {
        std::lock_guard guard(m_Mutex);
        m_y = y;
    }
    updateSize();
}

void OrvaVideoPlayer::setWidth(double width) {
    {
        std::lock_guard guard(m_Mutex);
        m_width = width;
    }
    updateSize();
}

void OrvaVideoPlayer::setHeight(double height) {
    {
        std::lock_guard guard(m_Mutex);
        m_height = height;
    }
    updateSize();
}

double OrvaVideoPlayer::getWidth() {
    std::lock_guard guard(m_Mutex);
    return m_width;
}

double OrvaVideoPlayer::getHeight() {
    std::lock_guard guard(m_Mutex);
    return m_height;
}

// Does nothing until the file is ready and both sides are non-zero. The values are copied so that
// setBounds() runs without the lock.
void OrvaVideoPlayer::updateSize() {
    double x, y, width, height;
    {
        std::lock_guard guard(m_Mutex);
        if (m_readyState != 4 || m_width == 0 || m_height == 0) return;
        x = m_x, y = m_y, width = m_width, height = m_height;
    }
    m_renderTarget->setBounds(x, y, width, height, s_fRetina);
}

float OrvaVideoPlayer::currentTime() {
    std::lock_guard guard(m_Mutex);
    return float(clockLocked());
}

// Times that are not a number, infinite or negative become 0, and 99 in a file of 15 seconds
// becomes 15. The clock moves at once, while the picture follows when the decode thread has made
// the seek. Between load() and readiness the request waits for the decode loop, with no duration
// yet to cut it.
void OrvaVideoPlayer::setCurrentTime(float seconds) {
    {
        std::lock_guard guard(m_Mutex);
        double t = std::isfinite(seconds) && seconds > 0 ? double(seconds) : 0.0;
        if (m_dDuration > 0 && t > m_dDuration) t = m_dDuration;
        m_dSeekTarget = t;
        m_bSeekPending = true;
        m_dBase = t;
        m_tWall = Clock::now();
        soundFollowLocked(true);
    }
    m_Cond.notify_all();
}

float OrvaVideoPlayer::duration() {
    std::lock_guard guard(m_Mutex);
    return float(m_dDuration);
}

uint16_t OrvaVideoPlayer::getReadyState() {
    std::lock_guard guard(m_Mutex);
    return m_readyState;
}

float OrvaVideoPlayer::getVolume() {
    std::lock_guard guard(m_Mutex);
    return m_fVolume;
}

// A value that is not finite keeps the old volume; 1.7 becomes 1. Without a ready sound the gain
// is handed over by onReady().
void OrvaVideoPlayer::setVolume(float volume) {
    std::lock_guard guard(m_Mutex);
    m_fVolume = std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : m_fVolume;
    if (OrvaVideoSound* sound = soundLocked()) sound->setGain(gainLocked());
}

bool OrvaVideoPlayer::getMuted() {
    std::lock_guard guard(m_Mutex);
    return m_bMuted;
}

void OrvaVideoPlayer::setMuted(bool muted) {
    std::lock_guard guard(m_Mutex);
    m_bMuted = muted;
    if (OrvaVideoSound* sound = soundLocked()) sound->setGain(gainLocked());
}

void OrvaVideoPlayer::setLoop(bool loop) {
    std::lock_guard guard(m_Mutex);
    m_isLoop = loop;
}

bool OrvaVideoPlayer::getLoop() {
    std::lock_guard guard(m_Mutex);
    return m_isLoop;
}

bool OrvaVideoPlayer::autoplay() {
    std::lock_guard guard(m_Mutex);
    return m_bAutoplay;
}

// onReady() reads this once, so setting it later does not start the current file.
void OrvaVideoPlayer::setAutoplay(bool on) {
    std::lock_guard guard(m_Mutex);
    m_bAutoplay = on;
}

bool OrvaVideoPlayer::isFrameUpdate() {
    return m_renderTarget->isFrameUpdate();
}

// currentTime() has let go of m_Mutex before the target is called, so the target works outside it.
IImageContainer* OrvaVideoPlayer::getImage() {
    m_renderTarget->updateImageByTime(double(currentTime()));
    return m_renderTarget->getImageContainer();
}

} // namespace orva
