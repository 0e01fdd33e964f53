// JCRegister: the render side's scratch memory for the script: N registers of 64 bytes that
// render commands load from inline data or a shared ArrayBuffer, combine element-wise or as
// 2D affine matrices, and store back into an ArrayBuffer. The GL wrapper holds the file the
// command handlers use; the script runtime (mode 1) or the frame driver (mode 2) owns it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orva {

class JCRegister {
public:
    static constexpr int32_t kBlockBytes = 64;

    explicit JCRegister(int32_t count);
    virtual ~JCRegister() = default;

    int32_t count() const { return m_nCount; }
    // The register's 64 bytes, or null for a number outside the file.
    uint8_t* block(int32_t index) {
        return index >= 0 && index < m_nCount ? m_vBlocks.data() + size_t(index) * kBlockBytes : nullptr;
    }
    bool operate(int32_t destination, int32_t source1, int32_t source2, int32_t byteSize, int32_t operation,
                 int32_t glType);

private:
    int32_t m_nCount;
    // Zeroed at construction, so a register read before it is written discloses nothing.
    std::vector<uint8_t> m_vBlocks;
};

// out = m1 x m2 for 2D affine matrices (a, b, c, d, tx, ty): m1 applies first.
void affineMatrixMultiply(float* out, const float* m1, const float* m2);

} // namespace orva
