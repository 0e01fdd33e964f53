// JsObjBase: the common first base of the engine's own script classes (console, runtime,
// configuration, callback objects ...). It adds nothing to JSObjBaseJSC; it names the role.
#pragma once

#include "core/bindings/JSObjBaseJSC.h"

namespace orva {

class JsObjBase : public JSObjBaseJSC {
public:
    JsObjBase() = default;
    ~JsObjBase() override = default;
};

} // namespace orva
