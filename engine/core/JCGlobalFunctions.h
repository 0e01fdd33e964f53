// JCGlobalFunctions: the engine's own global script functions (time, screen size, alerts,
// logging, script evaluation, synchronous files, whole-file downloads, MD5 and image data
// URLs). exportJCGlobalFunctions registers them in their fixed order through JSCGlobal at
// each context start. Script-given paths resolve only inside the app's roots: the cache and
// documents folders (read and write) and the package folder (read only).
#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <string>

namespace orva {

class JSCGlobal;

// Adds the globals to the registry in their fixed order (enableTouch among them).
void exportJCGlobalFunctions(JSCGlobal* globals);

// The canonical form of an absolute path inside one of the app's roots, or empty when the
// path is missing, relative, has a ".." element or resolves (through links) outside them.
// The package folder counts only when writable is false; a root itself is refused for writes.
// A refusal's cause, in words for the log, goes to r_refusal when given.
std::string resolveAppPath(const char* path, bool writable, const char** r_refusal = nullptr);

} // namespace orva
