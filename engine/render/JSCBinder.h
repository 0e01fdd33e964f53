// JSCBinder<T>: the light binding template of the render layer's value classes
// (ArrayBufferRef, webglPlus, the keyframe classes). One registry per T: getters and setters
// as plain callbacks, one raw callback per method (its function object made once and kept
// protected), the type id on every wrapper as "jsc__cppclstypeid", and a silent null when
// script constructs a class marked global. JS thread only. Each class's export fills the
// registry for the context being populated; drop() empties it when the context ends.
//
// A method callback gets `this` as given by script: it must use toNative, which checks the
// class before the private data is cast.
#pragma once

#include "core/JCLog.h"
#include "core/bindings/JSCBindings.h"
#include "core/bindings/JSCClassBase.h"
#include "core/bindings/JSCUtil.h"

#include <JavaScriptCore/JavaScript.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <vector>

namespace orva {

// Registration errors come only from the program's own export code.
#define JSCBINDER_ASSERT(cond, func)                                                                         \
    do {                                                                                                     \
        if (!(cond)) {                                                                                       \
            logError("%s %s: assertion failed: %s", func, __FILE__, #cond);                                  \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (0)

// State shared by every JSCBinder class: the context being populated and the name buffer.
struct JSCBinderShared {
    static inline JSContextRef s_context = nullptr;
    static inline std::vector<char> s_buffer;

    // The UTF-8 text of a script string in the shared buffer, valid until the next call.
    static const char* toCString(JSContextRef ctx, JSValueRef value) {
        JSCBINDER_ASSERT(value && JSValueIsString(ctx, value), "toCString");
        JSStringRef s = JSValueToStringCopy(ctx, value, nullptr);
        const char* text = fromJSString(s);
        JSStringRelease(s);
        return text;
    }
    static const char* fromJSString(JSStringRef s) {
        const size_t cap = JSStringGetMaximumUTF8CStringSize(s);
        if (s_buffer.size() < cap) s_buffer.resize(cap);
        JSStringGetUTF8CString(s, s_buffer.data(), cap);
        return s_buffer.data();
    }
};

template <class T> class JSCBinder {
public:
    using Getter = JSValueRef (*)(JSContextRef, JSObjectRef, JSStringRef, JSValueRef*);
    using Setter = bool (*)(JSContextRef, JSObjectRef, JSStringRef, JSValueRef, JSValueRef*);

    static JSCBinder* getInstance() {
        if (!s_instance) s_instance = new JSCBinder();
        return s_instance;
    }
    static JSCBinder* peekInstance() { return s_instance; }
    // Drops the registry: unprotects the method objects and releases the class.
    static void drop() {
        delete s_instance;
        s_instance = nullptr;
    }

    void addProperty(const std::string& name, Getter getter, Setter setter) {
        JSCBINDER_ASSERT(!name.empty(), "addProperty");
        if (getter) {
            auto rs = m_mapGetters.emplace(name, getter);
            JSCBINDER_ASSERT(rs.second, "addProperty");
        }
        if (setter) {
            auto rs = m_mapSetters.emplace(name, setter);
            JSCBINDER_ASSERT(rs.second, "addProperty");
        }
    }

    void addMethod(const std::string& name, JSObjectCallAsFunctionCallback callback) {
        JSContextRef ctx = JSCBinderShared::s_context;
        JSStringRef jsName = JSStringCreateWithUTF8CString(name.c_str());
        JSObjectRef fn = JSObjectMakeFunctionWithCallback(ctx, jsName, callback);
        JSStringRelease(jsName);
        JSValueProtect(ctx, fn);
        auto rsf = m_mapMethods.emplace(name, fn);
        JSCBINDER_ASSERT(rsf.second, "addMethod");
        m_nGeneration = JSCBindings::contextGeneration();
    }

    // Creates the class and sets `name` on object: the wrapped instance, or (no instance) a
    // class object without native part that serves as the constructor.
    void endImpl(JSObjectRef object, const char* name, T* instance) {
        JSCBINDER_ASSERT(name && *name, "endImpl");
        JSContextRef ctx = JSCBinderShared::s_context;
        if (m_pClass) JSClassRelease(m_pClass);
        m_strName = name;
        m_Definition = kJSClassDefinitionEmpty;
        m_Definition.attributes = kJSClassAttributeNone;
        m_Definition.className = m_strName.c_str();
        m_Definition.finalize = &destroyWrap;
        m_Definition.hasProperty = &hasProperty;
        m_Definition.getProperty = &getProperty;
        m_Definition.setProperty = &setProperty;
        m_Definition.callAsConstructor = &newWrap;
        m_Definition.hasInstance = &isInstanceOf;
        m_pClass = JSClassCreate(&m_Definition);
        JSObjectRef value =
            instance ? transferObjPtrToJS(ctx, instance) : JSObjectMake(ctx, m_pClass, nullptr);
        JSStringRef jsName = JSStringCreateWithUTF8CString(name);
        JSObjectSetProperty(ctx, object, jsName, value, kJSPropertyAttributeNone, nullptr);
        JSStringRelease(jsName);
    }

    JSObjectRef transferObjPtrToJS(JSContextRef ctx, T* native) {
        JSCBINDER_ASSERT(!m_bIsGlobal, "transferObjPtrToJS");
        if (!ctx || !native || !m_pClass) return nullptr;
        JSObjectRef wrapper = JSObjectMake(ctx, m_pClass, static_cast<void*>(native));
        JSStringRef key = JSStringCreateWithUTF8CString("jsc__cppclstypeid");
        JSObjectSetProperty(ctx, wrapper, key, JSValueMakeNumber(ctx, m_nTypeId),
                            kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontDelete, nullptr);
        JSStringRelease(key);
        return wrapper;
    }

    // The native part of a wrapper of this class; null for anything else (checked first).
    static T* toNative(JSContextRef ctx, JSValueRef value) {
        JSCBinder* self = s_instance;
        if (!self || !self->m_pClass || !value || !JSValueIsObjectOfClass(ctx, value, self->m_pClass))
            return nullptr;
        return static_cast<T*>(JSObjectGetPrivate(const_cast<JSObjectRef>(value)));
    }

    bool m_bIsGlobal = false;
    int32_t typeId() const { return m_nTypeId; }
    JSClassRef jsClass() const { return m_pClass; }

private:
    JSCBinder() : m_nTypeId(JSCClassBase::typeIdOf(typeid(T).name())) {}
    ~JSCBinder() {
        for (auto& [name, fn] : m_mapMethods)
            JSCBindings::unprotect(fn, m_nGeneration);
        m_mapMethods.clear();
        m_mapGetters.clear();
        m_mapSetters.clear();
        m_bIsGlobal = false;
        m_Definition = kJSClassDefinitionEmpty;
        if (m_pClass) JSClassRelease(m_pClass);
        m_pClass = nullptr;
    }

    static JSObjectRef newWrap(JSContextRef ctx, JSObjectRef, size_t, const JSValueRef[], JSValueRef*) {
        JSCBinder* self = s_instance;
        // No object to give back: an empty plain object, since the engine cannot take a
        // null constructor result without an exception.
        if (!self || self->m_bIsGlobal) return JSObjectMake(ctx, nullptr, nullptr);
        return self->transferObjPtrToJS(ctx, new T());
    }
    static void destroyWrap(JSObjectRef object) {
        T* native = static_cast<T*>(JSObjectGetPrivate(object));
        if (!native) return;
        JSObjectSetPrivate(object, nullptr);
        JSCBindings::enterFinalizer();
        delete native;
        JSCBindings::leaveFinalizer();
    }
    static bool hasProperty(JSContextRef, JSObjectRef, JSStringRef name) {
        JSCBinder* self = s_instance;
        if (!self) return false;
        const std::string key = JSCBinderShared::fromJSString(name);
        return self->m_mapMethods.count(key) || self->m_mapGetters.count(key) ||
               self->m_mapSetters.count(key);
    }
    static JSValueRef getProperty(JSContextRef ctx, JSObjectRef object, JSStringRef name,
                                  JSValueRef* exception) {
        JSCBinder* self = s_instance;
        if (!self || !JSObjectGetPrivate(object)) return nullptr;
        const std::string key = JSCBinderShared::fromJSString(name);
        auto g = self->m_mapGetters.find(key);
        if (g != self->m_mapGetters.end()) return g->second(ctx, object, name, exception);
        auto m = self->m_mapMethods.find(key);
        if (m != self->m_mapMethods.end()) return m->second;
        return nullptr;
    }
    static bool setProperty(JSContextRef ctx, JSObjectRef object, JSStringRef name, JSValueRef value,
                            JSValueRef* exception) {
        JSCBinder* self = s_instance;
        if (!self || !JSObjectGetPrivate(object)) return false;
        const std::string key = JSCBinderShared::fromJSString(name);
        auto s = self->m_mapSetters.find(key);
        if (s == self->m_mapSetters.end()) return false;
        s->second(ctx, object, name, value, exception);
        return true;
    }
    static bool isInstanceOf(JSContextRef ctx, JSObjectRef, JSValueRef value, JSValueRef*) {
        JSCBinder* self = s_instance;
        if (!self || !JSValueIsObject(ctx, value)) return false;
        JSObjectRef object = JSValueToObject(ctx, value, nullptr);
        JSStringRef key = JSStringCreateWithUTF8CString("jsc__cppclstypeid");
        const bool has = JSObjectHasProperty(ctx, object, key);
        JSValueRef id = has ? JSObjectGetProperty(ctx, object, key, nullptr) : nullptr;
        JSStringRelease(key);
        if (!id) return false;
        const double d = JSValueToNumber(ctx, id, nullptr);
        return std::isfinite(d) && std::trunc(d) == double(self->m_nTypeId);
    }

    static inline JSCBinder* s_instance = nullptr;

    std::unordered_map<std::string, Getter> m_mapGetters;
    std::unordered_map<std::string, Setter> m_mapSetters;
    std::unordered_map<std::string, JSObjectRef> m_mapMethods;
    std::string m_strName;
    JSClassDefinition m_Definition = kJSClassDefinitionEmpty;
    JSClassRef m_pClass = nullptr;
    int32_t m_nTypeId;
    uint32_t m_nGeneration = 0;
};

} // namespace orva
