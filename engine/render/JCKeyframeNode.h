// JCKeyframeNode: the native side of the script's animation clips. A node is one animated
// property with its keyframes; a node list is one clip. evaluateClipDatasRealTime
// interpolates every node of a list at a clip time with cubic Hermite curves, keeping each
// node's key cursor in a script Int16Array so that keys are found incrementally, and writes a
// float result into the node or a vector result into the node's script Float32Array.
//
// Keyframes and nodes belong to their script wrappers; nodes and lists refer to them through
// weak slots that empty themselves when the object goes. Buffers are held protected and
// their bytes taken at each evaluation. Every cursor, slot, keyframe kind and data length is
// checked, so a clip built wrongly by script is skipped node by node instead of read out of
// bounds. Built without floating-point contraction, like the skinning math.
#pragma once

#include "render/JCHeldBuffer.h"
#include "render/JCWeakSlots.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orva {

class JCKeyFrame : public JCWeakTarget {
public:
    // Which class a keyframe is, checked against the node type before any cast.
    enum Kind : int8_t { FloatKey = 0, FloatArrayKey = 1 };
    explicit JCKeyFrame(Kind kind) : m_nKind(kind) {}
    ~JCKeyFrame() override = default;

    float m_fTime = 0;
    const Kind m_nKind;
};

class JCFloatKeyframe : public JCKeyFrame {
public:
    JCFloatKeyframe() : JCKeyFrame(FloatKey) {}
    float m_fInTangent = 0;
    float m_fOutTangent = 0;
    float m_fValue = 0;
};

// Only m_Data is read: for n components, in-tangents at 0..n-1, out-tangents at n..2n-1 and
// values at 2n..3n-1 (float32).
class JCFloatArrayKeyframe : public JCKeyFrame {
public:
    JCFloatArrayKeyframe() : JCKeyFrame(FloatArrayKey) {}
    JCHeldBuffer m_InTangent;
    JCHeldBuffer m_OutTangent;
    JCHeldBuffer m_Value;
    JCHeldBuffer m_Data;
};

class JCKeyframeNode : public JCWeakTarget, public JCWeakHolder {
public:
    // Bounds of script-set counts; a cursor (int16) reaches no key past 32767.
    static constexpr int32_t kMaxKeyframes = 32768;
    static constexpr int32_t kMaxPathParts = 65536;

    JCKeyframeNode() : m_Keyframes(this) {}
    ~JCKeyframeNode() override = default;
    void onTargetGone(JCWeakTarget* target) override { m_Keyframes.forget(target); }

    std::vector<std::string> m_vecOwnerPath;
    std::vector<std::string> m_vecPropertyPath;
    JCWeakSlots<JCKeyFrame> m_Keyframes;
    int32_t m_nIndexInList = 0;
    // 0 float, 1 and 4 vector of 3, 2 quaternion, 3 scale (additive by division).
    int32_t m_nType = 0;
    std::string m_strFullPath;
    std::string m_strPropertyOwner;
    // Written by evaluation: 0 float result, 1 array result.
    int16_t m_nDataType = 0;
    float m_fFloatData = 0;
    JCHeldBuffer m_FloatArrayData;
};

class JCKeyframeNodeList : public JCWeakHolder {
public:
    static constexpr int32_t kMaxNodes = 65536;

    JCKeyframeNodeList() : m_Nodes(this) {}
    ~JCKeyframeNodeList() override = default;
    void onTargetGone(JCWeakTarget* target) override { m_Nodes.forget(target); }

    JCWeakSlots<JCKeyframeNode> m_Nodes;
};

// Evaluates list at time with the cursors (int16 per node, -1 before the first key), in
// place in script memory; additive results are relative to each node's first key.
void evaluateClipDatasRealTime(JCKeyframeNodeList& list, float time, uint8_t* cursors, int32_t cursorLength,
                               bool additive);

// One cubic Hermite step between keys a and b at time (exposed for the tests' reference).
float hermiteStep(float time, float aTime, float bTime, float aValue, float aOutTangent, float bInTangent,
                  float bValue);

} // namespace orva
