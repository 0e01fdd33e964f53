// JSObjNode: the second base of most script classes, after JsObjBase: a list node that names
// its class through a static JSObjClassInfo record. Each script-facing class declares its
// record once (JSObjClassInfo::declare) with JSObjNode's record as parent.
#pragma once

#include "core/bindings/JCListNode.h"

#include <cstdint>

namespace orva {

struct JSObjClassInfo {
    const char* m_sClassName;
    const JSObjClassInfo* m_pParent;
    int32_t m_nClassID;
    int64_t m_nReserved;

    // A record with the next number of the process-wide class counter (from 1).
    static JSObjClassInfo declare(const char* className, const JSObjClassInfo* parent);
};

class JSObjNode : public JCListNode {
public:
    JSObjNode();
    ~JSObjNode() override = default;

    static const JSObjClassInfo s_ClassInfo; // "JSObjNode", no parent, number 0
    const JSObjClassInfo* m_pClassInfo;
};

} // namespace orva
