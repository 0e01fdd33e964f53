// JSShaderPrecisionFormat: the script class "shaderPrecisionFormat", the answer object of
// getShaderPrecisionFormat. Read-only properties, no methods; made natively by orvagl (owned by its wrapper
// from then on) or with new in script (zero values).
#pragma once

#include "core/bindings/JSObjNode.h"
#include "core/bindings/JsObjBase.h"

#include <cstdint>
#include <string>

namespace orva {

class JSShaderPrecisionFormat : public JsObjBase, public JSObjNode {
public:
    static const JSObjClassInfo s_ClassInfo;

    JSShaderPrecisionFormat();
    ~JSShaderPrecisionFormat() override;

    static void exportJS();

    int32_t getRangeMin() { return m_nRangeMin; }
    int32_t getRangeMax() { return m_nRangeMax; }
    int32_t getPrecision() { return m_nPrecision; }

    int32_t m_nRangeMin = 0;
    int32_t m_nRangeMax = 0;
    int32_t m_nPrecision = 0;
};

} // namespace orva
