#include "core/JCRuntimeGlobals.h"

namespace orva {

JCRuntimeGlobals& runtimeGlobals() {
    static JCRuntimeGlobals s_globals;
    return s_globals;
}

} // namespace orva
