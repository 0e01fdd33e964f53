// JSConsole: the global script object "_console", whose log writes a script text to the
// system log at debug level 3 and above. One instance per context (getInstance), deleted
// with its wrapper when the context ends; the next context makes a fresh one.
#pragma once

#include "core/bindings/JSObjNode.h"
#include "core/bindings/JsObjBase.h"

namespace orva {

class JSConsole : public JsObjBase, public JSObjNode {
public:
    static const JSObjClassInfo s_ClassInfo;

    static JSConsole* getInstance();
    // Registers "_console" in the current context.
    static void exportJS();

    JSConsole();
    ~JSConsole() override;

    // The level does not change the outcome.
    void log(int level, const char* text);

private:
    static JSConsole* s_pInstance;
};

} // namespace orva
