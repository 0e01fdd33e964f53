// JCGpuProgram: one GL program built from its JCGpuProgramTemplate's sources with a
// definitions text in front of each. Compiled and linked at the first getProgram; a failed
// build answers 0 and is tried again at the next request. GL thread only.
#pragma once

#include <cstdint>
#include <string>

namespace orva {

class JCGpuProgramTemplate;

class JCGpuProgram {
public:
    JCGpuProgram(JCGpuProgramTemplate* owner, const std::string& definitions);
    ~JCGpuProgram();
    JCGpuProgram(const JCGpuProgram&) = delete;
    JCGpuProgram& operator=(const JCGpuProgram&) = delete;

    // The GL program name, building first while it is 0; 0 when the build fails.
    uint32_t getProgram();
    // Builds from the sources; false when a shader does not compile or the program does not
    // link, and then nothing of the build is kept (every name stays 0).
    bool compile();
    // Deletes the shader when it did not compile (the log is logged).
    bool checkCompile(uint32_t shader, const char* label);
    // Deletes the GL shaders and program; the names become 0.
    void releaseGLObjects();

    uint32_t m_nVertexShader = 0;
    uint32_t m_nFragmentShader = 0;
    JCGpuProgramTemplate* m_pTemplate;
    std::string m_strDefinitions;
    uint32_t m_nProgram = 0;
    // Builds attempted (tests read it).
    int32_t m_nBuildCount = 0;
};

} // namespace orva
