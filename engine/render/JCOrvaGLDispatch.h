// JCOrvaGLDispatch: decodes the render command stream on the GL thread. A table of 277
// handlers indexed by command number; each handler reads its words in the order the script
// wrote them and makes one call on the GL wrapper, JCWebGLPlus or the image manager. All
// reads go through argsFit() and blobArg(), the one place that checks a command against the
// bytes present: a command that would run past its segment stops that segment (logged once
// per buffer) and decoding goes on with the next one, so the next frame renders normally.
// Nested encoders (command 6) replay with a depth limit and a shared budget of bytes per
// top-level dispatch, and never re-enter a running one.
#pragma once

#include "render/JCCommandEncoderBuffer.h"

#include <cstdint>

namespace orva {

// Command numbers of the render stream, as the script-side encoder writes them.
enum OrvaGLCommand : int32_t {
    // Unscoped enumerators on a 32-bit signed type, so each number is one signed stream word and
    // the plain names (clear, enable, hint, flush) are visible throughout orva. Zero is a real
    // command here, so a zeroed word in command position means uniformMatrix2fvEx, not padding or
    // an end mark.
    uniformMatrix2fvEx = 0,
    uniformMatrix3fvEx = 1,
    uniformMatrix4fvEx = 2,
    addShaderUniform = 3,
    uploadShaderUniforms = 4,
    uploadShaderUniformsBuffer = 5,
    // The one number whose handler leads back into the decoder, which is why the depth limit, the
    // byte budget and the check on running readers all concern this command.
    runCommandBuffer = 6,
    loadRegisterFromData = 7,
    loadRegisterFromArrayBuffer = 8,
    // Numbers 9 to 14 have no name, so the enum cannot serve as a dense list. A loop over the
    // table must count from 0 to kCommandCount - 1 instead of walking the names.
    operateRegister = 15,
    storeRegisterToArrayBuffer = 16,
    setImage = 64,
    deleteImage = 65,
    releaseImageBitmap = 66,
    setImageReleaseSpaceTime = 67,
    setImagePremultiplyAlpha = 68,
    perfAddData = 69,
    perfUpdateData = 70,
    setMainContextSize = 71,
    getContextAttributes = 128,
    isContextLost = 129,
    getSupportedExtensions = 130,
    getExtension = 131,
    activeTexture = 132,
    attachShader = 133,
    bindAttribLocation = 134,
    bindBuffer = 135,
    bindFramebuffer = 136,
    bindRenderbuffer = 137,
    bindTexture = 138,
    // Unlike its neighbours, useTexture has no WebGL call of the same name; do not treat it as
    // another spelling of bindTexture when changing either one.
    useTexture = 139,
    blendColor = 140,
    blendEquation = 141,
    blendEquationSeparate = 142,
    blendFunc = 143,
    blendFuncSeparate = 144,
    // WebGL overloads bufferData on a size or on data. Stream words carry no type, so the two
    // forms need separate numbers: this one for a size, 146 for the bytes themselves.
    bufferDataSize = 145,
    bufferData = 146,
    bufferSubData = 147,
    checkFramebufferStatus = 148,
    clear = 149,
    clearColor = 150,
    clearDepth = 151,
    clearStencil = 152,
    colorMask = 153,
    compileShader = 154,
    copyTexImage2D = 155,
    copyTexSubImage2D = 156,
    createBuffer = 157,
    createFramebuffer = 158,
    createProgram = 159,
    createRenderbuffer = 160,
    createShader = 161,
    createTexture = 162,
    cullFace = 163,
    deleteBuffer = 164,
    deleteFramebuffer = 165,
    deleteProgram = 166,
    deleteRenderbuffer = 167,
    deleteShader = 168,
    deleteTexture = 169,
    depthFunc = 170,
    depthMask = 171,
    depthRange = 172,
    detachShader = 173,
    disable = 174,
    disableVertexAttribArray = 175,
    drawArrays = 176,
    drawElements = 177,
    enable = 178,
    enableVertexAttribArray = 179,
    finish = 180,
    flush = 181,
    framebufferRenderbuffer = 182,
    framebufferTexture2D = 183,
    frontFace = 184,
    generateMipmap = 185,
    getActiveAttrib = 186,
    getActiveUniform = 187,
    getAttribLocation = 188,
    getBufferParameter = 190,
    // GL's error query also clears the flag it reports, so an extra call made while decoding, for
    // instance for debugging, would take away the error the script expects to read here.
    getError = 191,
    getFramebufferAttachmentParameter = 192,
    getProgramParameter = 193,
    getProgramInfoLog = 194,
    getRenderbufferParameter = 195,
    getShaderPrecisionFormat = 196,
    getShaderParameter = 197,
    getShaderInfoLog = 198,
    getShaderSource = 199,
    getTexParameter = 200,
    getUniform = 201,
    getUniformLocation = 202,
    getVertexAttrib = 203,
    getVertexAttribOffset = 204,
    hint = 205,
    isBuffer = 206,
    isEnabled = 207,
    isFramebuffer = 208,
    isProgram = 209,
    isRenderbuffer = 210,
    isShader = 211,
    isTexture = 212,
    lineWidth = 213,
    linkProgram = 214,
    // Sticks until it is changed, so its place before an upload in the stream matters. WebGL also
    // defines parameters for flipping and premultiplying that GL ES does not have, so not each
    // value can go straight to the driver.
    pixelStorei = 215,
    polygonOffset = 216,
    readPixels = 217,
    renderbufferStorage = 218,
    sampleCoverage = 219,
    scissor = 220,
    shaderSource = 221,
    stencilFunc = 222,
    stencilFuncSeparate = 223,
    stencilMask = 224,
    stencilMaskSeparate = 225,
    stencilOp = 226,
    stencilOpSeparate = 227,
    texImage2D = 228,
    texParameterf = 229,
    texParameteri = 230,
    texSubImage2D = 231,
    // In GL the count of the vector forms is in vectors, not floats. For uniform3fv, 24 bytes are
    // 24 / 4 = 6 floats and 6 / 3 = 2 vectors, so the count is 2.
    uniform1f = 232,
    uniform1fv = 233,
    uniform1i = 234,
    uniform1iv = 235,
    uniform2f = 236,
    uniform2fv = 237,
    uniform2i = 238,
    uniform2iv = 239,
    uniform3f = 240,
    uniform3fv = 241,
    uniform3i = 242,
    uniform3iv = 243,
    uniform4f = 244,
    uniform4fv = 245,
    uniform4i = 246,
    uniform4iv = 247,
    // One 4x4 float matrix is 16 * 4 = 64 bytes, so 128 bytes are a count of 2. The 2x2 and 3x3
    // forms take 16 and 36 bytes a matrix.
    uniformMatrix2fv = 248,
    uniformMatrix3fv = 249,
    uniformMatrix4fv = 250,
    useProgram = 251,
    validateProgram = 252,
    vertexAttrib1f = 253,
    vertexAttrib1fv = 254,
    vertexAttrib2f = 255,
    vertexAttrib2fv = 256,
    vertexAttrib3f = 257,
    vertexAttrib3fv = 258,
    vertexAttrib4f = 259,
    vertexAttrib4fv = 260,
    // GL ties the attribute to the buffer bound to the array target at the time of this call, and
    // the last argument is then a byte offset into it. Moving the command ahead of its bindBuffer
    // would make it read from another buffer.
    vertexAttribPointer = 261,
    viewport = 262,
    compressedTexImage2D = 264,
    // Carries raw pixels, as opposed to texImage2D; the forms have separate numbers because the
    // stream cannot show which WebGL overload was called.
    texImage2DPixels = 265,
    texSubImage2DPixels = 266,
    // Vertex arrays, instancing and texStorage2D are core from GL ES 3.0 on; under ES 2.0 they
    // exist only as extensions.
    createVertexArray = 267,
    bindVertexArray = 268,
    deleteVertexArray = 269,
    readPixelsAsync = 270,
    compressedTexSubImage2D = 271,
    vertexAttribDivisor = 272,
    drawArraysInstanced = 273,
    drawElementsInstanced = 274,
    copyTextureFlipped = 275,
    texStorage2D = 276
};

// Holds nothing but static members, so depth, budget and log flags are shared by all buffers. Two
// threads decoding at once would mix those counts, hence one decoding thread.
class JCOrvaGLDispatch {
public:
    // One more than the highest number, texStorage2D = 276, so valid indexes run from 0 to 276.
    // The command word is signed: a range check has to turn away negative numbers as well as 277
    // and up before the table is indexed. Adding command 277 means raising this to 278 together
    // with a new table entry.
    static constexpr int32_t kCommandCount = 277;
    // Bounds the native stack, since each nested replay runs inside the handler of the one above
    // it. Depth alone does not bound the work: if each of 8 levels replayed the next one 10 times,
    // that would be 10^8 replays, which is what the byte budget is for.
    static constexpr int32_t kMaxNestingDepth = 8;
    // Stream bytes all nested replays of one top-level dispatch may decode together, so that
    // replays naming each other cannot multiply a short stream into unbounded work. A frame's
    // own stream is far smaller.
    static constexpr uint64_t kMaxNestedBytes = 4u << 20;
    // Caps log output only. A script that sends the same bad number each frame would otherwise
    // flood the log.
    static constexpr int32_t kMaxWrongCommandLogs = 8;
    using Handler = void (*)(JCCommandEncoderBuffer&);

    // Decodes the whole buffer from read position 0, segment by segment.
    static void dispatchAll(JCCommandEncoderBuffer& buffer);
    // Decodes one command at the read position; always true.
    static bool dispatchScriptCmd(JCCommandEncoderBuffer& buffer);
    // Command 6: replays a nested encoder's reader (refused past the depth limit or when the
    // reader is already being decoded).
    static void dispatchNested(JCCommandEncoderBuffer& reader);
    // Logs a refused replay, the first one of each top-level dispatch only.
    static void refuseNested(const char* why);

    // A plain static with no lock or atomic, so the value means something only on the decoding
    // thread. After a nested replay it can hold a command of the inner stream.
    static int32_t lastCommand() { return s_nLastCommand; }
    // Segments stopped for a bad command since start (tests read it).
    static int32_t stoppedStreams() { return s_nStoppedStreams; }

    // The argument reader: whether n fixed words are left (else the segment is stopped), then
    // the words. The check is inline and the stop out of line, so a handler stays a few
    // instructions and a tail call.
    static bool argsFit(JCCommandEncoderBuffer& buffer, uint32_t n, const char* handler) {
        // Summed in 64 bits so that a huge n cannot wrap: with n = 0x40000000, n * 4 is 0 in 32
        // bits and would pass. The end is exclusive: at position 40 with limit 52, n = 3 gives 52
        // and fits, n = 4 gives 56 and stops. For the check to hold a command to its segment,
        // limit() must be the end of the current segment while a handler runs, not the end of the
        // whole buffer.
        if (uint64_t(buffer.readPos()) + uint64_t(n) * 4 <= buffer.limit()) return true;
        stopShort(buffer, handler);
        // On false the handler must return at once, without takeArgs and without a GL call,
        // because its words are not all there.
        return false;
    }
    // Does no check of its own: call it only after argsFit has returned true for the same n, with
    // no read in between.
    static const int32_t* takeArgs(JCCommandEncoderBuffer& buffer, uint32_t n) {
        const uint32_t at = buffer.readPos();
        // Moves past the words before the handler uses them, so whatever is read next starts right
        // behind them. With at = 40 and n = 3 the position becomes 52 while the returned pointer
        // still refers to byte 40.
        buffer.setReadPos(at + n * 4);
        // Points into the buffer's own bytes rather than a copy, so use the words before anything
        // can change or move that storage. Float arguments arrive as bit patterns in these int32
        // words and must be reinterpreted, not converted: 1.0f is the word 0x3F800000.
        return reinterpret_cast<const int32_t*>(buffer.data() + at);
    }
    // Marked cold and noinline so the failure path stays out of each handler that inlines argsFit.
    // The handler name is passed along to say which command ran short.
    [[gnu::cold, gnu::noinline]] static void stopShort(JCCommandEncoderBuffer& buffer, const char* handler);
    // For arguments whose size comes from the stream and not from the handler. Such a size is
    // untested input, so a handler must take the Blob from here instead of computing a pointer and
    // length itself.
    static JCCommandEncoderBuffer::Blob blobArg(JCCommandEncoderBuffer& buffer, bool padded,
                                                const char* handler);

    // All handlers share one signature so they fit the Handler type. The order of these
    // declarations has no effect: the position in s_handlers alone ties a number to a handler. A
    // new command needs an enumerator, a declaration and a table entry at that same index.
    static void _orvaGL_uniformMatrix2fvEx(JCCommandEncoderBuffer& b);
    static void _orvaGL_uniformMatrix3fvEx(JCCommandEncoderBuffer& b);
    static void _orvaGL_uniformMatrix4fvEx(JCCommandEncoderBuffer& b);
    static void _orvaGL_addShaderUniform(JCCommandEncoderBuffer& b);
    static void _orvaGL_uploadShaderUniforms(JCCommandEncoderBuffer& b);
    static void _orvaGL_uploadShaderUniformsBuffer(JCCommandEncoderBuffer& b);
    // A buffer has a single read position, so replaying a reader that is still being decoded would
    // move the position under the outer loop. That is why a running reader is refused even when
    // depth and budget would allow it.
    static void _orvaGL_runCommandBuffer(JCCommandEncoderBuffer& b);
    static void _orvaGL_loadRegisterFromData(JCCommandEncoderBuffer& b);
    static void _orvaGL_loadRegisterFromArrayBuffer(JCCommandEncoderBuffer& b);
    static void _orvaGL_reserved2(JCCommandEncoderBuffer& b);
    static void _orvaGL_operateRegister(JCCommandEncoderBuffer& b);
    static void _orvaGL_storeRegisterToArrayBuffer(JCCommandEncoderBuffer& b);
    // Numbers without an enumerator, such as 17 to 63 and 72 to 127, still need a callable table
    // entry; one function can fill many slots.
    static void _orvaGL_nothing(JCCommandEncoderBuffer& b);
    static void _orvaGL_setImage(JCCommandEncoderBuffer& b);
    static void _orvaGL_deleteImage(JCCommandEncoderBuffer& b);
    static void _orvaGL_releaseImageBitmap(JCCommandEncoderBuffer& b);
    static void _orvaGL_setImageReleaseSpaceTime(JCCommandEncoderBuffer& b);
    static void _orvaGL_setImagePremultiplyAlpha(JCCommandEncoderBuffer& b);
    static void _orvaGL_perfAddData(JCCommandEncoderBuffer& b);
    static void _orvaGL_perfUpdateData(JCCommandEncoderBuffer& b);
    static void _orvaGL_setMainContextSize(JCCommandEncoderBuffer& b);
    // Handlers return void, so the query commands cannot hand back an answer as a return value; it
    // has to travel by another route than the decoder.
    static void _orvaGL_getContextAttributes(JCCommandEncoderBuffer& b);
    static void _orvaGL_isContextLost(JCCommandEncoderBuffer& b);
    static void _orvaGL_getSupportedExtensions(JCCommandEncoderBuffer& b);
    static void _orvaGL_getExtension(JCCommandEncoderBuffer& b);
    static void _orvaGL_activeTexture(JCCommandEncoderBuffer& b);
    static void _orvaGL_attachShader(JCCommandEncoderBuffer& b);
    // In GL the binding takes effect at the next linkProgram, so it has to come before the link in
    // the stream; on a program already linked it changes nothing until then.
    static void _orvaGL_bindAttribLocation(JCCommandEncoderBuffer& b);
    static void _orvaGL_bindBuffer(JCCommandEncoderBuffer& b);
    static void _orvaGL_bindFramebuffer(JCCommandEncoderBuffer& b);
    static void _orvaGL_bindRenderbuffer(JCCommandEncoderBuffer& b);
    static void _orvaGL_bindTexture(JCCommandEncoderBuffer& b);
    static void _orvaGL_useTexture(JCCommandEncoderBuffer& b);
    static void _orvaGL_blendColor(JCCommandEncoderBuffer& b);
    static void _orvaGL_blendEquation(JCCommandEncoderBuffer& b);
    static void _orvaGL_blendEquationSeparate(JCCommandEncoderBuffer& b);
    static void _orvaGL_blendFunc(JCCommandEncoderBuffer& b);
    static void _orvaGL_blendFuncSeparate(JCCommandEncoderBuffer& b);
    static void _orvaGL_bufferDataSize(JCCommandEncoderBuffer& b);
    static void _orvaGL_bufferData(JCCommandEncoderBuffer& b);
    static void _orvaGL_bufferSubData(JCCommandEncoderBuffer& b);
    static void _orvaGL_checkFramebufferStatus(JCCommandEncoderBuffer& b);
    static void _orvaGL_clear(JCCommandEncoderBuffer& b);
    static void _orvaGL_clearColor(JCCommandEncoderBuffer& b);
    static void _orvaGL_clearDepth(JCCommandEncoderBuffer& b);
    static void _orvaGL_clearStencil(JCCommandEncoderBuffer& b);
    static void _orvaGL_colorMask(JCCommandEncoderBuffer& b);
    static void _orvaGL_compileShader(JCCommandEncoderBuffer& b);
    static void _orvaGL_copyTexImage2D(JCCommandEncoderBuffer& b);
    static void _orvaGL_copyTexSubImage2D(JCCommandEncoderBuffer& b);
    static void _orvaGL_createBuffer(JCCommandEncoderBuffer& b);
    static void _orvaGL_createFramebuffer(JCCommandEncoderBuffer& b);
    static void _orvaGL_createProgram(JCCommandEncoderBuffer& b);
    static void _orvaGL_createRenderbuffer(JCCommandEncoderBuffer& b);
    static void _orvaGL_createShader(JCCommandEncoderBuffer& b);
    static void _orvaGL_createTexture(JCCommandEncoderBuffer& b);
    static void _orvaGL_cullFace(JCCommandEncoderBuffer& b);
    static void _orvaGL_deleteBuffer(JCCommandEncoderBuffer& b);
    static void _orvaGL_deleteFramebuffer(JCCommandEncoderBuffer& b);
    static void _orvaGL_deleteProgram(JCCommandEncoderBuffer& b);
    static void _orvaGL_deleteRenderbuffer(JCCommandEncoderBuffer& b);
    static void _orvaGL_deleteShader(JCCommandEncoderBuffer& b);
    static void _orvaGL_deleteTexture(JCCommandEncoderBuffer& b);
    static void _orvaGL_depthFunc(JCCommandEncoderBuffer& b);
    static void _orvaGL_depthMask(JCCommandEncoderBuffer& b);
    static void _orvaGL_depthRange(JCCommandEncoderBuffer& b);
    static void _orvaGL_detachShader(JCCommandEncoderBuffer& b);
    static void _orvaGL_disable(JCCommandEncoderBuffer& b);
    static void _orvaGL_disableVertexAttribArray(JCCommandEncoderBuffer& b);
    static void _orvaGL_drawArrays(JCCommandEncoderBuffer& b);
    // With an index buffer bound, GL reads the last argument as a byte offset into it: for 16-bit
    // indexes, starting at index 6 means offset 12.
    static void _orvaGL_drawElements(JCCommandEncoderBuffer& b);
    static void _orvaGL_enable(JCCommandEncoderBuffer& b);
    static void _orvaGL_enableVertexAttribArray(JCCommandEncoderBuffer& b);
    static void _orvaGL_finish(JCCommandEncoderBuffer& b);
    static void _orvaGL_flush(JCCommandEncoderBuffer& b);
    static void _orvaGL_framebufferRenderbuffer(JCCommandEncoderBuffer& b);
    static void _orvaGL_framebufferTexture2D(JCCommandEncoderBuffer& b);
    static void _orvaGL_frontFace(JCCommandEncoderBuffer& b);
    static void _orvaGL_generateMipmap(JCCommandEncoderBuffer& b);
    static void _orvaGL_getActiveAttrib(JCCommandEncoderBuffer& b);
    static void _orvaGL_getActiveUniform(JCCommandEncoderBuffer& b);
    static void _orvaGL_getAttribLocation(JCCommandEncoderBuffer& b);
    static void _orvaGL_getBufferParameter(JCCommandEncoderBuffer& b);
    static void _orvaGL_getError(JCCommandEncoderBuffer& b);
    static void _orvaGL_getFramebufferAttachmentParameter(JCCommandEncoderBuffer& b);
    static void _orvaGL_getProgramParameter(JCCommandEncoderBuffer& b);
    static void _orvaGL_getProgramInfoLog(JCCommandEncoderBuffer& b);
    static void _orvaGL_getRenderbufferParameter(JCCommandEncoderBuffer& b);
    static void _orvaGL_getShaderPrecisionFormat(JCCommandEncoderBuffer& b);
    static void _orvaGL_getShaderParameter(JCCommandEncoderBuffer& b);
    static void _orvaGL_getShaderInfoLog(JCCommandEncoderBuffer& b);
    static void _orvaGL_getShaderSource(JCCommandEncoderBuffer& b);
    static void _orvaGL_getTexParameter(JCCommandEncoderBuffer& b);
    static void _orvaGL_getUniform(JCCommandEncoderBuffer& b);
    static void _orvaGL_getUniformLocation(JCCommandEncoderBuffer& b);
    static void _orvaGL_getVertexAttrib(JCCommandEncoderBuffer& b);
    static void _orvaGL_getVertexAttribOffset(JCCommandEncoderBuffer& b);
    static void _orvaGL_hint(JCCommandEncoderBuffer& b);
    static void _orvaGL_isBuffer(JCCommandEncoderBuffer& b);
    static void _orvaGL_isEnabled(JCCommandEncoderBuffer& b);
    static void _orvaGL_isFramebuffer(JCCommandEncoderBuffer& b);
    static void _orvaGL_isProgram(JCCommandEncoderBuffer& b);
    static void _orvaGL_isRenderbuffer(JCCommandEncoderBuffer& b);
    static void _orvaGL_isShader(JCCommandEncoderBuffer& b);
    static void _orvaGL_isTexture(JCCommandEncoderBuffer& b);
    static void _orvaGL_lineWidth(JCCommandEncoderBuffer& b);
    static void _orvaGL_linkProgram(JCCommandEncoderBuffer& b);
    static void _orvaGL_pixelStorei(JCCommandEncoderBuffer& b);
    static void _orvaGL_polygonOffset(JCCommandEncoderBuffer& b);
    static void _orvaGL_readPixels(JCCommandEncoderBuffer& b);
    static void _orvaGL_renderbufferStorage(JCCommandEncoderBuffer& b);
    static void _orvaGL_sampleCoverage(JCCommandEncoderBuffer& b);
    static void _orvaGL_scissor(JCCommandEncoderBuffer& b);
    // GL compiles whatever source the shader holds when compileShader runs, so this has to be
    // decoded first. Replacing the source later does not alter a shader already compiled.
    static void _orvaGL_shaderSource(JCCommandEncoderBuffer& b);
    static void _orvaGL_stencilFunc(JCCommandEncoderBuffer& b);
    static void _orvaGL_stencilFuncSeparate(JCCommandEncoderBuffer& b);
    static void _orvaGL_stencilMask(JCCommandEncoderBuffer& b);
    static void _orvaGL_stencilMaskSeparate(JCCommandEncoderBuffer& b);
    static void _orvaGL_stencilOp(JCCommandEncoderBuffer& b);
    static void _orvaGL_stencilOpSeparate(JCCommandEncoderBuffer& b);
    static void _orvaGL_texImage2D(JCCommandEncoderBuffer& b);
    static void _orvaGL_texParameterf(JCCommandEncoderBuffer& b);
    static void _orvaGL_texParameteri(JCCommandEncoderBuffer& b);
    static void _orvaGL_texSubImage2D(JCCommandEncoderBuffer& b);
    static void _orvaGL_uniform1f(JCCommandEncoderBuffer& b);
    static void _orvaGL_uniform1fv(JCCommandEncoderBuffer& b);
    static void _orvaGL_uniform1i(JCCommandEncoderBuffer& b);
    static void _orvaGL_uniform1iv(JCCommandEncoderBuffer& b);
    static void _orvaGL_uniform2f(JCCommandEncoderBuffer& b);
    static void _orvaGL_uniform2fv(JCCommandEncoderBuffer& b);
    static void _orvaGL_uniform2i(JCCommandEncoderBuffer& b);
    static void _orvaGL_uniform2iv(JCCommandEncoderBuffer& b);
    static void _orvaGL_uniform3f(JCCommandEncoderBuffer& b);
    static void _orvaGL_uniform3fv(JCCommandEncoderBuffer& b);
    static void _orvaGL_uniform3i(JCCommandEncoderBuffer& b);
    static void _orvaGL_uniform3iv(JCCommandEncoderBuffer& b);
    static void _orvaGL_uniform4f(JCCommandEncoderBuffer& b);
    static void _orvaGL_uniform4fv(JCCommandEncoderBuffer& b);
    static void _orvaGL_uniform4i(JCCommandEncoderBuffer& b);
    static void _orvaGL_uniform4iv(JCCommandEncoderBuffer& b);
    static void _orvaGL_uniformMatrix2fv(JCCommandEncoderBuffer& b);
    static void _orvaGL_uniformMatrix3fv(JCCommandEncoderBuffer& b);
    static void _orvaGL_uniformMatrix4fv(JCCommandEncoderBuffer& b);
    static void _orvaGL_useProgram(JCCommandEncoderBuffer& b);
    static void _orvaGL_validateProgram(JCCommandEncoderBuffer& b);
    static void _orvaGL_vertexAttrib1f(JCCommandEncoderBuffer& b);
    static void _orvaGL_vertexAttrib1fv(JCCommandEncoderBuffer& b);
    static void _orvaGL_vertexAttrib2f(JCCommandEncoderBuffer& b);
    static void _orvaGL_vertexAttrib2fv(JCCommandEncoderBuffer& b);
    static void _orvaGL_vertexAttrib3f(JCCommandEncoderBuffer& b);
    static void _orvaGL_vertexAttrib3fv(JCCommandEncoderBuffer& b);
    static void _orvaGL_vertexAttrib4f(JCCommandEncoderBuffer& b);
    static void _orvaGL_vertexAttrib4fv(JCCommandEncoderBuffer& b);
    static void _orvaGL_vertexAttribPointer(JCCommandEncoderBuffer& b);
    static void _orvaGL_viewport(JCCommandEncoderBuffer& b);
    static void _orvaGL_compressedTexImage2D(JCCommandEncoderBuffer& b);
    static void _orvaGL_texImage2DPixels(JCCommandEncoderBuffer& b);
    static void _orvaGL_texSubImage2DPixels(JCCommandEncoderBuffer& b);
    static void _orvaGL_createVertexArray(JCCommandEncoderBuffer& b);
    static void _orvaGL_bindVertexArray(JCCommandEncoderBuffer& b);
    static void _orvaGL_deleteVertexArray(JCCommandEncoderBuffer& b);
    static void _orvaGL_readPixelsAsync(JCCommandEncoderBuffer& b);
    static void _orvaGL_compressedTexSubImage2D(JCCommandEncoderBuffer& b);
    static void _orvaGL_vertexAttribDivisor(JCCommandEncoderBuffer& b);
    static void _orvaGL_drawArraysInstanced(JCCommandEncoderBuffer& b);
    static void _orvaGL_drawElementsInstanced(JCCommandEncoderBuffer& b);
    static void _orvaGL_copyTextureFlipped(JCCommandEncoderBuffer& b);
    static void _orvaGL_texStorage2D(JCCommandEncoderBuffer& b);

    // The size is fixed by kCommandCount. An initializer with too many entries does not compile,
    // but one with too few does, and leaves null pointers at the end, so count the entries
    // whenever the enum grows.
    static const Handler s_handlers[kCommandCount];

private:
    // Works segment by segment so that a stop costs only the rest of one segment: if the second of
    // three is cut short, the third is still decoded from its own start.
    static void decodeSegments(JCCommandEncoderBuffer& buffer);
    // Gets the number but no buffer, so it cannot move the read position; what happens to the rest
    // of the stream is up to its caller. An unknown number also says nothing about how many words
    // follow it.
    static void wrongCommand(int32_t command);
    static void decodeRange(JCCommandEncoderBuffer& buffer, uint32_t begin, uint32_t end, bool native);
    // Serves the whole and the partial upload through sub. GL's partial upload uses the x and y
    // offsets and takes no internal format, the whole one the reverse. Width and height are not
    // parameters, so they have to come from the image that imageId names.
    static void uploadImage(bool sub, uint32_t target, int32_t level, int32_t internalFormat, int32_t x,
                            int32_t y, uint32_t format, uint32_t type, int32_t imageId);

    static int32_t s_nLastCommand;
    // Tells a top-level dispatch from a nested one. Each increase needs a matching decrease on
    // every way out, or later replays would be refused as too deep.
    static int32_t s_nDepth;
    static int32_t s_nStoppedStreams;
    // Limits only the log line; s_nStoppedStreams still counts further stops in the same buffer.
    static bool s_bStopLogged;
    static int32_t s_nWrongLogged;
    // Measured against kMaxNestedBytes, which is 4 * 1048576 = 4194304 bytes, or 1048576 words: 64
    // replays of a 64 KiB stream add up to exactly that. Reset it for a top-level dispatch only; a
    // reset in a nested one would give each replay a fresh budget and lift the bound.
    static uint64_t s_nNestedBytes;
    // Has the same lifetime as the byte count, one top-level dispatch, so a stream that keeps
    // asking for refused replays logs one line per dispatch and not one per request.
    static bool s_bNestedRefusalLogged;
};

} // namespace orva
