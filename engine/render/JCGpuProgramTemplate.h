// JCGpuProgramTemplate: one pair of GLSL sources and the programs built from it, one
// JCGpuProgram per definitions text (prepended to both sources). The synchronous program
// queries of orvagl keep one template as their cache. GL thread only; destroying the
// template deletes the GL objects of all its programs.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace orva {

class JCGpuProgram;

class JCGpuProgramTemplate {
public:
    JCGpuProgramTemplate(const std::string& vertexSource, const std::string& fragmentSource,
                         const std::vector<std::string>& attributeNames);
    ~JCGpuProgramTemplate();
    JCGpuProgramTemplate(const JCGpuProgramTemplate&) = delete;
    JCGpuProgramTemplate& operator=(const JCGpuProgramTemplate&) = delete;

    // The program of that definitions text, made (unbuilt) on first request.
    JCGpuProgram* getInst(const std::string& definitions);

    std::string m_strVertexSource;
    std::string m_strFragmentSource;
    std::map<std::string, std::unique_ptr<JCGpuProgram>> m_mapPrograms;
    std::vector<std::string> m_vAttributeNames;
};

} // namespace orva
