// Sound decoding and effect start against the raw libraries doing the same work, in the same
// run, alternating (bench/BenchCompare.h):
//   WAV decode     JCWaveParser on a 10 s stereo file  vs  a plain copy of its PCM bytes
//   Ogg decode     JCOggParser on a 5 s stereo file    vs  vorbisfile's own decode loop
//   effect start   JCAudioWavPlayer::playAudio of a cached wave, then stop
//                                                      vs  OpenAL buffer, queue, play, stop
// The Ogg file is made by the ffmpeg command line; sound goes to the loopback output.
// Usage: bench_audio_bench [--runs N]
#include "BenchCompare.h"
#include "support/TempDir.h"

#include "host/AudioOutput.h"
#include "media/JCAudioWavPlayer.h"
#include "media/JCOggParser.h"
#include "media/JCWaveParser.h"
#include "resource/JCFileResManager.h"

#include <AL/al.h>
#include <vorbis/vorbisfile.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace orva;

namespace {

constexpr int kStarts = 100;
// Keeps the copies from being optimised away.
volatile char g_sink = 0;

void putU16(std::string& out, uint32_t v) {
    out.push_back(char(v & 0xFF));
    out.push_back(char(v >> 8 & 0xFF));
}
void putU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(char(v >> (8 * i) & 0xFF));
}

// A 16-bit PCM WAV of a square wave.
std::string makeWav(int channels, int frames) {
    std::string pcm;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            putU16(pcm, uint32_t(int16_t((i / 50) % 2 ? 8000 : -8000)) & 0xFFFF);
    std::string out = "RIFF";
    putU32(out, uint32_t(36 + pcm.size()));
    out += "WAVEfmt ";
    putU32(out, 16);
    putU16(out, 1);
    putU16(out, uint32_t(channels));
    putU32(out, 44100);
    putU32(out, uint32_t(44100 * channels * 2));
    putU16(out, uint32_t(channels * 2));
    putU16(out, 16);
    out += "data";
    putU32(out, uint32_t(pcm.size()));
    return out + pcm;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct Memory {
    const std::string* bytes;
    size_t at = 0;
};

size_t rawDecodeOgg(const std::string& file) {
    Memory memory{&file};
    ov_callbacks callbacks{};
    callbacks.read_func = [](void* out, size_t size, size_t count, void* source) -> size_t {
        auto* m = static_cast<Memory*>(source);
        const size_t n = std::min(size * count, m->bytes->size() - m->at);
        std::memcpy(out, m->bytes->data() + m->at, n);
        m->at += n;
        return size ? n / size : 0;
    };
    OggVorbis_File vf;
    if (ov_open_callbacks(&memory, &vf, nullptr, 0, callbacks) != 0) return 0;
    std::vector<char> pcm;
    pcm.reserve(1 << 20);
    char chunk[44100];
    int section = 0;
    for (long got; (got = ov_read(&vf, chunk, sizeof chunk, 0, 2, 1, &section)) > 0;)
        pcm.insert(pcm.end(), chunk, chunk + got);
    ov_clear(&vf);
    return pcm.size();
}

} // namespace

int main(int argc, char** argv) {
    const int runs = bench::runsFromArgs(argc, argv);
    setenv("QUARN_AUDIO_OUTPUT", "loopback", 1);
    const test::TempDir folder;
    const std::string& dir = folder.path();

    // WAV: the parser against a plain copy of the same PCM bytes.
    const std::string wav = makeWav(2, 44100 * 10);
    bench::compare("WAV decode, 10 s stereo 16-bit", runs,
                   {"JCWaveParser",
                    [&] {
                        return bench::timeSeconds([&] {
                            auto info =
                                JCWaveParser::getInstance()->GetWaveInfo(wav.data(), int32_t(wav.size()));
                            g_sink = g_sink + info->m_pPCMData[wav.size() / 2];
                        });
                    }},
                   {"plain read (memcpy of PCM)",
                    [&] {
                        return bench::timeSeconds([&] {
                            std::unique_ptr<char[]> pcm(new char[wav.size() - 44]);
                            std::memcpy(pcm.get(), wav.data() + 44, wav.size() - 44);
                            g_sink = g_sink + pcm[wav.size() / 2];
                        });
                    }},
                   double(wav.size()), "MiB/s", 1024.0 * 1024.0);

    // Ogg: our parser (initial bytes, no data source) against vorbisfile over a memory reader.
    const std::string oggPath = dir + "/tone.ogg";
    const std::string command = "ffmpeg -hide_banner -loglevel error -y -f lavfi -i "
                                "\"sine=frequency=441:sample_rate=44100:duration=5\" -ac 2 -c:a libvorbis '" +
                                oggPath + "' </dev/null";
    const std::string ogg = std::system(command.c_str()) == 0 ? readFile(oggPath) : std::string();
    if (ogg.empty()) {
        std::printf("Ogg decode: skipped, ffmpeg could not make the file\n");
    } else {
        const size_t pcmBytes = rawDecodeOgg(ogg);
        bench::compare(
            "Ogg decode, 5 s stereo", runs,
            {"JCOggParser",
             [&] {
                 return bench::timeSeconds([&] {
                     JCOggParser::getInstance()->GetWaveInfo(nullptr, ogg.data(), int32_t(ogg.size()));
                 });
             }},
            {"vorbisfile decode loop", [&] { return bench::timeSeconds([&] { rawDecodeOgg(ogg); }); }},
            double(pcmBytes), "MiB PCM/s", 1024.0 * 1024.0);
    }

    // Effect start: a cached wave started and stopped, against the same OpenAL calls by hand.
    host::AudioOutput* output = host::audioOutput();
    if (!output || !output->context()) {
        std::printf("effect start: skipped, no audio output\n");
        return 0;
    }
    const std::string effect = makeWav(1, 4410);
    const std::string effectPath = dir + "/fx.wav";
    std::ofstream(effectPath, std::ios::binary) << effect;
    JCFileResManager manager(nullptr);
    manager.addAllowedRoot(dir);
    JCAudioWavPlayer player(&manager);
    const std::string url = "file://" + effectPath;
    const JCWaveInfo* wave =
        player.AddWaveInfo(url.c_str(), effect.data(), int32_t(effect.size()), nullptr, false);
    ALuint source = 0;
    alGenSources(1, &source);
    std::vector<int16_t> mix(2048 * 2);
    bench::compare("effect start, 100 starts per run", runs,
                   {"JCAudioWavPlayer::playAudio",
                    [&] {
                        const double t = bench::timeSeconds([&] {
                            for (int i = 0; i < kStarts; ++i)
                                player.stop(player.playAudio(nullptr, url.c_str(), false));
                        });
                        output->renderSamples(mix.data(), 2048);
                        return t;
                    }},
                   {"OpenAL by hand", [&] {
                        const double t = bench::timeSeconds([&] {
                            for (int i = 0; i < kStarts; ++i) {
                                ALuint buffer = 0;
                                alGenBuffers(1, &buffer);
                                alBufferData(buffer, AL_FORMAT_MONO16, wave->m_pPCMData.get(),
                                             wave->m_nPCMSize, 44100);
                                alSourceQueueBuffers(source, 1, &buffer);
                                alSourcePlay(source);
                                alSourceStop(source);
                                alSourcei(source, AL_BUFFER, 0);
                                alDeleteBuffers(1, &buffer);
                            }
                        });
                        output->renderSamples(mix.data(), 2048);
                        return t;
                    }});
    alDeleteSources(1, &source);
    return 0;
}
