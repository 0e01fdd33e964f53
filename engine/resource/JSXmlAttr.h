// JSXmlAttr: one attribute of the script XML DOM ("_XmlAttr"), a read-only name and value
// copied out of the parsed text. Made by JSXmlNode while it builds its tree; owned by its
// node until the script reads the node's attributes, then by its own wrapper.
#pragma once

#include "core/bindings/JSObjNode.h"
#include "core/bindings/JsObjBase.h"

#include <string>

namespace orva {

class JSXmlAttr : public JsObjBase, public JSObjNode {
public:
    static const JSObjClassInfo s_ClassInfo;

    JSXmlAttr(std::string name, std::string value);
    ~JSXmlAttr() override;

    // Registers the class "_XmlAttr" in the current context.
    static void exportJS();

    const std::string& getNodeName() const { return m_sName; }
    const std::string& getNodeValue() const { return m_sValue; }

private:
    std::string m_sName;
    std::string m_sValue;
};

} // namespace orva
