/*
 * Publishes a small read-only result record to script: exportJS registers one getter per property
 * on the binding class, then exports it under its script name. The constructor and destructor
 * report the object to the memory survey under one shared name.
 */
#include "render/JSShaderActiveInfo.h"

#include "core/JCMemorySurvey.h"
#include "core/bindings/JSCClass.h"

namespace orva {

const JSObjClassInfo JSShaderActiveInfo::s_ClassInfo =
    JSObjClassInfo::declare("JSShaderActiveInfo", &JSObjNode::s_ClassInfo);

JSShaderActiveInfo::JSShaderActiveInfo() {
    m_pClassInfo = &s_ClassInfo;
    JCMemorySurvey::getInstance()->newClass("JSShaderActiveInfo", 64, this);
}

JSShaderActiveInfo::~JSShaderActiveInfo() {
    JCMemorySurvey::getInstance()->releaseClass("JSShaderActiveInfo", this);
}

void JSShaderActiveInfo::exportJS() {
    auto* c = JSCClass<JSShaderActiveInfo>::getInstance();
    c->addProperty("type", &JSShaderActiveInfo::getType);
    c->addProperty("size", &JSShaderActiveInfo::getSize);
    c->addProperty("name", &JSShaderActiveInfo::getName);
    c->exportClass("shaderActiveInfo", nullptr);
}

} // namespace orva
