// The script classes of the keyframe animation, bound through JSCBinder:
//   "quarnFloatKeyframe"        JSFloatKeyframe       a float key (time, tangents, value)
//   "_quarnFloatArrayKeyframe"  JSFloatArrayKeyframe  a vector key over script buffers
//   "_quarnKeyframeNode"        JSKeyframeNode        one animated property and its keys
//   "_quarnKeyframeNodeList"    JSKeyframeNodeList    the nodes of one clip
// Each native belongs to its wrapper. getNodeByIndex gives out a wrapper that only refers to
// the node in the slot (a borrowing JSKeyframeNode): it acts on that node while it lives and
// collecting it leaves the node alone.
#pragma once

#include "core/bindings/JCListNode.h"
#include "render/JCKeyframeNode.h"

#include <JavaScriptCore/JavaScript.h>

namespace orva {

class JSFloatKeyframe : public JCListNode, public JCFloatKeyframe {
public:
    ~JSFloatKeyframe() override = default;
    static void exportJS(JSContextRef ctx, JSObjectRef global);
};

class JSFloatArrayKeyframe : public JCFloatArrayKeyframe, public JCListNode {
public:
    ~JSFloatArrayKeyframe() override = default;
    static void exportJS(JSContextRef ctx, JSObjectRef global);
};

class JSKeyframeNode : public JCListNode, public JCKeyframeNode {
public:
    JSKeyframeNode() : m_Borrowed(this) {}
    // A wrapper's part that refers to node without owning it.
    static JSKeyframeNode* borrowing(JCKeyframeNode* node);
    ~JSKeyframeNode() override = default;
    void onTargetGone(JCWeakTarget* target) override {
        m_Borrowed.forget(target);
        JCKeyframeNode::onTargetGone(target);
    }
    static void exportJS(JSContextRef ctx, JSObjectRef global);

    // The node this wrapper's calls act on: itself, or the borrowed node (null once gone).
    JCKeyframeNode* node() { return m_bBorrowing ? m_Borrowed.get(0) : this; }

private:
    bool m_bBorrowing = false;
    JCWeakSlots<JCKeyframeNode> m_Borrowed;
};

class JSKeyframeNodeList : public JCListNode, public JCKeyframeNodeList {
public:
    ~JSKeyframeNodeList() override = default;
    static void exportJS(JSContextRef ctx, JSObjectRef global);
    // The native list of a "_quarnKeyframeNodeList" wrapper, null for anything else.
    static JSKeyframeNodeList* fromValue(JSContextRef ctx, JSValueRef value);
};

// Exports the four classes in their order (after webglPlus and ArrayBufferRef).
void exportKeyframeClasses(JSContextRef ctx, JSObjectRef global);

} // namespace orva
