// Video clips for the tests, made by the ffmpeg command line into a temp folder: solid colour
// frames (so pixels read back survive the YUV round trip within a small tolerance), clips of
// two colours in a row, a file with sound only, the same pictures in another container, and
// clips with a tone of known frequencies for their sound track; and the log of a player's
// events.
#pragma once

#include "support/Timeouts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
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

// A clip with a sound track: a sine of amplitude 1/4 whose frequency is the next of hz each
// second, in every one of the channels, encoded with the codec at the rate; under it, when
// colours is not empty, pictures as makeColourClip makes them (one colour a second). The
// container is the file's extension. Empty on failure.
inline std::string makeToneClip(const std::string& path, const std::vector<std::string>& colours,
                                const std::vector<int>& hz, const std::string& codec = "aac",
                                int channels = 2, int rate = 44100) {
    std::string frequency = std::to_string(hz.empty() ? 441 : hz.back());
    for (size_t i = hz.size(); i-- > 1;)
        frequency = "if(lt(t," + std::to_string(i) + ")," + std::to_string(hz[i - 1]) + "," + frequency + ")";
    const std::string wave = "0.25*sin(2*PI*" + frequency + "*t)";
    std::string exprs = wave;
    for (int c = 1; c < channels; ++c)
        exprs += "|" + wave;
    std::ostringstream cmd;
    cmd << "ffmpeg -hide_banner -loglevel error -y";
    for (const std::string& colour : colours)
        cmd << " -f lavfi -i color=c=" << colour << ":s=64x64:d=1:r=10";
    cmd << " -f lavfi -i \"aevalsrc=exprs='" << exprs << "':s=" << rate << ":d=" << hz.size() << "\"";
    if (colours.size() > 1) {
        cmd << " -filter_complex \"";
        for (size_t i = 0; i < colours.size(); ++i)
            cmd << "[" << i << ":v]";
        cmd << "concat=n=" << colours.size() << ":v=1[v]\" -map \"[v]\"";
    } else if (colours.size() == 1) {
        cmd << " -map 0:v";
    }
    cmd << " -map " << colours.size() << ":a -c:a " << codec;
    if (!colours.empty()) cmd << " -c:v mpeg4 -q:v 2 -g 5 -pix_fmt yuv420p";
    cmd << " '" << path << "' >/dev/null 2>&1";
    if (std::system(cmd.str().c_str()) != 0) return {};
    return path;
}

inline std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// What a player emitted, in order, from its decode thread.
class EventLog {
public:
    std::function<void(const char*)> emitter() {
        return [this](const char* name) {
            std::lock_guard guard(m_Mutex);
            m_vNames.push_back(name);
            m_Cond.notify_all();
        };
    }
    bool waitFor(const std::string& name, size_t count = 1) {
        std::unique_lock lock(m_Mutex);
        return m_Cond.wait_for(lock, std::chrono::milliseconds(scaledTimeoutMs(kStateWaitMs)),
                               [&] { return countLocked(name) >= count; });
    }
    std::vector<std::string> names() {
        std::lock_guard guard(m_Mutex);
        return m_vNames;
    }
    size_t count(const std::string& name) {
        std::lock_guard guard(m_Mutex);
        return countLocked(name);
    }

private:
    size_t countLocked(const std::string& name) const {
        return size_t(std::count(m_vNames.begin(), m_vNames.end(), name));
    }
    std::mutex m_Mutex;
    std::condition_variable m_Cond;
    std::vector<std::string> m_vNames;
};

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
