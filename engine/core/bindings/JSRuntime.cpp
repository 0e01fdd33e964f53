#include "core/bindings/JSRuntime.h"

#include "core/JCLog.h"
#include "core/JCQuarn.h"
#include "core/JCScriptRuntime.h"
#include "core/JCSystemConfig.h"
#include "core/JCThreadLocals.h"
#include "core/bindings/JSCClass.h"
#include "core/bindings/JSCUtil.h"
#include "platform/ios/CToObjectC.h"
#include "resource/JCFileSource.h"

#include <cstring>
#include <memory>
#include <vector>

namespace orva {

JSRuntime::JSRuntime() : m_pScriptRuntime(JCScriptRuntime::s_JSRT) {}

#define QUARN_HANDLER_SETTER(method, slot)                                                                   \
    void JSRuntime::method(JSValueRef fn) {                                                                  \
        if (m_pScriptRuntime) m_pScriptRuntime->slot.set(this, fn);                                          \
    }
QUARN_HANDLER_SETTER(setOnFrame, m_pJSOnFrameFunction)
QUARN_HANDLER_SETTER(setOnDraw, m_pJSOnDrawFunction)
QUARN_HANDLER_SETTER(setOnResize, m_pJSOnResizeFunction)
QUARN_HANDLER_SETTER(setTouchEvtFunction, m_pJSTouchEvtFunction)
QUARN_HANDLER_SETTER(setDeviceMotionEvtFunction, m_pJSDeviceMotionEvtFunction)
QUARN_HANDLER_SETTER(setKeyEvtFunction, m_pJSKeyEvtFunction)
QUARN_HANDLER_SETTER(setMouseEvtFunction, m_pJSMouseEvtFunction)
QUARN_HANDLER_SETTER(setNetworkEvtFunction, m_pJSNetworkEvtFunction)
QUARN_HANDLER_SETTER(setOnBackPressedFunction, m_pJSOnBackPressedFunction)
QUARN_HANDLER_SETTER(setOnBlur, m_pJSOnBlurFunction)
QUARN_HANDLER_SETTER(setOnFocus, m_pJSOnFocusFunction)
QUARN_HANDLER_SETTER(setSetWorldTransformFunction, m_pJSSetWorldTransformFunction)
QUARN_HANDLER_SETTER(setGetWorldTransformFunction, m_pJSGetWorldTransformFunction)
#undef QUARN_HANDLER_SETTER

const char* JSRuntime::getPresetUrl() {
    m_strReturn = systemConfig().getPresetUrl();
    return m_strReturn.c_str();
}

JSValueRef JSRuntime::readFileFromAsset(const char* path, const char* encoding) {
    JSContextRef ctx = tls::currentJSContext();
    JCFileSource* source = m_pScriptRuntime ? m_pScriptRuntime->m_pFileSource : nullptr;
    char* bytes = nullptr;
    int32_t length = 0;
    if (!source || !path || !source->loadFileContentNew(path, bytes, length) || !bytes)
        return JSValueMakeNull(ctx);
    std::unique_ptr<char[]> owner(bytes);
    if (encoding && std::strcmp(encoding, "utf8") == 0) return cstrToJSValue(ctx, bytes, size_t(length));
    return createJSArrayBuffer(bytes, length);
}

const char* JSRuntime::getCachePath() {
    m_strReturn = JCQuarn::instance() ? JCQuarn::instance()->getAppCachePath() : std::string();
    return m_strReturn.c_str();
}

JSValueRef JSRuntime::strTobufer(const char* text) {
    const size_t len = text ? std::strlen(text) : 0;
    std::vector<char> bytes((len + 1 + 3) / 4 * 4, '\0');
    if (len) std::memcpy(bytes.data(), text, len);
    return createJSArrayBuffer(bytes.data(), int32_t(bytes.size()));
}

const char* JSRuntime::callMethod(int objID, bool isSync, const char* className, const char* methodName,
                                  const char* param) {
    m_strReturn = CToObjectCCallMethod(objID, isSync, className, methodName, param);
    LOGI("JSRuntime::callMethod %zu bytes", m_strReturn.size());
    return m_strReturn.c_str();
}

void JSRuntime::setBuffer(JSValueRef buffer) {
    char* bytes = nullptr;
    int32_t length = 0;
    if (!m_pScriptRuntime || !getJSArrayBufferData(buffer, &bytes, &length)) {
        LOGE("JSRuntime::setCmdBuffer param is not an ArrayBuffer!");
        return;
    }
    m_pScriptRuntime->m_SharedBuffer.set(this, buffer);
}

void JSRuntime::captureScreen(JSValueRef fn) {
    if (!m_pScriptRuntime) return;
    m_pScriptRuntime->m_pJSCaptureScreenFunction.set(this, fn);
    CToObjectCCaptureScreen();
}

void JSRuntime::exportJS() {
    auto* c = JSCClass<JSRuntime>::getInstance();
    c->addMethod("setOnFrame", &JSRuntime::setOnFrame);
    c->addMethod("setOnDraw", &JSRuntime::setOnDraw);
    c->addMethod("setOnResize", &JSRuntime::setOnResize);
    c->addMethod("setTouchEvtFunction", &JSRuntime::setTouchEvtFunction);
    c->addMethod("setDeviceMotionEvtFunction", &JSRuntime::setDeviceMotionEvtFunction);
    c->addMethod("setKeyEvtFunction", &JSRuntime::setKeyEvtFunction);
    c->addMethod("setMouseEvtFunction", &JSRuntime::setMouseEvtFunction);
    c->addMethod("setNetworkEvtFunction", &JSRuntime::setNetworkEvtFunction);
    c->addMethod("setOnBackPressedFunction", &JSRuntime::setOnBackPressedFunction);
    c->addMethod("setOnBlur", &JSRuntime::setOnBlur);
    c->addMethod("setOnFocus", &JSRuntime::setOnFocus);
    c->addMethod("setSetWorldTransformFunction", &JSRuntime::setSetWorldTransformFunction);
    c->addMethod("setGetWorldTransformFunction", &JSRuntime::setGetWorldTransformFunction);
    c->addProperty("presetUrl", &JSRuntime::getPresetUrl);
    c->addMethod("readFileFromAsset", &JSRuntime::readFileFromAsset);
    c->addMethod("getCachePath", &JSRuntime::getCachePath);
    c->addMethod("strTobufer", &JSRuntime::strTobufer);
    c->addMethod("callMethod", &JSRuntime::callMethod);
    c->addMethod("setBuffer", &JSRuntime::setBuffer);
    c->addMethod("captureScreen", &JSRuntime::captureScreen);
    c->addMethod("exit", &JSRuntime::exit);
    c->exportClass("quarn", new JSRuntime());
}

} // namespace orva
