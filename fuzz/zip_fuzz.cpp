// Zip archives reach ZipFile.setBuffer from downloads: the script opens one from memory and
// reads every entry by index and by name, as a game unpacking its assets does. With the
// first byte odd, the forEach callback also closes the archive half way.
#include "core/bindings/JSCBindings.h"
#include "core/bindings/JSCUtil.h"
#include "resource/JSZip.h"

#include <JavaScriptCore/JavaScript.h>

#include <climits>
#include <cstddef>
#include <cstdint>

namespace {

const char kScript[] = R"(
(function (input, closeEarly) {
    var z = new ZipFile();
    if (z.setBuffer(input)) {
        var seen = 0;
        z.forEach(function (id, name, isDirectory, size) {
            z.readAsArrayBufferByID(id);
            z.readAsTextByID(id);
            z.readAsTextByName(name);
            z.readAsArrayBufferByName(name);
            if (closeEarly && ++seen == 2) z.close();
        });
        z.readFile(-1);
        z.readFile1(2147483647);
        z.readAsTextByName("");
    }
    z.close();
})(input, closeEarly);
)";

struct Context {
    Context() {
        m_ctx = JSGlobalContextCreate(nullptr);
        orva::JSCBindings::beginContext(m_ctx);
        orva::JSZip::exportJS();
        m_script = JSStringCreateWithUTF8CString(kScript);
        m_input = JSStringCreateWithUTF8CString("input");
        m_closeEarly = JSStringCreateWithUTF8CString("closeEarly");
    }
    JSGlobalContextRef m_ctx;
    JSStringRef m_script, m_input, m_closeEarly;
    uint32_t m_nRuns = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Context* s_pContext = new Context();
    if (size > size_t(INT_MAX)) return 0;
    JSGlobalContextRef ctx = s_pContext->m_ctx;
    JSObjectRef global = JSContextGetGlobalObject(ctx);
    JSObjectSetProperty(ctx, global, s_pContext->m_input, orva::createJSArrayBuffer(data, int32_t(size)),
                        kJSPropertyAttributeNone, nullptr);
    JSObjectSetProperty(ctx, global, s_pContext->m_closeEarly, JSValueMakeBoolean(ctx, size > 0 && (data[0] & 1)),
                        kJSPropertyAttributeNone, nullptr);
    JSValueRef exception = nullptr;
    JSEvaluateScript(ctx, s_pContext->m_script, nullptr, nullptr, 1, &exception);
    orva::JSCBindings::drainPendingUnprotects();
    // Collected archives free their copies of the bytes.
    if (++s_pContext->m_nRuns % 256 == 0) JSGarbageCollect(ctx);
    return 0;
}
