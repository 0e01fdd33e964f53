// Video files come from the game's servers and are played from the engine's cache folder: the
// player's own open (the mp4/mov demuxer through the file protocol), its decoder set-up and
// its frame decode, RGBA conversion and seek, and its sound track's decode, conversion and
// seek, run over each input stored as that file.
#include "FuzzFiles.h"
#include "platform/ios/FfmpegLibrary.h"
#include "platform/ios/OrvaVideoPlayer.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

constexpr int32_t kMaxFrames = 8;

std::string videoPath() {
    // FFmpeg's complaints about damaged packets would flood the output.
    orva::setFfmpegLogLevel(AV_LOG_QUIET);
    return orva::fuzz::tempFilePath("clip.mp4");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = videoPath();
    if (!orva::fuzz::writeInput(path, data, size)) return 0;
    orva::fuzz::QuietLog quiet;
    orva::OrvaVideoPlayer::decodeFileFrames(("file://" + path).c_str(), kMaxFrames);
    return 0;
}
