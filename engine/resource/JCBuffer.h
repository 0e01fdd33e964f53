// JCBuffer: a byte block with a length (at most 536870911 bytes, 30 bits) and an owns bit.
// Download results, file reads and script byte data travel in it. A receiver keeps the bytes
// by taking the pointer and clearing the owns bit. One thread at a time.
#pragma once

#include "resource/JCResponseBudget.h"

#include <cstdint>
#include <string>

namespace orva {

class JCBuffer {
public:
    static constexpr int64_t kMaxLength = (int64_t(1) << 29) - 1;

    JCBuffer() = default;
    ~JCBuffer() { free(); }
    JCBuffer(const JCBuffer&) = delete;
    JCBuffer& operator=(const JCBuffer&) = delete;
    JCBuffer(JCBuffer&& other) noexcept { *this = static_cast<JCBuffer&&>(other); }
    JCBuffer& operator=(JCBuffer&& other) noexcept;

    // Releases owned bytes and allocates length bytes it owns; false (and empty) for a
    // negative length or one above kMaxLength.
    bool create(int64_t length);
    // Points at the bytes; false (and empty) when the length is out of range.
    bool wrap(char* data, int64_t length, bool owns);
    void free();
    // Hands the bytes to the caller, who then owns them (delete[]); the buffer is left empty.
    char* release();
    // The bytes as text, a leading UTF-8 byte-order mark removed (what script receives).
    std::string textWithoutBom() const;

    char* m_pPtr = nullptr;
    int32_t m_nLen = 0;
    bool m_bOwns = false;
    // A download result's share of the response budget, given back when the buffer is freed;
    // a receiver that keeps the bytes may take it along.
    JCResponseBudget::Lease m_Lease;
};

} // namespace orva
