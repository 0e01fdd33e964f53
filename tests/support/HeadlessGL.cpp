/*
 * Makes an offscreen GL view for tests, reads single pixels back from it, and checks that drawing
 * code leaves GL state as it found it. For that check a CachedGLState sets unusual values on
 * construction, the test then draws, and expectKept() compares the current state with those
 * values. All of it acts on whichever context is current.
 */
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
    // On failure m_view stays null and m_error tells why, so ok() has to be checked before the
    // other calls.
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
    // GL counts rows from the bottom: in a view 64 pixels high, y = 0 reads row 63.
    glReadPixels(x, m_view->pixelHeight() - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
    return out;
}

// Unset, or set to anything but exactly "1", means no skipping.
bool glSkipAllowed() {
    const char* allow = std::getenv("QUARN_ALLOW_NO_GL");
    return allow && std::strcmp(allow, "1") == 0;
}

// Expects texture unit 0 to be active on entry, as expectKept() looks for the texture there.
CachedGLState::CachedGLState() {
    glGenBuffers(1, &m_buffer);
    glBindBuffer(GL_ARRAY_BUFFER, m_buffer);
    glGenTextures(1, &m_texture);
    glBindTexture(GL_TEXTURE_2D, m_texture);
    glActiveTexture(GL_TEXTURE2);
    glDisable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_DST_ALPHA);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 1, 1);
    glViewport(1, 2, 3, 4);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
    glEnableVertexAttribArray(1);
}

// Deleting the bound texture and buffer also resets their bindings to 0. The blend function and
// the viewport keep the values set above.
CachedGLState::~CachedGLState() {
    glDisable(GL_SCISSOR_TEST);
    glDisableVertexAttribArray(1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glActiveTexture(GL_TEXTURE0);
    glDeleteTextures(1, &m_texture);
    glDeleteBuffers(1, &m_buffer);
}

void CachedGLState::expectKept() const {
    GLint value = 0;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &value);
    EXPECT_EQ(GLuint(value), m_buffer);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &value);
    EXPECT_EQ(value, GL_TEXTURE2);
    // The texture was bound on unit 0, before unit 2 was made active.
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &value);
    EXPECT_EQ(GLuint(value), m_texture);
    glActiveTexture(GL_TEXTURE2);
    // The constructor binds no program, so this holds only if none was in use before and the
    // drawing code unbound its own.
    glGetIntegerv(GL_CURRENT_PROGRAM, &value);
    EXPECT_EQ(value, 0);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    glGetIntegerv(GL_BLEND_SRC_RGB, &value);
    EXPECT_EQ(value, GL_SRC_ALPHA);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &value);
    EXPECT_EQ(value, GL_DST_ALPHA);
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    GLint box[4];
    glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_EQ(box[2], 1);
    glGetIntegerv(GL_VIEWPORT, box);
    EXPECT_EQ(box[0], 1);
    EXPECT_EQ(box[3], 4);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &value);
    EXPECT_EQ(value, 8);
    glGetVertexAttribiv(1, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &value);
    EXPECT_EQ(value, 1);
    // Attribute 0 was not enabled here, so finding it on means the drawing code left it so.
    glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &value);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace orva::test
