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
};

std::vector<Hold>& holds() {
    static std::vector<Hold> s_holds;
    return s_holds;
}

// The bytes a held value shows now; a detached or foreign value shows none.
void currentBytes(JSValueRef value, uint8_t** r_data, int32_t* r_length) {
    char* bytes = nullptr;
    int32_t length = 0;
    if (!getJSArrayBufferData(value, &bytes, &length) || !bytes || length < 0) {
        bytes = nullptr;
        length = 0;
    }
    *r_data = reinterpret_cast<uint8_t*>(bytes);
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
        // The renderer may still copy this id at the next swap: the entry keeps its own copy
        // of the bytes until then, so the script buffer can go now. (This runs in a finalizer:
        // the entry's view is used as is; the held buffer is still alive and pinned.)
        if (JCArrayBufferEntry* entry = table->getEntry(m_nID); entry && !entry->m_nOwnsData)
            table->setEntry(m_nID,
                            new JCArrayBufferEntry(entry->m_pData, entry->m_nLength, entry->m_nType, true));
        table->queueRemove(m_nID);
        releaseBuffer(table, m_nID);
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
    holds().push_back({table, id, value, JSCBindings::contextGeneration()});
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
    for (const Hold& h : holds()) {
        if (h.generation != generation) continue;
        JCArrayBufferEntry* entry = h.table->getEntry(h.id);
        if (!entry || entry->m_nOwnsData) continue;
        uint8_t* data;
        int32_t length;
        currentBytes(h.value, &data, &length);
        if (data != entry->m_pData || length != entry->m_nLength)
            h.table->updateArrayBuffer(h.id, data, length);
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
