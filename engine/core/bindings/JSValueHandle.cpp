/*
 * Holds one script value protected from garbage collection, together with the context generation
 * it was protected in, which reset passes on when it lets the value go.
 */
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
        m_nGeneration = JSCBindings::contextGeneration();
        if (JSValueIsObject(ctx, value) && JSObjectIsFunction(ctx, const_cast<JSObjectRef>(value)))
            m_pFunction = const_cast<JSObjectRef>(value);
    }
    // Stored without a context or value too; isEmpty then still reports true.
    m_pOwner = owner;
}

void JSValueHandle::reset() {
    if (m_pValue) JSCBindings::unprotect(m_pValue, m_nGeneration);
    m_pValue = nullptr;
    m_pFunction = nullptr;
    m_pLastResult = nullptr;
}

} // namespace orva
