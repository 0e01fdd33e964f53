/*
 * Evaluates the nodes of an animation clip at one time. For each node, evaluateClipDatasRealTime
 * moves the cursor to the last key at or before that time, then hands the node to Evaluation,
 * which copies a key's value at the ends or blends two neighbours with Hermite weights, and for
 * additive clips takes the first key's value out again. Script data is read and written byte-wise
 * after its length has been checked. A node that fails a check keeps its result and the loop goes
 * on; an unknown node type ends the call.
 */
#include "render/JCKeyframeNode.h"

#include "core/JCLog.h"

#include <cstring>

namespace orva {

namespace {

// Copies through memcpy because a typed array's bytes need not be aligned for a float; index
// counts floats, not bytes.
inline float loadFloat(const uint8_t* p, int64_t index) {
    float v;
    std::memcpy(&v, p + index * 4, 4);
    return v;
}
inline void storeFloat(uint8_t* p, int64_t index, float v) {
    std::memcpy(p + index * 4, &v, 4);
}

// The Hermite weights of one step; the value is h00*a + h10dt*aOut + h11dt*bIn + h01*b.
struct Weights {
    float h00, h10dt, h11dt, h01;
};

// The tangents are slopes per unit of time, so their weights are scaled by dt. For keys at 1 and 3
// and time 2, t is 0.5 and the weights are h00 0.5, h10dt 0.25, h11dt -0.25, h01 0.5. Two keys at
// the same time give t 0, which yields a's value instead of a division by zero.
inline Weights weightsAt(float time, float aTime, float bTime) {
    const float dt = bTime - aTime;
    const float t = dt == 0 ? 0.0f : (time - aTime) / dt;
    const float t2 = t * t;
    const float t3 = t2 * t;
    Weights w;
    w.h00 = float(2.0 * t3 - 3.0 * t2 + 1.0);
    const float h10 = float(double(t3) - 2.0 * t2 + t);
    w.h01 = float(3.0 * t2 - 2.0 * t3);
    const float h11 = t3 - t2;
    w.h10dt = h10 * dt;
    w.h11dt = h11 * dt;
    return w;
}

inline float combine(const Weights& w, float aValue, float aOut, float bIn, float bValue) {
    return w.h00 * aValue + w.h10dt * aOut + w.h11dt * bIn + w.h01 * bValue;
}

// A float-array keyframe's data, when it holds at least `floats` values.
struct KeyData {
    const uint8_t* m_pData = nullptr;
    int32_t m_nLength = 0;
};

// Checks the kind before the cast, and the length in bytes. The pointer is good for the current
// evaluation step; it is not to be kept, since script can detach the buffer later.
bool arrayData(JCKeyFrame* key, int64_t floats, KeyData* r_data) {
    if (!key || key->m_nKind != JCKeyFrame::FloatArrayKey) return false;
    uint8_t* data;
    int32_t length;
    if (!static_cast<JCFloatArrayKeyframe*>(key)->m_Data.bytes(&data, &length)) return false;
    if (length < floats * 4 || (floats > 0 && !data)) return false;
    r_data->m_pData = data;
    r_data->m_nLength = length;
    return true;
}

const JCFloatKeyframe* floatKey(JCKeyFrame* key) {
    return key && key->m_nKind == JCKeyFrame::FloatKey ? static_cast<JCFloatKeyframe*>(key) : nullptr;
}

class Evaluation {
public:
    Evaluation(float time, bool additive) : m_fTime(time), m_bAdditive(additive) {}

    // A node that cannot be evaluated (an empty slot, a keyframe of the other class, data
    // shorter than the node needs) keeps its old result; the call logs that once.
    void skipped() {
        if (!m_bLogged) logError("evaluateClipDatasRealTime keyframe error");
        m_bLogged = true;
    }

    void floatNode(JCKeyframeNode& node, int32_t j, bool last) {
        // Fetched even when the clip is not additive, so a node whose key 0 is gone or of the
        // other kind is skipped as a whole.
        const JCFloatKeyframe* first = floatKey(node.m_Keyframes.get(0));
        if (!first) return skipped();
        float v;
        if (j == -1) {
            v = first->m_fValue;
        } else if (last) {
            const JCFloatKeyframe* a = floatKey(node.m_Keyframes.get(size_t(j)));
            if (!a) return skipped();
            v = a->m_fValue;
        } else {
            const JCFloatKeyframe* a = floatKey(node.m_Keyframes.get(size_t(j)));
            const JCFloatKeyframe* b = floatKey(node.m_Keyframes.get(size_t(j) + 1));
            if (!a || !b) return skipped();
            const Weights w = weightsAt(m_fTime, a->m_fTime, b->m_fTime);
            v = combine(w, a->m_fValue, a->m_fOutTangent, b->m_fInTangent, b->m_fValue);
        }
        node.m_nDataType = 0;
        node.m_fFloatData = m_bAdditive ? v - first->m_fValue : v;
    }

    void arrayNode(JCKeyframeNode& node, int32_t j, bool last) {
        const int64_t c = node.m_nType == 2 ? 4 : 3;
        uint8_t* out;
        int32_t outLength;
        if (!node.m_FloatArrayData.bytes(&out, &outLength)) return skipped();
        KeyData first;
        const bool additive = m_bAdditive;
        // Additive needs the first key's values and c floats of room for the result, so both are
        // checked before out is written; a node skipped here keeps its old numbers untouched.
        if (additive && (!arrayData(node.m_Keyframes.get(0), 3 * c, &first) || outLength < c * 4))
            return skipped();
        if (j == -1 || last) {
            KeyData key;
            if (!arrayData(node.m_Keyframes.get(size_t(j == -1 ? 0 : j)), 3 * c, &key) || outLength < c * 4)
                return skipped();
            // The values follow both tangent blocks, so they start at float 2 * c: at byte 24 for
            // three components, at byte 32 for a quaternion.
            std::memcpy(out, key.m_pData + 2 * c * 4, size_t(c) * 4);
        } else {
            // Between two keys the length of the result array sets the component count. An array
            // of 16 bytes gives n 4, and each key must then hold 12 floats.
            const int64_t n = outLength / 4;
            KeyData a, b;
            if (!arrayData(node.m_Keyframes.get(size_t(j)), 3 * n, &a) ||
                !arrayData(node.m_Keyframes.get(size_t(j) + 1), 3 * n, &b))
                return skipped();
            const Weights w = weightsAt(m_fTime, node.m_Keyframes.get(size_t(j))->m_fTime,
                                        node.m_Keyframes.get(size_t(j) + 1)->m_fTime);
            for (int64_t m = 0; m < n; ++m)
                storeFloat(out, m,
                           combine(w, loadFloat(a.m_pData, 2 * n + m), loadFloat(a.m_pData, n + m),
                                   loadFloat(b.m_pData, m), loadFloat(b.m_pData, 2 * n + m)));
        }
        node.m_nDataType = 1;
        if (!additive) return;
        const uint8_t* base = first.m_pData + 2 * c * 4;
        if (node.m_nType == 2) {
            // The vector part is negated, so this is the conjugate of the first key times the
            // current rotation, which leaves the rotation relative to the first key when the key
            // is a unit quaternion. The current values are copied before out is overwritten.
            const float x1 = -loadFloat(base, 0), y1 = -loadFloat(base, 1), z1 = -loadFloat(base, 2);
            const float w1 = loadFloat(base, 3);
            const float x2 = loadFloat(out, 0), y2 = loadFloat(out, 1), z2 = loadFloat(out, 2);
            const float w2 = loadFloat(out, 3);
            storeFloat(out, 0, w1 * x2 + x1 * w2 + y1 * z2 - z1 * y2);
            storeFloat(out, 1, w1 * y2 + y1 * w2 + z1 * x2 - x1 * z2);
            storeFloat(out, 2, w1 * z2 + z1 * w2 + x1 * y2 - y1 * x2);
            storeFloat(out, 3, w1 * w2 - (x1 * x2 + y1 * y2 + z1 * z2));
        } else if (node.m_nType == 3) {
            for (int m = 0; m < 3; ++m)
                storeFloat(out, m, loadFloat(out, m) / loadFloat(base, m));
        } else {
            for (int m = 0; m < 3; ++m)
                storeFloat(out, m, loadFloat(out, m) - loadFloat(base, m));
        }
    }

private:
    float m_fTime;
    bool m_bAdditive;
    bool m_bLogged = false;
};

} // namespace

float hermiteStep(float time, float aTime, float bTime, float aValue, float aOutTangent, float bInTangent,
                  float bValue) {
    return combine(weightsAt(time, aTime, bTime), aValue, aOutTangent, bInTangent, bValue);
}

void evaluateClipDatasRealTime(JCKeyframeNodeList& list, float time, uint8_t* cursors, int32_t cursorLength,
                               bool additive) {
    // Two bytes per cursor; a count that differs from the node count evaluates nothing.
    const int64_t count = cursorLength / 2;
    if (count != int64_t(list.m_Nodes.size())) {
        logError("evaluateClipDatasRealTime error");
        return;
    }
    Evaluation evaluation(time, additive);
    for (int64_t i = 0; i < count; ++i) {
        JCKeyframeNode* node = list.m_Nodes.get(size_t(i));
        if (!node) {
            evaluation.skipped();
            continue;
        }
        const JCWeakSlots<JCKeyFrame>& keys = node->m_Keyframes;
        const int32_t k = int32_t(keys.size());
        int16_t stored;
        std::memcpy(&stored, cursors + i * 2, 2);
        // A cursor that names no key of this node starts again before the first.
        int32_t j = stored >= -1 && stored < k ? stored : -1;
        bool broken = false;
        // Time going backwards restarts the search. With keys at 0, 1 and 2, time 1.5 moves cursor
        // 0 to 1; time 0.5 then lies before key 1, so the search starts at -1 and ends at 0. The
        // keys must be in ascending order of time, as the search stops at the first later one.
        if (j != -1) {
            JCKeyFrame* at = keys.get(size_t(j));
            if (!at)
                broken = true;
            else if (time < at->m_fTime)
                j = -1;
        }
        while (!broken && j + 1 < k) {
            JCKeyFrame* next = keys.get(size_t(j) + 1);
            if (!next) {
                broken = true;
            } else if (next->m_fTime <= time) {
                ++j;
            } else {
                break;
            }
        }
        if (broken) {
            evaluation.skipped();
            continue;
        }
        // The cursor is stored before the checks below, so it moves even for a node that is then
        // skipped.
        if (j != stored) {
            const int16_t moved = int16_t(j);
            std::memcpy(cursors + i * 2, &moved, 2);
        }
        if (node->m_nType < 0 || node->m_nType > 4) {
            logError("AnimationClip:unknown node type.");
            return;
        }
        // Must come before last is computed: with no keys, j is -1 and j + 1 == k would hold.
        if (k == 0) {
            evaluation.skipped();
            continue;
        }
        const bool last = j + 1 == k;
        if (node->m_nType == 0)
            evaluation.floatNode(*node, j, last);
        else
            evaluation.arrayNode(*node, j, last);
    }
}

} // namespace orva
