// Video clips for the tests, made by the ffmpeg command line into a temp folder: solid colour
// frames (so pixels read back survive the YUV round trip within a small tolerance), clips of
// two colours in a row, a file with sound only and the same pictures in another container.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace orva::test {

inline bool haveFfmpeg() {
    static const bool s_bHave =
        std::system("ffmpeg -hide_banner -loglevel quiet -version >/dev/null 2>&1") == 0;
    return s_bHave;
}

#define SKIP_WITHOUT_FFMPEG()                                                                                \
    do {                                                                                                     \
        if (!::orva::test::haveFfmpeg()) GTEST_SKIP() << "the ffmpeg command line is not installed";         \
    } while (0)

// One solid colour (an ffmpeg colour name) per second, in order, at 10 frames a second and
// size x size pixels; MPEG-4 part 2 in the container of the file's extension. Empty on failure.
inline std::string makeColourClip(const std::string& path, const std::vector<std::string>& colours,
                                  int size = 64, double secondsEach = 1.0) {
    std::ostringstream cmd;
    cmd << "ffmpeg -hide_banner -loglevel error -y";
    for (const std::string& colour : colours)
        cmd << " -f lavfi -i color=c=" << colour << ":s=" << size << "x" << size << ":d=" << secondsEach
            << ":r=10";
    if (colours.size() > 1) {
        cmd << " -filter_complex \"";
        for (size_t i = 0; i < colours.size(); ++i)
            cmd << "[" << i << ":v]";
        cmd << "concat=n=" << colours.size() << ":v=1[v]\" -map \"[v]\"";
    }
    cmd << " -c:v mpeg4 -q:v 2 -g 5 -pix_fmt yuv420p '" << path << "' >/dev/null 2>&1";
    if (std::system(cmd.str().c_str()) != 0) return {};
    return path;
}

// One second of a sine in an MP4 file, no pictures.
inline std::string makeSoundOnlyClip(const std::string& path) {
    const std::string cmd = "ffmpeg -hide_banner -loglevel error -y -f lavfi -i sine=frequency=441:d=1 "
                            "-c:a aac -f mp4 '" +
                            path + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return {};
    return path;
}

inline std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

struct Rgb {
    int r, g, b;
};

// Within the tolerance of a colour through YUV 4:2:0 and back.
inline bool near(Rgb got, Rgb want, int tolerance = 24) {
    return std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
           std::abs(got.b - want.b) <= tolerance;
}

inline std::string toText(Rgb c) {
    return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

constexpr Rgb kRedRgb{255, 0, 0};
constexpr Rgb kBlueRgb{0, 0, 255};

} // namespace orva::test
