/*
 * Builds the shared globals on first use and joins names onto their cache root.
 */
#include "core/JCRuntimeGlobals.h"

namespace orva {

JCRuntimeGlobals& runtimeGlobals() {
    static JCRuntimeGlobals s_globals;
    return s_globals;
}

std::string underCacheRoot(const std::string& name) {
    const std::string& root = runtimeGlobals().cacheRoot;
    // back() below needs a non-empty root.
    if (root.empty()) return {};
    return root.back() == '/' ? root + name : root + "/" + name;
}

} // namespace orva
