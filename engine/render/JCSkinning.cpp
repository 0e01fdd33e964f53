/*
 * Computes world matrices, skinning matrices and culling flags over raw byte spans. Each batch
 * function derives its counts from span lengths, checks them in 64-bit arithmetic, and then works
 * through its items one at a time. Values are copied into local arrays for the calculation and the
 * results copied back. The world matrix pass depends on node order, as a child reads its parent's
 * result from the output span, while skinning and culling treat their items independently.
 */
#include "render/JCSkinning.h"

#include "core/JCLog.h"
#include "core/JCNumber.h"

#include <algorithm>
#include <cstring>

namespace orva {

namespace {

// Script memory is read and written through memcpy: a typed array may sit at any byte offset.
inline float loadFloat(const uint8_t* p, int64_t index) {
    float v;
    std::memcpy(&v, p + index * 4, 4);
    return v;
}
inline int16_t loadInt16(const uint8_t* p, int64_t index) {
    int16_t v;
    std::memcpy(&v, p + index * 2, 2);
    return v;
}
inline uint16_t loadUInt16(const uint8_t* p, int64_t index) {
    uint16_t v;
    std::memcpy(&v, p + index * 2, 2);
    return v;
}
inline int32_t loadInt32(const uint8_t* p, int64_t index) {
    int32_t v;
    std::memcpy(&v, p + index * 4, 4);
    return v;
}
inline void loadMatrix(const uint8_t* p, int64_t index, float* m) {
    std::memcpy(m, p + index * 64, 64);
}
inline void storeMatrix(uint8_t* p, int64_t index, const float* m) {
    std::memcpy(p + index * 64, m, 64);
}

// The integer part of a record's kind; NaN and values out of int range are no kind.
inline int32_t kindOf(float value) {
    return saturatingCast<int32_t>(value);
}

// Floats of each record kind, its kind included.
inline int64_t recordFloats(int32_t kind) {
    // A sphere is kind, centre and radius (1 + 3 + 1); a box is kind, minimum and maximum corner
    // (1 + 3 + 3). For any other kind only the kind itself is read.
    return kind == 1 ? 5 : kind == 2 ? 7 : 1;
}

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

} // namespace

void multiplyMatrices(const float* a, const float* b, float* c) {
    // The product is built aside so that c may be a or b; the world matrix pass relies on this
    // when it writes over its local matrix.
    float t[16];
    for (int col = 0; col < 4; ++col) {
        const float b0 = b[4 * col], b1 = b[4 * col + 1], b2 = b[4 * col + 2], b3 = b[4 * col + 3];
        for (int r = 0; r < 4; ++r)
            t[4 * col + r] = a[r] * b0 + a[4 + r] * b1 + a[8 + r] * b2 + a[12 + r] * b3;
    }
    std::memcpy(c, t, sizeof t);
}

void composeLocalMatrix(const float* position, const float* rotation, const float* scale, float* out) {
    // The formulas expect a quaternion of unit length; another length distorts the matrix. For a
    // quarter turn about z, z = w = 0.7071, so zz and wz are both 1: out[0] becomes 0 and out[1]
    // becomes sx, which sends the x axis to y. Each scale factor multiplies a whole column, so
    // scaling applies before rotation.
    const float x = rotation[0], y = rotation[1], z = rotation[2], w = rotation[3];
    const float x2 = x + x, y2 = y + y, z2 = z + z;
    const float xx = x * x2, xy = x * y2, xz = x * z2;
    const float yy = y * y2, yz = y * z2, zz = z * z2;
    const float wx = w * x2, wy = w * y2, wz = w * z2;
    const float sx = scale[0], sy = scale[1], sz = scale[2];
    out[0] = sx * (1 - (yy + zz));
    out[1] = sx * (xy + wz);
    out[2] = sx * (xz - wy);
    out[3] = 0;
    out[4] = sy * (xy - wz);
    out[5] = sy * (1 - (xx + zz));
    out[6] = sy * (yz + wx);
    out[7] = 0;
    out[8] = sz * (xz + wy);
    out[9] = sz * (yz - wx);
    out[10] = sz * (1 - (xx + yy));
    out[11] = 0;
    out[12] = position[0];
    out[13] = position[1];
    out[14] = position[2];
    out[15] = 1;
}

bool updateAnimationNodeWorldMatrices(JCByteSpan positions, JCByteSpan rotations, JCByteSpan scales,
                                      JCByteSpan parentIndices, JCByteSpan worldMatrices) {
    int64_t n = parentIndices.m_nLength / 2;
    const int64_t m = worldMatrices.m_nLength / 64;
    bool complete = true;
    // The node count is cut before the inputs are measured, so they need to cover only the nodes
    // that fit. With 10 parent indices and 512 output bytes, n becomes 8 and 96 bytes of positions
    // are enough.
    if (m < n) {
        logError("输出矩阵空间太小，结果会不正确！");
        n = m;
        complete = false;
    }
    if (positions.m_nLength < n * 12 || rotations.m_nLength < n * 16 || scales.m_nLength < n * 12) {
        logError("updateAnimationNodeWorldMatix input too small");
        return false;
    }
    uint8_t* world = worldMatrices.m_pData;
    for (int64_t i = 0; i < n; ++i) {
        float p[3], q[4], s[3], local[16];
        std::memcpy(p, positions.m_pData + i * 12, 12);
        std::memcpy(q, rotations.m_pData + i * 16, 16);
        std::memcpy(s, scales.m_pData + i * 12, 12);
        composeLocalMatrix(p, q, s, local);
        // Nodes are handled in index order. A parent with a lower index already has its matrix
        // from this pass, while one with a higher index supplies whatever the output span held
        // before, so parents should precede their children.
        const int16_t parent = loadInt16(parentIndices.m_pData, i);
        if (parent < 0) {
            // A root's own position, rotation and scale do not enter the result; its children are
            // placed relative to the identity.
            storeMatrix(world, i, kIdentity);
        } else if (parent < n) {
            // A node that is its own parent multiplies by the local matrix just written.
            float parentMatrix[16];
            if (parent == i)
                std::memcpy(parentMatrix, local, 64);
            else
                loadMatrix(world, parent, parentMatrix);
            multiplyMatrices(parentMatrix, local, local);
            storeMatrix(world, i, local);
        } else {
            // Also reached when the parent exists but was cut off by a short output span. The node
            // uses its local matrix as its world matrix, and the pass goes on without changing the
            // return value.
            logError("boneParent too big!");
            storeMatrix(world, i, local);
        }
    }
    return complete;
}

bool computeSubSkinnedMatrices(JCByteSpan worldMatrices, JCByteSpan worldMatrixIndices,
                               JCByteSpan inverseBindPoses, JCByteSpan boneIndices,
                               JCByteSpan bindPoseIndices, JCByteSpan out) {
    // No bones is a success with nothing to write, whatever the other spans hold.
    if (boneIndices.m_nLength < 2) return true;
    const int64_t count = boneIndices.m_nLength / 2;
    if (out.m_nLength < count * 64) {
        logError("computeSubSkinnedDataNative data too small");
        return false;
    }
    const int64_t worldCount = worldMatrices.m_nLength / 64;
    const int64_t poseCount = inverseBindPoses.m_nLength / 64;
    // One bone number indexes both tables, so it must lie within the shorter of them.
    const int64_t boneCount = std::min(worldMatrixIndices.m_nLength / 2, bindPoseIndices.m_nLength / 2);
    // Every index first, so that a refused call writes nothing.
    for (int64_t k = 0; k < count; ++k) {
        const uint16_t bone = loadUInt16(boneIndices.m_pData, k);
        if (bone >= boneCount) {
            logError("computeSubSkinnedDataNative bone index out of range");
            return false;
        }
        if (loadUInt16(worldMatrixIndices.m_pData, bone) >= worldCount) {
            logError("computeSubSkinnedDataNative world matrix index out of range");
            return false;
        }
        if (loadUInt16(bindPoseIndices.m_pData, bone) >= poseCount) {
            logError("computeSubSkinnedDataNative bind pose index out of range");
            return false;
        }
    }
    // If boneIndices[0] is 3, worldMatrixIndices[3] is 7 and bindPoseIndices[3] is 2, the first
    // output is world matrix 7 times inverse bind pose 2.
    for (int64_t k = 0; k < count; ++k) {
        const uint16_t bone = loadUInt16(boneIndices.m_pData, k);
        float a[16], b[16], c[16];
        loadMatrix(worldMatrices.m_pData, loadUInt16(worldMatrixIndices.m_pData, bone), a);
        loadMatrix(inverseBindPoses.m_pData, loadUInt16(bindPoseIndices.m_pData, bone), b);
        multiplyMatrices(a, b, c);
        storeMatrix(out.m_pData, k, c);
    }
    return true;
}

int32_t cullBoundingRecords(JCByteSpan frustum, JCByteSpan cullingBuffer, JCByteSpan cullingBufferIndices,
                            int32_t count, JCByteSpan result) {
    if (count < 0) {
        logError("culling count error");
        return 0;
    }
    if (count == 0) return 0;
    if (frustum.m_nLength < 96) {
        logError("culling culling frustum too small");
        return 0;
    }
    // Widened before multiplying, since a large count times 4 would overflow 32 bits.
    if (cullingBufferIndices.m_nLength < int64_t(count) * 4) {
        logError("culling culling buffer indices too small");
        return 0;
    }
    if (result.m_nLength < int64_t(count) * 4) {
        logError("culling result too small");
        return 0;
    }
    const uint8_t* records = cullingBuffer.m_pData;
    const int64_t floats = cullingBuffer.m_nLength / 4;
    for (int32_t i = 0; i < count; ++i) {
        const int64_t at = loadInt32(cullingBufferIndices.m_pData, i);
        // The start is tested before the kind is loaded from it, and the kind then tells how much
        // must follow. In a buffer of 10 floats, a sphere at 5 ends exactly at 10 and passes,
        // while a box there would need 12 and is refused. This loop finishes before any flag is
        // written.
        if (at < 0 || at >= floats || at + recordFloats(kindOf(loadFloat(records, at))) > floats) {
            logError("culling culling buffer index error");
            return 0;
        }
    }
    float planes[24];
    std::memcpy(planes, frustum.m_pData, sizeof planes);
    // Lists each of the six planes once. One failing plane is enough to hide a box, so the order
    // affects only how soon the loop stops.
    static const int kBoxPlanes[6] = {0, 2, 3, 5, 4, 1};
    for (int32_t i = 0; i < count; ++i) {
        const int64_t at = loadInt32(cullingBufferIndices.m_pData, i);
        float r[7] = {};
        const int32_t kind = kindOf(loadFloat(records, at));
        std::memcpy(r, records + at * 4, size_t(recordFloats(kind)) * 4);
        // Stays true for a kind that is neither sphere nor box, so such an object is never culled.
        bool visible = true;
        if (kind == 2) {
            for (int plane : kBoxPlanes) {
                const float* pl = planes + plane * 4;
                // Picks the corner lying farthest along the plane's normal; if even that one is
                // behind the plane, the whole box is. For plane (1, 0, 0, -5) and x from 1 to 4,
                // the test gives 4 - 5 = -1 and hides the box; a maximum of 6 gives 1 and passes.
                // A box outside near a frustum corner can still pass all six.
                const float px = pl[0] < 0 ? r[1] : r[4];
                const float py = pl[1] < 0 ? r[2] : r[5];
                const float pz = pl[2] < 0 ? r[3] : r[6];
                if (pl[3] + (pl[0] * px + pl[1] * py + pl[2] * pz) < 0) {
                    visible = false;
                    break;
                }
            }
        } else if (kind == 1) {
            const float radius = r[4];
            for (int plane = 0; plane < 6; ++plane) {
                const float* pl = planes + plane * 4;
                const float dist = pl[3] + (pl[0] * r[1] + pl[1] * r[2] + pl[2] * r[3]);
                // A sphere is hidden only when wholly behind a plane: at distance -2 with radius 3
                // it still reaches across. This compares true distances only if the plane normals
                // have unit length.
                if (dist < -radius) {
                    visible = false;
                    break;
                }
            }
        }
        const int32_t flag = visible ? 1 : 0;
        std::memcpy(result.m_pData + int64_t(i) * 4, &flag, 4);
    }
    return count;
}

} // namespace orva
