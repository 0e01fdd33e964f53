// JSXmlNode: one element, text or CDATA node of the script XML DOM ("_XmlNode"), a read-only
// copy with its own name, value, children and attributes. It owns its children and
// attributes until the script first reads childNodes or attributes; then each belongs to its
// wrapper in the script array, which the node keeps alive through a protected handle.
// JSXmlDocument derives from it; JSXmlAttr holds the attributes. JS thread only.
#pragma once

#include "core/bindings/JSObjNode.h"
#include "core/bindings/JSValueHandle.h"
#include "core/bindings/JsObjBase.h"

#include <JavaScriptCore/JavaScript.h>

#include <string>
#include <vector>

namespace orva {

class JSXmlAttr;

class JSXmlNode : public JsObjBase, public JSObjNode {
public:
    static const JSObjClassInfo s_ClassInfo;

    JSXmlNode();
    ~JSXmlNode() override;

    // Registers the class "_XmlNode" in the current context.
    static void exportJS();

    virtual JSValueRef getChildNodes();
    virtual JSValueRef getAttributes();
    // Text and CDATA nodes have no name.
    std::string getNodeName() const { return m_sName.empty() ? "#cdata-section" : m_sName; }
    const std::string& getNodeValue() const { return m_sValue; }

    void setName(std::string name) { m_sName = std::move(name); }
    void setValue(std::string value) { m_sValue = std::move(value); }
    void addChild(JSXmlNode* child) { m_vChildren.push_back(child); }
    void addAttribute(JSXmlAttr* attr) { m_vAttributes.push_back(attr); }
    const std::vector<JSXmlNode*>& children() const { return m_vChildren; }
    const std::vector<JSXmlAttr*>& attributes() const { return m_vAttributes; }

protected:
    std::vector<JSXmlNode*> m_vChildren;
    std::vector<JSXmlAttr*> m_vAttributes;
    JSValueHandle m_ChildNodes;
    bool m_bChildNodesBuilt = false;
    JSValueHandle m_Attributes;
    bool m_bAttributesBuilt = false;
    std::string m_sName;
    std::string m_sValue;
};

} // namespace orva
