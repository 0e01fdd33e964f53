#include "resource/JSXmlNode.h"

#include "core/JCMemorySurvey.h"
#include "core/JCThreadLocals.h"
#include "core/bindings/JSCClass.h"
#include "resource/JSXmlAttr.h"

namespace orva {

const JSObjClassInfo JSXmlNode::s_ClassInfo = JSObjClassInfo::declare("JSXmlNode", &JSObjNode::s_ClassInfo);

namespace {
// Wraps each item for script; wrappers that could not be made stay with the node (owned).
template <class T> JSValueRef buildArray(std::vector<T*>& items, std::vector<bool>& handed) {
    JSContextRef ctx = tls::currentJSContext();
    std::vector<JSValueRef> values;
    values.reserve(items.size());
    handed.assign(items.size(), false);
    if (!ctx) return nullptr;
    for (size_t i = 0; i < items.size(); ++i) {
        JSObjectRef wrapper = JSCClass<T>::getInstance()->transferObjPtrToJS(items[i]);
        if (!wrapper) continue;
        handed[i] = true;
        values.push_back(wrapper);
    }
    JSValueRef exception = nullptr;
    JSObjectRef array = JSObjectMakeArray(ctx, values.size(), values.data(), &exception);
    return exception ? nullptr : array;
}

template <class T> void dropHanded(std::vector<T*>& items, const std::vector<bool>& handed) {
    std::vector<T*> kept;
    for (size_t i = 0; i < items.size(); ++i)
        if (!handed[i]) kept.push_back(items[i]);
    items.swap(kept);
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
        std::vector<bool> handed;
        JSValueRef array = buildArray(m_vChildren, handed);
        dropHanded(m_vChildren, handed);
        if (!array) return nullptr;
        m_ChildNodes.set(this, array);
        m_bChildNodesBuilt = true;
    }
    return m_ChildNodes.getValue();
}

JSValueRef JSXmlNode::getAttributes() {
    if (!m_bAttributesBuilt) {
        std::vector<bool> handed;
        JSValueRef array = buildArray(m_vAttributes, handed);
        dropHanded(m_vAttributes, handed);
        if (!array) return nullptr;
        m_Attributes.set(this, array);
        m_bAttributesBuilt = true;
    }
    return m_Attributes.getValue();
}

} // namespace orva
