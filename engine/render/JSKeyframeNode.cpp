/*
 * Lets script build and read keyframe data through four classes: a float keyframe, a keyframe made
 * of buffers, a node that groups keyframes with their paths, and a list of nodes. Script sizes a
 * list first and then fills its slots by index, since no indexed write makes a list grow. Every
 * callback that uses a native object gets it through JSCBinder's class check, so a wrong receiver
 * or argument ends in undefined, null or an unchanged object and no exception is raised here. Each
 * export fills the binder registry of its class for one context and queues a reset function that
 * drops the registry again.
 */
#include "render/JSKeyframeNode.h"

#include "core/JCLog.h"
#include "core/bindings/JSCClassBase.h"
#include "core/bindings/JSCUtil.h"
#include "render/JSCBinder.h"

#include <string>

namespace orva {

namespace {

JSValueRef undefined(JSContextRef ctx) {
    return JSValueMakeUndefined(ctx);
}

// Reads an element count and accepts 0 up to and including max. Anything else is logged and leaves
// r_count unset, so a caller may use the count only after a true result.
bool countArg(JSContextRef ctx, JSValueRef value, int32_t max, size_t* r_count) {
    const int32_t count = jsValueToInt(ctx, value);
    if (count < 0 || count > max) {
        logError("keyframe count out of range");
        return false;
    }
    *r_count = size_t(count);
    // The cast above comes after the range test because a negative count such as -1 would turn
    // into a huge size_t and then reach a resize.
    return true;
}

// Accepts real script strings only: a number or an object is refused, not converted, and r_text
// keeps its old content.
bool stringArg(JSContextRef ctx, JSValueRef value, std::string* r_text) {
    if (!value || !JSValueIsString(ctx, value)) return false;
    *r_text = jsValueToStdString(ctx, value);
    return true;
}

JSValueRef stringResult(JSContextRef ctx, const std::string& text) {
    return cstrToJSValue(ctx, text.data(), text.size());
}

// ---- quarnFloatKeyframe

JSFloatKeyframe* floatKeyOf(JSContextRef ctx, JSValueRef value) {
    // Null for objects of other classes, and also for the class object that endImpl sets on the
    // global: it is of the right class but has no native part. After the registry is dropped the
    // result is null for everything, so a late call finds nothing to work on.
    return JSCBinder<JSFloatKeyframe>::toNative(ctx, value);
}

// The field is a template argument because a JavaScriptCore property callback is a plain function
// pointer with no room for user data. Each field therefore gets a function of its own.
template <float JCFloatKeyframe::*Field>
JSValueRef getFloatField(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef*) {
    JSFloatKeyframe* self = floatKeyOf(ctx, object);
    return self ? JSValueMakeNumber(ctx, self->*Field) : undefined(ctx);
}

// A value that is not a number is ignored without an error. The binder's setProperty does not look
// at the result of a setter and reports the assignment as handled, so a refused value does not end
// up as an ordinary script property on the wrapper either.
template <float JCFloatKeyframe::*Field>
bool setFloatField(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef value, JSValueRef*) {
    JSFloatKeyframe* self = floatKeyOf(ctx, object);
    // The type test comes first, so the conversion cannot run script or throw, and passing no
    // exception slot loses nothing. The number is narrowed to float: 0.1 written by script reads
    // back as about 0.10000000149.
    if (self && JSValueIsNumber(ctx, value)) self->*Field = float(JSValueToNumber(ctx, value, nullptr));
    return true;
}

JSValueRef getTime(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef*) {
    JSFloatKeyframe* self = floatKeyOf(ctx, object);
    return self ? JSValueMakeNumber(ctx, self->m_fTime) : undefined(ctx);
}

bool setTime(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef value, JSValueRef*) {
    JSFloatKeyframe* self = floatKeyOf(ctx, object);
    if (self && JSValueIsNumber(ctx, value)) self->m_fTime = float(JSValueToNumber(ctx, value, nullptr));
    return true;
}

// Copies the four numbers and nothing else. A field added to the float keyframe has to be added
// here too, or clone and cloneTo will leave it out.
void copyFloatKey(const JSFloatKeyframe& from, JSFloatKeyframe* to) {
    to->m_fTime = from.m_fTime;
    to->m_fInTangent = from.m_fInTangent;
    to->m_fOutTangent = from.m_fOutTangent;
    to->m_fValue = from.m_fValue;
}

JSValueRef cloneFloatKey(JSContextRef ctx, JSObjectRef, JSObjectRef thisObject, size_t, const JSValueRef[],
                         JSValueRef*) {
    JSFloatKeyframe* self = floatKeyOf(ctx, thisObject);
    if (!self) return undefined(ctx);
    // The copy starts without a wrapper and belongs to this function until transferObjPtrToJS
    // succeeds. From then on the wrapper owns it, and the binder's finalizer deletes it when
    // script lets go.
    auto* copy = new JSFloatKeyframe();
    copyFloatKey(*self, copy);
    JSObjectRef wrapper = JSCBinder<JSFloatKeyframe>::getInstance()->transferObjPtrToJS(ctx, copy);
    // A null wrapper means the binder had no context or no class to use, and it has not taken the
    // copy, so it must be deleted here or it leaks.
    if (!wrapper) {
        delete copy;
        return JSValueMakeNull(ctx);
    }
    return wrapper;
}

JSValueRef cloneFloatKeyTo(JSContextRef ctx, JSObjectRef, JSObjectRef thisObject, size_t argc,
                           const JSValueRef argv[], JSValueRef*) {
    JSFloatKeyframe* self = floatKeyOf(ctx, thisObject);
    // The target goes through the same class check as the receiver, so cloneTo called with a
    // buffer keyframe, a plain object or no argument changes nothing. Passing the key itself as
    // its own target is harmless.
    JSFloatKeyframe* target = argc >= 1 ? floatKeyOf(ctx, argv[0]) : nullptr;
    if (self && target) copyFloatKey(*self, target);
    return undefined(ctx);
}

// Dropping the registry unprotects the method objects and releases the class. It also clears the
// way for the next export, which aborts if a name is still registered.
void resetFloatKeyBinding() {
    JSCBinder<JSFloatKeyframe>::drop();
}

// ---- _quarnFloatArrayKeyframe

JSFloatArrayKeyframe* arrayKeyOf(JSContextRef ctx, JSValueRef value) {
    return JSCBinder<JSFloatArrayKeyframe>::toNative(ctx, value);
}

JSValueRef arraySetTime(JSContextRef ctx, JSObjectRef, JSObjectRef thisObject, size_t argc,
                        const JSValueRef argv[], JSValueRef*) {
    if (argc < 1) return undefined(ctx);
    // Unlike the float keyframe's time property, this does not test for a number first: whatever
    // jsValueToFloat makes of the argument is stored.
    const float time = jsValueToFloat(ctx, argv[0]);
    if (JSFloatArrayKeyframe* self = arrayKeyOf(ctx, thisObject)) self->m_fTime = time;
    return undefined(ctx);
}

JSValueRef arrayGetTime(JSContextRef ctx, JSObjectRef, JSObjectRef thisObject, size_t, const JSValueRef[],
                        JSValueRef*) {
    JSFloatArrayKeyframe* self = arrayKeyOf(ctx, thisObject);
    return self ? JSValueMakeNumber(ctx, self->m_fTime) : undefined(ctx);
}

// Holds a buffer argument; anything else leaves the field as it is.
void holdBufferArg(JSContextRef ctx, JCHeldBuffer* field, size_t argc, const JSValueRef argv[]) {
    // The pointer and length serve only as proof that the value is a buffer and are then
    // discarded. The field is given the script value itself, not this view of its bytes.
    uint8_t* data;
    int32_t length;
    if (field && argc >= 1 && JSBufferArg(argv[0]).take(&data, &length)) field->hold(ctx, argv[0]);
}

template <JCHeldBuffer JCFloatArrayKeyframe::*Field>
JSValueRef arraySetBuffer(JSContextRef ctx, JSObjectRef, JSObjectRef thisObject, size_t argc,
                          const JSValueRef argv[], JSValueRef*) {
    JSFloatArrayKeyframe* self = arrayKeyOf(ctx, thisObject);
    // The address of the field may be formed only from a real object, hence the test on self. For
    // a wrong receiver the null field makes holdBufferArg do nothing.
    holdBufferArg(ctx, self ? &(self->*Field) : nullptr, argc, argv);
    return undefined(ctx);
}

void resetArrayKeyBinding() {
    JSCBinder<JSFloatArrayKeyframe>::drop();
}

// ---- _quarnKeyframeNode

JCKeyframeNode* nodeOf(JSContextRef ctx, JSValueRef value) {
    // The wrapper is not always the node itself: one made by borrowing() stands for a node that
    // came out of a list. Callbacks must therefore go through node() and not use the wrapper's own
    // data.
    JSKeyframeNode* wrapper = JSCBinder<JSKeyframeNode>::toNative(ctx, value);
    return wrapper ? wrapper->node() : nullptr;
}

JSValueRef getIndexInList(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef*) {
    JCKeyframeNode* node = nodeOf(ctx, object);
    return node ? JSValueMakeNumber(ctx, node->m_nIndexInList) : undefined(ctx);
}
bool setIndexInList(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef value, JSValueRef*) {
    // The number is converted before the node is looked up, so no native pointer is held during
    // the conversion. It is stored without a range check; the indexed methods below use their own
    // argument and not this field.
    const int32_t index = jsValueToInt(ctx, value);
    if (JCKeyframeNode* node = nodeOf(ctx, object)) node->m_nIndexInList = index;
    return true;
}
JSValueRef getType(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef*) {
    JCKeyframeNode* node = nodeOf(ctx, object);
    return node ? JSValueMakeNumber(ctx, node->m_nType) : undefined(ctx);
}
bool setType(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef value, JSValueRef*) {
    const int32_t type = jsValueToInt(ctx, value);
    if (JCKeyframeNode* node = nodeOf(ctx, object)) node->m_nType = type;
    return true;
}

template <std::string JCKeyframeNode::*Field>
JSValueRef getStringField(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef*) {
    JCKeyframeNode* node = nodeOf(ctx, object);
    return node ? stringResult(ctx, node->*Field) : undefined(ctx);
}
// Stores the text as given. The path strings and the lists of path parts are separate data:
// setting fullPath does not split it into parts, and changing the parts does not rebuild it.
template <std::string JCKeyframeNode::*Field>
bool setStringField(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef value, JSValueRef*) {
    std::string text;
    JCKeyframeNode* node = nodeOf(ctx, object);
    if (node && stringArg(ctx, value, &text)) node->*Field = std::move(text);
    return true;
}

// The three resizable lists of a node, by number: 0 owner path, 1 property path, 2 keyframes.
size_t listSize(const JCKeyframeNode& node, int which) {
    // Any number other than 0 and 1 means the keyframes. The bindings below use only 0, 1 and 2,
    // and resizeList must keep the same numbering.
    return which == 0   ? node.m_vecOwnerPath.size()
           : which == 1 ? node.m_vecPropertyPath.size()
                        : node.m_Keyframes.size();
}

// Backs both the count properties and the count methods. A count that is out of range leaves the
// list as it was. For the path lists, growing keeps the present parts and adds empty strings, so
// going from 2 to 3 gives the old two and an empty one; shrinking discards the parts at the end.
void resizeList(JSContextRef ctx, JSValueRef object, int which, JSValueRef value) {
    size_t count;
    // The limit depends on the list: keyframes have their own maximum, and both path lists share
    // the one for path parts.
    if (!countArg(ctx, value, which == 2 ? JCKeyframeNode::kMaxKeyframes : JCKeyframeNode::kMaxPathParts,
                  &count))
        return;
    JCKeyframeNode* node = nodeOf(ctx, object);
    if (!node) return;
    if (which == 0) node->m_vecOwnerPath.resize(count);
    if (which == 1) node->m_vecPropertyPath.resize(count);
    if (which == 2) node->m_Keyframes.resize(count);
}

template <int Which> JSValueRef getCount(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef*) {
    JCKeyframeNode* node = nodeOf(ctx, object);
    return node ? JSValueMakeNumber(ctx, double(listSize(*node, Which))) : undefined(ctx);
}
template <int Which>
bool setCount(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef value, JSValueRef*) {
    resizeList(ctx, object, Which, value);
    return true;
}
template <int Which>
JSValueRef getCountMethod(JSContextRef ctx, JSObjectRef, JSObjectRef thisObject, size_t, const JSValueRef[],
                          JSValueRef*) {
    JCKeyframeNode* node = nodeOf(ctx, thisObject);
    return node ? JSValueMakeNumber(ctx, double(listSize(*node, Which))) : undefined(ctx);
}
template <int Which>
JSValueRef setCountMethod(JSContextRef ctx, JSObjectRef, JSObjectRef thisObject, size_t argc,
                          const JSValueRef argv[], JSValueRef*) {
    // Without an argument the call is ignored; it does not resize the list to 0.
    if (argc >= 1) resizeList(ctx, thisObject, Which, argv[0]);
    return undefined(ctx);
}

// Replaces one path part in a list that already has its size. After _setOwnerPathCount(2), indexes
// 0 and 1 are accepted, while 2 and -1 are ignored.
template <std::vector<std::string> JCKeyframeNode::*Field>
JSValueRef setPathPart(JSContextRef ctx, JSObjectRef, JSObjectRef thisObject, size_t argc,
                       const JSValueRef argv[], JSValueRef*) {
    if (argc < 2) return undefined(ctx);
    const int32_t index = jsValueToInt(ctx, argv[0]);
    std::string text;
    JCKeyframeNode* node = nodeOf(ctx, thisObject);
    if (!node || !stringArg(ctx, argv[1], &text)) return undefined(ctx);
    std::vector<std::string>& parts = node->*Field;
    // The sign is tested on the signed index before the cast, and the comparison with the size is
    // then made between unsigned values.
    if (index >= 0 && size_t(index) < parts.size()) parts[size_t(index)] = std::move(text);
    return undefined(ctx);
}

template <std::vector<std::string> JCKeyframeNode::*Field>
JSValueRef getPathPart(JSContextRef ctx, JSObjectRef, JSObjectRef thisObject, size_t argc,
                       const JSValueRef argv[], JSValueRef*) {
    if (argc < 1) return undefined(ctx);
    const int32_t index = jsValueToInt(ctx, argv[0]);
    JCKeyframeNode* node = nodeOf(ctx, thisObject);
    if (!node) return undefined(ctx);
    const std::vector<std::string>& parts = node->*Field;
    // An index outside the list gives undefined, while a slot that was sized but not yet filled
    // gives an empty string, so script can tell the two apart.
    if (index < 0 || size_t(index) >= parts.size()) return undefined(ctx);
    return stringResult(ctx, parts[size_t(index)]);
}

// Joins the parts with the separator between them and none at either end: a, b and c with a dot
// give a.b.c, and an empty list gives an empty string. Empty parts are not skipped, so a, an empty
// part and c give a..c. A separator that is not a string gives undefined.
template <std::vector<std::string> JCKeyframeNode::*Field>
JSValueRef joinPath(JSContextRef ctx, JSObjectRef, JSObjectRef thisObject, size_t argc,
                    const JSValueRef argv[], JSValueRef*) {
    std::string separator;
    if (argc < 1 || !stringArg(ctx, argv[0], &separator)) return undefined(ctx);
    JCKeyframeNode* node = nodeOf(ctx, thisObject);
    if (!node) return undefined(ctx);
    std::string joined;
    const std::vector<std::string>& parts = node->*Field;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) joined += separator;
        joined += parts[i];
    }
    return stringResult(ctx, joined);
}

// Key decides which wrapper class is accepted; a keyframe of the other class comes back null from
// toNative and the call has no effect. Both versions write to the same list, and nothing here
// keeps a node from holding both kinds.
template <class Key>
JSValueRef setKeyframe(JSContextRef ctx, JSObjectRef, JSObjectRef thisObject, size_t argc,
                       const JSValueRef argv[], JSValueRef*) {
    if (argc < 2) return undefined(ctx);
    const int32_t index = jsValueToInt(ctx, argv[0]);
    JCKeyframeNode* node = nodeOf(ctx, thisObject);
    Key* key = JSCBinder<Key>::toNative(ctx, argv[1]);
    if (node && key && index >= 0 && size_t(index) < node->m_Keyframes.size())
        node->m_Keyframes.set(size_t(index), key);
    return undefined(ctx);
}

JSValueRef getKeyframeByIndex(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t, const JSValueRef[],
                              JSValueRef*) {
    return JSValueMakeNull(ctx);
}

JSValueRef getDataType(JSContextRef ctx, JSObjectRef, JSObjectRef thisObject, size_t, const JSValueRef[],
                       JSValueRef*) {
    // This is a separate field from the one behind the type property: setting type does not change
    // the result.
    JCKeyframeNode* node = nodeOf(ctx, thisObject);
    return node ? JSValueMakeNumber(ctx, node->m_nDataType) : undefined(ctx);
}

JSValueRef getFloatData(JSContextRef ctx, JSObjectRef, JSObjectRef thisObject, size_t, const JSValueRef[],
                        JSValueRef*) {
    JCKeyframeNode* node = nodeOf(ctx, thisObject);
    return node ? JSValueMakeNumber(ctx, node->m_fFloatData) : undefined(ctx);
}

JSValueRef setFloat32ArrayData(JSContextRef ctx, JSObjectRef, JSObjectRef thisObject, size_t argc,
                               const JSValueRef argv[], JSValueRef*) {
    JCKeyframeNode* node = nodeOf(ctx, thisObject);
    holdBufferArg(ctx, node ? &node->m_FloatArrayData : nullptr, argc, argv);
    return undefined(ctx);
}

void resetNodeBinding() {
    JSCBinder<JSKeyframeNode>::drop();
}

// ---- _quarnKeyframeNodeList

JSValueRef setNodeByIndex(JSContextRef ctx, JSObjectRef, JSObjectRef thisObject, size_t argc,
                          const JSValueRef argv[], JSValueRef*) {
    if (argc < 2) return undefined(ctx);
    const int32_t index = jsValueToInt(ctx, argv[0]);
    JSKeyframeNodeList* list = JSKeyframeNodeList::fromValue(ctx, thisObject);
    // The argument is unwrapped, so the list receives the node and not its script wrapper. A
    // wrapper obtained from getNodeByIndex can be passed too, which puts its node in a further
    // slot or another list.
    JCKeyframeNode* node = nodeOf(ctx, argv[1]);
    if (list && node && index >= 0 && size_t(index) < list->m_Nodes.size())
        list->m_Nodes.set(size_t(index), node);
    return undefined(ctx);
}

JSValueRef getNodeByIndex(JSContextRef ctx, JSObjectRef, JSObjectRef thisObject, size_t argc,
                          const JSValueRef argv[], JSValueRef*) {
    // Failures here give null, where most callbacks in these classes give undefined.
    if (argc < 1) return JSValueMakeNull(ctx);
    const int32_t index = jsValueToInt(ctx, argv[0]);
    JSKeyframeNodeList* list = JSKeyframeNodeList::fromValue(ctx, thisObject);
    if (!list || index < 0 || size_t(index) >= list->m_Nodes.size()) return JSValueMakeNull(ctx);
    auto* binder = JSCBinder<JSKeyframeNode>::getInstance();
    JCKeyframeNode* node = list->m_Nodes.get(size_t(index));
    // A slot that was sized but not filled gives an object of the node class with no native part,
    // unlike the null for a bad index. nodeOf finds no node in it, so handing it to setNodeByIndex
    // has no effect. The test of jsClass covers a registry that getInstance has just made and that
    // has no class yet.
    if (!node)
        return binder->jsClass() ? JSValueRef(JSObjectMake(ctx, binder->jsClass(), nullptr))
                                 : JSValueMakeNull(ctx);
    // Each call makes a new wrapper. Reading index 0 twice gives two script objects that are not
    // identical but stand for the same node, so script must not compare nodes by object identity.
    JSKeyframeNode* borrowing = JSKeyframeNode::borrowing(node);
    JSObjectRef wrapper = binder->transferObjPtrToJS(ctx, borrowing);
    if (!wrapper) {
        delete borrowing;
        return JSValueMakeNull(ctx);
    }
    return wrapper;
}

JSValueRef getListCount(JSContextRef ctx, JSObjectRef, JSObjectRef thisObject, size_t, const JSValueRef[],
                        JSValueRef*) {
    JSKeyframeNodeList* list = JSKeyframeNodeList::fromValue(ctx, thisObject);
    return list ? JSValueMakeNumber(ctx, double(list->m_Nodes.size())) : undefined(ctx);
}

JSValueRef setListCount(JSContextRef ctx, JSObjectRef, JSObjectRef thisObject, size_t argc,
                        const JSValueRef argv[], JSValueRef*) {
    size_t count;
    // The argument count is tested first, so argv[0] is not read when there is none, and count is
    // used only after countArg has set it. The limit itself is allowed; a larger count leaves the
    // list unchanged.
    if (argc < 1 || !countArg(ctx, argv[0], JCKeyframeNodeList::kMaxNodes, &count)) return undefined(ctx);
    if (JSKeyframeNodeList* list = JSKeyframeNodeList::fromValue(ctx, thisObject))
        list->m_Nodes.resize(count);
    return undefined(ctx);
}

void resetListBinding() {
    JSCBinder<JSKeyframeNodeList>::drop();
}

} // namespace

void JSFloatKeyframe::exportJS(JSContextRef ctx, JSObjectRef global) {
    // Must come before the first addMethod: the binder creates the method objects and the class
    // object in this context.
    JSCBinderShared::s_context = ctx;
    auto* binder = JSCBinder<JSFloatKeyframe>::getInstance();
    binder->addProperty("time", &getTime, &setTime);
    binder->addProperty("inTangent", &getFloatField<&JCFloatKeyframe::m_fInTangent>,
                        &setFloatField<&JCFloatKeyframe::m_fInTangent>);
    binder->addProperty("outTangent", &getFloatField<&JCFloatKeyframe::m_fOutTangent>,
                        &setFloatField<&JCFloatKeyframe::m_fOutTangent>);
    binder->addProperty("value", &getFloatField<&JCFloatKeyframe::m_fValue>,
                        &setFloatField<&JCFloatKeyframe::m_fValue>);
    binder->addMethod("clone", &cloneFloatKey);
    binder->addMethod("cloneTo", &cloneFloatKeyTo);
    // Being not global is what lets script construct the class. With true, the constructor would
    // give an empty plain object, and clone would abort in transferObjPtrToJS.
    binder->m_bIsGlobal = false;
    // The null instance makes the binder publish a class object that serves as the constructor,
    // not a wrapped keyframe.
    binder->endImpl(global, "quarnFloatKeyframe", nullptr);
    // Needed for a later context: names are registered once per registry, so exporting again
    // without the drop in between would abort at the first addProperty.
    getThreadResetFuncList().push_back(&resetFloatKeyBinding);
}

// This class has methods only. The time can be read back, but the four buffers can only be set: no
// getter is bound for them.
void JSFloatArrayKeyframe::exportJS(JSContextRef ctx, JSObjectRef global) {
    JSCBinderShared::s_context = ctx;
    auto* binder = JSCBinder<JSFloatArrayKeyframe>::getInstance();
    binder->addMethod("setTime", &arraySetTime);
    binder->addMethod("getTime", &arrayGetTime);
    binder->addMethod("setInTangent", &arraySetBuffer<&JCFloatArrayKeyframe::m_InTangent>);
    binder->addMethod("setOutTangent", &arraySetBuffer<&JCFloatArrayKeyframe::m_OutTangent>);
    binder->addMethod("setValue", &arraySetBuffer<&JCFloatArrayKeyframe::m_Value>);
    binder->addMethod("setData", &arraySetBuffer<&JCFloatArrayKeyframe::m_Data>);
    binder->m_bIsGlobal = false;
    binder->endImpl(global, "_quarnFloatArrayKeyframe", nullptr);
    getThreadResetFuncList().push_back(&resetArrayKeyBinding);
}

// Wraps a node that already exists, for getNodeByIndex. The caller owns the new wrapper until it
// is handed to the binder.
JSKeyframeNode* JSKeyframeNode::borrowing(JCKeyframeNode* node) {
    auto* wrapper = new JSKeyframeNode();
    wrapper->m_bBorrowing = true;
    // The slot has to exist before it is filled, the same order of resize and set that the lists
    // of nodes and keyframes follow.
    wrapper->m_Borrowed.resize(1);
    wrapper->m_Borrowed.set(0, node);
    return wrapper;
}

void JSKeyframeNode::exportJS(JSContextRef ctx, JSObjectRef global) {
    JSCBinderShared::s_context = ctx;
    auto* binder = JSCBinder<JSKeyframeNode>::getInstance();
    binder->addProperty("_indexInList", &getIndexInList, &setIndexInList);
    binder->addProperty("type", &getType, &setType);
    binder->addProperty("fullPath", &getStringField<&JCKeyframeNode::m_strFullPath>,
                        &setStringField<&JCKeyframeNode::m_strFullPath>);
    binder->addProperty("propertyOwner", &getStringField<&JCKeyframeNode::m_strPropertyOwner>,
                        &setStringField<&JCKeyframeNode::m_strPropertyOwner>);
    // The number selects the list in listSize and resizeList. The property, the getter method and
    // the setter method of one list must carry the same number, or they would report and resize
    // different lists.
    binder->addProperty("ownerPathCount", &getCount<0>, &setCount<0>);
    binder->addProperty("propertyCount", &getCount<1>, &setCount<1>);
    binder->addProperty("keyFramesCount", &getCount<2>, &setCount<2>);
    binder->addMethod("getOwnerPathCount", &getCountMethod<0>);
    binder->addMethod("getPropertyCount", &getCountMethod<1>);
    binder->addMethod("getKeyFramesCount", &getCountMethod<2>);
    binder->addMethod("_setOwnerPathCount", &setCountMethod<0>);
    binder->addMethod("_setPropertyCount", &setCountMethod<1>);
    binder->addMethod("_setKeyframeCount", &setCountMethod<2>);
    binder->addMethod("_setOwnerPathByIndex", &setPathPart<&JCKeyframeNode::m_vecOwnerPath>);
    binder->addMethod("_setPropertyByIndex", &setPathPart<&JCKeyframeNode::m_vecPropertyPath>);
    binder->addMethod("getOwnerPathByIndex", &getPathPart<&JCKeyframeNode::m_vecOwnerPath>);
    binder->addMethod("getPropertyByIndex", &getPathPart<&JCKeyframeNode::m_vecPropertyPath>);
    binder->addMethod("_joinOwnerPath", &joinPath<&JCKeyframeNode::m_vecOwnerPath>);
    binder->addMethod("_joinProperty", &joinPath<&JCKeyframeNode::m_vecPropertyPath>);
    // The digit in the name tells which class of keyframe is accepted: 0 for the float keyframe, 1
    // for the buffer keyframe. Script has to pick the method that fits the key, as the wrong one
    // ignores it silently.
    binder->addMethod("_setKeyframeByIndex0", &setKeyframe<JSFloatKeyframe>);
    binder->addMethod("_setKeyframeByIndex1", &setKeyframe<JSFloatArrayKeyframe>);
    binder->addMethod("getKeyframeByIndex", &getKeyframeByIndex);
    binder->addMethod("getDataType", &getDataType);
    binder->addMethod("getFloatData", &getFloatData);
    binder->addMethod("setFloat32ArrayData", &setFloat32ArrayData);
    binder->m_bIsGlobal = false;
    binder->endImpl(global, "_quarnKeyframeNode", nullptr);
    getThreadResetFuncList().push_back(&resetNodeBinding);
}

// Null when the value is not a node list, when it is the class object itself, or when the registry
// has been dropped, so callers must test the result.
JSKeyframeNodeList* JSKeyframeNodeList::fromValue(JSContextRef ctx, JSValueRef value) {
    return JSCBinder<JSKeyframeNodeList>::toNative(ctx, value);
}

void JSKeyframeNodeList::exportJS(JSContextRef ctx, JSObjectRef global) {
    JSCBinderShared::s_context = ctx;
    auto* binder = JSCBinder<JSKeyframeNodeList>::getInstance();
    binder->addMethod("setNodeByIndex", &setNodeByIndex);
    binder->addMethod("getNodeByIndex", &getNodeByIndex);
    binder->addMethod("getCount", &getListCount);
    binder->addMethod("setCount", &setListCount);
    binder->m_bIsGlobal = false;
    binder->endImpl(global, "_quarnKeyframeNodeList", nullptr);
    getThreadResetFuncList().push_back(&resetListBinding);
}

// The order of the four calls is free, since no export reads the registry of another. They do
// belong together in one context: node methods look up both keyframe classes, and list methods the
// node class, at the time of the call.
void exportKeyframeClasses(JSContextRef ctx, JSObjectRef global) {
    JSFloatKeyframe::exportJS(ctx, global);
    JSFloatArrayKeyframe::exportJS(ctx, global);
    JSKeyframeNode::exportJS(ctx, global);
    JSKeyframeNodeList::exportJS(ctx, global);
}

} // namespace orva
