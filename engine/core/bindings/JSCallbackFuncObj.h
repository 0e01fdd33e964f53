// JSCallbackFuncObj: the script class "_callbackFuncObj": a script-made object holding script
// callbacks by number. Made with an id it registers itself in the script runtime's
// JCOrderResManager, where native code finds it to call a callback with a value (callJS).
// The runtime names its manager with setOrderResManager. JS thread only.
#pragma once

#include "core/bindings/JSObjNode.h"
#include "core/bindings/JSValueHandle.h"
#include "core/bindings/JsObjBase.h"

#include <memory>
#include <vector>

namespace orva {

class JCOrderResManager;

class JSCallbackFuncObj : public JsObjBase, public JSObjNode {
public:
    static constexpr int32_t kMaxCallbackId = 1 << 16;
    static const JSObjClassInfo s_ClassInfo;

    JSCallbackFuncObj();
    explicit JSCallbackFuncObj(int id);
    ~JSCallbackFuncObj() override;

    static void exportJS();
    // The manager new objects register in; null leaves them unregistered.
    static void setOrderResManager(JCOrderResManager* manager);
    static JCOrderResManager* getOrderResManager();

    void addCallbackFunc(int id, JSValueRef func);
    void testCall(int id);
    void callJS(int id, JSValueRef value);

    int32_t m_nObjID = 0;
    // Shared so that a callback replacing its own slot does not free the handle mid-call.
    std::vector<std::shared_ptr<JSValueHandle>> m_vFunc;
};

} // namespace orva
