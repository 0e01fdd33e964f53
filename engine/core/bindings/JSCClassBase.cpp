/*
 * Answers the script engine's calls, property reads, property writes and instanceof checks for one
 * bound class, out of a single name table that holds methods, properties and constants. Entries
 * come first: createClasses turns the properties and constants present at that moment into static
 * values, so one added later is missing from the wrapper class until the next export. A call then
 * arrives at dispatch, which checks the receiver, finds the entry by its function object, and runs
 * either a script override or the overload that fits the argument count. Function objects,
 * overrides and the prototype stay protected from garbage collection until clear gives them up,
 * after which the registry can be filled again.
 */
#include "core/bindings/JSCClassBase.h"

#include "core/JCHash.h"
#include "core/JCThreadLocals.h"
#include "core/bindings/JSCBindings.h"
#include "core/bindings/JSCUtil.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orva {

std::vector<std::function<void()>>& getThreadResetFuncList() {
    return tls::classResetList();
}

namespace {

// The property name as UTF-8, in a stack buffer for the usual short names.
class NameText {
public:
    // The maximum size counts the terminator, and so does the written count, hence the minus one:
    // "size" writes 5 bytes and gives a view of 4. A null name, or a conversion that writes
    // nothing, leaves an empty view, which callers treat as no name.
    explicit NameText(JSStringRef name) {
        if (!name) return;
        size_t max = JSStringGetMaximumUTF8CStringSize(name);
        char* out = m_aStack;
        if (max > sizeof(m_aStack)) {
            m_sHeap.resize(max);
            out = m_sHeap.data();
        }
        size_t written = JSStringGetUTF8CString(name, out, max);
        m_View = std::string_view(out, written > 0 ? written - 1 : 0);
    }
    std::string_view view() const { return m_View; }

private:
    char m_aStack[128];
    std::string m_sHeap;
    // Points into m_aStack or m_sHeap, so it is valid only while this object lives.
    std::string_view m_View;
};

} // namespace

// m_mapFuncObjs goes first because it holds bare pointers to entries that m_mapMethods owns.
JSCClassBase::~JSCClassBase() {
    // Process exit: no context is left to unprotect in, so only native memory is freed.
    m_mapFuncObjs.clear();
    m_mapMethods.clear();
    m_mapOverrides.clear();
    for (IJSCCallback*& ctor : m_vConstructors) {
        delete ctor;
        ctor = nullptr;
    }
}

// A null name gives 0, the same id that instanceOf assumes for a value without one.
int32_t JSCClassBase::typeIdOf(const char* typeName) {
    return typeName ? bkdrHash(typeName, static_cast<int64_t>(std::strlen(typeName))) : 0;
}

// Created on first use and kept for the life of the process; callers must not release it.
JSStringRef JSCClassBase::typeIdPropertyName() {
    static JSStringRef s_name = JSStringCreateWithUTF8CString("__cppclstypeid");
    return s_name;
}

// Function objects are unprotected before the entries that hold them are destroyed. m_mapLive is
// left as it is, because its counts belong to wrappers that may still exist and drop as
// destroyWrap finalises each one.
void JSCClassBase::clear() {
    for (auto& [name, info] : m_mapMethods) {
        if (info->m_pFuncObj) JSCBindings::unprotect(info->m_pFuncObj);
    }
    m_mapMethods.clear();
    m_mapFuncObjs.clear();
    for (auto& [name, func] : m_mapOverrides)
        JSCBindings::unprotect(func);
    m_mapOverrides.clear();
    m_bIsGlobal = false;
    m_Definition = kJSClassDefinitionEmpty;
    if (m_pClass) JSClassRelease(m_pClass);
    if (m_pCtorClass) JSClassRelease(m_pCtorClass);
    m_pClass = m_pCtorClass = nullptr;
    if (m_pPrototype) JSCBindings::unprotect(m_pPrototype);
    m_pPrototype = nullptr;
    m_vStaticValues.clear();
    for (IJSCCallback*& ctor : m_vConstructors) {
        delete ctor;
        ctor = nullptr;
    }
    // With -1 pickConstructor returns null at once, without scanning the array.
    m_nMaxConstructorArity = -1;
}

namespace {
// The attributes keep script from replacing or deleting the shared function on the prototype
// itself. Assigning to the method on a wrapper takes another route, through set, which records an
// override.
void defineMethod(JSContextRef ctx, JSObjectRef prototype, const JSCMethodInfo& info) {
    JSStringRef jsName = JSStringCreateWithUTF8CString(info.m_sName.c_str());
    JSObjectSetProperty(ctx, prototype, jsName, info.m_pFuncObj,
                        kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontDelete |
                            kJSPropertyAttributeDontEnum,
                        nullptr);
    JSStringRelease(jsName);
}
} // namespace

// Needs a current context and the finished name table. A repeated call first drops the classes and
// prototype of the previous one.
void JSCClassBase::createClasses(const char* name, const JSClassDefinition& definition,
                                 JSObjectGetPropertyCallback staticGetter) {
    JSContextRef ctx = tls::currentJSContext();
    if (m_pClass) JSClassRelease(m_pClass);
    if (m_pCtorClass) JSClassRelease(m_pCtorClass);
    if (m_pPrototype) JSCBindings::unprotect(m_pPrototype);
    m_sClassName = name;

    // The constructor class keeps the hasProperty and getProperty callbacks, which is how
    // constants such as Foo.DONE are found on the constructor object.
    JSClassDefinition ctorDef = definition;
    ctorDef.className = m_sClassName.c_str();
    m_pCtorClass = JSClassCreate(&ctorDef);

    m_vStaticValues.clear();
    m_vStaticValues.push_back({"__cppclstypeid", staticGetter, nullptr,
                               kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontDelete});
    // The names are pointers into the entries' own strings, which stay put because each entry is a
    // separate heap object. Methods are skipped here, since they go on the prototype below.
    for (auto& [entryName, info] : m_mapMethods) {
        if (info->m_nType == JSCMethodInfo::PROPERTY)
            m_vStaticValues.push_back(
                {info->m_sName.c_str(), staticGetter, nullptr, kJSPropertyAttributeDontDelete});
        else if (info->m_nType == JSCMethodInfo::CONSTANT)
            m_vStaticValues.push_back({info->m_sName.c_str(), staticGetter, nullptr,
                                       kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontDelete});
    }
    // The engine reads the array up to an entry with a null name, so this one must stay last.
    m_vStaticValues.push_back({nullptr, nullptr, nullptr, 0});
    JSClassDefinition instDef = definition;
    instDef.className = m_sClassName.c_str();
    // transferObjPtrToJS sets m_pPrototype on each wrapper itself, so the engine need not make a
    // prototype for the class.
    instDef.attributes = kJSClassAttributeNoAutomaticPrototype;
    // Only the read callbacks are removed. setProperty stays, so writes to a wrapper still reach
    // set, where methods can be overridden and setters run.
    instDef.hasProperty = nullptr;
    instDef.getProperty = nullptr;
    instDef.staticValues = m_vStaticValues.data();
    m_pClass = JSClassCreate(&instDef);

    // Until a wrapper inherits from it, nothing in script refers to this object, so the protection
    // is what keeps it alive.
    m_pPrototype = JSObjectMake(ctx, nullptr, nullptr);
    JSValueProtect(ctx, m_pPrototype);
    for (auto& [entryName, info] : m_mapMethods) {
        if (info->m_nType == JSCMethodInfo::METHOD && info->m_pFuncObj)
            defineMethod(ctx, m_pPrototype, *info);
    }
}

// The type id is answered before the table is consulted, because it has no entry there and get
// would raise an exception for it.
JSValueRef JSCClassBase::getStatic(JSContextRef ctx, JSObjectRef object, JSStringRef name,
                                   JSValueRef* exception) {
    NameText text(name);
    if (text.view() == "__cppclstypeid") return JSValueMakeNumber(ctx, m_nTypeId);
    return get(ctx, object, name, exception);
}

// Takes ownership of thunk, also when the method is not added. Only the first overload of a name
// needs a context, as later ones join the existing entry and share its function object.
void JSCClassBase::addMethodThunk(const char* name, IJSCCallback* thunk,
                                  JSObjectCallAsFunctionCallback callback) {
    if (!name || !thunk) {
        delete thunk;
        return;
    }
    auto it = m_mapMethods.find(std::string_view(name));
    if (it != m_mapMethods.end()) {
        // A property of that name stays a property.
        if (it->second->m_nType == JSCMethodInfo::METHOD)
            it->second->addOverload(thunk);
        else
            delete thunk;
        return;
    }
    JSContextRef ctx = tls::currentJSContext();
    if (!ctx) {
        delete thunk;
        return;
    }
    auto info = std::make_unique<JSCMethodInfo>();
    info->m_nType = JSCMethodInfo::METHOD;
    info->m_sName = name;
    // If the first overload is refused, the entry is dropped here, before a function object exists
    // that would need unprotecting.
    if (!info->addOverload(thunk)) return;
    JSStringRef jsName = JSStringCreateWithUTF8CString(name);
    info->m_pFuncObj = JSObjectMakeFunctionWithCallback(ctx, jsName, callback);
    JSStringRelease(jsName);
    JSValueProtect(ctx, info->m_pFuncObj);
    // The bare pointer stays good after the move below, since moving the unique_ptr does not move
    // the entry it owns.
    m_mapFuncObjs[info->m_pFuncObj] = info.get();
    // Before createClasses has run there is no prototype yet, and that call defines the method
    // instead. A method added after export is put in place here and so reaches existing wrappers
    // too.
    if (m_pPrototype) defineMethod(ctx, m_pPrototype, *info);
    m_mapMethods.emplace(info->m_sName, std::move(info));
}

// Owns both thunks from the start, so a refused entry frees them. Methods, properties and
// constants share one set of names, and the first to take a name keeps it.
void JSCClassBase::addPropertyThunks(const char* name, IJSCCallback* getter, IJSCCallback* setter) {
    if (!name || m_mapMethods.find(std::string_view(name)) != m_mapMethods.end()) {
        delete getter;
        delete setter;
        return;
    }
    auto info = std::make_unique<JSCMethodInfo>();
    info->m_nType = JSCMethodInfo::PROPERTY;
    info->m_sName = name;
    info->m_pGetter = getter;
    info->m_pSetter = setter;
    m_mapMethods.emplace(info->m_sName, std::move(info));
}

void JSCClassBase::addConstant(const char* name, double value) {
    if (!name || m_mapMethods.find(std::string_view(name)) != m_mapMethods.end()) return;
    auto info = std::make_unique<JSCMethodInfo>();
    info->m_nType = JSCMethodInfo::CONSTANT;
    info->m_sName = name;
    info->m_dConstant = value;
    m_mapMethods.emplace(info->m_sName, std::move(info));
}

// Takes ownership; a null constructor or an arity outside 0 to kMaxArity is discarded. Unlike a
// repeated name in the table, a second constructor of the same arity replaces the first.
void JSCClassBase::addConstructor(IJSCCallback* constructor) {
    const int arity = constructor ? constructor->getArgNum() : -1;
    if (arity < 0 || arity > JSCMethodInfo::kMaxArity) {
        delete constructor;
        return;
    }
    delete m_vConstructors[arity];
    m_vConstructors[arity] = constructor;
    m_nMaxConstructorArity = std::max(m_nMaxConstructorArity, static_cast<int32_t>(arity));
}

// Picks the constructor with the largest arity not above argc. With constructors for 1 and 3
// arguments, a call with 2 starts at min(3, 2) = 2, finds that slot empty and takes 1. A call with
// 0 finds none, and newWrap falls back to the default constructor if T has one.
IJSCCallback* JSCClassBase::pickConstructor(size_t argc) const {
    if (m_nMaxConstructorArity < 0) return nullptr;
    for (int i = static_cast<int>(std::min<size_t>(static_cast<size_t>(m_nMaxConstructorArity), argc));
         i >= 0; --i) {
        if (m_vConstructors[i]) return m_vConstructors[i];
    }
    return nullptr;
}

JSCMethodInfo* JSCClassBase::findByName(JSStringRef name) const {
    NameText text(name);
    if (text.view().empty()) return nullptr;
    auto it = m_mapMethods.find(text.view());
    return it == m_mapMethods.end() ? nullptr : it->second.get();
}

// The private pointer is only compared as an address and never dereferenced, so it may belong to
// another class.
bool JSCClassBase::instanceCheck(JSContextRef ctx, JSObjectRef object) const {
    if (!object) return false;
    const void* native = JSObjectGetPrivate(object);
    return native && m_mapLive.find(native) != m_mapLive.end();
}

JSValueRef JSCClassBase::dispatch(JSContextRef ctx, JSObjectRef function, JSObjectRef thisObject, size_t argc,
                                  const JSValueRef argv[], JSValueRef* exception) {
    JSCBindings::drainPendingUnprotects();
    // Checked before any cast: a plain object, a forged type id or another class's wrapper.
    if (!instanceCheck(ctx, thisObject)) {
        setJSException(ctx, exception, "CallAsFunctionCallback this is null");
        return JSValueMakeUndefined(ctx);
    }
    // One callback serves every method of the class, and the function object is what tells them
    // apart.
    auto found = m_mapFuncObjs.find(function);
    if (found == m_mapFuncObjs.end() || !found->second) {
        setJSException(ctx, exception, "CallAsFunctionCallback can't find function");
        return JSValueMakeUndefined(ctx);
    }
    JSCMethodInfo* info = found->second;
    // Overrides are kept per class, not per object: a function assigned through one wrapper is
    // used for calls on all of them. It takes every argument count, ahead of any native overload.
    if (!m_mapOverrides.empty()) {
        auto over = m_mapOverrides.find(info->m_sName);
        if (over != m_mapOverrides.end()) {
            // An exception thrown by the override ends here, and the caller gets undefined.
            JSValueRef ignored = nullptr;
            JSValueRef result = JSObjectCallAsFunction(ctx, over->second, thisObject, argc, argv, &ignored);
            return (ignored || !result) ? JSValueMakeUndefined(ctx) : result;
        }
    }
    if (IJSCCallback* thunk = info->pickOverload(argc)) {
        return thunk->call(ctx, function, thisObject, argc, argv, exception);
    }
    setJSException(ctx, exception, "callAsFunctionCallback can't find function");
    return JSValueMakeUndefined(ctx);
}

// Goes by name alone, whatever the kind of entry. For a method name on the constructor object it
// says true, and get then refuses the read.
bool JSCClassBase::has(JSContextRef ctx, JSObjectRef object, JSStringRef name) {
    return findByName(name) != nullptr;
}

// Private data tells a wrapper from the constructor object, which is made with none. A null result
// comes with an exception set, while a property without a getter reads as undefined.
JSValueRef JSCClassBase::get(JSContextRef ctx, JSObjectRef object, JSStringRef name, JSValueRef* exception) {
    if (!JSObjectGetPrivate(object)) {
        // The constructor object: of the class's names only its constants.
        JSCMethodInfo* info = findByName(name);
        if (info && info->m_nType == JSCMethodInfo::CONSTANT)
            return JSValueMakeNumber(ctx, info->m_dConstant);
        setJSException(ctx, exception, "not a global object");
        return nullptr;
    }
    NameText text(name);
    if (text.view().empty()) {
        setJSException(ctx, exception, "GetProperty PropertyName is null");
        return nullptr;
    }
    auto it = m_mapMethods.find(text.view());
    if (it == m_mapMethods.end()) {
        setJSException(ctx, exception, "GetProperty can't find property");
        return nullptr;
    }
    JSCMethodInfo* info = it->second.get();
    if (info->m_nType == JSCMethodInfo::METHOD) return info->m_pFuncObj;
    if (info->m_nType == JSCMethodInfo::CONSTANT) return JSValueMakeNumber(ctx, info->m_dConstant);
    if (!info->m_pGetter) return JSValueMakeUndefined(ctx);
    return info->m_pGetter->call(ctx, nullptr, object, 0, nullptr, nullptr);
}

// True means the write is finished. False with an exception refuses it, and false without one
// hands it back to the engine.
bool JSCClassBase::set(JSContextRef ctx, JSObjectRef object, JSStringRef name, JSValueRef value,
                       JSValueRef* exception) {
    if (!JSObjectGetPrivate(object)) {
        JSCMethodInfo* info = findByName(name);
        setJSException(ctx, exception,
                       info && info->m_nType == JSCMethodInfo::CONSTANT ? "SetProperty property is read only"
                                                                        : "not a global object");
        return false;
    }
    NameText text(name);
    if (text.view().empty()) {
        setJSException(ctx, exception, "SetProperty PropertyName is null");
        return false;
    }
    auto it = m_mapMethods.find(text.view());
    // A name the class does not know is left to the engine's normal handling, so script can add
    // its own fields to a wrapper.
    if (it == m_mapMethods.end()) return false;
    JSCMethodInfo* info = it->second.get();
    // Properties and constants both come this way, and an entry without a setter is reported as
    // read only.
    if (info->m_nType != JSCMethodInfo::METHOD) {
        if (!info->m_pSetter) {
            setJSException(ctx, exception, "SetProperty property is read only");
            return false;
        }
        JSValueRef args[1] = {value};
        info->m_pSetter->call(ctx, nullptr, object, 1, args, nullptr);
        return true;
    }
    if (!value || !JSValueIsObject(ctx, value) || !JSObjectIsFunction(ctx, const_cast<JSObjectRef>(value))) {
        setJSException(ctx, exception, "SetProperty property is function object");
        return false;
    }
    auto func = const_cast<JSObjectRef>(value);
    // The new function is protected before the old one is released. If script assigns the same
    // function again, its count goes from 1 to 2 and back to 1, where the reverse order would pass
    // through 0.
    JSValueProtect(ctx, func);
    auto over = m_mapOverrides.find(info->m_sName);
    if (over != m_mapOverrides.end()) {
        JSCBindings::unprotect(over->second);
        over->second = func;
    } else {
        m_mapOverrides.emplace(info->m_sName, func);
    }
    // Reporting the write as done keeps the engine from storing the function on the wrapper, where
    // it would hide the prototype's method and bypass dispatch.
    return true;
}

// Compares type ids read through the property, not the live table, and decides only what
// instanceof answers; dispatch relies on instanceCheck.
bool JSCClassBase::instanceOf(JSContextRef ctx, JSValueRef value) const {
    if (!value || !JSValueIsObject(ctx, value)) return false;
    JSValueRef ignored = nullptr;
    JSValueRef id = JSObjectGetProperty(ctx, const_cast<JSObjectRef>(value), typeIdPropertyName(), &ignored);
    // A missing or unreadable id counts as 0, as ToInt32 makes of undefined, and so do NaN and the
    // infinities below.
    if (ignored || !id || JSValueIsUndefined(ctx, id)) return m_nTypeId == 0;
    double d = JSValueToNumber(ctx, id, &ignored);
    if (ignored || std::isnan(d) || std::isinf(d)) return m_nTypeId == 0;
    // ToInt32: modulo 2^32.
    const double m = std::fmod(std::trunc(d), 4294967296.0);
    // Negative remainders are shifted up first so that the unsigned cast is in range. For example
    // 4294967301 leaves 5, and -1 becomes 4294967295, which reads as -1 again once signed.
    const auto u = static_cast<uint32_t>(static_cast<int64_t>(m < 0 ? m + 4294967296.0 : m));
    return static_cast<int32_t>(u) == m_nTypeId;
}

} // namespace orva
