/*
 * Builds a GL program on demand from a template's two sources, with the definitions text in front
 * of both. getProgram runs compile while no program is held. compile makes the vertex shader, then
 * the fragment shader, fixes the attribute locations, links, and stores the three names once the
 * link has succeeded. A failing step deletes what that attempt made so far, so the members hold
 * either a whole build or zeros.
 */
#include "render/JCGpuProgram.h"

#include "core/JCLog.h"
#include "render/JCGpuProgramTemplate.h"
#include "render/JCOrvaGL.h"

#include <GLES2/gl2.h>

#include <vector>

namespace orva {

namespace {

// Asks for the length first, then the text. GL_INFO_LOG_LENGTH counts the closing null and written
// does not, so the string is cut to written: the log "abc" gives length 4 and written 3. No log
// gives an empty string.
std::string infoLog(uint32_t object, bool program) {
    GLint length = 0;
    if (program)
        glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    else
        glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    if (length <= 0) return {};
    std::vector<char> log(size_t(length) + 1, 0);
    GLsizei written = 0;
    if (program)
        glGetProgramInfoLog(object, length, &written, log.data());
    else
        glGetShaderInfoLog(object, length, &written, log.data());
    if (written < 0 || written > length) written = 0;
    return std::string(log.data(), size_t(written));
}

uint32_t makeShader(GLenum type, const std::string& definitions, const std::string& source) {
    return JCOrvaGL::compileTaggedShader(type, definitions + source);
}

} // namespace

JCGpuProgram::JCGpuProgram(JCGpuProgramTemplate* owner, const std::string& definitions)
    : m_pTemplate(owner), m_strDefinitions(definitions) {}

JCGpuProgram::~JCGpuProgram() {
    releaseGLObjects();
}

uint32_t JCGpuProgram::getProgram() {
    if (m_nProgram == 0) compile();
    return m_nProgram;
}

bool JCGpuProgram::checkCompile(uint32_t shader, const char* label) {
    GLint status = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status) return true;
    const std::string log = infoLog(shader, false);
    if (!log.empty())
        logError("JCGpuProgram::checkCompile Could not compile shader %s:\n%s\n", label, log.c_str());
    glDeleteShader(shader);
    return false;
}

bool JCGpuProgram::compile() {
    ++m_nBuildCount;
    // A rebuild after a failed link must not leave the earlier shaders behind.
    releaseGLObjects();
    const uint32_t vs = makeShader(GL_VERTEX_SHADER, m_strDefinitions, m_pTemplate->m_strVertexSource);
    if (!vs) return false;
    if (!checkCompile(vs, "VS")) return false;
    const uint32_t ps = makeShader(GL_FRAGMENT_SHADER, m_strDefinitions, m_pTemplate->m_strFragmentSource);
    // When checkCompile answers false it has already deleted ps, so the vertex shader is what
    // remains to delete here.
    if (!ps || !checkCompile(ps, "PS")) {
        glDeleteShader(vs);
        return false;
    }
    const GLuint program = glCreateProgram();
    GLint linked = 0;
    if (program) {
        glAttachShader(program, vs);
        glAttachShader(program, ps);
        // The position in m_vAttributeNames is the location: the first name gets 0, the second 1.
        // GL applies these bindings at the next link, so they must stand before glLinkProgram.
        const auto& names = m_pTemplate->m_vAttributeNames;
        for (size_t i = 0; i < names.size(); ++i)
            glBindAttribLocation(program, GLuint(i), names[i].c_str());
        glLinkProgram(program);
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (linked != 1) {
            const std::string log = infoLog(program, true);
            if (!log.empty()) logError("JCGpuProgram::compile Could not link program:\n%s\n", log.c_str());
        }
    }
    if (linked != 1) {
        // A program that did not link is no program: nothing of it is kept, and the next
        // request builds again from the sources.
        if (program) glDeleteProgram(program);
        glDeleteShader(vs);
        glDeleteShader(ps);
        return false;
    }
    m_nVertexShader = vs;
    m_nFragmentShader = ps;
    m_nProgram = program;
    return true;
}

void JCGpuProgram::releaseGLObjects() {
    if (m_nVertexShader) glDeleteShader(m_nVertexShader);
    if (m_nFragmentShader) glDeleteShader(m_nFragmentShader);
    if (m_nProgram) glDeleteProgram(m_nProgram);
    // Zeroing makes a second call harmless, as when the template releases a program and its
    // destructor then releases again.
    m_nVertexShader = m_nFragmentShader = m_nProgram = 0;
}

} // namespace orva
