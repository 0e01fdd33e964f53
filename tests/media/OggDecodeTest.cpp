// Ogg Vorbis decoding through vorbisfile from memory: the format and PCM of files made by
// ffmpeg (checked against vorbisfile's own decode of the same bytes), files without samples
// or without Ogg at all, damaged and truncated streams, and the reused accumulation buffer.
#include "AudioTestSupport.h"
#include "support/TempDir.h"

#include "host/test/CapturingSystemLog.h"
#include "media/JCOggParser.h"

#include <gtest/gtest.h>
#include <vorbis/vorbisfile.h>

#include <cstring>
#include <memory>

using namespace orva;
using namespace orva::test;

namespace {

struct Memory {
    const std::string* bytes;
    size_t at = 0;
};

// vorbisfile over a memory block, seekable: the reference decode.
std::string referenceDecode(const std::string& file, int* r_channels, long* r_rate) {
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
    if (ov_open_callbacks(&memory, &vf, nullptr, 0, callbacks) != 0) return {};
    *r_channels = ov_info(&vf, -1)->channels;
    *r_rate = ov_info(&vf, -1)->rate;
    std::string pcm;
    char chunk[4096];
    int section = 0;
    for (long got; (got = ov_read(&vf, chunk, sizeof chunk, 0, 2, 1, &section)) > 0;)
        pcm.append(chunk, size_t(got));
    ov_clear(&vf);
    return pcm;
}

std::unique_ptr<JCWaveInfo> decode(const std::string& file) {
    std::unique_ptr<char[]> exact(new char[file.size() + 1]);
    std::memcpy(exact.get(), file.data(), file.size());
    return JCOggParser::getInstance()->GetWaveInfo(nullptr, exact.get(), int32_t(file.size()));
}

class OggDecodeTest : public ::testing::Test {
protected:
    std::string tone(double seconds, int channels, int rate) {
        const std::string name = "t" + std::to_string(m_nFiles++) + ".ogg";
        return makeToneFile(m_dir.file(name), "libvorbis", seconds, channels, rate);
    }
    TempDir m_dir;
    int m_nFiles = 0;
};

} // namespace

TEST_F(OggDecodeTest, FilesDecodeToSixteenBitPcmOfTheirFormat) {
    struct Case {
        double seconds;
        int channels, rate;
    };
    for (const Case& c : {Case{0.5, 2, 44100}, Case{0.3, 1, 22050}, Case{1.5, 2, 48000}}) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels at " + std::to_string(c.rate));
        const std::string file = tone(c.seconds, c.channels, c.rate);
        ASSERT_FALSE(file.empty()) << "ffmpeg failed";
        std::unique_ptr<JCWaveInfo> wave = decode(file);
        ASSERT_TRUE(wave);
        EXPECT_EQ(wave->m_nChannels, c.channels);
        EXPECT_EQ(wave->m_nSampleRate, uint32_t(c.rate));
        EXPECT_EQ(wave->m_nBitsPerSample, 16);
        // Whole frames of 2 bytes per channel, as long as the tone.
        EXPECT_EQ(wave->m_nPCMSize % (2 * c.channels), 0);
        EXPECT_NEAR(double(wave->m_nPCMSize) / (2 * c.channels), c.seconds * c.rate, 0.01 * c.rate);
        int channels = 0;
        long rate = 0;
        const std::string reference = referenceDecode(file, &channels, &rate);
        ASSERT_EQ(size_t(wave->m_nPCMSize), reference.size());
        EXPECT_EQ(std::memcmp(wave->m_pPCMData.get(), reference.data(), reference.size()), 0);
        // The sine at 1/8 of full scale (spread over two channels by 1/sqrt(2)), not noise.
        std::vector<int16_t> samples(reference.size() / 2);
        std::memcpy(samples.data(), wave->m_pPCMData.get(), reference.size());
        EXPECT_NEAR(peakOf(samples), c.channels == 1 ? 4096 : 2896, 300);
    }
}

TEST_F(OggDecodeTest, FilesWithoutSamplesOrWithoutOggAreRefused) {
    // Headers only: ffmpeg writes a stream of zero seconds.
    ASSERT_EQ(std::system(("ffmpeg -hide_banner -loglevel error -y -f lavfi -i anullsrc=r=44100:cl=mono -t 0 "
                           "-c:a libvorbis '" +
                           m_dir.file("empty.ogg") + "' </dev/null")
                              .c_str()),
              0);
    struct Case {
        const char* name;
        std::string file;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"no samples", readFile(m_dir.file("empty.ogg")), "JCOggParser::GetWaveInfo error 2"},
        {"a WAV file", makeWav(WavFormat{}), "JCOggParser::GetWaveInfo error 0"},
        {"text", "OggS is not enough", "JCOggParser::GetWaveInfo error 0"},
        {"the first page only", tone(0.5, 2, 44100).substr(0, 58), "JCOggParser::GetWaveInfo error 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host::CapturingSystemLog log;
        EXPECT_FALSE(decode(c.file));
        EXPECT_TRUE(log.contains(c.message));
    }
    host::CapturingSystemLog log;
    EXPECT_FALSE(JCOggParser::getInstance()->GetWaveInfo(nullptr, nullptr, 100));
    EXPECT_FALSE(JCOggParser::getInstance()->GetWaveInfo(nullptr, "OggS", 0));
    EXPECT_EQ(log.count("JCOggParser::GetWaveInfo error 0"), 2u);
}

TEST_F(OggDecodeTest, DamagedStreamsFailAndCutOnesKeepWhatTheyHold) {
    const std::string file = tone(3.0, 2, 44100);
    ASSERT_FALSE(file.empty());
    std::unique_ptr<JCWaveInfo> whole = decode(file);
    ASSERT_TRUE(whole);
    // One audio page with bytes overwritten (its checksum fails, it is dropped) while the
    // pages after it survive: a hole in the data.
    std::vector<size_t> pages;
    for (size_t at = file.find("OggS"); at != std::string::npos; at = file.find("OggS", at + 4))
        pages.push_back(at);
    ASSERT_GE(pages.size(), 5u); // identification, comment and setup, then audio pages
    std::string damaged = file;
    const size_t middle = (pages[3] + pages[4]) / 2;
    for (size_t i = middle; i < middle + 20; ++i)
        damaged[i] = char(damaged[i] ^ 0x5A);
    {
        host::CapturingSystemLog log;
        EXPECT_FALSE(decode(damaged));
        EXPECT_TRUE(log.contains("JCOggParser::GetWaveInfo error 1"));
    }
    // Cut anywhere after the headers: never more PCM than the whole file, never a crash.
    host::CapturingSystemLog quiet;
    for (size_t length = 100; length < file.size(); length += 331) {
        SCOPED_TRACE(length);
        std::unique_ptr<JCWaveInfo> part = decode(file.substr(0, length));
        if (part) {
            EXPECT_LE(part->m_nPCMSize, whole->m_nPCMSize);
            EXPECT_EQ(std::memcmp(part->m_pPCMData.get(), whole->m_pPCMData.get(), size_t(part->m_nPCMSize)),
                      0);
        }
    }
}

TEST_F(OggDecodeTest, TheAccumulationBufferIsReusedAcrossSounds) {
    const std::string file = tone(1.0, 2, 44100);
    ASSERT_TRUE(decode(file));
    const int32_t capacity = JCOggParser::getInstance()->capacity();
    EXPECT_GE(capacity, 44100 * 4);
    for (int i = 0; i < 3; ++i) {
        std::unique_ptr<JCWaveInfo> again = decode(file);
        ASSERT_TRUE(again);
        EXPECT_EQ(JCOggParser::getInstance()->capacity(), capacity);
    }
}
