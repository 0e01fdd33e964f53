// JCSkinning: the batch math `webglPlus` runs for script over its ArrayBuffers: world matrices
// of an animated node hierarchy, skinning matrices of a sub-mesh, and sphere and box culling
// against a view frustum. Stateless and allocation-free; every byte span is the script
// buffer's bytes as taken after all arguments were converted. Script lengths and indexes are
// all checked: nothing is read or written outside the spans, and a call whose output cannot
// hold its result reports failure. Matrices are 4 x 4 float32, column-major. Built without
// floating-point contraction so that results are the same on every target.
#pragma once

#include <cstdint>

namespace orva {

struct JCByteSpan {
    uint8_t* m_pData = nullptr;
    int32_t m_nLength = 0;
};

// positions (3 floats a node), rotations (quaternion x, y, z, w), scales (3 floats),
// parentIndices (int16, negative for a root) -> worldMatrices (16 floats a node). False when
// an input is too short for the node count (nothing written) or when worldMatrices holds
// fewer matrices than there are nodes (the matrices that fit are written).
bool updateAnimationNodeWorldMatrices(JCByteSpan positions, JCByteSpan rotations, JCByteSpan scales,
                                      JCByteSpan parentIndices, JCByteSpan worldMatrices);

// out[k] = worldMatrices[worldMatrixIndices[b]] x inverseBindPoses[bindPoseIndices[b]] with
// b = boneIndices[k] (all uint16). False, nothing written, when out is too small or an index
// lies outside its array.
bool computeSubSkinnedMatrices(JCByteSpan worldMatrices, JCByteSpan worldMatrixIndices,
                               JCByteSpan inverseBindPoses, JCByteSpan boneIndices,
                               JCByteSpan bindPoseIndices, JCByteSpan out);

// result[i] (int32) = 1 when object i's bounding record (cullingBuffer at the float index
// cullingBufferIndices[i]) is visible in the 6-plane frustum, else 0. Answers count, or 0,
// nothing written, on a negative count, a short array or a record outside cullingBuffer.
int32_t cullBoundingRecords(JCByteSpan frustum, JCByteSpan cullingBuffer, JCByteSpan cullingBufferIndices,
                            int32_t count, JCByteSpan result);

// The pieces, for the benchmark and the keyframe code: C = A x B (C may be A or B).
void multiplyMatrices(const float* a, const float* b, float* c);
// translation x rotation x scale.
void composeLocalMatrix(const float* position, const float* rotation, const float* scale, float* out);

} // namespace orva
