// JSCClassBase: the part of a class registry that does not depend on the native type: the
// method table, the function-object map, the script overrides and the rules of the script
// engine's questions (call a method, has/get/set a property). JSCClass<T> derives from it
// and adds what needs T (wrapping, construction, finalisation, the type id).
#pragma once

#include "core/bindings/IJSCCallback.h"
#include "core/bindings/JSCMethodInfo.h"

#include <JavaScriptCore/JavaScript.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orva {

// The calling thread's list of registry resets (run by JSCBindings::onThreadExit).
std::vector<std::function<void()>>& getThreadResetFuncList();

class JSCClassBase {
public:
    JSCClassBase(const JSCClassBase&) = delete;
    JSCClassBase& operator=(const JSCClassBase&) = delete;

    int32_t getTypeId() const { return m_nTypeId; }
    bool isGlobal() const { return m_bIsGlobal; }
    // The class of wrappers (instances and global objects).
    JSClassRef getClassRef() const { return m_pClass; }
    // The object holding every method's shared function object; wrappers inherit from it.
    JSObjectRef getPrototype() const { return m_pPrototype; }
    // Empties the registry; the type id stays.
    void clear();

    // A property entry; a name already in the table is kept.
    void addPropertyThunks(const char* name, IJSCCallback* getter, IJSCCallback* setter);
    // A read-only number of the class, on its constructor object as on every instance (as
    // FileReader.DONE is); a name already in the table is kept.
    void addConstant(const char* name, double value);
    void addConstructor(IJSCCallback* constructor);
    size_t methodCount() const { return m_mapMethods.size(); }
    size_t overrideCount() const { return m_mapOverrides.size(); }

    // The 31-bit BKDR hash of a type name.
    static int32_t typeIdOf(const char* typeName);
    static JSStringRef typeIdPropertyName();

protected:
    explicit JSCClassBase(int32_t typeId) : m_nTypeId(typeId) {}
    ~JSCClassBase();

    void addMethodThunk(const char* name, IJSCCallback* thunk, JSObjectCallAsFunctionCallback callback);
    JSCMethodInfo* findByName(JSStringRef name) const;
    // True only for a wrapper whose private data is a live native of this registry: checked
    // before any cast, and cheaper than asking the engine for the object's class.
    bool instanceCheck(JSContextRef ctx, JSObjectRef object) const;
    void addLive(const void* native) { ++m_mapLive[native]; }
    void removeLive(const void* native) {
        auto it = m_mapLive.find(native);
        if (it != m_mapLive.end() && --it->second <= 0) m_mapLive.erase(it);
    }

    JSValueRef dispatch(JSContextRef ctx, JSObjectRef function, JSObjectRef thisObject, size_t argc,
                        const JSValueRef argv[], JSValueRef* exception);
    bool has(JSContextRef ctx, JSObjectRef object, JSStringRef name);
    JSValueRef get(JSContextRef ctx, JSObjectRef object, JSStringRef name, JSValueRef* exception);
    bool set(JSContextRef ctx, JSObjectRef object, JSStringRef name, JSValueRef value, JSValueRef* exception);
    IJSCCallback* pickConstructor(size_t argc) const;
    bool instanceOf(JSContextRef ctx, JSValueRef value) const;
    // Makes the constructor-object class from definition and the wrapper class from it with
    // the property lookups moved off the per-access callbacks: methods live on a shared
    // prototype and properties (and "__cppclstypeid") are static values, so a method call
    // costs one native callback, as a hand-written binding does.
    void createClasses(const char* name, const JSClassDefinition& definition,
                       JSObjectGetPropertyCallback staticGetter);
    JSValueRef getStatic(JSContextRef ctx, JSObjectRef object, JSStringRef name, JSValueRef* exception);

    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };

    std::unordered_map<std::string, std::unique_ptr<JSCMethodInfo>, NameHash, std::equal_to<>> m_mapMethods;
    std::unordered_map<JSObjectRef, JSCMethodInfo*> m_mapFuncObjs;
    bool m_bIsGlobal = false;
    JSClassDefinition m_Definition = kJSClassDefinitionEmpty;
    std::string m_sClassName;
    JSClassRef m_pClass = nullptr;
    JSClassRef m_pCtorClass = nullptr;
    JSObjectRef m_pPrototype = nullptr;
    std::vector<JSStaticValue> m_vStaticValues;
    std::unordered_map<std::string, JSObjectRef, NameHash, std::equal_to<>> m_mapOverrides;
    int32_t m_nTypeId;
    IJSCCallback* m_vConstructors[JSCMethodInfo::kMaxArity + 1] = {};
    // Natives currently wrapped by this registry, with their wrapper count.
    std::unordered_map<const void*, int32_t> m_mapLive;
    int32_t m_nMaxConstructorArity = -1;
};

} // namespace orva
