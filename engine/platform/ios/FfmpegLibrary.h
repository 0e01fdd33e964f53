// FfmpegLibrary: the FFmpeg calls the video player and its sound track make, loaded at the
// first video. FFmpeg and the eighty-odd libraries it brings take longer to load than the rest
// of the engine, and a card game may never play a video, so the program does not link them:
// the first open loads them (on the decode thread) and every later one reuses them.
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

#define QUARN_FFMPEG_CALLS(X)                                                                          \
    X(avformat, avformat_alloc_context)                                                                \
    X(avformat, avformat_open_input)                                                                   \
    X(avformat, avformat_find_stream_info)                                                             \
    X(avformat, avformat_close_input)                                                                  \
    X(avformat, av_find_input_format)                                                                  \
    X(avformat, av_find_best_stream)                                                                   \
    X(avformat, av_read_frame)                                                                         \
    X(avformat, av_seek_frame)                                                                         \
    X(avcodec, avcodec_find_decoder)                                                                   \
    X(avcodec, avcodec_alloc_context3)                                                                 \
    X(avcodec, avcodec_parameters_to_context)                                                          \
    X(avcodec, avcodec_open2)                                                                          \
    X(avcodec, avcodec_send_packet)                                                                    \
    X(avcodec, avcodec_receive_frame)                                                                  \
    X(avcodec, avcodec_flush_buffers)                                                                  \
    X(avcodec, avcodec_free_context)                                                                   \
    X(avcodec, av_packet_alloc)                                                                        \
    X(avcodec, av_packet_free)                                                                         \
    X(avcodec, av_packet_unref)                                                                        \
    X(avutil, av_frame_alloc)                                                                          \
    X(avutil, av_frame_free)                                                                           \
    X(avutil, av_strdup)                                                                               \
    X(avutil, av_log_set_level)                                                                        \
    X(avutil, av_channel_layout_default)                                                               \
    X(avutil, av_channel_layout_copy)                                                                  \
    X(avutil, av_channel_layout_compare)                                                               \
    X(avutil, av_channel_layout_uninit)                                                                \
    X(swresample, swr_alloc_set_opts2)                                                                 \
    X(swresample, swr_init)                                                                            \
    X(swresample, swr_convert)                                                                         \
    X(swresample, swr_get_delay)                                                                       \
    X(swresample, swr_free)                                                                            \
    X(swscale, sws_getCachedContext)                                                                   \
    X(swscale, sws_scale)                                                                              \
    X(swscale, sws_freeContext)

struct FfmpegLibrary {
#define QUARN_FFMPEG_MEMBER(library, name) decltype(&::name) name = nullptr;
    QUARN_FFMPEG_CALLS(QUARN_FFMPEG_MEMBER)
#undef QUARN_FFMPEG_MEMBER
};

// The calls, loaded on first use (thread-safe); null when the libraries are not there.
const FfmpegLibrary* ffmpegLibrary();

// FFmpeg's own log level once loaded (default: errors only, so damaged packets don't flood
// the log). Before the first load only.
void setFfmpegLogLevel(int level);

// An AVIOInterruptCB callback whose opaque is a std::atomic<bool>: reads stop once it is set.
int ffmpegInterruptWhenSet(void* flag);

// A demuxer, the decoder of one of its streams and the packet and frame they pass, freed with
// it, or earlier by close().
struct FfmpegStreamDecoder {
    const FfmpegLibrary* ff = nullptr;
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
