#include "physics/JCPhysicsExport.h"

#include "core/bindings/JSCClassBase.h"
#include "physics/JCPhysicsBinding.h"

namespace orva {

void exportPhysicsGlobals(JSCGlobal* globals) {
    registerPhysicsGlobals(globals);
    // Objects of this context end with it: none is reachable from the next.
    getThreadResetFuncList().push_back(&ph::resetForContextEnd);
}

} // namespace orva
