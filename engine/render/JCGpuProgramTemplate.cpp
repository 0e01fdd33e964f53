/*
 * Keeps one program object per definitions text, so equal texts share one; getInst compiles
 * nothing, since the GL build waits for the object's getProgram.
 */
#include "render/JCGpuProgramTemplate.h"

#include "render/JCGpuProgram.h"

namespace orva {

JCGpuProgramTemplate::JCGpuProgramTemplate(const std::string& vertexSource, const std::string& fragmentSource,
                                           const std::vector<std::string>& attributeNames)
    : m_strVertexSource(vertexSource), m_strFragmentSource(fragmentSource),
      m_vAttributeNames(attributeNames) {}

JCGpuProgramTemplate::~JCGpuProgramTemplate() {
    for (auto& [definitions, program] : m_mapPrograms)
        program->releaseGLObjects();
    // The destructors run by clear find the names already 0.
    m_mapPrograms.clear();
}

JCGpuProgram* JCGpuProgramTemplate::getInst(const std::string& definitions) {
    auto it = m_mapPrograms.find(definitions);
    if (it != m_mapPrograms.end()) return it->second.get();
    auto program = std::make_unique<JCGpuProgram>(this, definitions);
    // Taken before the move, which leaves program empty; the map stays the owner.
    JCGpuProgram* result = program.get();
    m_mapPrograms.emplace(definitions, std::move(program));
    return result;
}

} // namespace orva
