// The audio output: the choice in its fixed order (a forced kind first, the system device,
// else the null output, logged), the null output that plays sounds to their end in real time
// without a sound card, and the loopback output that mixes only when asked.
#include "host/AudioOutput.h"
#include "host/test/CapturingSystemLog.h"

#include <AL/al.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

using namespace orva::host;

namespace {

// One tenth of a second of a loud mono square wave on a source of the output's context.
class Tone {
public:
    explicit Tone(AudioOutput& output) : m_previous(alcGetCurrentContext()) {
        alcMakeContextCurrent(output.context());
        std::vector<int16_t> pcm(4410);
        for (size_t i = 0; i < pcm.size(); ++i)
            pcm[i] = int16_t((i / 50) % 2 ? 12000 : -12000);
        alGenSources(1, &m_source);
        alGenBuffers(1, &m_buffer);
        alBufferData(m_buffer, AL_FORMAT_MONO16, pcm.data(), ALsizei(pcm.size() * 2), 44100);
        alSourcei(m_source, AL_BUFFER, ALint(m_buffer));
        alSourcePlay(m_source);
    }
    ~Tone() {
        alSourceStop(m_source);
        alSourcei(m_source, AL_BUFFER, 0);
        alDeleteBuffers(1, &m_buffer);
        alDeleteSources(1, &m_source);
        alcMakeContextCurrent(m_previous);
    }
    ALint state() const {
        ALint value = 0;
        alGetSourcei(m_source, AL_SOURCE_STATE, &value);
        return value;
    }

private:
    ALCcontext* m_previous;
    ALuint m_source = 0;
    ALuint m_buffer = 0;
};

} // namespace

TEST(AudioOutputTest, TheFirstOutputThatOpensInTheFixedOrderIsChosenAndLogged) {
    struct Case {
        const char* forced;
        std::vector<AudioOutput::Kind> allowed; // a machine with a sound card opens the device
        const char* extraLog;
    };
    const std::vector<Case> cases = {
        {nullptr, {AudioOutput::DEVICE, AudioOutput::NULL_OUTPUT}, nullptr},
        {"", {AudioOutput::DEVICE, AudioOutput::NULL_OUTPUT}, nullptr},
        {"device", {AudioOutput::DEVICE, AudioOutput::NULL_OUTPUT}, nullptr},
        {"null", {AudioOutput::NULL_OUTPUT}, nullptr},
        {"loopback", {AudioOutput::LOOPBACK}, nullptr},
        {"speakers",
         {AudioOutput::DEVICE, AudioOutput::NULL_OUTPUT},
         "audio output: unknown QUARN_AUDIO_OUTPUT speakers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.forced ? c.forced : "(unset)");
        CapturingSystemLog log;
        std::unique_ptr<AudioOutput> output = openAudioOutput(c.forced);
        ASSERT_TRUE(output);
        EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), output->kind()), c.allowed.end());
        EXPECT_TRUE(output->device());
        EXPECT_TRUE(output->context());
        EXPECT_TRUE(log.contains(std::string("audio output: ") + audioOutputName(output->kind())));
        if (c.extraLog) {
            EXPECT_TRUE(log.contains(c.extraLog));
        }
    }
}

// The engine opens the system device on a thread of its own while other threads read the
// environment (the script engine's start, the download threads' proxy look-up); changing the
// environment can move it under them, so opening the device leaves it as it is.
TEST(AudioOutputTest, OpeningTheSystemDeviceLeavesTheEnvironmentAsItIs) {
    auto entries = [] {
        std::vector<std::string> out;
        for (char** e = environ; *e; ++e)
            out.emplace_back(*e);
        std::sort(out.begin(), out.end());
        return out;
    };
    char** const before = environ;
    const std::vector<std::string> entriesBefore = entries();
    {
        CapturingSystemLog quiet;
        createDeviceAudioOutput()->open();
    }
    EXPECT_EQ(environ, before) << "the environment was moved";
    const std::vector<std::string> entriesAfter = entries();
    std::vector<std::string> changed;
    std::set_symmetric_difference(entriesBefore.begin(), entriesBefore.end(), entriesAfter.begin(),
                                  entriesAfter.end(), std::back_inserter(changed));
    // Only the names: the values may be anyone's settings.
    for (std::string& entry : changed)
        entry = entry.substr(0, entry.find('='));
    EXPECT_EQ(changed, std::vector<std::string>());
}

TEST(AudioOutputTest, TheNullOutputPlaysASoundToItsEndWhileHeldAndRestsOtherwise) {
    CapturingSystemLog quiet;
    std::unique_ptr<AudioOutput> output = openAudioOutput("null");
    ASSERT_TRUE(output);
    int16_t frames[64];
    EXPECT_FALSE(output->renderSamples(frames, 32));
    auto waitFor = [](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return done();
    };
    // Nothing holds it: its thread sleeps.
    ASSERT_TRUE(waitFor([&] { return output->isResting(); }));
    Tone tone(*output);
    output->changeHolds(1);
    EXPECT_TRUE(waitFor([&] { return tone.state() != AL_PLAYING; }));
    EXPECT_EQ(tone.state(), AL_STOPPED);
    EXPECT_FALSE(output->isResting());
    output->changeHolds(-1);
    EXPECT_TRUE(waitFor([&] { return output->isResting(); }));
}

TEST(AudioOutputTest, TheLoopbackOutputMixesOnlyWhenAsked) {
    CapturingSystemLog quiet;
    std::unique_ptr<AudioOutput> output = openAudioOutput("loopback");
    ASSERT_TRUE(output);
    Tone tone(*output);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(tone.state(), AL_PLAYING);
    std::vector<int16_t> mixed(8820 * 2);
    ASSERT_TRUE(output->renderSamples(mixed.data(), 8820));
    int peak = 0;
    for (int16_t s : mixed)
        peak = std::max(peak, std::abs(int(s)));
    EXPECT_GT(peak, 6000);
    EXPECT_EQ(tone.state(), AL_STOPPED);
}
