/*
 * Keeps a method's thunks in a table indexed by argument count and picks one for each call.
 */
#include "core/bindings/JSCMethodInfo.h"

#include <algorithm>

namespace orva {

JSCMethodInfo::~JSCMethodInfo() {
    delete m_pSetter;
    delete m_pGetter;
    for (IJSCCallback*& thunk : m_vOverloads) {
        delete thunk;
        thunk = nullptr;
    }
}

// Takes the thunk in either case: a null or out-of-range one is deleted and refused.
bool JSCMethodInfo::addOverload(IJSCCallback* thunk) {
    const int arity = thunk ? thunk->getArgNum() : -1;
    if (arity < 0 || arity > kMaxArity) {
        delete thunk;
        return false;
    }
    delete m_vOverloads[arity];
    m_vOverloads[arity] = thunk;
    m_nMaxArity = std::max(m_nMaxArity, static_cast<int32_t>(arity));
    return true;
}

IJSCCallback* JSCMethodInfo::pickOverload(size_t argc) const {
    if (m_nMaxArity < 0) return nullptr;
    // With overloads for 1 and 3 arguments, a call with 2 starts at index 2, finds it empty and
    // takes index 1.
    for (int i = static_cast<int>(std::min<size_t>(static_cast<size_t>(m_nMaxArity), argc)); i >= 0; --i) {
        if (m_vOverloads[i]) return m_vOverloads[i];
    }
    return nullptr;
}

} // namespace orva
