// NoopOrvaGL: a GL wrapper whose every operation does nothing and answers 0, false or empty,
// so the render stream's decoding and dispatch run at full speed without GL. Only the nested
// replay (command 6) is kept: it is decoding, not GL.
#pragma once

#include "render/JCOrvaGL.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orva::fuzz {

// Takes the place of a JCOrvaGL through virtual calls and adds no fields of its own. The inherited
// constructors still build the base object in full, although these bodies use none of its state.
// The override keyword turns a changed base signature into a compile error, but a new virtual that
// has a body in the base would run that body until it is stubbed here too.
class NoopOrvaGL final : public JCOrvaGL {
public:
    using JCOrvaGL::JCOrvaGL;

    // State setters leave no trace, so a later query can't reflect them: enable followed by
    // isEnabled still gives false. Results therefore don't depend on the order of the calls.
    void activeTexture(uint32_t) override {}
    void attachShader(uint32_t, uint32_t) override {}
    void bindAttribLocation(uint32_t, uint32_t, const char*) override {}
    void bindBuffer(uint32_t, uint32_t) override {}
    void bindFramebuffer(uint32_t, uint32_t) override {}
    void bindRenderbuffer(uint32_t, uint32_t) override {}
    void bindTexture(uint32_t, uint32_t) override {}
    void blendColor(float, float, float, float) override {}
    void blendEquation(uint32_t) override {}
    void blendEquationSeparate(uint32_t, uint32_t) override {}
    void blendFunc(uint32_t, uint32_t) override {}
    void blendFuncSeparate(uint32_t, uint32_t, uint32_t, uint32_t) override {}
    // This form takes a size without a pointer, while bufferData below takes the bytes as well.
    // Neither allocates, so a huge or negative size costs nothing here.
    void bufferDataSize(uint32_t, int32_t, uint32_t) override {}
    // The pointer is not dereferenced, so null or a short block makes no difference at this point.
    // What gets exercised is the caller's work in deriving the pointer and size.
    void bufferData(uint32_t, int32_t, const void*, uint32_t) override {}
    void bufferSubData(uint32_t, int32_t, int32_t, const void*) override {}
    // 0 is not GL_FRAMEBUFFER_COMPLETE (0x8CD5), so a caller that tests for completeness takes its
    // incomplete path.
    uint32_t checkFramebufferStatus(uint32_t) override { return 0; }
    void clear(uint32_t) override {}
    void clearColor(float, float, float, float) override {}
    void clearDepth(float) override {}
    void clearStencil(int32_t) override {}
    void colorMask(bool, bool, bool, bool) override {}
    void compileShader(uint32_t) override {}
    // The compressed bytes are not touched, and the format, dimensions and size are not checked
    // against each other.
    void compressedTexImage2D(uint32_t, int32_t, uint32_t, int32_t, int32_t, int32_t, int32_t,
                              const void*) override {}
    void compressedTexSubImage2D(uint32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t, int32_t,
                                 const void*) override {}
    void copyTexImage2D(uint32_t, int32_t, uint32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override {}
    void copyTexSubImage2D(uint32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override {
    }
    // In GL, 0 is the name that stands for no object, so to a caller that checks the result each
    // create call here looks like a failed one. The id passed in is not recorded either.
    uint32_t createBuffer(uint32_t) override { return 0; }
    uint32_t createFramebuffer(uint32_t) override { return 0; }
    uint32_t createProgram(uint32_t) override { return 0; }
    uint32_t createRenderbuffer(uint32_t) override { return 0; }
    uint32_t createShader(uint32_t, uint32_t) override { return 0; }
    uint32_t createTexture(uint32_t) override { return 0; }
    void cullFace(uint32_t) override {}
    // Deleting needs no matching create: an unknown, repeated or zero id is accepted alike, as no
    // table is consulted.
    void deleteBuffer(uint32_t) override {}
    void deleteFramebuffer(uint32_t) override {}
    void deleteProgram(uint32_t) override {}
    void deleteRenderbuffer(uint32_t) override {}
    void deleteShader(uint32_t) override {}
    void deleteTexture(uint32_t) override {}
    void depthFunc(uint32_t) override {}
    void depthMask(bool) override {}
    void depthRange(float, float) override {}
    void detachShader(uint32_t, uint32_t) override {}
    void disable(uint32_t) override {}
    void disableVertexAttribArray(uint32_t) override {}
    // First vertex and count are dropped without a look at the bound buffers, so a draw takes the
    // same time for 3 vertices as for 2 billion.
    void drawArrays(uint32_t, int32_t, int32_t) override {}
    void drawElements(uint32_t, int32_t, uint32_t, int32_t) override {}
    void enable(uint32_t) override {}
    void enableVertexAttribArray(uint32_t) override {}
    void finish() override {}
    void flush() override {}
    void framebufferRenderbuffer(uint32_t, uint32_t, uint32_t, uint32_t) override {}
    void framebufferTexture2D(uint32_t, uint32_t, uint32_t, uint32_t, int32_t) override {}
    void frontFace(uint32_t) override {}
    void generateMipmap(uint32_t) override {}
    // 0 is a valid location, since GL reports a missing attribute as -1. Every name therefore
    // appears to be found, at location 0, and callers go on as if the attribute existed.
    int32_t getAttribLocation(uint32_t, const char*) override { return 0; }
    int32_t getBufferParameter(uint32_t, uint32_t) override { return 0; }
    // The output vector is emptied so that values from an earlier query can't be taken for this
    // one's: a vector that arrives with 4 entries goes back with none, matching the returned 0.
    // Callers must check its size before they index it.
    int32_t getParameter(uint32_t, std::vector<double>& r_values) override {
        r_values.clear();
        return 0;
    }
    // The struct is left as the caller passed it, so its fields mean something only if the caller
    // set them beforehand. The false result is the sole sign that nothing was filled in.
    bool getActiveInfo(uint32_t, uint32_t, bool, JCShaderActiveInfo*) override { return false; }
    // The empty braces value-initialize the result, so members without a default initializer of
    // their own come back as zero rather than indeterminate.
    JCShaderPrecision getShaderPrecisionFormat(uint32_t, uint32_t) override { return {}; }
    std::string getString(uint32_t) override { return {}; }
    // 0 is GL_NO_ERROR, so a loop that drains pending errors ends at its first call. A constant
    // nonzero answer would keep such a loop running forever.
    uint32_t getError() override { return 0; }
    int32_t getFramebufferAttachmentParameter(uint32_t, uint32_t, uint32_t) override { return 0; }
    // For a status query 0 reads as GL_FALSE, so a program appears unlinked even after
    // linkProgram. For a count or a log length it reads as none, which agrees with the empty info
    // log below.
    int32_t getProgramParameter(uint32_t, uint32_t) override { return 0; }
    std::string getProgramInfoLog(uint32_t) override { return {}; }
    int32_t getRenderbufferParameter(uint32_t, uint32_t) override { return 0; }
    // As with programs, a compile status of 0 reads as failed, whatever source was supplied.
    int32_t getShaderParameter(uint32_t, uint32_t) override { return 0; }
    std::string getShaderInfoLog(uint32_t) override { return {}; }
    std::string getShaderSource(uint32_t) override { return {}; }
    int32_t getTexParameter(uint32_t, uint32_t) override { return 0; }
    int32_t getUniform(uint32_t, int32_t) override { return 0; }
    // Like getAttribLocation, this answers a usable location instead of -1, for any program and
    // any name.
    int32_t getUniformLocation(uint32_t, uint32_t, const char*) override { return 0; }
    int32_t getVertexAttrib(uint32_t, uint32_t) override { return 0; }
    int32_t getVertexAttribOffset() override { return 0; }
    void hint(uint32_t, uint32_t) override {}
    // The is-queries agree with the create calls: no object was made, so no id is one.
    bool isBuffer(uint32_t) override { return false; }
    bool isEnabled(uint32_t) override { return false; }
    bool isFramebuffer(uint32_t) override { return false; }
    bool isProgram(uint32_t) override { return false; }
    bool isRenderbuffer(uint32_t) override { return false; }
    bool isShader(uint32_t) override { return false; }
    bool isTexture(uint32_t) override { return false; }
    void lineWidth(float) override {}
    void linkProgram(uint32_t) override {}
    void pixelStorei(uint32_t, int32_t) override {}
    void polygonOffset(float, float) override {}
    // No pixels are fetched and no completion is signalled from here, so a caller waiting for the
    // outcome gets none through this call.
    void readPixelsAsync(int32_t, int32_t, int32_t, int32_t, uint32_t, uint32_t, int32_t, int32_t) override {}
    void renderbufferStorage(uint32_t, uint32_t, int32_t, int32_t) override {}
    void sampleCoverage(float, bool) override {}
    void scissor(int32_t, int32_t, int32_t, int32_t) override {}
    // The text is neither read nor kept, which is why getShaderSource has nothing to give back.
    void shaderSource(uint32_t, const char*, int32_t) override {}
    void stencilFunc(uint32_t, int32_t, uint32_t) override {}
    void stencilFuncSeparate(uint32_t, uint32_t, int32_t, uint32_t) override {}
    void stencilMask(uint32_t) override {}
    void stencilMaskSeparate(uint32_t, uint32_t) override {}
    void stencilOp(uint32_t, uint32_t, uint32_t) override {}
    void stencilOpSeparate(uint32_t, uint32_t, uint32_t, uint32_t) override {}
    // Unlike the compressed uploads, the pointer comes with a size_t, and both are ignored
    // together with the dimensions.
    void texImage2D(uint32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t, uint32_t, const void*,
                    size_t) override {}
    void texSubImage2D(uint32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t, uint32_t, const void*,
                       size_t) override {}
    void texParameterf(uint32_t, uint32_t, float) override {}
    void texParameteri(uint32_t, uint32_t, int32_t) override {}
    void uniform1f(uint32_t, float) override {}
    // In the vector forms the count and the pointer are both unused, so the values behind the
    // pointer are not read, even for a count above zero.
    void uniform1fv(uint32_t, int32_t, const float*) override {}
    void uniform1i(uint32_t, int32_t) override {}
    void uniform1iv(uint32_t, int32_t, const int32_t*) override {}
    void uniform2f(uint32_t, float, float) override {}
    void uniform2fv(uint32_t, int32_t, const float*) override {}
    void uniform2i(uint32_t, int32_t, int32_t) override {}
    void uniform2iv(uint32_t, int32_t, const int32_t*) override {}
    void uniform3f(uint32_t, float, float, float) override {}
    void uniform3fv(uint32_t, int32_t, const float*) override {}
    void uniform3i(uint32_t, int32_t, int32_t, int32_t) override {}
    void uniform3iv(uint32_t, int32_t, const int32_t*) override {}
    void uniform4f(uint32_t, float, float, float, float) override {}
    void uniform4fv(uint32_t, int32_t, const float*) override {}
    void uniform4i(uint32_t, int32_t, int32_t, int32_t, int32_t) override {}
    void uniform4iv(uint32_t, int32_t, const int32_t*) override {}
    void uniformMatrix2fv(uint32_t, int32_t, uint8_t, const float*) override {}
    void uniformMatrix3fv(uint32_t, int32_t, uint8_t, const float*) override {}
    void uniformMatrix4fv(uint32_t, int32_t, uint8_t, const float*) override {}
    void useProgram(uint32_t) override {}
    void validateProgram(uint32_t) override {}
    void vertexAttrib1f(uint32_t, float) override {}
    void vertexAttrib1fv(uint32_t, const float*) override {}
    void vertexAttrib2f(uint32_t, float, float) override {}
    void vertexAttrib2fv(uint32_t, const float*) override {}
    void vertexAttrib3f(uint32_t, float, float, float) override {}
    void vertexAttrib3fv(uint32_t, const float*) override {}
    void vertexAttrib4f(uint32_t, float, float, float, float) override {}
    void vertexAttrib4fv(uint32_t, const float*) override {}
    void vertexAttribPointer(uint32_t, int32_t, uint32_t, bool, int32_t, int32_t) override {}
    void viewport(int32_t, int32_t, int32_t, int32_t) override {}
    // The destination is not written, so the caller's buffer keeps its earlier contents, and a
    // buffer that was never initialized stays that way.
    void readPixels(int32_t, int32_t, int32_t, int32_t, uint32_t, uint32_t, void*) override {}
    uint32_t createVertexArray(uint32_t) override { return 0; }
    void bindVertexArray(uint32_t) override {}
    void deleteVertexArray(uint32_t) override {}
    void vertexAttribDivisor(uint32_t, uint32_t) override {}
    void drawArraysInstanced(uint32_t, int32_t, int32_t, int32_t) override {}
    void drawElementsInstanced(uint32_t, int32_t, uint32_t, int32_t, int32_t) override {}
    void copyTextureFlipped(int32_t, int32_t, uint32_t) override {}
    void texStorage2D(uint32_t, int32_t, uint32_t, int32_t, int32_t) override {}
    // Decoding, not GL: nested encoders still replay through the dispatcher.
    void runCommandBuffer(int32_t id) override { JCOrvaGL::runCommandBuffer(id); }
    // The create stubs make no GL objects, so there are none of theirs to release, and repeated
    // calls are harmless.
    void releaseAllGLObjects() override {}
    // The name removals pair with the create stubs, which store no names: an id passed here has no
    // entry made by them to drop.
    void removeTextureName(uint32_t) override {}
    void removeFramebufferName(uint32_t) override {}
    void removeProgramName(uint32_t) override {}
    void removeShaderName(uint32_t) override {}
    void removeRenderbufferName(uint32_t) override {}
    void removeBufferName(uint32_t) override {}
    void removeVertexArrayName(uint32_t) override {}
};

} // namespace orva::fuzz
