// WAV decoding: the chunk layouts the parser takes and refuses, with the exact log line of
// each refusal, and hostile files (compressed format tags that would play as noise, chunk
// sizes that claim more than the file holds, files cut short at every length). Each file sits
// in a heap block of exactly its size, so the sanitizer build catches any read past it.
#include "AudioTestSupport.h"

#include "host/test/CapturingSystemLog.h"
#include "media/JCWaveParser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace orva;
using namespace orva::test;

namespace {

std::unique_ptr<JCWaveInfo> parse(const std::string& file) {
    std::unique_ptr<char[]> exact(new char[file.size()]);
    std::memcpy(exact.get(), file.data(), file.size());
    return JCWaveParser::getInstance()->GetWaveInfo(exact.get(), int32_t(file.size()));
}

WavFormat mono16(int frames) {
    WavFormat layout;
    layout.pcm = squarePcm16(frames, 1, 1000);
    return layout;
}

} // namespace

TEST(WaveDecodeTest, AcceptedLayoutsGiveTheirFormatAndPcm) {
    struct Case {
        const char* name;
        WavFormat layout;
        uint16_t channels, bits;
        uint32_t rate;
        size_t pcmBytes;
    };
    std::vector<Case> cases;
    cases.push_back({"mono 16", mono16(100), 1, 16, 44100, 200});
    {
        WavFormat s;
        s.channels = 2;
        s.sampleRate = 22050;
        s.pcm = squarePcm16(50, 2, 1000);
        cases.push_back({"stereo 16 at 22050", s, 2, 16, 22050, 200});
    }
    {
        WavFormat s;
        s.bitsPerSample = 8;
        s.pcm = squarePcm8(64, 1, 50);
        cases.push_back({"mono 8", s, 1, 8, 44100, 64});
    }
    {
        WavFormat s = mono16(10);
        s.formatSize = 18;
        cases.push_back({"18-byte format chunk", s, 1, 16, 44100, 20});
    }
    {
        // An odd-sized chunk on the way is skipped by its size alone: no pad byte.
        WavFormat s = mono16(10);
        s.chunksBeforeData = chunk("LIST", "INFOodd") + chunk("fact", std::string(4, '\0'));
        cases.push_back({"LIST (odd) and fact before data", s, 1, 16, 44100, 20});
    }
    {
        WavFormat s;
        s.pcm = std::string(1001, '\x11');
        cases.push_back({"1001 data bytes", s, 1, 16, 44100, 1000});
    }
    {
        WavFormat s;
        s.pcm = "";
        cases.push_back({"empty data", s, 1, 16, 44100, 0});
    }
    {
        WavFormat s;
        s.pcm = "\x01";
        cases.push_back({"one data byte", s, 1, 16, 44100, 0});
    }
    {
        // A data size that claims a gigabyte: the PCM is what the file holds.
        WavFormat s = mono16(50);
        s.dataSizeField = 1 << 30;
        cases.push_back({"data size past the end", s, 1, 16, 44100, 100});
    }
    {
        WavFormat s;
        s.pcm = std::string(77, '\x22');
        s.dataSizeField = 0xFFFFFFFFll;
        cases.push_back({"data size 0xFFFFFFFF over an odd rest", s, 1, 16, 44100, 76});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = makeWav(c.layout);
        std::unique_ptr<JCWaveInfo> wave = parse(file);
        ASSERT_TRUE(wave);
        EXPECT_EQ(wave->m_nChannels, c.channels);
        EXPECT_EQ(wave->m_nBitsPerSample, c.bits);
        EXPECT_EQ(wave->m_nSampleRate, c.rate);
        ASSERT_EQ(size_t(wave->m_nPCMSize), c.pcmBytes);
        ASSERT_TRUE(wave->m_pPCMData);
        EXPECT_EQ(std::memcmp(wave->m_pPCMData.get(), c.layout.pcm.data(), c.pcmBytes), 0);
        EXPECT_EQ(wave->m_nDataUnits, c.pcmBytes / 2);
        EXPECT_EQ(std::string(wave->m_DataChunkID, 4), "data");
    }
}

TEST(WaveDecodeTest, RefusedFilesLogTheirReason) {
    struct Case {
        const char* name;
        std::string file;
        const char* message;
    };
    auto withSpec = [](auto edit) {
        WavFormat s = mono16(20);
        edit(s);
        return makeWav(s);
    };
    const std::string valid = makeWav(mono16(20));
    std::vector<Case> cases = {
        {"not RIFF", "RIFX" + valid.substr(4), "JCWaveInfo::LoadData No a vaild wave file!"},
        {"not WAVE", valid.substr(0, 8) + "AVI " + valid.substr(12),
         "JCWaveInfo::LoadData No a vaild wave file!"},
        {"eleven bytes", valid.substr(0, 11), "JCWaveInfo::LoadData No a vaild wave file!"},
        {"LIST before fmt", withSpec([](WavFormat& s) { s.fmtFirst = false; }),
         "JCWaveInfo::LoadData we only support follow format"},
        {"header only", valid.substr(0, 12), "JCWaveInfo::LoadData we only support follow format"},
        {"extensible 40-byte format", withSpec([](WavFormat& s) { s.formatSize = 40; }),
         "JCWaveInfo::LoadData we only support Format: linear PCM  size = 40"},
        {"format chunk cut short", valid.substr(0, 30), "JCWaveInfo::LoadData parse wav error"},
        {"no data chunk", withSpec([](WavFormat& s) { s.withData = false; }),
         "JCWaveInfo::LoadData parse wav error"},
        {"a chunk whose size runs past the end",
         withSpec([](WavFormat& s) { s.chunksBeforeData = chunk("LIST", "abcd", 0xFFFFFFF0ll); }),
         "JCWaveInfo::LoadData parse wav error"},
        // Compressed formats fit the 16- and 18-byte blocks too; played as PCM they are noise.
        {"IEEE float tag", withSpec([](WavFormat& s) {
             s.formatTag = 3;
             s.bitsPerSample = 32;
         }),
         "JCWaveInfo::LoadData we only support Format: linear PCM  size = 16"},
        {"A-law tag", withSpec([](WavFormat& s) {
             s.formatTag = 6;
             s.bitsPerSample = 8;
             s.formatSize = 18;
         }),
         "JCWaveInfo::LoadData we only support Format: linear PCM  size = 18"},
        {"mu-law tag", withSpec([](WavFormat& s) {
             s.formatTag = 7;
             s.bitsPerSample = 8;
             s.formatSize = 18;
         }),
         "JCWaveInfo::LoadData we only support Format: linear PCM  size = 18"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host::CapturingSystemLog log;
        EXPECT_FALSE(parse(c.file));
        EXPECT_TRUE(log.contains(c.message));
        EXPECT_EQ(log.entries().size(), 1u);
    }
    host::CapturingSystemLog log;
    EXPECT_FALSE(JCWaveParser::getInstance()->GetWaveInfo(nullptr, 100));
    EXPECT_TRUE(log.contains("JCWaveInfo::LoadData buffer == null"));
}

// Every prefix of a file with a skipped chunk: refused, or PCM no longer than what follows
// the data header in that prefix.
TEST(WaveDecodeTest, AFileCutAtAnyLengthIsNeverReadPastItsEnd) {
    WavFormat layout = mono16(40);
    layout.formatSize = 18;
    layout.chunksBeforeData = chunk("LIST", "INFOxyz");
    const std::string file = makeWav(layout);
    const size_t dataStart = file.size() - layout.pcm.size();
    host::CapturingSystemLog quiet;
    for (size_t length = 0; length <= file.size(); ++length) {
        SCOPED_TRACE(length);
        std::unique_ptr<JCWaveInfo> wave = parse(file.substr(0, length));
        if (length < dataStart) {
            EXPECT_FALSE(wave);
            continue;
        }
        ASSERT_TRUE(wave);
        EXPECT_EQ(size_t(wave->m_nPCMSize), (length - dataStart) & ~size_t(1));
        EXPECT_EQ(std::memcmp(wave->m_pPCMData.get(), layout.pcm.data(), size_t(wave->m_nPCMSize)), 0);
    }
}
