// Video decoding and upload against raw libavcodec in the same run (BenchCompare: alternating
// runs, median and spread per side, the ratio of the medians). The 1280 x 720 H.264 clip's
// frames are stamped 1 ms apart, so the decoder never waits on the play clock and both sides
// run as fast as decoding allows. The rate is the clip's frames per second; the frames decoded
// and uploaded per run are printed for both sides.
//   HEADLINE, the same work on both sides: the file opened once, before the runs, on both;
//   each timed run seeks to the start, decodes and converts every frame to RGBA on a decode
//   thread, and this thread, as the renderer, uploads the newest frame each time a new one is
//   there (a frame replaced before it came to it is not uploaded), until the end, then
//   glFinish.
//     ours      a player (OrvaVideoPlayer through the bridge, loaded once): play after the end
//               seeks its decode thread to 0 (av_seek_frame, avcodec_flush_buffers), which
//               decodes (av_read_frame, avcodec_send_packet / avcodec_receive_frame) and
//               converts (sws_scale) every frame and publishes each; this thread uploads the
//               video's image id with command 228 (JCVideo copies the newest frame, the
//               renderer uploads and frees it) once for every frame published, until the player
//               reports "ended"
//     baseline  the same with raw FFmpeg and GL: a decode thread started per run seeks the
//               opened file to 0, decodes and converts every frame with the same calls into a
//               buffer and swaps it into the newest slot under a mutex; this thread swaps the
//               newest out and glTexImage2Ds it, until the decode thread is done
//   NOT THE SAME WORK, labelled, the old baseline: one loop on this thread that opens the file
//   inside every timed run (avformat_open_input, avformat_find_stream_info, the decoder),
//   decodes and converts every frame in series and glTexImage2Ds every one of them. It
//   flatters the player where a second core is free for its uploads to overlap the decoding
//   (on a busy machine the two come out about even).
#include "BenchCompare.h"
#include "support/TempDir.h"

#include "host/GLView.h"
#include "media/JCImageManager.h"
#include "media/JCVideo.h"
#include "platform/ios/CToObjectC.h"
#include "platform/ios/OrvaVideoPlayer.h"
#include "render/JCCommandEncoderBuffer.h"
#include "render/JCOrvaGL.h"
#include "render/JCOrvaGLDispatch.h"

#include <GLES3/gl3.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace orva;

namespace {

constexpr int kWidth = 1280, kHeight = 720;

// Counts the uploads that found a frame to copy.
class CountingHandler : public IOSVideoHandler {
public:
    void copyFrameToBitmap(BitmapData& bitmap) override {
        IOSVideoHandler::copyFrameToBitmap(bitmap);
        if (bitmap.m_pImageData) ++m_nCopies;
    }
    long m_nCopies = 0;
};

// The old baseline, not the same work (and the frame count): opens the file, decodes every frame to RGBA
// and uploads each to the bound texture, all in series on the calling thread; the frames.
int rawDecodeAndUpload(const std::string& path) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return -1;
    avformat_find_stream_info(format, nullptr);
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec* decoder = avcodec_find_decoder(format->streams[stream]->codecpar->codec_id);
    AVCodecContext* codec = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(codec, format->streams[stream]->codecpar);
    avcodec_open2(codec, decoder, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* sws = nullptr;
    std::vector<uint8_t> rgba(size_t(kWidth) * kHeight * 4 + 64);
    int frames = 0;
    auto drain = [&] {
        while (avcodec_receive_frame(codec, frame) == 0) {
            sws = sws_getCachedContext(sws, frame->width, frame->height, AVPixelFormat(frame->format),
                                       frame->width, frame->height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr,
                                       nullptr, nullptr);
            uint8_t* planes[4] = {rgba.data(), nullptr, nullptr, nullptr};
            const int strides[4] = {frame->width * 4, 0, 0, 0};
            sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, frame->width, frame->height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         rgba.data());
            ++frames;
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == stream && avcodec_send_packet(codec, packet) == 0) drain();
        av_packet_unref(packet);
    }
    avcodec_send_packet(codec, nullptr);
    drain();
    glFinish();
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    return frames;
}

// The headline's baseline: a raw FFmpeg player, the file opened once. run() seeks to the
// start and decodes every frame on a thread of its own while the calling thread uploads the
// newest converted frame to the bound texture whenever there is a new one.
class RawPlayer {
public:
    explicit RawPlayer(const std::string& path) {
        if (avformat_open_input(&m_format, path.c_str(), nullptr, nullptr) < 0) return;
        avformat_find_stream_info(m_format, nullptr);
        m_stream = av_find_best_stream(m_format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (m_stream < 0) return;
        const AVStream* video = m_format->streams[m_stream];
        const AVCodec* decoder = avcodec_find_decoder(video->codecpar->codec_id);
        m_codec = avcodec_alloc_context3(decoder);
        avcodec_parameters_to_context(m_codec, video->codecpar);
        if (avcodec_open2(m_codec, decoder, nullptr) < 0) avcodec_free_context(&m_codec);
        m_start = video->start_time == AV_NOPTS_VALUE ? 0 : video->start_time;
        m_packet = av_packet_alloc();
        m_frame = av_frame_alloc();
    }
    ~RawPlayer() {
        sws_freeContext(m_sws);
        av_frame_free(&m_frame);
        av_packet_free(&m_packet);
        avcodec_free_context(&m_codec);
        avformat_close_input(&m_format);
    }
    bool opened() const { return m_codec != nullptr; }

    struct Counts {
        long decoded = 0, uploaded = 0;
    };
    Counts run() {
        Counts counts;
        long published = 0, shown = 0;
        bool done = false;
        std::vector<uint8_t> front;
        std::thread decoder([&] {
            av_seek_frame(m_format, m_stream, m_start, AVSEEK_FLAG_BACKWARD);
            avcodec_flush_buffers(m_codec);
            std::vector<uint8_t> back;
            long decoded = 0;
            bool draining = false;
            for (;;) {
                const int received = avcodec_receive_frame(m_codec, m_frame);
                if (received == 0) {
                    const int w = m_frame->width, h = m_frame->height;
                    m_sws = sws_getCachedContext(m_sws, w, h, AVPixelFormat(m_frame->format), w, h,
                                                 AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
                    back.resize(size_t(w) * size_t(h) * 4 + 64);
                    uint8_t* planes[4] = {back.data(), nullptr, nullptr, nullptr};
                    const int strides[4] = {w * 4, 0, 0, 0};
                    sws_scale(m_sws, m_frame->data, m_frame->linesize, 0, h, planes, strides);
                    ++decoded;
                    std::lock_guard guard(m_mutex);
                    m_newest.swap(back);
                    m_newestWidth = w;
                    m_newestHeight = h;
                    ++published;
                    continue;
                }
                if (received != AVERROR(EAGAIN) || draining) break;
                if (av_read_frame(m_format, m_packet) < 0) {
                    draining = true;
                    avcodec_send_packet(m_codec, nullptr);
                    continue;
                }
                if (m_packet->stream_index == m_stream) avcodec_send_packet(m_codec, m_packet);
                av_packet_unref(m_packet);
            }
            std::lock_guard guard(m_mutex);
            counts.decoded = decoded;
            done = true;
        });
        for (;;) {
            bool fresh = false, finished = false;
            int width = 0, height = 0;
            {
                std::lock_guard guard(m_mutex);
                if (published != shown) {
                    front.swap(m_newest);
                    width = m_newestWidth;
                    height = m_newestHeight;
                    shown = published;
                    fresh = true;
                }
                finished = done;
            }
            if (fresh) {
                glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                             front.data());
                ++counts.uploaded;
            } else if (finished) {
                break;
            } else {
                std::this_thread::yield();
            }
        }
        decoder.join();
        glFinish();
        return counts;
    }

private:
    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_codec = nullptr;
    SwsContext* m_sws = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    int m_stream = -1;
    int64_t m_start = 0;
    std::mutex m_mutex;
    // The newest converted frame, under m_mutex.
    std::vector<uint8_t> m_newest;
    int m_newestWidth = 0, m_newestHeight = 0;
};

} // namespace

int main(int argc, char** argv) {
    const int runs = bench::runsFromArgs(argc, argv);
    const test::TempDir folder;
    const std::string clip = folder.file("clip720.mp4");
    const std::string make =
        "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=s=1280x720:r=1000:d=0.12 "
        "-c:v libx264 -preset veryfast -pix_fmt yuv420p '" +
        clip + "'";
    if (std::system(make.c_str()) != 0) {
        std::fprintf(stderr, "ffmpeg could not make the clip (is the ffmpeg command line installed?)\n");
        return 1;
    }

    host::GLViewConfig config;
    config.widthPoints = config.heightPoints = 64;
    std::string error;
    std::unique_ptr<host::GLView> view = host::createHeadlessGLView(config, &error);
    if (!view) {
        std::fprintf(stderr, "no GL context: %s\n", error.c_str());
        return 1;
    }
    view->makeCurrent();
    JCImageManager images;
    JCOrvaGL gl(64, 64, nullptr, &images, nullptr, nullptr, nullptr, nullptr, view->defaultFramebuffer());
    JCOrvaGL::setCurrent(&gl);
    gl.createTexture(1);
    GLuint direct = 0;
    glGenTextures(1, &direct);

    const int frames = [&] {
        glBindTexture(GL_TEXTURE_2D, direct);
        return rawDecodeAndUpload(clip);
    }();
    if (frames <= 0) {
        std::fprintf(stderr, "the clip does not decode\n");
        return 1;
    }
    std::printf("clip: %d frames of %d x %d H.264\n", frames, kWidth, kHeight);

    std::atomic<int> ready{0}, ended{0};
    auto video = std::make_shared<JCVideo>();
    auto handler = std::make_unique<CountingHandler>();
    CountingHandler* handlerView = handler.get();
    {
        VideoHandle player;
        CToObjectCVideoCreate(player, [&](const char* name) {
            if (std::string(name) == "canplay") ++ready;
            if (std::string(name) == "ended") ++ended;
        });
        handler->setPlayer(std::move(player));
    }
    video->setVideoHandler(std::move(handler));
    images.setImage(1, video);
    CToObjectCVideoLoad(handlerView->player(), ("file://" + clip).c_str());
    while (ready.load() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    std::vector<int32_t> words = {texImage2D, GL_TEXTURE_2D, 0, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 1};
    JCCommandEncoderBuffer reader(0, 0);
    long uploads = 0;
    // Per run (warm-up first): the frames the player published and the uploads that found one.
    std::vector<long> publishedPerRun, copiesPerRun;
    const bench::Side playerSide{
        "player + command 228", [&] {
            const VideoHandle player = handlerView->player();
            const int endsBefore = ended.load();
            const long copiesBefore = handlerView->m_nCopies;
            const uint64_t publishedBefore = player->publishedFrames();
            gl.bindTexture(GL_TEXTURE_2D, 1);
            const double t = bench::timeSeconds([&] {
                // play after the end starts again from 0.
                CToObjectCVideoPlay(player);
                uint64_t shown = player->publishedFrames();
                while (ended.load() == endsBefore) {
                    // As a renderer would: each new frame uploaded once.
                    const uint64_t published = player->publishedFrames();
                    if (published == shown) {
                        std::this_thread::yield();
                        continue;
                    }
                    shown = published;
                    reader.attachStream(reinterpret_cast<uint8_t*>(words.data()), uint32_t(words.size() * 4));
                    JCOrvaGLDispatch::dispatchAll(reader);
                    ++uploads;
                }
                glFinish();
            });
            publishedPerRun.push_back(long(player->publishedFrames() - publishedBefore));
            copiesPerRun.push_back(handlerView->m_nCopies - copiesBefore);
            return t;
        }};
    auto list = [](const std::vector<long>& counts) {
        std::string text;
        for (const long n : counts)
            text += (text.empty() ? "" : " ") + std::to_string(n);
        return text;
    };

    RawPlayer raw(clip);
    if (!raw.opened()) {
        std::fprintf(stderr, "the raw player cannot open the clip\n");
        return 1;
    }
    std::vector<long> rawDecoded, rawUploads;
    const bench::Comparison headline = bench::compare(
        "HEADLINE 720p clip, opened once on both sides, decoded and converted on a decode thread, the "
        "newest frame uploaded by this one: player + command 228 vs raw FFmpeg + glTexImage2D",
        runs, playerSide,
        {"raw decode thread + upload",
         [&] {
             glBindTexture(GL_TEXTURE_2D, direct);
             RawPlayer::Counts counts;
             const double t = bench::timeSeconds([&] { counts = raw.run(); });
             rawDecoded.push_back(counts.decoded);
             rawUploads.push_back(counts.uploaded);
             return t;
         }},
        double(frames), "frames/s", 1);
    std::printf("  frames decoded per run (warm-up first), player: %s\n", list(publishedPerRun).c_str());
    std::printf("  frames decoded per run (warm-up first), raw:    %s\n", list(rawDecoded).c_str());
    std::printf("  frames uploaded per run (warm-up first), player: %s\n", list(copiesPerRun).c_str());
    std::printf("  frames uploaded per run (warm-up first), raw:    %s\n", list(rawUploads).c_str());
    // The player's clock lets its last frame end no sooner than the clip's length (1 ms a frame).
    if (headline.ours.median < 1.1e-3 * frames)
        std::printf(
            "  NOTE: the player side ran within 10%% of the clip's length: its clock may have bound it\n");
    // The same work on both sides: every frame decoded and converted in every run.
    for (const auto& [side, counts] : {std::pair{"the player", &publishedPerRun}, {"the raw player", &rawDecoded}})
        for (const long n : *counts)
            if (n != frames) {
                std::fprintf(stderr, "%s decoded %ld frames of %d\n", side, n, frames);
                return 1;
            }
    publishedPerRun.clear();
    copiesPerRun.clear();
    bench::compare(
        "NOT THE SAME WORK 720p clip: the raw loop opens the file in every run, decodes in series and "
        "uploads every frame; the player is opened once and decodes on its thread",
        runs, playerSide,
        {"libavcodec loop, in series",
         [&] {
             glBindTexture(GL_TEXTURE_2D, direct);
             return bench::timeSeconds([&] { rawDecodeAndUpload(clip); });
         }},
        double(frames), "frames/s", 1);
    std::printf("  frames uploaded per run (warm-up first), player: %s; raw: %d each\n",
                list(copiesPerRun).c_str(), frames);
    std::printf("  player side: %ld uploads in %d runs of %d frames, %ld of them with a frame\n", uploads,
                2 * (runs + 1), frames, handlerView->m_nCopies);
    if (glGetError() != GL_NO_ERROR) {
        std::fprintf(stderr, "the uploads raised a GL error\n");
        return 1;
    }
    images.clearAllImages();
    video.reset();
    glDeleteTextures(1, &direct);
    JCOrvaGL::setCurrent(nullptr);
    return 0;
}
