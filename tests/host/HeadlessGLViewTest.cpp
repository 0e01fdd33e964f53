/*
 * Checks the offscreen GL view that the drawing tests rely on. Each test creates a HeadlessGL of
 * its own, clears it to a known colour or queries it, and reads the result back through pixel,
 * which counts rows from the top, or through a whole snapshot. Between them they cover size and
 * scale, depth and stencil, the fallback from ES 3 to ES 2, and resizing.
 */
#include "support/HeadlessGL.h"

#include <GLES3/gl3.h>
#include <gtest/gtest.h>

#include <cstdlib>

using orva::test::HeadlessGL;
using orva::test::Rgba;

TEST(HeadlessGLView, ClearsToExactPixelsInItsOwnFramebuffer) {
    HeadlessGL gl(32, 16, 2.0f);
    ASSERT_TRUE(gl.ok()) << gl.error();
    EXPECT_EQ(gl.view().pixelWidth(), 64);
    EXPECT_EQ(gl.view().pixelHeight(), 32);
    // The view draws into a framebuffer object, so code that binds framebuffer 0 as the default
    // would miss it.
    EXPECT_GT(gl.view().defaultFramebuffer(), 0u);

    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 8, 8); // bottom-left corner in GL terms
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);

    EXPECT_EQ(gl.pixel(40, 4), (Rgba{255, 0, 0, 255}));
    // GL counts rows from the bottom, so the 8 x 8 scissor box at (0, 0) covers the last rows of
    // the 32, where y = 31 is.
    EXPECT_EQ(gl.pixel(0, 31), (Rgba{0, 0, 255, 255}));

    std::vector<uint8_t> shot = gl.view().snapshot();
    ASSERT_EQ(shot.size(), 64u * 32u * 4u);
    // Snapshot rows run top to bottom: the blue corner is in the last rows.
    const size_t bottomLeft = (31u * 64u) * 4u;
    // Four bytes a pixel, red first: offset 2 is the blue byte.
    EXPECT_EQ(shot[bottomLeft + 2], 255);
    EXPECT_EQ(shot[0], 255);
    EXPECT_EQ(shot[2], 0);
}

TEST(HeadlessGLView, HasDepthAndStencilBuffers) {
    HeadlessGL gl(16, 16);
    ASSERT_TRUE(gl.ok()) << gl.error();
    GLint depth = 0, stencil = 0;
    // The _ATTACHMENT names are valid only for a framebuffer object, so this relies on the view's
    // own being bound after construction.
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT,
                                          GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE, &depth);
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT,
                                          GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE, &stencil);
    EXPECT_EQ(depth, 24);
    EXPECT_EQ(stencil, 8);
    EXPECT_EQ(gl.view().glesMajorVersion(), 3);
}

TEST(HeadlessGLView, FallsBackToES2WhenES3IsRefused) {
    // Mesa then refuses any ES 3 context, as a device limited to ES 2 would.
    setenv("MESA_GLES_VERSION_OVERRIDE", "2.0", 1);
    HeadlessGL gl(8, 8);
    // The variable matters only while the context is created. It is removed at once so that later
    // tests in the process can get ES 3 again.
    unsetenv("MESA_GLES_VERSION_OVERRIDE");
    ASSERT_TRUE(gl.ok()) << gl.error();
    EXPECT_EQ(gl.view().glesMajorVersion(), 2);
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    ASSERT_NE(version, nullptr);
    EXPECT_NE(std::string(version).find("OpenGL ES 2"), std::string::npos) << version;
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(gl.pixel(3, 3), (Rgba{0, 0, 255, 255}));
}

TEST(HeadlessGLView, ResizeKeepsDrawingIntoANewFramebufferOfTheNewSize) {
    HeadlessGL gl(8, 8);
    ASSERT_TRUE(gl.ok()) << gl.error();
    ASSERT_TRUE(gl.view().resize(20, 10));
    // Resizing makes a new framebuffer, so it must be bound before drawing. Pixel (19, 9) is its
    // last corner, outside the old 8 x 8 area.
    gl.bindDefault();
    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(gl.view().snapshot().size(), 20u * 10u * 4u);
    EXPECT_EQ(gl.pixel(19, 9), (Rgba{0, 255, 0, 255}));
}
