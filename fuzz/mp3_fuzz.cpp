// Music files come from the game's servers: the music player's stream opens them with mpg123
// from the file the engine stored, plays them through the loopback output to their end, loops
// once and seeks, whatever the frames and tags claim.
#include "FuzzFiles.h"
#include "host/AudioOutput.h"
#include "media/JCAudioManager.h"
#include "media/JCAudioWavPlayer.h"
#include "media/JCMp3Stream.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Enough mixes for the few seconds a seed can hold, and a bound for any input.
constexpr int kMaxMixes = 48;

struct Setup {
    orva::host::AudioOutput* output = nullptr;
    std::string path;
    Setup() {
        setenv("QUARN_AUDIO_OUTPUT", "loopback", 1);
        output = orva::host::audioOutput();
        // Makes the engine's OpenAL context current, as the first sound does.
        orva::JCAudioManager::getInstance()->m_pWavPlayer->attach();
        path = orva::fuzz::tempFilePath("music.mp3");
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    if (!setup.output || !orva::fuzz::writeInput(setup.path, data, size)) return 0;
    orva::fuzz::QuietLog quiet;

    orva::JCMp3Stream stream;
    if (!stream.open(setup.path)) return 0;
    stream.setNumberOfLoops(1);
    stream.setVolume(0.5f);
    stream.play();
    std::vector<int16_t> mixed(size_t(orva::JCMp3Stream::kBufferFrames) * 2);
    bool ended = false;
    for (int i = 0; i < kMaxMixes && !ended; ++i) {
        setup.output->renderSamples(mixed.data(), orva::JCMp3Stream::kBufferFrames);
        ended = stream.pump();
        if (i == 2) (void)stream.currentTime();
    }
    // A seek into the middle and past the end, then a short play from there.
    const double duration = stream.duration();
    stream.setCurrentTime(duration / 2);
    stream.play();
    setup.output->renderSamples(mixed.data(), orva::JCMp3Stream::kBufferFrames);
    stream.pump();
    stream.setCurrentTime(duration + 1);
    (void)stream.currentTime();
    stream.stop();
    return 0;
}
