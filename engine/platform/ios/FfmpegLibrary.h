// FfmpegLibrary: FFmpeg, which the video player and its sound track call, loaded at the first
// video. FFmpeg and the eighty-odd libraries it brings take longer to load than the rest of the
// engine, and a card game may never play a video, so the program calls it through late-load
// stubs (host/linux/delayload): the first open loads it (on the decode thread).
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace orva {

// Whether FFmpeg is there: its libraries loaded on the first call (thread-safe). Without them
// the first call logs why, video is off, and no FFmpeg function may be called.
bool ffmpegLibrariesLoaded();

// FFmpeg's own log level once loaded (default: errors only, so damaged packets don't flood
// the log). Before the first load only.
void setFfmpegLogLevel(int level);

// An AVIOInterruptCB callback whose opaque is a std::atomic<bool>: reads stop once it is set.
int ffmpegInterruptWhenSet(void* flag);

// A demuxer, the decoder of one of its streams and the packet and frame they pass, freed with
// it, or earlier by close().
struct FfmpegStreamDecoder {
    // FFmpeg was there when it was opened: only then are its functions called.
    bool librariesLoaded = false;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    AVRational timeBase{1, 1};
    // The file has ended and the decoder gives out what it still holds.
    bool draining = false;

    FfmpegStreamDecoder() = default;
    FfmpegStreamDecoder(const FfmpegStreamDecoder&) = delete;
    FfmpegStreamDecoder& operator=(const FfmpegStreamDecoder&) = delete;
    ~FfmpegStreamDecoder() { close(); }

    void close();
    // The decoder of `stream` opened from the stream's parameters; false when none can.
    bool openCodec();
    // False when out of memory.
    bool allocPacketAndFrame();
    // For a decoder that wants more: the file's next packet of the stream (the others' are
    // skipped), or at the end of the file the start of draining.
    void feedNextPacket();
};

} // namespace orva
