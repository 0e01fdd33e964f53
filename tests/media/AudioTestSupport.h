// Helpers for the sound tests: the loopback audio output (most sound tests of this program mix
// through it and read the samples back), the device's real mix written to a file by OpenAL
// Soft's wave-file writer (for sound that keeps to the clock), WAV files made in code, Ogg and
// MP3 files made by the ffmpeg command line, and measures of mixed samples.
#pragma once

#include "host/AudioOutput.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orva::test {

// Forces the loopback output for this process; call before anything opens the audio output.
// Null when another output was opened first.
host::AudioOutput* loopbackOutput();

// The device output through OpenAL Soft's wave-file writer: the real mix, made by the device's
// own thread in real time and written to a file as interleaved 16-bit stereo at kMixRate.
class WaveFileMix {
public:
    static constexpr int kRate = host::AudioOutput::kMixRate;
    // Forces it for this process; call before anything opens the audio output. False when
    // another output was opened first.
    static bool open();
    // Whole frames on disk now.
    static int64_t frames();
    // The interleaved samples of the frames [from, from + count) on disk (fewer when not all
    // are written yet).
    static std::vector<int16_t> read(int64_t from, int64_t count);
};

// The frequency of the left channel's tone by its zero crossings; 0 when its peak stays at or
// below quietPeak.
double toneHz(const std::vector<int16_t>& stereo, int rate, int quietPeak = 500);

// Mixes frames through the loopback output: interleaved 16-bit stereo.
std::vector<int16_t> renderFrames(int frames);
// The mixer takes a change (a gain, a pause) at its next mix and fades it in over that one:
// two mixes later it holds.
void settle();
// The largest magnitude among the samples.
int peakOf(const std::vector<int16_t>& samples);
// The mixer dithers its 16-bit output: silence stays within a few steps of 0.
constexpr int kDither = 4;
inline bool isSilent(const std::vector<int16_t>& samples) {
    return peakOf(samples) <= kDither;
}
// The number of samples whose magnitude exceeds the threshold.
size_t countAbove(const std::vector<int16_t>& samples, int threshold);

struct WavFormat {
    uint16_t formatTag = 1;
    uint16_t channels = 1;
    uint32_t sampleRate = 44100;
    uint16_t bitsPerSample = 16;
    uint32_t formatSize = 16;     // 16, 18 or anything for a hostile file
    std::string chunksBeforeData; // whole chunks, header included
    std::string pcm;
    int64_t dataSizeField = -1; // -1: the PCM's size
    bool withData = true;
    bool fmtFirst = true; // false: a LIST chunk comes before "fmt "
};
std::string makeWav(const WavFormat& layout);
// One chunk: id, size field and body (no pad byte).
std::string chunk(const char id[4], const std::string& body, int64_t sizeField = -1);
// A square wave of 16-bit samples, every channel alike.
std::string squarePcm16(int frames, int channels, int amplitude, int period = 100);
std::string squarePcm8(int frames, int channels, int amplitude, int period = 100);

// Runs ffmpeg to make a file of a 441 Hz sine (amplitude 1/8 of full scale): codec
// "libvorbis" or "libmp3lame". Empty on failure.
std::string makeToneFile(const std::string& path, const std::string& codec, double seconds, int channels,
                         int sampleRate = 44100);
std::string readFile(const std::string& path);

} // namespace orva::test
