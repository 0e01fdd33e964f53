/*
 * Gives the sound tests their audio output and their input data. Both output choices work through
 * environment variables set just before host::audioOutput() is called, and the kind of the output
 * that comes back tells whether the choice took effect. The wave-file side shares one temporary
 * folder and a remembered data offset, and looks at the growing file afresh on each query. On the
 * input side, the square-wave makers return raw bytes for WavFormat::pcm, which makeWav wraps in
 * chunks built by chunk().
 */
#include "AudioTestSupport.h"

#include "support/TempDir.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace orva::test {

namespace {

void putU16(std::string& out, uint32_t v) {
    out.push_back(char(v & 0xFF));
    out.push_back(char((v >> 8) & 0xFF));
}
// Keeps the low 32 bits, lowest byte first on any host, so a larger value wraps: 0x100000001 is
// written as 1.
void putU32(std::string& out, uint64_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(char((v >> (8 * i)) & 0xFF));
}

// Removed at the exit, maybe while the device still writes: the open file goes on unlinked.
const TempDir& waveFolder() {
    static const TempDir s_dir;
    return s_dir;
}

std::string waveFilePath() {
    return waveFolder().file("mix.wav");
}

// Where the samples start: after the "data" chunk's header.
int64_t waveDataStart() {
    static int64_t s_nStart = -1;
    // Only a found offset is remembered. While the header is not on disk yet the result stays -1,
    // and the next call looks again.
    if (s_nStart >= 0) return s_nStart;
    std::ifstream in(waveFilePath(), std::ios::binary);
    char header[256] = {};
    in.read(header, sizeof header);
    const std::string bytes(header, size_t(in.gcount()));
    const size_t at = bytes.find("data");
    // Skips the four-byte id and the four-byte size: "data" at byte 36 puts the samples at 44.
    if (at != std::string::npos && at + 8 <= bytes.size()) s_nStart = int64_t(at + 8);
    return s_nStart;
}

} // namespace

bool WaveFileMix::open() {
    // Runs once per process, so later calls repeat the first answer, even a false one.
    static const bool s_bOpened = [] {
        const TempDir& dir = waveFolder();
        dir.write("alsoft.conf",
                  "[general]\nchannels = stereo\nsample-type = int16\nfrequency = " + std::to_string(kRate) +
                      "\nperiod_size = 512\n[wave]\nfile = " + waveFilePath() + "\n");
        setenv("ALSOFT_CONF", dir.file("alsoft.conf").c_str(), 1);
        setenv("ALSOFT_DRIVERS", "wave", 1);
        setenv("QUARN_AUDIO_OUTPUT", "device", 1);
        host::AudioOutput* output = host::audioOutput();
        struct stat st {};
        return output && output->kind() == host::AudioOutput::DEVICE &&
               ::stat(waveFilePath().c_str(), &st) == 0;
    }();
    return s_bOpened;
}

int64_t WaveFileMix::frames() {
    struct stat st {};
    const int64_t start = waveDataStart();
    if (start < 0 || ::stat(waveFilePath().c_str(), &st) != 0 || st.st_size < start) return 0;
    // Four bytes make a stereo frame, and the division drops one that is half written: 1007 bytes
    // count as 251 frames.
    return (int64_t(st.st_size) - start) / 4;
}

std::vector<int16_t> WaveFileMix::read(int64_t from, int64_t count) {
    const int64_t start = waveDataStart();
    const int64_t have = std::min(count, frames() - from);
    if (start < 0 || from < 0 || have <= 0) return {};
    std::vector<int16_t> out(size_t(have) * 2);
    std::ifstream in(waveFilePath(), std::ios::binary);
    in.seekg(start + from * 4);
    in.read(reinterpret_cast<char*>(out.data()), std::streamsize(out.size() * 2));
    out.resize(size_t(in.gcount()) / 4 * 2);
    return out;
}

double toneHz(const std::vector<int16_t>& stereo, int rate, int quietPeak) {
    const size_t frames = stereo.size() / 2;
    // The peak is checked first because dithered silence also crosses zero and would otherwise
    // yield a meaningless frequency.
    if (frames < 2 || peakOf(stereo) <= quietPeak) return 0;
    int crossings = 0;
    for (size_t i = 1; i < frames; ++i)
        if ((stereo[2 * (i - 1)] < 0) != (stereo[2 * i] < 0)) ++crossings;
    // A cycle crosses zero twice: 882 crossings in 44100 frames at 44100 Hz give 441.
    return double(crossings) / 2 * rate / double(frames);
}

host::AudioOutput* loopbackOutput() {
    setenv("QUARN_AUDIO_OUTPUT", "loopback", 1);
    host::AudioOutput* output = host::audioOutput();
    return output && output->kind() == host::AudioOutput::LOOPBACK ? output : nullptr;
}

std::vector<int16_t> renderFrames(int frames) {
    std::vector<int16_t> out(size_t(frames) * 2, 0);
    // Without a loopback output the zeros stay and look like silence, so a test must first assert
    // that loopbackOutput() is not null.
    if (host::AudioOutput* output = loopbackOutput()) output->renderSamples(out.data(), frames);
    return out;
}

void settle() {
    renderFrames(512);
    renderFrames(512);
}

// Widened to int before abs, since 32768, the magnitude of -32768, does not fit 16 bits. No
// samples give 0, which isSilent accepts.
int peakOf(const std::vector<int16_t>& samples) {
    int peak = 0;
    for (int16_t s : samples)
        peak = std::max(peak, std::abs(int(s)));
    return peak;
}

size_t countAbove(const std::vector<int16_t>& samples, int threshold) {
    size_t n = 0;
    for (int16_t s : samples)
        if (std::abs(int(s)) > threshold) ++n;
    return n;
}

std::string chunk(const char id[4], const std::string& body, int64_t sizeField) {
    std::string out(id, 4);
    // A size field of zero or more is written as given, even when it disagrees with the body.
    putU32(out, uint64_t(sizeField < 0 ? int64_t(body.size()) : sizeField));
    return out + body;
}

std::string makeWav(const WavFormat& layout) {
    std::string fmt;
    putU16(fmt, layout.formatTag);
    putU16(fmt, layout.channels);
    putU32(fmt, layout.sampleRate);
    putU32(fmt, uint64_t(layout.sampleRate) * layout.channels * layout.bitsPerSample / 8);
    putU16(fmt, uint32_t(layout.channels * layout.bitsPerSample / 8));
    putU16(fmt, layout.bitsPerSample);
    // A formatSize of 18 adds two zero bytes; one below 16 cuts nothing, so only the chunk's size
    // field shrinks.
    while (fmt.size() < layout.formatSize)
        fmt.push_back('\0');
    std::string body = "WAVE";
    if (!layout.fmtFirst) body += chunk("LIST", "INFOabcd");
    body += chunk("fmt ", fmt, layout.formatSize);
    body += layout.chunksBeforeData;
    if (layout.withData) body += chunk("data", layout.pcm, layout.dataSizeField);
    std::string out = "RIFF";
    putU32(out, body.size());
    return out + body;
}

std::string squarePcm16(int frames, int channels, int amplitude, int period) {
    std::string out;
    for (int i = 0; i < frames; ++i) {
        // With period 100, frames 0 to 49 are negative and 50 to 99 positive. The period must be
        // at least 2, or its half is a zero divisor.
        const int v = (i / (period / 2)) % 2 ? amplitude : -amplitude;
        for (int c = 0; c < channels; ++c)
            putU16(out, uint32_t(int16_t(v)) & 0xFFFF);
    }
    return out;
}

std::string squarePcm8(int frames, int channels, int amplitude, int period) {
    std::string out;
    for (int i = 0; i < frames; ++i) {
        // Eight-bit WAV samples are unsigned around 128, so an amplitude up to 127 stays within a
        // byte.
        const int v = 128 + ((i / (period / 2)) % 2 ? amplitude : -amplitude);
        for (int c = 0; c < channels; ++c)
            out.push_back(char(uint8_t(v)));
    }
    return out;
}

std::string makeToneFile(const std::string& path, const std::string& codec, double seconds, int channels,
                         int sampleRate) {
    std::ostringstream cmd;
    cmd << "ffmpeg -hide_banner -loglevel error -y -f lavfi -i \"sine=frequency=441:sample_rate="
        << sampleRate << ":duration=" << seconds << "\" -ac " << channels << " -c:a " << codec;
    if (codec == "libmp3lame") cmd << " -b:a 128k";
    cmd << " '" << path << "' </dev/null";
    if (std::system(cmd.str().c_str()) != 0) return {};
    return readFile(path);
}

// A file that cannot be opened reads as empty, just like one with no bytes.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace orva::test
