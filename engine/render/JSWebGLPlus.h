// JSWebGLPlus: the script object "webglPlus": registers shared ArrayBuffers by id (answering
// ArrayBufferRef handles), re-points and refreshes them, uploads uniforms from description
// buffers through JCWebGLPlus, evaluates keyframe clips (JCKeyframeNode) and runs the world
// matrix, skinning and culling math (JCSkinning) over script buffers. A thin argument-checking
// layer: wrong kinds log a fixed message and return the method's failure value; nothing is
// thrown into script. One instance per process, bound through JSCBinder and marked global,
// so `new webglPlus` yields null.
#pragma once

#include "core/bindings/JCListNode.h"

#include <JavaScriptCore/JavaScript.h>

namespace orva {

class JSWebGLPlus : public JCListNode {
public:
    JSWebGLPlus() = default;
    ~JSWebGLPlus() override;

    static JSWebGLPlus* getInstance();
    // Registers "webglPlus", "ArrayBufferRef" and the keyframe classes on global (context start).
    static void exportJS(JSContextRef ctx, JSObjectRef global);
    // The updateArrayBufferRef operation (id, syncToRender, buffer), also offered by quarn.
    static JSValueRef updateArrayBufferRef(JSContextRef ctx, size_t argc, const JSValueRef argv[]);

private:
    static inline JSWebGLPlus* s_pInstance = nullptr;
};

} // namespace orva
