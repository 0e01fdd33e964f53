// JSHistory: the global script object "history", a browser-style view of the engine root's
// URL history. The loader records each URL it starts with _push; back, forward and go restart
// the engine on another entry. The list lives in JCQuarn and survives reloads; a fresh
// JSHistory is made at every context start.
#pragma once

#include "core/bindings/JSObjNode.h"
#include "core/bindings/JsObjBase.h"

namespace orva {

class JSHistory : public JsObjBase, public JSObjNode {
public:
    static const JSObjClassInfo s_ClassInfo;

    // Registers "history" in the current context, on a new instance.
    static void exportJS();

    JSHistory();
    ~JSHistory() override;

    int getLength();
    void back();
    void forward();
    void go(int n);
    void _push(const char* url);
};

} // namespace orva
