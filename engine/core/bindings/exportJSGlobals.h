// exportJSGlobals: fills a new script context with every script-visible class, global
// object and global function of the engine, in one fixed order. The script runtime calls it
// on the JS thread once per context, after exporting File and FileReader and before any
// script runs. Each export appends its class's reset to the thread's reset list.
#pragma once

#include <JavaScriptCore/JavaScript.h>

namespace orva {

// Works on the calling thread's current context.
void exportJSGlobals();
// Makes the context current for the thread (JSCBindings::beginContext) first.
void exportJSGlobals(JSGlobalContextRef context);

} // namespace orva
