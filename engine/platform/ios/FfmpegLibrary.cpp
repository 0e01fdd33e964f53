/*
 * Loads FFmpeg once per process and wraps the steps of decoding one stream. The caller sets
 * librariesLoaded, format and stream before openCodec, and needs the packet from
 * allocPacketAndFrame before feedNextPacket.
 */
#include "platform/ios/FfmpegLibrary.h"

#include "core/JCLog.h"
#include "host/linux/delayload/DelayLoad.h"

#include <atomic>
#include <mutex>
#include <string>

namespace orva {

namespace {

std::atomic<int> s_nLogLevel{AV_LOG_ERROR};

} // namespace

bool ffmpegLibrariesLoaded() {
    static std::once_flag s_once;
    static bool s_bLoaded = false;
    // A failed load also counts as the one run, so later calls return false without trying or
    // logging again.
    std::call_once(s_once, [] {
        const std::string off = loadFeatureLibraries("video");
        if (!off.empty()) {
            LOGE("%s", off.c_str());
            return;
        }
        av_log_set_level(s_nLogLevel.load());
        s_bLoaded = true;
    });
    return s_bLoaded;
}

void setFfmpegLogLevel(int level) {
    s_nLogLevel = level;
}

int ffmpegInterruptWhenSet(void* flag) {
    return static_cast<std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

void FfmpegStreamDecoder::close() {
    if (!librariesLoaded) return;
    // Each call sets its pointer to null, so the destructor can run close() again after an earlier
    // one.
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
}

bool FfmpegStreamDecoder::openCodec() {
    const AVCodecParameters* par = format->streams[stream]->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
    codec = decoder ? avcodec_alloc_context3(decoder) : nullptr;
    return codec && avcodec_parameters_to_context(codec, par) >= 0 &&
           avcodec_open2(codec, decoder, nullptr) >= 0;
}

void FfmpegStreamDecoder::feedNextPacket() {
    if (av_read_frame(format, packet) < 0) {
        draining = true;
        // A null packet marks the end of input, after which the decoder hands out the frames it
        // held back.
        avcodec_send_packet(codec, nullptr);
        return;
    }
    // A damaged packet is skipped.
    if (packet->stream_index == stream) avcodec_send_packet(codec, packet);
    // Needed for packets of other streams too, since each read hands over a reference.
    av_packet_unref(packet);
}

bool FfmpegStreamDecoder::allocPacketAndFrame() {
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    return packet && frame;
}

} // namespace orva
