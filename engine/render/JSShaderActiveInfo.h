// JSShaderActiveInfo: the script class "shaderActiveInfo", the answer object of getActiveAttribEx and
// getActiveUniformEx. Read-only properties, no methods; made natively by orvagl (owned by its wrapper from
// then on) or with new in script (zero values).
#pragma once

#include "core/bindings/JSObjNode.h"
#include "core/bindings/JsObjBase.h"

#include <cstdint>
#include <string>

namespace orva {

class JSShaderActiveInfo : public JsObjBase, public JSObjNode {
public:
    static const JSObjClassInfo s_ClassInfo;

    JSShaderActiveInfo();
    ~JSShaderActiveInfo() override;

    static void exportJS();

    int32_t getType() { return m_nType; }
    int32_t getSize() { return m_nSize; }
    std::string getName() { return m_sName; }

    int32_t m_nType = 0;
    int32_t m_nSize = 0;
    std::string m_sName;
};

} // namespace orva
