// JSFuncWrapper: the native-made holder of the progress and completion functions of one
// asynchronous engine operation started by a global function (downloadBigFile,
// downloadGetHeader). Its wrapper is a plain protected object, so the handlers get a `this`.
// Progress and completion run as tasks on the JS thread; the stop flag, set from the
// progress handler's result, is read by the transfer thread. The completion deletes it.
#pragma once

#include "core/bindings/JSObjNode.h"
#include "core/bindings/JSValueHandle.h"
#include "core/bindings/JsObjBase.h"

#include <atomic>
#include <cstdint>

namespace orva {

class JSFuncWrapper : public JsObjBase, public JSObjNode {
public:
    static const JSObjClassInfo s_ClassInfo;

    // The same function may be given twice.
    JSFuncWrapper(JSValueRef progressFunction, JSValueRef completeFunction);
    ~JSFuncWrapper() override;

    // JS thread: calls the progress handler (total, received, speed) and keeps whether it
    // asked to stop.
    void onProgress(int64_t total, int64_t received, float speed);
    // JS thread: calls the completion handler (curl code, HTTP status[, text]) and then
    // deletes the wrapper; the pointer is gone afterwards.
    static void complete(JSFuncWrapper* wrapper, int curlCode, int httpStatus);
    static void complete(JSFuncWrapper* wrapper, int curlCode, int httpStatus, const char* text);

    // Any thread: true once the progress handler returned a truthy value.
    bool isStopped() const { return m_bStop.load(std::memory_order_acquire); }

    JSValueHandle m_ProgressFunction;
    JSValueHandle m_CompleteFunction;
    std::atomic<bool> m_bStop{false};
};

} // namespace orva
