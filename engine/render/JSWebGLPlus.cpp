/*
 * Backs the script object webglPlus with native callbacks that check the argument count, convert
 * the plain values, take raw byte pointers from the buffer arguments and pass them on to the
 * uniform, buffer table, animation, skinning and culling code. Plain values are converted before
 * bytes are taken, because a conversion can run script that changes a buffer and leaves a pointer
 * stale. Bad arguments give undefined, null, false or 0 instead of a script exception. exportJS
 * builds a new instance for a context, and the destructor allows for the older one dying later.
 */
#include "render/JSWebGLPlus.h"

#include "core/JCLog.h"
#include "core/bindings/JSCClassBase.h"
#include "core/bindings/JSCUtil.h"
#include "render/JCSkinning.h"
#include "render/JCWebGLPlus.h"
#include "render/JSArrayBufferRef.h"
#include "render/JSCBinder.h"
#include "render/JSKeyframeNode.h"

namespace orva {

namespace {

// The uniform methods call GL at once: only where the script thread is the GL thread.
bool uniformsAllowed() {
    if (JCWebGLPlus::getInstance()->threadMode() == 1) return true;
    // The flag is static, so the refusal is logged once however many contexts or uniform methods
    // run into it; later refusals are silent.
    static bool s_bLogged = false;
    if (!s_bLogged) logError("webglPlus uniform upload is only available in thread mode 1");
    s_bLogged = true;
    return false;
}

JSValueRef uploadShaderUniforms(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc,
                                const JSValueRef argv[], JSValueRef*) {
    // The count is tested first, so a call with too few arguments returns before it can use up the
    // one-time log message.
    if (argc < 2 || !uniformsAllowed()) return JSValueMakeUndefined(ctx);
    const int32_t descriptionId = jsValueToInt(ctx, argv[0]);
    const int32_t dataId = jsValueToInt(ctx, argv[1]);
    // Comes after both conversions, since a valueOf could still alter a borrowed buffer, and
    // before the upload, which is given only ids and so depends on the table entries being
    // current.
    JSArrayBufferRef::refreshBorrowedBuffers();
    JCWebGLPlus::getInstance()->uploadShaderUniforms(descriptionId, dataId);
    return JSValueMakeUndefined(ctx);
}

JSValueRef uploadShaderUniformsBuffer(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc,
                                      const JSValueRef argv[], JSValueRef*) {
    if (argc < 2) return JSValueMakeUndefined(ctx);
    const int32_t descriptionId = jsValueToInt(ctx, argv[0]);
    uint8_t* data;
    int32_t length;
    // A value that is no buffer returns here without a message and before the thread mode is
    // looked at. data and length hold nothing usable until take succeeds.
    if (!JSBufferArg(argv[1]).take(&data, &length) || !uniformsAllowed()) return JSValueMakeUndefined(ctx);
    JSArrayBufferRef::refreshBorrowedBuffers();
    JCWebGLPlus::getInstance()->uploadShaderUniformsBuffer(descriptionId, data, length);
    return JSValueMakeUndefined(ctx);
}

// One body serves the three matrix sizes; exportJS instantiates it for 2, 3 and 4. Any other N
// would compile, check its arguments and upload nothing.
template <int N>
JSValueRef uniformMatrixEx(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc, const JSValueRef argv[],
                           JSValueRef*) {
    if (argc < 3 || !uniformsAllowed()) return JSValueMakeUndefined(ctx);
    const uint32_t location = jsValueToUInt(ctx, argv[0]);
    const uint8_t transpose = jsValueToBool(ctx, argv[1]) ? 1 : 0;
    // The third argument is the id of a shared buffer, not the matrix values that the standard GL
    // call takes.
    const int32_t id = jsValueToInt(ctx, argv[2]);
    JSArrayBufferRef::refreshBorrowedBuffers();
    JCWebGLPlus* webgl = JCWebGLPlus::getInstance();
    if (N == 2) webgl->uniformMatrix2fvEx(location, transpose, id);
    if (N == 3) webgl->uniformMatrix3fvEx(location, transpose, id);
    if (N == 4) webgl->uniformMatrix4fvEx(location, transpose, id);
    return JSValueMakeUndefined(ctx);
}

// Registers a script buffer in the table chosen by syncToRender and returns a wrapper object
// carrying the new id and that same flag. Every failure gives null, but only a first argument that
// is no buffer is logged.
JSValueRef createArrayBufferRef(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc,
                                const JSValueRef argv[], JSValueRef*) {
    if (argc < 4) return JSValueMakeNull(ctx);
    // The other arguments first: converting them can run script that changes the buffer.
    const JSBufferArg buffer(argv[0]);
    const int32_t type = jsValueToInt(ctx, argv[1]);
    const bool syncToRender = jsValueToBool(ctx, argv[2]);
    const bool copy = jsValueToBool(ctx, argv[3]);
    uint8_t* data;
    int32_t length;
    if (!buffer.take(&data, &length)) {
        logError("JSOrvaGL::createArrayBufferRef type error");
        return JSValueMakeNull(ctx);
    }
    JCArrayBufferManager* table = JCWebGLPlus::getInstance()->scriptTable(syncToRender);
    if (!table) return JSValueMakeNull(ctx);
    const int32_t id = table->createArrayBuffer(data, length, type, copy);
    // Valid ids are positive, so zero and negative values both count as failure.
    if (id <= 0) return JSValueMakeNull(ctx);
    // Without a copy the entry borrows the script buffer's memory, so the buffer value is handed
    // to holdBuffer under the same table and id. A copied entry has bytes of its own and skips
    // this.
    if (!copy) JSArrayBufferRef::holdBuffer(table, id, buffer.value());
    JSObjectRef ref = JSCBinder<JSArrayBufferRef>::getInstance()->transferObjPtrToJS(
        ctx, new JSArrayBufferRef(id, syncToRender));
    return ref ? JSValueRef(ref) : JSValueMakeNull(ctx);
}

// The result tells whether the arguments were usable, not whether an entry changed: true also
// comes back when there is no table or the table refuses the update. False means fewer than three
// arguments or a third one that is no buffer.
JSValueRef updateArrayBufferRefImpl(JSContextRef ctx, size_t argc, const JSValueRef argv[]) {
    if (argc < 3) return JSValueMakeBoolean(ctx, false);
    const int32_t id = jsValueToInt(ctx, argv[0]);
    const bool syncToRender = jsValueToBool(ctx, argv[1]);
    const JSBufferArg buffer(argv[2]);
    uint8_t* data;
    int32_t length;
    if (!buffer.take(&data, &length)) {
        logError("JSOrvaGL::updateArrayBufferRef type error");
        return JSValueMakeBoolean(ctx, false);
    }
    JCArrayBufferManager* table = JCWebGLPlus::getInstance()->scriptTable(syncToRender);
    // The hold moves to the new buffer only after the table has accepted it; on a refused update
    // the earlier hold must stay as it is.
    if (table && table->updateArrayBuffer(id, data, length))
        JSArrayBufferRef::holdBuffer(table, id, buffer.value());
    return JSValueMakeBoolean(ctx, true);
}

JSValueRef updateArrayBufferRefMethod(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc,
                                      const JSValueRef argv[], JSValueRef*) {
    // Goes through the public static function, so script and native callers share one path and the
    // instance exists in both cases.
    return JSWebGLPlus::updateArrayBufferRef(ctx, argc, argv);
}

JSValueRef syncArrayBufferDataToRuntime(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc,
                                        const JSValueRef argv[], JSValueRef*) {
    if (argc < 3) return JSValueMakeBoolean(ctx, false);
    const int32_t id = jsValueToInt(ctx, argv[0]);
    const bool syncToRender = jsValueToBool(ctx, argv[1]);
    uint8_t* data;
    int32_t length;
    if (!JSBufferArg(argv[2]).take(&data, &length)) {
        logError("JSOrvaGL::syncArrayBufferDataToRuntime type error");
        return JSValueMakeBoolean(ctx, false);
    }
    JCArrayBufferManager* table = JCWebGLPlus::getInstance()->scriptTable(syncToRender);
    // A missing table still answers true, as in updateArrayBufferRef; false is kept for bad
    // arguments.
    if (!table) return JSValueMakeBoolean(ctx, true);
    // The copy lands in the entry's bytes: make sure they are the buffer's bytes of now.
    JSArrayBufferRef::refreshBorrowedBuffers();
    table->syncArrayBufferDataToRuntime(id, data, length);
    return JSValueMakeBoolean(ctx, true);
}

// The bytes of each buffer argument in order; the first that is no buffer logs its message.
// Called once every other argument has been converted, and nothing runs script until the
// spans have been used.
template <size_t N>
bool takeBuffers(const JSValueRef* values, const char* const (&messages)[N], JCByteSpan (&spans)[N]) {
    // values carries no length, so the caller must have made sure of N readable entries. N is
    // deduced from both arrays, which makes the compiler reject a message list and a span list of
    // different sizes.
    for (size_t i = 0; i < N; ++i) {
        if (!JSBufferArg(values[i]).take(&spans[i].m_pData, &spans[i].m_nLength)) {
            logError("%s", messages[i]);
            // Spans from this index on are unfilled, so callers have to return without reading
            // them.
            return false;
        }
    }
    return true;
}

JSValueRef evaluateClipDatasRealTimeMethod(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc,
                                           const JSValueRef argv[], JSValueRef*) {
    if (argc < 5) return JSValueMakeUndefined(ctx);
    // Every conversion first: a valueOf can run script that changes the cursors or the clip.
    const float time = jsValueToFloat(ctx, argv[1]);
    const bool additive = jsValueToBool(ctx, argv[3]);
    (void)jsValueToBool(ctx, argv[4]);
    // A non-object is dropped silently here, while an object that is not a node list gets a log
    // message further down.
    if (!JSValueIsObject(ctx, argv[0])) return JSValueMakeUndefined(ctx);
    uint8_t* cursors;
    int32_t length;
    if (!JSBufferArg(argv[2]).take(&cursors, &length)) {
        logError("evaluateClipDatasRealTime index type error");
        return JSValueMakeUndefined(ctx);
    }
    JSKeyframeNodeList* list = JSKeyframeNodeList::fromValue(ctx, argv[0]);
    if (!list) {
        logError("evaluateClipDatasRealTime nodes type error");
        return JSValueMakeUndefined(ctx);
    }
    evaluateClipDatasRealTime(*list, time, cursors, length, additive);
    return JSValueMakeUndefined(ctx);
}

JSValueRef updateAnimationNodeWorldMatix(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc,
                                         const JSValueRef argv[], JSValueRef*) {
    if (argc < 5) return JSValueMakeBoolean(ctx, false);
    // The messages follow argument order, and the spans are passed on in that same order. The
    // spelling of the method name is what script sees, so correcting it would break callers.
    static const char* const kMessages[5] = {
        "updateAnimationNodeWorldMatix postion error", "updateAnimationNodeWorldMatix rotateion error",
        "updateAnimationNodeWorldMatix scaling error", "updateAnimationNodeWorldMatix parent index error",
        "updateAnimationNodeWorldMatix world marix error"};
    JCByteSpan s[5];
    if (!takeBuffers(argv, kMessages, s)) return JSValueMakeBoolean(ctx, false);
    return JSValueMakeBoolean(ctx, updateAnimationNodeWorldMatrices(s[0], s[1], s[2], s[3], s[4]));
}

JSValueRef computeSubSkinnedData(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc,
                                 const JSValueRef argv[], JSValueRef*) {
    if (argc < 6) return JSValueMakeBoolean(ctx, false);
    static const char* const kMessages[6] = {"computeSubSkinnedDataNative world matrix error",
                                             "computeSubSkinnedDataNative world matrix index error",
                                             "computeSubSkinnedDataNative inverse bind poses error",
                                             "computeSubSkinnedDataNative bone indices error",
                                             "computeSubSkinnedDataNative bind pose indices error",
                                             "computeSubSkinnedDataNative data error"};
    JCByteSpan s[6];
    // If the third argument is no buffer, s[0] and s[1] are filled, the inverse bind poses message
    // is logged, and arguments four to six are not looked at.
    if (!takeBuffers(argv, kMessages, s)) return JSValueMakeBoolean(ctx, false);
    return JSValueMakeBoolean(ctx, computeSubSkinnedMatrices(s[0], s[1], s[2], s[3], s[4], s[5]));
}

JSValueRef culling(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc, const JSValueRef argv[],
                   JSValueRef*) {
    if (argc < 5) return JSValueMakeNumber(ctx, 0);
    // The count first: converting it can run script that changes the buffers.
    const int32_t count = jsValueToInt(ctx, argv[3]);
    // The count sits between the buffers as argv[3], so it is left out here and the result buffer
    // argv[4] becomes s[3].
    const JSValueRef buffers[4] = {argv[0], argv[1], argv[2], argv[4]};
    static const char* const kMessages[4] = {"culling culling frustum error", "culling culling buffer error",
                                             "culling culling buffer indices error", "culling result error"};
    JCByteSpan s[4];
    // Failure is the number 0, so script cannot tell it from a culling call that returns 0.
    if (!takeBuffers(buffers, kMessages, s)) return JSValueMakeNumber(ctx, 0);
    return JSValueMakeNumber(ctx, cullBoundingRecords(s[0], s[1], s[2], count, s[3]));
}

// Queued by exportJS on the thread reset list; it drops the binder, not the instance.
void resetBinding() {
    JSCBinder<JSWebGLPlus>::drop();
}

} // namespace

JSValueRef JSWebGLPlus::updateArrayBufferRef(JSContextRef ctx, size_t argc, const JSValueRef argv[]) {
    getInstance();
    return updateArrayBufferRefImpl(ctx, argc, argv);
}

JSWebGLPlus::~JSWebGLPlus() {
    // The old wrapper may delete its object after exportJS has already made the next one. Clearing
    // the pointer without this test would then lose the live instance.
    if (s_pInstance == this) s_pInstance = nullptr;
}

JSWebGLPlus* JSWebGLPlus::getInstance() {
    if (!s_pInstance) s_pInstance = new JSWebGLPlus();
    return s_pInstance;
}

void JSWebGLPlus::exportJS(JSContextRef ctx, JSObjectRef global) {
    // Set before the binder is used: endImpl receives the global object but no context.
    JSCBinderShared::s_context = ctx;
    auto* binder = JSCBinder<JSWebGLPlus>::getInstance();
    binder->addMethod("uploadShaderUniforms", &uploadShaderUniforms);
    binder->addMethod("uploadShaderUniformsBuffer", &uploadShaderUniformsBuffer);
    binder->addMethod("uniformMatrix2fvEx", &uniformMatrixEx<2>);
    binder->addMethod("uniformMatrix3fvEx", &uniformMatrixEx<3>);
    binder->addMethod("uniformMatrix4fvEx", &uniformMatrixEx<4>);
    binder->addMethod("createArrayBufferRef", &createArrayBufferRef);
    binder->addMethod("updateArrayBufferRef", &updateArrayBufferRefMethod);
    binder->addMethod("syncArrayBufferDataToRuntime", &syncArrayBufferDataToRuntime);
    binder->addMethod("evaluateClipDatasRealTime", &evaluateClipDatasRealTimeMethod);
    binder->addMethod("updateAnimationNodeWorldMatix", &updateAnimationNodeWorldMatix);
    binder->addMethod("computeSubSkinnedData", &computeSubSkinnedData);
    binder->addMethod("culling", &culling);
    binder->m_bIsGlobal = false;
    // A new instance per context: an older context's wrapper still owns the old one.
    s_pInstance = nullptr;
    // getInstance() finds the pointer just cleared and creates the object that is bound to this
    // global. Clearing it after this call would bind the older context's object again.
    binder->endImpl(global, "webglPlus", getInstance());
    binder->m_bIsGlobal = true;
    getThreadResetFuncList().push_back(&resetBinding);
    // The classes behind the object's own methods go out with it: createArrayBufferRef returns a
    // JSArrayBufferRef, and evaluateClipDatasRealTime takes a keyframe node list.
    JSArrayBufferRef::exportJS(ctx, global);
    exportKeyframeClasses(ctx, global);
}

} // namespace orva
