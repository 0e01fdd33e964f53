// JSCClass<T>: the class registry that makes the native class T a script class: methods by
// name with overloads chosen by argument count, properties, constructors, script overrides
// of methods and a type id exposed on every wrapper as "__cppclstypeid". One process-wide
// registry per T, filled by T's exportJS at every context start and emptied by reset (from
// the thread's reset list) when the context ends. JS thread only.
//
//   static void JSFoo::exportJS() {
//       auto* c = JSCClass<JSFoo>::getInstance();
//       c->addMethod("bar", &JSFoo::bar);            // overloads: same name, other arity
//       c->addProperty("size", &JSFoo::getSize, &JSFoo::setSize);
//       c->addConstant("DONE", 2);                   // Foo.DONE and foo.DONE
//       c->addConstructor(new JSCConstructor1<JSFoo, int>());
//       c->exportClass("Foo", nullptr);               // or an instance for a global object
//   }
//
// A bound method whose `this` is not a T wrapper (a plain object, a forged type id, another
// class's wrapper) is refused before any cast.
#pragma once

#include "core/JCThreadLocals.h"
#include "core/bindings/JSCBindings.h"
#include "core/bindings/JSCCallback.h"
#include "core/bindings/JSCClassBase.h"
#include "core/bindings/JSCUtil.h"
#include "core/bindings/JSObjBaseJSC.h"

#include <typeinfo>

namespace orva {

template <class T> class JSCClass : public JSCClassBase {
    static_assert(std::is_base_of_v<JSObjBaseJSC, T>, "bound classes derive from JSObjBaseJSC");

public:
    static JSCClass* getInstance() {
        static JSCClass s_instance;
        return &s_instance;
    }

    // One overload per arity; the first of a name makes its shared function object.
    template <class Fn> void addMethod(const char* name, Fn fn) {
        addMethodThunk(name, new JSCCallback<T, Fn>(fn), &callAsFunctionCallback);
    }

    template <class G> void addProperty(const char* name, G getter) {
        addPropertyThunks(name, new JSCCallback<T, G>(getter), nullptr);
    }
    template <class G, class S> void addProperty(const char* name, G getter, S setter) {
        addPropertyThunks(name, new JSCCallback<T, G>(getter),
                          setter ? new JSCCallback<T, S>(setter) : nullptr);
    }

    // Creates the class and sets on the global object either a constructor (no instance) or
    // the wrapped instance (a global object). A global instance is deleted with its wrapper
    // unless deleteWithWrapper is false (a singleton that outlives contexts). Appends reset
    // to the thread's reset list.
    void exportClass(const char* name, T* instance, bool deleteWithWrapper = true) {
        JSContextRef ctx = tls::currentJSContext();
        if (!ctx || !name) return;
        m_bIsGlobal = false;
        m_Definition = kJSClassDefinitionEmpty;
        m_Definition.attributes = kJSClassAttributeNone;
        m_Definition.finalize = &destroyWrap;
        m_Definition.hasProperty = &hasProperty;
        m_Definition.getProperty = &getProperty;
        m_Definition.setProperty = &setProperty;
        m_Definition.callAsFunction = &callAsFunctionCallback;
        m_Definition.callAsConstructor = &newWrap;
        m_Definition.hasInstance = &isInstanceOf;
        createClasses(name, m_Definition, &getStaticProperty);
        JSObjectRef object;
        if (instance) {
            instance->m_bDeleteWithWrapper = deleteWithWrapper;
            object = transferObjPtrToJS(instance);
        } else {
            object = JSObjectMake(ctx, m_pCtorClass, nullptr);
        }
        JSStringRef jsName = JSStringCreateWithUTF8CString(name);
        JSObjectSetProperty(ctx, JSContextGetGlobalObject(ctx), jsName, object, kJSPropertyAttributeNone,
                            nullptr);
        JSStringRelease(jsName);
        m_bIsGlobal = instance != nullptr;
        getThreadResetFuncList().push_back(&JSCClass::reset);
    }

    // Wraps a native object for script; the wrapper owns it from now on.
    JSObjectRef transferObjPtrToJS(T* object) {
        JSContextRef ctx = tls::currentJSContext();
        if (!ctx || !object || !m_pClass) return nullptr;
        JSObjectRef wrapper = JSObjectMake(ctx, m_pClass, static_cast<void*>(object));
        // "__cppclstypeid" is a read-only, undeletable static value of the class.
        JSObjectSetPrototype(ctx, wrapper, m_pPrototype);
        object->setJsObj(wrapper);
        addLive(object);
        return wrapper;
    }

    // The native T behind a script value, or null for anything that is not a wrapper made by
    // this registry (the check comes before the cast).
    static T* toNative(JSContextRef ctx, JSValueRef value) {
        JSCClass* self = getInstance();
        if (!ctx || !value || !self->m_pClass || !JSValueIsObjectOfClass(ctx, value, self->m_pClass))
            return nullptr;
        return static_cast<T*>(JSObjectGetPrivate(const_cast<JSObjectRef>(value)));
    }

    static void reset() { getInstance()->clear(); }

    static JSValueRef callAsFunctionCallback(JSContextRef ctx, JSObjectRef function, JSObjectRef thisObject,
                                             size_t argc, const JSValueRef argv[], JSValueRef* exception) {
        return getInstance()->dispatch(ctx, function, thisObject, argc, argv, exception);
    }
    static JSObjectRef newWrap(JSContextRef ctx, JSObjectRef constructor, size_t argc,
                               const JSValueRef argv[], JSValueRef* exception) {
        JSCBindings::drainPendingUnprotects();
        JSCClass* self = getInstance();
        if (self->m_bIsGlobal) {
            setJSException(ctx, exception, "can't new a global object");
            return nullptr;
        }
        if (IJSCCallback* ctor = self->pickConstructor(argc)) {
            return ctor->construct(ctx, constructor, argc, argv, exception);
        }
        if constexpr (std::is_default_constructible_v<T>) {
            return self->transferObjPtrToJS(new T());
        } else {
            setJSException(ctx, exception, "callAsFunctionCallback can't find function");
            return nullptr;
        }
    }
    static void destroyWrap(JSObjectRef object) {
        T* native = static_cast<T*>(JSObjectGetPrivate(object));
        if (!native) return;
        getInstance()->removeLive(native);
        JSCBindings::enterFinalizer();
        if (native->m_bDeleteWithWrapper) {
            delete native;
        } else if (native->getJsObj() == object) {
            native->setJsObj(nullptr);
        }
        JSCBindings::leaveFinalizer();
    }
    static bool hasProperty(JSContextRef ctx, JSObjectRef object, JSStringRef name) {
        return getInstance()->has(ctx, object, name);
    }
    static JSValueRef getProperty(JSContextRef ctx, JSObjectRef object, JSStringRef name,
                                  JSValueRef* exception) {
        return getInstance()->get(ctx, object, name, exception);
    }
    static JSValueRef getStaticProperty(JSContextRef ctx, JSObjectRef object, JSStringRef name,
                                        JSValueRef* exception) {
        return getInstance()->getStatic(ctx, object, name, exception);
    }
    static bool setProperty(JSContextRef ctx, JSObjectRef object, JSStringRef name, JSValueRef value,
                            JSValueRef* exception) {
        return getInstance()->set(ctx, object, name, value, exception);
    }
    static bool isInstanceOf(JSContextRef ctx, JSObjectRef constructor, JSValueRef value,
                             JSValueRef* exception) {
        return getInstance()->instanceOf(ctx, value);
    }

private:
    JSCClass() : JSCClassBase(typeIdOf(typeid(T).name())) {}
    ~JSCClass() = default;
};

} // namespace orva
