/*
 * Gives script a read-only view of one attribute: the constructor takes over both strings, and the
 * exported properties have getters but no setters.
 */
#include "resource/JSXmlAttr.h"

#include "core/JCMemorySurvey.h"
#include "core/bindings/JSCClass.h"

namespace orva {

const JSObjClassInfo JSXmlAttr::s_ClassInfo = JSObjClassInfo::declare("JSXmlAttr", &JSObjNode::s_ClassInfo);

JSXmlAttr::JSXmlAttr(std::string name, std::string value)
    : m_sName(std::move(name)), m_sValue(std::move(value)) {
    m_pClassInfo = &s_ClassInfo;
    JCMemorySurvey::getInstance()->newClass("XmlAttr", 64000, this);
}

JSXmlAttr::~JSXmlAttr() {
    JCMemorySurvey::getInstance()->releaseClass("XmlAttr", this);
}

void JSXmlAttr::exportJS() {
    auto* c = JSCClass<JSXmlAttr>::getInstance();
    c->addProperty("nodeName", &JSXmlAttr::getNodeName);
    c->addProperty("nodeValue", &JSXmlAttr::getNodeValue);
    // Shares nodeValue's getter, so both names read the same string.
    c->addProperty("textContent", &JSXmlAttr::getNodeValue);
    c->exportClass("_XmlAttr", nullptr);
}

} // namespace orva
