// JCMp3Stream: one opened MP3 file played on an OpenAL streaming source, the stand-in for the
// platform's audio player object. mpg123 decodes 16-bit PCM into a few buffers queued on the
// source; pump() refills the played ones, loops, restarts after an underrun and notices the
// end. Stop and pause keep the position; after the natural end the position is back at 0.
// JCMp3Player owns it and calls it under its lock only.
#pragma once

#include "host/AudioOutput.h"
#include "media/ALBufferQueue.h"

#include <cstdint>
#include <string>
#include <vector>

struct mpg123_handle_struct;

namespace orva {

class JCMp3Stream {
public:
    static constexpr int32_t kBufferCount = 4;
    static constexpr int32_t kBufferFrames = 4096;

    JCMp3Stream() = default;
    ~JCMp3Stream();
    JCMp3Stream(const JCMp3Stream&) = delete;
    JCMp3Stream& operator=(const JCMp3Stream&) = delete;

    // False when the file cannot be read as MPEG audio or no OpenAL source can be had.
    bool open(const std::string& path);
    // -1 loops for ever, 0 plays once, n plays n + 1 times.
    void setNumberOfLoops(int32_t loops) { m_nLoops = m_nLoopsLeft = loops; }
    void play();
    void pause();
    void stop();
    void setVolume(float volume);
    void setCurrentTime(double seconds);
    double currentTime();
    double duration() const;
    bool isPlaying() const { return m_bPlaying; }
    // One streaming step; true when the music has just come to its end.
    bool pump();

private:
    struct Queued {
        uint32_t buffer;
        int64_t startFrame; // file position of the buffer's first frame
        int32_t frames;
    };

    // Decodes into the buffer; false when nothing is left to play.
    bool fill(uint32_t buffer);
    void queueFree();
    void clearQueue();
    void rewind(int64_t frame);

    mpg123_handle_struct* m_pHandle = nullptr;
    uint32_t m_nSource = 0;
    ALBufferQueue<Queued> m_Buffers;
    std::vector<int16_t> m_vScratch;
    long m_nRate = 0;
    int m_nChannels = 0;
    int64_t m_nLength = 0;      // frames, 0 when unknown
    int64_t m_nDecodeFrame = 0; // file position of the next decoded frame
    int32_t m_nLoops = 0;
    int32_t m_nLoopsLeft = 0;
    bool m_bEnded = false; // the decoder has nothing more for this pass and no loop is left
    bool m_bPlaying = false;
    host::AudioHold m_Hold; // taken while playing
};

} // namespace orva
