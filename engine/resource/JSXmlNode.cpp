#include "resource/JSXmlNode.h"

#include "core/JCMemorySurvey.h"
#include "core/JCThreadLocals.h"
#include "core/bindings/JSCClass.h"
#include "resource/JSXmlAttr.h"

namespace orva {

const JSObjClassInfo JSXmlNode::s_ClassInfo = JSObjClassInfo::declare("JSXmlNode", &JSObjNode::s_ClassInfo);

namespace {
// Wraps each item straight into the array, which the handle already protects: a wrapper held
// only in a native list would be open to the collector while the next ones are made. Items
// that could not be wrapped stay with the node (owned).
template <class T> bool buildArray(JSObjBaseJSC* owner, JSValueHandle& handle, std::vector<T*>& items) {
    JSContextRef ctx = tls::currentJSContext();
    if (!ctx) return false;
    JSValueRef exception = nullptr;
    JSObjectRef array = JSObjectMakeArray(ctx, 0, nullptr, &exception);
    if (!array || exception) return false;
    handle.set(owner, array);
    std::vector<T*> kept;
    unsigned index = 0;
    for (T* item : items) {
        JSObjectRef wrapper = JSCClass<T>::getInstance()->transferObjPtrToJS(item);
        if (!wrapper) {
            kept.push_back(item);
            continue;
        }
        JSObjectSetPropertyAtIndex(ctx, array, index++, wrapper, nullptr);
    }
    items.swap(kept);
    return true;
}
} // namespace

JSXmlNode::JSXmlNode() {
    m_pClassInfo = &s_ClassInfo;
    JCMemorySurvey::getInstance()->newClass("XmlNode", 64000, this);
}

JSXmlNode::~JSXmlNode() {
    JCMemorySurvey::getInstance()->releaseClass("XmlNode", this);
    // Only what was never handed to script; handed items belong to their wrappers.
    for (JSXmlNode* child : m_vChildren)
        delete child;
    for (JSXmlAttr* attr : m_vAttributes)
        delete attr;
    m_ChildNodes.reset();
    m_Attributes.reset();
}

void JSXmlNode::exportJS() {
    auto* c = JSCClass<JSXmlNode>::getInstance();
    c->addProperty("nodeName", &JSXmlNode::getNodeName);
    c->addProperty("nodeValue", &JSXmlNode::getNodeValue);
    c->addProperty("textContent", &JSXmlNode::getNodeValue);
    c->addProperty("childNodes", &JSXmlNode::getChildNodes);
    c->addProperty("attributes", &JSXmlNode::getAttributes);
    c->exportClass("_XmlNode", nullptr);
}

JSValueRef JSXmlNode::getChildNodes() {
    if (!m_bChildNodesBuilt) {
        if (!buildArray(this, m_ChildNodes, m_vChildren)) return nullptr;
        m_bChildNodesBuilt = true;
    }
    return m_ChildNodes.getValue();
}

JSValueRef JSXmlNode::getAttributes() {
    if (!m_bAttributesBuilt) {
        if (!buildArray(this, m_Attributes, m_vAttributes)) return nullptr;
        m_bAttributesBuilt = true;
    }
    return m_Attributes.getValue();
}

} // namespace orva
