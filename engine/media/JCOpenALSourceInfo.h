// JCOpenALSourceInfo: one pooled OpenAL source of the effect player and what it plays now.
// The pool owns the records; callers keep the pointer as the handle of one play.
#pragma once

#include <cstdint>

namespace orva {

class JCAudioInterface;

struct JCOpenALSourceInfo {
    uint32_t m_nSource = 0;                  // created with the record, never deleted
    uint32_t m_nBuffer = 0;                  // the queued buffer of the current sound, 0 for none
    bool m_bPlaying = false;                 // started and not yet found finished or stopped
    JCAudioInterface* m_pListener = nullptr; // told when the sound ends; not owned
};

} // namespace orva
