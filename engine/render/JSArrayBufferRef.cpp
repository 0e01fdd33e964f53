#include "render/JSArrayBufferRef.h"

#include "core/JCThreadLocals.h"
#include "core/bindings/JSCBindings.h"
#include "core/bindings/JSCClassBase.h"
#include "core/bindings/JSCUtil.h"
#include "render/JCWebGLPlus.h"
#include "render/JSCBinder.h"
#include "render/JSOrvaGL.h"

#include <vector>

namespace orva {

namespace {

struct Hold {
    JCArrayBufferManager* table;
    int32_t id;
    JSValueRef value;
    uint32_t generation;
    // A fixed-length buffer, pinned since its bytes were taken: its view cannot change.
    bool fixedLength;
    // Its ArrayBufferRef is gone: the next refresh makes the entry a copy and lets go.
    bool ownAtRefresh;
};

std::vector<Hold>& holds() {
    static std::vector<Hold> s_holds;
    return s_holds;
}

// ArrayBuffer.prototype's own "resizable" getter, taken before any game script can replace it.
JSObjectRef g_resizableGetter = nullptr;
uint32_t g_resizableGetterGeneration = 0;

void takeResizableGetter(JSContextRef ctx) {
    JSStringRef text = JSStringCreateWithUTF8CString(
        "(function () { var d = Object.getOwnPropertyDescriptor(ArrayBuffer.prototype, 'resizable');"
        " return d && d.get; })()");
    JSValueRef getter = JSEvaluateScript(ctx, text, nullptr, nullptr, 1, nullptr);
    JSStringRelease(text);
    g_resizableGetter = getter && JSValueIsObject(ctx, getter) ? const_cast<JSObjectRef>(getter) : nullptr;
    if (!g_resizableGetter) return;
    JSValueProtect(ctx, g_resizableGetter);
    g_resizableGetterGeneration = JSCBindings::contextGeneration();
}

void dropResizableGetter() {
    if (g_resizableGetter) JSCBindings::unprotect(g_resizableGetter, g_resizableGetterGeneration);
    g_resizableGetter = nullptr;
}

// True only when the value's buffer is known not to be resizable (nor shared and growable).
bool isFixedLength(JSContextRef ctx, JSValueRef value) {
    JSValueRef exception = nullptr;
    const JSTypedArrayType type = JSValueGetTypedArrayType(ctx, value, &exception);
    if (exception || type == kJSTypedArrayTypeNone) return false;
    auto* buffer = const_cast<JSObjectRef>(value);
    if (type != kJSTypedArrayTypeArrayBuffer) buffer = JSObjectGetTypedArrayBuffer(ctx, buffer, &exception);
    if (exception || !buffer) return false;
    if (!g_resizableGetter) return false;
    JSValueRef resizable = JSObjectCallAsFunction(ctx, g_resizableGetter, buffer, 0, nullptr, &exception);
    return !exception && resizable && JSValueIsBoolean(ctx, resizable) && !JSValueToBoolean(ctx, resizable);
}

// The bytes a held value shows now; a detached or foreign value shows none.
void currentBytes(JSValueRef value, uint8_t** r_data, int32_t* r_length) {
    uint8_t* bytes = nullptr;
    int32_t length = 0;
    if (!JSBufferArg(value).take(&bytes, &length) || !bytes || length < 0) {
        bytes = nullptr;
        length = 0;
    }
    *r_data = bytes;
    *r_length = length;
}

JSValueRef getId(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef*) {
    JSArrayBufferRef* self = JSCBinder<JSArrayBufferRef>::toNative(ctx, object);
    return JSValueMakeNumber(ctx, self ? self->m_nID : 0);
}

JSValueRef isSyncToRender(JSContextRef ctx, JSObjectRef, JSObjectRef thisObject, size_t, const JSValueRef[],
                          JSValueRef*) {
    JSArrayBufferRef* self = JSCBinder<JSArrayBufferRef>::toNative(ctx, thisObject);
    return JSValueMakeBoolean(ctx, self && self->m_bSyncToRender);
}

void resetBinding() {
    JSArrayBufferRef::releaseAllHolds();
    dropResizableGetter();
    JSCBinder<JSArrayBufferRef>::drop();
}

} // namespace

JSArrayBufferRef::JSArrayBufferRef() : m_nGeneration(JSCBindings::contextGeneration()) {}

JSArrayBufferRef::JSArrayBufferRef(int32_t id, bool syncToRender)
    : m_nID(id), m_bSyncToRender(syncToRender), m_nGeneration(JSCBindings::contextGeneration()) {}

JSArrayBufferRef::~JSArrayBufferRef() {
    if (m_nID <= 0 || m_nGeneration != JSCBindings::contextGeneration()) return;
    JCWebGLPlus* webgl = JCWebGLPlus::getInstance();
    if (webgl->threadMode() == 2 && m_bSyncToRender) {
        JCArrayBufferManager* table = webgl->table(JCWebGLPlus::SyncTable);
        if (!table) return;
        // The renderer may still copy this id at the next swap, so the entry stays until then.
        table->queueRemove(m_nID);
        keepUntilSwap(table, m_nID);
        return;
    }
    JCArrayBufferManager* table = webgl->table(JCWebGLPlus::ScriptTable);
    if (!table) return;
    table->removeArrayBuffer(m_nID);
    releaseBuffer(table, m_nID);
    JSOrvaGL::onArrayBufferRemoved(m_nID);
}

void JSArrayBufferRef::exportJS(JSContextRef ctx, JSObjectRef global) {
    JSCBinderShared::s_context = ctx;
    releaseAllHolds();
    dropResizableGetter();
    takeResizableGetter(ctx);
    auto* binder = JSCBinder<JSArrayBufferRef>::getInstance();
    binder->addProperty("id", &getId, nullptr);
    binder->addMethod("isSyncToRender", &isSyncToRender);
    binder->m_bIsGlobal = false;
    binder->endImpl(global, "ArrayBufferRef", nullptr);
    getThreadResetFuncList().push_back(&resetBinding);
}

void JSArrayBufferRef::holdBuffer(JCArrayBufferManager* table, int32_t id, JSValueRef value) {
    JSContextRef ctx = tls::currentJSContext();
    if (!ctx || !table || id <= 0 || !value) return;
    releaseBuffer(table, id);
    JSValueProtect(ctx, value);
    holds().push_back({table, id, value, JSCBindings::contextGeneration(), isFixedLength(ctx, value), false});
}

void JSArrayBufferRef::keepUntilSwap(JCArrayBufferManager* table, int32_t id) {
    JCArrayBufferEntry* entry = table ? table->getEntry(id) : nullptr;
    if (!entry || entry->m_nOwnsData) {
        releaseBuffer(table, id);
        return;
    }
    auto& list = holds();
    for (Hold& h : list) {
        if (h.table != table || h.id != id || h.generation != JSCBindings::contextGeneration()) continue;
        if (h.fixedLength) {
            // Nothing can have changed the view since it was taken: copy it now and let go.
            table->setEntry(id,
                            new JCArrayBufferEntry(entry->m_pData, entry->m_nLength, entry->m_nType, true));
            releaseBuffer(table, id);
        } else {
            // A resizable buffer may have shrunk since the last refresh, and its length of now
            // cannot be asked for here (a finalizer): the next refresh copies what it holds then.
            h.ownAtRefresh = true;
        }
        return;
    }
    // Nobody holds the bytes any more (the context is ending): point at nothing.
    entry->setBorrowed(nullptr, 0);
}

void JSArrayBufferRef::releaseBuffer(JCArrayBufferManager* table, int32_t id) {
    auto& list = holds();
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].table != table || list[i].id != id) continue;
        JSCBindings::unprotect(list[i].value, list[i].generation);
        list.erase(list.begin() + std::ptrdiff_t(i));
        return;
    }
}

void JSArrayBufferRef::refreshBorrowedBuffers() {
    const uint32_t generation = JSCBindings::contextGeneration();
    auto& list = holds();
    for (size_t i = 0; i < list.size();) {
        const Hold h = list[i];
        if (h.generation != generation) {
            ++i;
            continue;
        }
        JCArrayBufferEntry* entry = h.table->getEntry(h.id);
        if (entry && !entry->m_nOwnsData) {
            uint8_t* data;
            int32_t length;
            currentBytes(h.value, &data, &length);
            if (h.ownAtRefresh)
                h.table->setEntry(h.id, new JCArrayBufferEntry(data, length, entry->m_nType, true));
            else if (data != entry->m_pData || length != entry->m_nLength)
                h.table->updateArrayBuffer(h.id, data, length);
        }
        if (!h.ownAtRefresh) {
            ++i;
            continue;
        }
        JSCBindings::unprotect(h.value, h.generation);
        list.erase(list.begin() + std::ptrdiff_t(i));
    }
}

void JSArrayBufferRef::releaseAllHolds() {
    for (const Hold& h : holds())
        JSCBindings::unprotect(h.value, h.generation);
    holds().clear();
}

size_t JSArrayBufferRef::heldCount() {
    return holds().size();
}

} // namespace orva
