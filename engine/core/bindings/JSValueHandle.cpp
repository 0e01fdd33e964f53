#include "core/bindings/JSValueHandle.h"

#include "core/JCThreadLocals.h"
#include "core/bindings/JSCBindings.h"

namespace orva {

JSValueHandle::~JSValueHandle() {
    reset();
}

void JSValueHandle::set(JSObjBaseJSC* owner, JSValueRef value) {
    reset();
    JSContextRef ctx = tls::currentJSContext();
    if (ctx && value) {
        JSValueProtect(ctx, value);
        m_pValue = value;
    }
    m_pOwner = owner;
}

void JSValueHandle::reset() {
    if (m_pValue) JSCBindings::unprotect(m_pValue);
    m_pValue = nullptr;
    m_pLastResult = nullptr;
}

bool JSValueHandle::callable() const {
    JSContextRef ctx = tls::currentJSContext();
    if (!ctx || !m_pOwner || !m_pValue || !JSValueIsObject(ctx, m_pValue)) return false;
    return JSObjectIsFunction(ctx, const_cast<JSObjectRef>(m_pValue));
}

} // namespace orva
