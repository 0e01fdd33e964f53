/*
 * Logs each script call and forwards it unchanged to the matching CToObjectC function; arguments
 * are neither checked nor stored. exportJS registers the methods on the class binding first, then
 * exports the instance that getInstance creates on first use. The destructor clears the shared
 * pointer, so a later export gets a fresh object.
 */
#include "platform/ios/JSNotify.h"

#include "core/JCLog.h"
#include "core/bindings/JSCClass.h"
#include "platform/ios/CToObjectC.h"

namespace orva {

namespace {

// Passing null to %s is undefined behaviour, so the log gets "" instead. The bridge calls still
// receive the original pointer, null included.
const char* orEmpty(const char* text) {
    return text ? text : "";
}

} // namespace

const JSObjClassInfo JSNotify::s_ClassInfo = JSObjClassInfo::declare("JSNotify", &JSObjNode::s_ClassInfo);
JSNotify* JSNotify::s_pInstance = nullptr;

JSNotify* JSNotify::getInstance() {
    if (!s_pInstance) s_pInstance = new JSNotify();
    return s_pInstance;
}

JSNotify::JSNotify() {
    m_pClassInfo = &s_ClassInfo;
}

JSNotify::~JSNotify() {
    // Destroying some other instance must not clear the shared pointer.
    if (s_pInstance == this) s_pInstance = nullptr;
}

void JSNotify::exportJS() {
    auto* c = JSCClass<JSNotify>::getInstance();
    c->addMethod("setRepeatNotify", &JSNotify::setRepeatNotify);
    c->addMethod("setOnceNotify", &JSNotify::setOnceNotify);
    c->addMethod("deleteOnceNotify", &JSNotify::deleteOnceNotify);
    c->addMethod("deleteAllNotify", &JSNotify::deleteAllNotify);
    c->exportClass("quarnNotify", getInstance());
}

void JSNotify::setRepeatNotify(int32_t id, int32_t startTime, int32_t type, const char* tickerText,
                               const char* titleText, const char* desc) {
    // startTime is an int32_t, so it is cast to long to match %ld.
    LOGI("JSNotify::setRepeatNotify id=%d,startTime=%ld,type=%d,tickerText=%s,titleText=%s,desc=%s", id,
         long(startTime), type, orEmpty(tickerText), orEmpty(titleText), orEmpty(desc));
    CToObjectCSetRepeatNotify(id, startTime, type, tickerText, titleText, desc);
}

void JSNotify::setOnceNotify(int32_t id, int32_t startTime, const char* tickerText, const char* titleText,
                             const char* desc) {
    LOGI("JSNotify::setOnceNotify id=%d,startTime=%ld,tickerText=%s,titleText=%s,desc=%s", id,
         long(startTime), orEmpty(tickerText), orEmpty(titleText), orEmpty(desc));
    CToObjectCSetOnceNotify(id, startTime, tickerText, titleText, desc);
}

void JSNotify::deleteOnceNotify(int32_t id) {
    LOGI("JSNotify::deleteOnceNotify id=%d", id);
    CToObjectCDeleteOnceNotify(id);
}

void JSNotify::deleteAllNotify() {
    LOGI("JSNotify::deleteAllNotify");
    CToObjectCDeleteAllNotify();
}

} // namespace orva
