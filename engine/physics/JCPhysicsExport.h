// The physics globals of a new script context: exportPhysicsGlobals registers them all, in
// the order of the class list (registerPhysicsGlobals, generated), and queues the handle
// table's teardown for the context's end.
#pragma once

#include <cstddef>

namespace orva {

class JSCGlobal;

void exportPhysicsGlobals(JSCGlobal* globals);
// Generated: the registrations alone, and how many there are.
void registerPhysicsGlobals(JSCGlobal* globals);
size_t physicsGlobalCount();

} // namespace orva
