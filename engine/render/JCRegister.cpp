/*
 * Performs arithmetic on 64-byte registers, reading each as 16 floats or 16 ints. operate copies
 * both sources and the destination to local arrays, computes there and copies the result back, so
 * the three register numbers may coincide. Its false result means a register number outside the
 * file; an unknown operation or type returns true and changes nothing.
 */
#include "render/JCRegister.h"

#include <cstring>

namespace orva {

namespace {
constexpr int32_t kGLInt = 5124;
constexpr int32_t kGLFloat = 5126;
} // namespace

// A count of zero or less gives an empty file, where block finds no register. m_nCount must stay
// declared before m_vBlocks, whose size is computed from it.
JCRegister::JCRegister(int32_t count)
    : m_nCount(count > 0 ? count : 0), m_vBlocks(size_t(m_nCount) * kBlockBytes, 0) {}

void affineMatrixMultiply(float* out, const float* m1, const float* m2) {
    // The temporary lets out be the same array as m1 or m2. A move by (10, 0) followed by a scale
    // of 2 gives r[4] = 10 * 2 = 20, as the second matrix also scales the first one's translation.
    float r[6];
    r[0] = m1[0] * m2[0] + m1[1] * m2[2];
    r[1] = m1[0] * m2[1] + m1[1] * m2[3];
    r[2] = m1[2] * m2[0] + m1[3] * m2[2];
    r[3] = m1[2] * m2[1] + m1[3] * m2[3];
    r[4] = m1[4] * m2[0] + m1[5] * m2[2] + m2[4];
    r[5] = m1[4] * m2[1] + m1[5] * m2[3] + m2[5];
    std::memcpy(out, r, sizeof r);
}

bool JCRegister::operate(int32_t destination, int32_t source1, int32_t source2, int32_t byteSize,
                         int32_t operation, int32_t glType) {
    uint8_t* dst = block(destination);
    uint8_t* s1 = block(source1);
    uint8_t* s2 = block(source2);
    if (!dst || !s1 || !s2) return false;
    // Counts whole 4-byte elements, at most the 16 a register holds: 10 bytes give 2, and a
    // negative size gives no loop pass.
    int32_t n = byteSize / 4;
    if (n > 16) n = 16;
    if (glType == kGLFloat) {
        float a[16], b[16], d[16];
        std::memcpy(a, s1, sizeof a);
        std::memcpy(b, s2, sizeof b);
        // The destination is loaded first because all 64 bytes are written back: elements from n
        // on, or floats 6 to 15 after a matrix product, keep their values.
        std::memcpy(d, dst, sizeof d);
        if (operation == 7) {
            affineMatrixMultiply(d, a, b);
        } else {
            for (int32_t i = 0; i < n; ++i) {
                switch (operation) {
                case 0:
                    d[i] = a[i] + b[i];
                    break;
                case 1:
                    d[i] = a[i] - b[i];
                    break;
                case 2:
                    d[i] = a[i] * b[i];
                    break;
                case 3:
                    d[i] = a[i] / b[i];
                    break;
                default:
                    return true;
                }
            }
        }
        std::memcpy(dst, d, sizeof d);
    } else if (glType == kGLInt) {
        int32_t a[16], b[16], d[16];
        std::memcpy(a, s1, sizeof a);
        std::memcpy(b, s2, sizeof b);
        std::memcpy(d, dst, sizeof d);
        for (int32_t i = 0; i < n; ++i) {
            // Unsigned arithmetic: two's-complement wrap-around without overflow.
            const uint32_t x = uint32_t(a[i]), y = uint32_t(b[i]);
            switch (operation) {
            case 0:
                d[i] = int32_t(x + y);
                break;
            case 1:
                d[i] = int32_t(x - y);
                break;
            case 2:
                // Division by zero yields 0. Dividing by -1 is done as an unsigned negation, since
                // the lowest int has no positive counterpart and would overflow; it comes back
                // unchanged.
                d[i] = b[i] == 0 ? 0 : b[i] == -1 ? int32_t(0u - x) : a[i] / b[i];
                break;
            case 3:
                d[i] = int32_t(x * y);
                break;
            default:
                return true;
            }
        }
        std::memcpy(dst, d, sizeof d);
    }
    return true;
}

} // namespace orva
