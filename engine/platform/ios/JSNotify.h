// JSNotify: the global script object "quarnNotify": four methods that schedule and cancel
// local notifications through the bridge. It has no state; one instance per context, deleted
// with its wrapper when the context ends.
#pragma once

#include "core/bindings/JSObjNode.h"
#include "core/bindings/JsObjBase.h"

#include <cstdint>

namespace orva {

class JSNotify : public JsObjBase, public JSObjNode {
public:
    static const JSObjClassInfo s_ClassInfo;

    static JSNotify* getInstance();
    // Registers "quarnNotify" in the current context.
    static void exportJS();

    JSNotify();
    ~JSNotify() override;

    void setRepeatNotify(int32_t id, int32_t startTime, int32_t type, const char* tickerText,
                         const char* titleText, const char* desc);
    void setOnceNotify(int32_t id, int32_t startTime, const char* tickerText, const char* titleText,
                       const char* desc);
    void deleteOnceNotify(int32_t id);
    void deleteAllNotify();

private:
    static JSNotify* s_pInstance;
};

} // namespace orva
