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
};

} // namespace orva
