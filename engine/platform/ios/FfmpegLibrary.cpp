#include "platform/ios/FfmpegLibrary.h"

#include "core/JCLog.h"

#include <dlfcn.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>

namespace orva {

namespace {

std::atomic<int> s_nLogLevel{AV_LOG_ERROR};

// Each library by the major version the engine was built against, as the linker would take it.
std::string sonameOf(const char* library) {
    const std::string name(library);
    int major = 0;
    if (name == "avformat") major = LIBAVFORMAT_VERSION_MAJOR;
    if (name == "avcodec") major = LIBAVCODEC_VERSION_MAJOR;
    if (name == "avutil") major = LIBAVUTIL_VERSION_MAJOR;
    if (name == "swscale") major = LIBSWSCALE_VERSION_MAJOR;
    if (name == "swresample") major = LIBSWRESAMPLE_VERSION_MAJOR;
    return "lib" + name + ".so." + std::to_string(major);
}

bool load(FfmpegLibrary& r_library) {
    bool ok = true;
    std::map<std::string, void*> handles;
    auto resolve = [&](const char* library, const char* name) -> void* {
        // Loaded for good: the player's threads may call into them until the process ends.
        auto [it, added] = handles.try_emplace(library, nullptr);
        if (added) it->second = dlopen(sonameOf(library).c_str(), RTLD_NOW | RTLD_LOCAL);
        void* symbol = it->second ? dlsym(it->second, name) : nullptr;
        if (!symbol) {
            LOGE("video: can't load %s from %s", name, sonameOf(library).c_str());
            ok = false;
        }
        return symbol;
    };
#define QUARN_FFMPEG_RESOLVE(library, name)                                                            \
    r_library.name = reinterpret_cast<decltype(r_library.name)>(resolve(#library, #name));
    QUARN_FFMPEG_CALLS(QUARN_FFMPEG_RESOLVE)
#undef QUARN_FFMPEG_RESOLVE
    if (ok) r_library.av_log_set_level(s_nLogLevel.load());
    return ok;
}

} // namespace

const FfmpegLibrary* ffmpegLibrary() {
    static FfmpegLibrary s_library;
    static std::once_flag s_once;
    static bool s_bLoaded = false;
    std::call_once(s_once, [] { s_bLoaded = load(s_library); });
    return s_bLoaded ? &s_library : nullptr;
}

void setFfmpegLogLevel(int level) {
    s_nLogLevel = level;
}

int ffmpegInterruptWhenSet(void* flag) {
    return static_cast<std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

void FfmpegStreamDecoder::close() {
    if (!ff) return;
    ff->av_frame_free(&frame);
    ff->av_packet_free(&packet);
    ff->avcodec_free_context(&codec);
    ff->avformat_close_input(&format);
}

bool FfmpegStreamDecoder::openCodec() {
    const AVCodecParameters* par = format->streams[stream]->codecpar;
    const AVCodec* decoder = ff->avcodec_find_decoder(par->codec_id);
    codec = decoder ? ff->avcodec_alloc_context3(decoder) : nullptr;
    return codec && ff->avcodec_parameters_to_context(codec, par) >= 0 &&
           ff->avcodec_open2(codec, decoder, nullptr) >= 0;
}

void FfmpegStreamDecoder::feedNextPacket() {
    if (ff->av_read_frame(format, packet) < 0) {
        draining = true;
        ff->avcodec_send_packet(codec, nullptr);
        return;
    }
    // A damaged packet is skipped.
    if (packet->stream_index == stream) ff->avcodec_send_packet(codec, packet);
    ff->av_packet_unref(packet);
}

bool FfmpegStreamDecoder::allocPacketAndFrame() {
    packet = ff->av_packet_alloc();
    frame = ff->av_frame_alloc();
    return packet && frame;
}

} // namespace orva
