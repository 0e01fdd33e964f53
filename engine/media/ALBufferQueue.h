// ALBufferQueue: the buffers of one streamed OpenAL source: those queued on it, in play order,
// each with what its stream knows of it (an Entry with a `buffer` member), and those free to be
// filled. The music stream and a video's sound track feed their sources this way.
#pragma once

#include <AL/al.h>

#include <cstdint>
#include <deque>
#include <vector>

namespace orva {

template <class Entry>
struct ALBufferQueue {
    std::deque<Entry> queued;
    std::vector<uint32_t> free;

    // The buffers the source has played go back to the free list.
    void reclaimPlayed(uint32_t source) {
        ALint processed = 0;
        alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
        for (; processed > 0 && !queued.empty(); --processed) {
            ALuint buffer = 0;
            alSourceUnqueueBuffers(source, 1, &buffer);
            free.push_back(queued.front().buffer);
            queued.pop_front();
        }
    }

    // For a source that was stopped or rewound: every queued buffer goes back to the free list.
    void detachAll(uint32_t source) {
        if (source) alSourcei(source, AL_BUFFER, 0);
        for (const Entry& entry : queued)
            free.push_back(entry.buffer);
        queued.clear();
    }

    // A source that does not loop and `count` buffers for it, all free; 0 when OpenAL cannot
    // make them (nothing is left made).
    uint32_t makeSource(int count) {
        alGetError();
        ALuint source = 0;
        alGenSources(1, &source);
        if (alGetError() != AL_NO_ERROR || !source) return 0;
        std::vector<ALuint> buffers(size_t(count), 0);
        alGenBuffers(count, buffers.data());
        if (alGetError() != AL_NO_ERROR) {
            alDeleteSources(1, &source);
            return 0;
        }
        free.assign(buffers.begin(), buffers.end());
        alSourcei(source, AL_LOOPING, AL_FALSE);
        return source;
    }

    // Stops the source and deletes it with all its buffers.
    void deleteSource(uint32_t source) {
        if (!source) return;
        alSourceStop(source);
        detachAll(source);
        alDeleteSources(1, &source);
        if (!free.empty()) alDeleteBuffers(ALsizei(free.size()), free.data());
        free.clear();
    }
};

} // namespace orva
