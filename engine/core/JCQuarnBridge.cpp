/*
 * Works in two steps: the render thread moves the pixels into a shared block and posts a task,
 * which later looks the callback up and calls it; with no runtime the pixels are dropped.
 */
#include "core/JCQuarnBridge.h"

#include "core/JCScriptRuntime.h"
#include "core/bindings/JCOrderResManager.h"
#include "core/bindings/JSCUtil.h"
#include "core/bindings/JSCallbackFuncObj.h"

#include <memory>

namespace orva {

void JCQuarnBridge::getPixelsRenderToJS(std::vector<uint8_t>&& pixels, int32_t width, int32_t height,
                                        int32_t objectId, int32_t callbackId) {
    JCScriptRuntime* runtime = JCScriptRuntime::s_JSRT;
    if (!runtime) return;
    auto block = std::make_shared<std::vector<uint8_t>>(std::move(pixels));
    runtime->getThreadModel()->post([block, objectId, callbackId] {
        JCOrderResManager* registry = JSCallbackFuncObj::getOrderResManager();
        // The id is resolved when the task runs, not when it is posted; with no target the result
        // is dropped.
        auto* target = registry ? static_cast<JSCallbackFuncObj*>(registry->getRes(objectId)) : nullptr;
        if (!target) return;
        target->callJS(callbackId, createJSArrayBuffer(block->data(), int32_t(block->size())));
    });
    (void)width;
    (void)height;
}

} // namespace orva
