// JSCMethodInfo: one name of a class registry (JSCClass): a method with up to 13 overloads
// indexed by argument count and its shared, protected script function object, a property
// with a getter and an optional setter, or a class constant. Owns its thunks.
#pragma once

#include "core/bindings/IJSCCallback.h"

#include <JavaScriptCore/JavaScript.h>

#include <cstdint>
#include <string>

namespace orva {

struct JSCMethodInfo {
    static constexpr int kMaxArity = 12;
    enum Kind : int32_t { PROPERTY = 0, METHOD = 1, CONSTANT = 2 };

    JSCMethodInfo() = default;
    ~JSCMethodInfo();
    JSCMethodInfo(const JSCMethodInfo&) = delete;
    JSCMethodInfo& operator=(const JSCMethodInfo&) = delete;

    // Stores the thunk at its arity (replacing one there); false when the arity is above 12.
    bool addOverload(IJSCCallback* thunk);
    // The overload of the largest arity not above argc, or null.
    IJSCCallback* pickOverload(size_t argc) const;

    int32_t m_nType = METHOD;
    std::string m_sName;
    IJSCCallback* m_pSetter = nullptr;
    IJSCCallback* m_pGetter = nullptr;
    IJSCCallback* m_vOverloads[kMaxArity + 1] = {};
    int32_t m_nMaxArity = -1;
    JSObjectRef m_pFuncObj = nullptr;
    double m_dConstant = 0; // constants only
};

} // namespace orva
