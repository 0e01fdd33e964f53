// JSArrayBufferRef: the script class "ArrayBufferRef", the handle `webglPlus` gives back for a
// registered ArrayBuffer. Its id names the buffer in the JCWebGLPlus tables; collecting the
// handle removes the registration (mode-2 sync-to-render buffers at the next frame swap).
//
// Buffers registered without a copy are read in place by the renderer, so the script value
// is kept protected while a table entry points at its bytes (holdBuffer), and
// refreshBorrowedBuffers re-reads every held buffer's pointer and length, so a detached,
// resized or replaced buffer is never read through a stale pointer: every reader of a
// borrowing entry refreshes first. Bound through JSCBinder.
#pragma once

#include "core/bindings/JCListNode.h"

#include <JavaScriptCore/JavaScript.h>

#include <cstdint>

namespace orva {

class JCArrayBufferManager;

class JSArrayBufferRef : public JCListNode {
public:
    JSArrayBufferRef();
    JSArrayBufferRef(int32_t id, bool syncToRender);
    ~JSArrayBufferRef() override;

    static void exportJS(JSContextRef ctx, JSObjectRef global);

    // Keeps value protected while table's entry id borrows its bytes (replaces what was held).
    static void holdBuffer(JCArrayBufferManager* table, int32_t id, JSValueRef value);
    // Unprotects what is held for table's entry id.
    static void releaseBuffer(JCArrayBufferManager* table, int32_t id);
    // The ArrayBufferRef of a mode-2 sync entry is gone (a finalizer): the entry must show the
    // buffer's bytes until the next swap without the script buffer, so it becomes a copy now
    // when the buffer's view cannot have changed, else at the next refresh.
    static void keepUntilSwap(JCArrayBufferManager* table, int32_t id);
    // Points every borrowing entry at its buffer's current bytes (null, 0 once detached).
    static void refreshBorrowedBuffers();
    // Forgets every hold (a new context: the tables were emptied).
    static void releaseAllHolds();
    static size_t heldCount();

    int32_t m_nID = 0;
    bool m_bSyncToRender = false;
    // The script context the registration belongs to; a late finalizer of an older context
    // must not remove an id the new context has reused.
    uint32_t m_nGeneration = 0;
};

} // namespace orva
