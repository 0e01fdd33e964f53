/*
 * Creates the handler's script object and passes a stored callback the rigid-body value and a
 * transform handle.
 */
#include "physics/JSOrvaMotionStateHandler.h"

#include "core/JCThreadLocals.h"

namespace orva {

JSOrvaMotionStateHandler::JSOrvaMotionStateHandler() {
    createJSObject();
}

JSOrvaMotionStateHandler::~JSOrvaMotionStateHandler() {
    m_GetFunction.reset();
    m_SetFunction.reset();
    m_RigidBody.reset();
}

bool JSOrvaMotionStateHandler::callWithValueAndHandle(JSValueHandle& function, int64_t transformHandle) {
    JSContextRef ctx = tls::currentJSContext();
    if (!ctx || !function.getOwner()) return false;
    // An unset body is passed as script null, so the callback gets two arguments either way.
    JSValueRef body = m_RigidBody.getValue() ? m_RigidBody.getValue() : JSValueMakeNull(ctx);
    return function.callWithArgs(body, double(transformHandle));
}

} // namespace orva
