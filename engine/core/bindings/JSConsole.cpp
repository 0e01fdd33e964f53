/*
 * Gives script a console object whose log method writes to the system log, with one shared
 * instance created on first use and tracked by the memory survey while it lives.
 */
#include "core/bindings/JSConsole.h"

#include "core/JCLog.h"
#include "core/JCMemorySurvey.h"
#include "core/bindings/JSCClass.h"

namespace orva {

const JSObjClassInfo JSConsole::s_ClassInfo = JSObjClassInfo::declare("JSConsole", &JSObjNode::s_ClassInfo);
JSConsole* JSConsole::s_pInstance = nullptr;

JSConsole* JSConsole::getInstance() {
    if (!s_pInstance) s_pInstance = new JSConsole();
    return s_pInstance;
}

JSConsole::JSConsole() {
    m_pClassInfo = &s_ClassInfo;
    JCMemorySurvey::getInstance()->newClass("console", 4, this);
}

JSConsole::~JSConsole() {
    JCMemorySurvey::getInstance()->releaseClass("console", this);
    // Forgetting the deleted instance makes the next getInstance create a new one. Another
    // instance leaves the shared pointer alone.
    if (s_pInstance == this) s_pInstance = nullptr;
}

void JSConsole::exportJS() {
    auto* c = JSCClass<JSConsole>::getInstance();
    c->addMethod("log", &JSConsole::log);
    c->exportClass("_console", getInstance());
}

void JSConsole::log(int level, const char* text) {
    // A text whose conversion failed is written as an empty entry.
    if (debugLevel() >= 3) logString(text ? text : "");
}

} // namespace orva
