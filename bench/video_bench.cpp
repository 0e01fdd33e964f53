// Video decoding and upload against a raw libavcodec loop in the same run (BenchCompare:
// alternating runs, median and spread per side, the ratio of the medians).
//   ours      a player (OrvaVideoPlayer through the bridge) plays a 1280 x 720 H.264 clip on
//             its decode thread (decoding and converting every frame to RGBA) while this
//             thread, as the renderer, uploads the video's image id with command 228 (JCVideo
//             copies the newest frame, the renderer uploads and frees it) once for every frame
//             the player publishes, until it reports "ended"; a frame replaced before the
//             renderer came to it is not uploaded
//   baseline  one loop: av_read_frame, avcodec_send_packet / avcodec_receive_frame and
//             sws_scale to RGBA of every frame, and glTexImage2D of as many frames as the
//             player side uploaded in the run just before, spread evenly over the clip
// So both sides decode and convert every frame and upload the same number: that is the
// headline. A second comparison, labelled as the flattering one, has the raw loop upload every
// frame while the player still skips the replaced ones. The clip's frames are stamped 1 ms
// apart, so the play clock never waits on the decoder and both sides run as fast as decoding
// allows. The rate is the clip's frames per second; the upload counts are printed.
#include "BenchCompare.h"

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

// Decodes every frame of the file to RGBA and uploads `uploads` of them (every one when
// negative), evenly spread, to the bound texture; the frame count.
int rawDecodeAndUpload(const std::string& path, int totalFrames = 0, long uploads = -1) {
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
            const bool upload = uploads < 0 || (long(frames + 1) * uploads / totalFrames >
                                                long(frames) * uploads / totalFrames);
            if (upload)
                glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, frame->width, frame->height, 0, GL_RGBA,
                             GL_UNSIGNED_BYTE, rgba.data());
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

} // namespace

int main(int argc, char** argv) {
    const int runs = bench::runsFromArgs(argc, argv);
    char folder[] = "/tmp/quarn-video-bench-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    const std::string clip = std::string(folder) + "/clip720.mp4";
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
    // The frames the player side uploaded in its last run, which the same-work raw side uploads.
    long lastCopies = frames;
    std::vector<long> copiesPerRun;
    const bench::Side playerSide{"player + command 228", [&] {
                                     const VideoHandle player = handlerView->player();
                                     const int endsBefore = ended.load();
                                     const long copiesBefore = handlerView->m_nCopies;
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
                                             reader.attachStream(reinterpret_cast<uint8_t*>(words.data()),
                                                                 uint32_t(words.size() * 4));
                                             JCOrvaGLDispatch::dispatchAll(reader);
                                             ++uploads;
                                         }
                                         glFinish();
                                     });
                                     lastCopies = handlerView->m_nCopies - copiesBefore;
                                     copiesPerRun.push_back(lastCopies);
                                     return t;
                                 }};
    std::vector<long> rawUploads;
    bench::compare("HEADLINE 720p clip decoded, converted, and the same number of frames uploaded: player + "
                   "command 228 vs a raw libavcodec loop",
                   runs, playerSide,
                   {"libavcodec loop, same uploads",
                    [&] {
                        glBindTexture(GL_TEXTURE_2D, direct);
                        const long count = lastCopies;
                        rawUploads.push_back(count);
                        return bench::timeSeconds([&] { rawDecodeAndUpload(clip, frames, count); });
                    }},
                   double(frames), "frames/s", 1);
    auto list = [](const std::vector<long>& counts) {
        std::string text;
        for (const long n : counts)
            text += (text.empty() ? "" : " ") + std::to_string(n);
        return text;
    };
    std::printf("  frames uploaded per run (warm-up first), player: %s\n", list(copiesPerRun).c_str());
    std::printf("  frames uploaded per run (warm-up first), raw:    %s\n", list(rawUploads).c_str());
    copiesPerRun.clear();
    bench::compare(
        "FLATTERING 720p clip decoded: the raw loop uploads every frame, the player skips the replaced ones",
        runs, playerSide,
        {"libavcodec loop, every frame",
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
    std::remove(clip.c_str());
    rmdir(folder);
    return 0;
}
