/*
 * Makes a three-number result record readable from script. exportJS first registers the getters on
 * the binding class and then exports it under the script name, while construction and destruction
 * are reported to the memory survey with the same name and pointer, so keep the two calls matched.
 */
#include "render/JSShaderPrecisionFormat.h"

#include "core/JCMemorySurvey.h"
#include "core/bindings/JSCClass.h"

namespace orva {

const JSObjClassInfo JSShaderPrecisionFormat::s_ClassInfo =
    JSObjClassInfo::declare("JSShaderPrecisionFormat", &JSObjNode::s_ClassInfo);

JSShaderPrecisionFormat::JSShaderPrecisionFormat() {
    m_pClassInfo = &s_ClassInfo;
    JCMemorySurvey::getInstance()->newClass("JSShaderPrecisionFormat", 64, this);
}

JSShaderPrecisionFormat::~JSShaderPrecisionFormat() {
    JCMemorySurvey::getInstance()->releaseClass("JSShaderPrecisionFormat", this);
}

void JSShaderPrecisionFormat::exportJS() {
    auto* c = JSCClass<JSShaderPrecisionFormat>::getInstance();
    c->addProperty("rangeMin", &JSShaderPrecisionFormat::getRangeMin);
    c->addProperty("rangeMax", &JSShaderPrecisionFormat::getRangeMax);
    c->addProperty("precision", &JSShaderPrecisionFormat::getPrecision);
    c->exportClass("shaderPrecisionFormat", nullptr);
}

} // namespace orva
