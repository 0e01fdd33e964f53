#include "support/HeadlessGL.h"

#include <GLES2/gl2.h>

#include <cstdlib>
#include <cstring>

namespace orva::test {

HeadlessGL::HeadlessGL(int width, int height, float scale, bool forceES2) {
    host::GLViewConfig config;
    config.widthPoints = width;
    config.heightPoints = height;
    config.scale = scale;
    config.forceES2 = forceES2;
    m_view = host::createHeadlessGLView(config, &m_error);
    if (m_view) bindDefault();
}

void HeadlessGL::bindDefault() {
    m_view->makeCurrent();
    glBindFramebuffer(GL_FRAMEBUFFER, m_view->defaultFramebuffer());
    glViewport(0, 0, m_view->pixelWidth(), m_view->pixelHeight());
}

Rgba HeadlessGL::pixel(int x, int y) {
    Rgba out{};
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_FRAMEBUFFER, m_view->defaultFramebuffer());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, m_view->pixelHeight() - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
    return out;
}

bool glSkipAllowed() {
    const char* allow = std::getenv("QUARN_ALLOW_NO_GL");
    return allow && std::strcmp(allow, "1") == 0;
}

} // namespace orva::test
