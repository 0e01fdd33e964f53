/*
 * Carries commands from the script's root encoder, whose word 0 counts the words in use including
 * itself, to the GL dispatcher. In thread mode 2 each native command first flushes the encoder, so
 * it lands behind the script words written before it; submitFrame closes the frame, swapFrame
 * hands it over and renderFrame decodes it. In thread mode 1 dispatchCmdBuffersNow decodes the
 * encoder directly. Image deletions wait in a separate buffer that runs after the frame's commands
 * in both modes.
 */
#include "render/JCFrameCommandBuffers.h"

#include "media/JCImageManager.h"
#include "render/JCOrvaGLDispatch.h"
#include "render/JCWebGLPlus.h"

#include <algorithm>
#include <cstring>

namespace orva {

// Every value except 1 selects mode 2. The buffer sizes read m_nThreadMode, so that member must
// stay declared ahead of the buffers. The deferred buffer gets its space in both modes.
JCFrameCommandBuffers::JCFrameCommandBuffers(int32_t threadMode)
    : m_nThreadMode(threadMode == 1 ? 1 : 2),
      m_frame(m_nThreadMode == 2 ? 102400 : 0, m_nThreadMode == 2 ? 1280 : 0), m_deferred(2048, 2048),
      m_render(m_nThreadMode == 2 ? 102400 : 0, m_nThreadMode == 2 ? 1280 : 0) {}

void JCFrameCommandBuffers::flushRootEncoder(uint8_t* encoder, size_t byteLength) {
    if (m_nThreadMode != 2 || !encoder || byteLength < 4) return;
    int32_t w;
    std::memcpy(&w, encoder, 4);
    // Word 0 is bounded at both ends: with w = 5 and byteLength = 12 it becomes 3, and the 8 bytes
    // after word 0 are appended; zero or a negative count becomes 1, which appends nothing.
    const uint64_t words = w < 1 ? 1u : std::min<uint64_t>(uint64_t(w), byteLength / 4);
    if (words > 1) m_frame.appendScriptBlob(encoder + 4, int32_t((words - 1) * 4));
    // Without this reset the next flush would append the same words again.
    const int32_t one = 1;
    std::memcpy(encoder, &one, 4);
}

void JCFrameCommandBuffers::setImageToRender(JCImageManager& images, int32_t id, JCImage* image,
                                             uint8_t* encoder, size_t byteLength) {
    if (m_nThreadMode == 1) {
        images.setImage(id, image);
        return;
    }
    flushRootEncoder(encoder, byteLength);
    images.postImageHandover(id, image);
    m_frame.appendInt(setImage);
    m_frame.appendInt(id);
    m_frame.appendPointer(0); // the record travels through the hand-over table
}

// Needs no flush, because submitFrame places this buffer behind the whole frame: commands recorded
// earlier or later in the frame still run before the deletion.
void JCFrameCommandBuffers::postDeleteImage(int32_t id) {
    m_deferred.appendInt(deleteImage);
    m_deferred.appendInt(id);
}

void JCFrameCommandBuffers::postImageReleaseSpaceTime(int32_t ms, uint8_t* encoder, size_t byteLength) {
    flushRootEncoder(encoder, byteLength);
    m_frame.appendInt(setImageReleaseSpaceTime);
    m_frame.appendInt(ms);
}

void JCFrameCommandBuffers::postImagePremultiplyAlpha(int32_t id, bool flag, uint8_t* encoder,
                                                      size_t byteLength) {
    flushRootEncoder(encoder, byteLength);
    m_frame.appendInt(setImagePremultiplyAlpha);
    m_frame.appendInt(id);
    m_frame.appendInt(flag ? 1 : 0);
}

void JCFrameCommandBuffers::postMainContextSize(int32_t width, int32_t height, uint8_t* encoder,
                                                size_t byteLength) {
    flushRootEncoder(encoder, byteLength);
    m_frame.appendInt(setMainContextSize);
    m_frame.appendInt(width);
    m_frame.appendInt(height);
}

namespace {
// Keeps the bits instead of converting the value: 0.5f travels as 0x3F000000, where a cast to int
// would give 0.
int32_t floatBits(float f) {
    int32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}
} // namespace

void JCFrameCommandBuffers::postPerfAddData(int32_t id, uint32_t colour, float scale, float alert,
                                            uint8_t* encoder, size_t byteLength) {
    flushRootEncoder(encoder, byteLength);
    m_frame.appendInt(perfAddData);
    m_frame.appendInt(id);
    m_frame.appendInt(int32_t(colour));
    m_frame.appendInt(floatBits(scale));
    m_frame.appendInt(floatBits(alert));
}

void JCFrameCommandBuffers::postPerfUpdateData(int32_t id, float value, uint8_t* encoder, size_t byteLength) {
    flushRootEncoder(encoder, byteLength);
    m_frame.appendInt(perfUpdateData);
    m_frame.appendInt(id);
    m_frame.appendInt(floatBits(value));
}

void JCFrameCommandBuffers::submitFrame(uint8_t* encoder, size_t byteLength) {
    flushRootEncoder(encoder, byteLength);
    m_frame.appendBuffer(m_deferred);
    // Left uncleared, the same deletions would be sent again with the next frame.
    m_deferred.clear();
}

void JCFrameCommandBuffers::dropScriptCommands(uint8_t* encoder, size_t byteLength) {
    if (encoder && byteLength >= 4) {
        const int32_t one = 1;
        std::memcpy(encoder, &one, 4);
    }
    if (m_nThreadMode == 2) m_frame.keepNativeSegments();
}

void JCFrameCommandBuffers::swapFrame(JCWebGLPlus* webglPlus, int32_t syncListId, int32_t syncCount) {
    m_frame.swap(m_render);
    // After the swap this is the former render buffer; clearing it lets the next frame start
    // empty.
    m_frame.clear();
    if (webglPlus) {
        webglPlus->syncArrayBuffers(syncListId, syncCount);
        webglPlus->releaseDeletedArrayBuffers();
    }
}

void JCFrameCommandBuffers::renderFrame() {
    // The segments must be looked at before the clear below. The flag is only ever raised here, so
    // it lasts over several frames until takeScriptCommandsDispatched reads it.
    for (const JCCommandEncoderBuffer::Segment& segment : m_render.segments())
        if (!segment.native && segment.end > segment.begin) m_bScriptDispatched = true;
    JCOrvaGLDispatch::dispatchAll(m_render);
    m_render.clear();
}

void JCFrameCommandBuffers::dispatchCmdBuffersNow(uint8_t* encoder, size_t byteLength, bool withDeferred) {
    m_frame.attachEncoder(encoder, byteLength);
    if (encoder && byteLength >= 4) {
        int32_t words;
        std::memcpy(&words, encoder, 4);
        // Tested before word 0 is reset, since a count of 1 means the script wrote nothing.
        if (words > 1) m_bScriptDispatched = true;
        const int32_t one = 1;
        std::memcpy(encoder, &one, 4);
    }
    JCOrvaGLDispatch::dispatchAll(m_frame);
    m_frame.attachStream(nullptr, 0);
    // When withDeferred is false the deletions stay queued for a later call.
    if (withDeferred && m_deferred.used() > 0) {
        JCOrvaGLDispatch::dispatchAll(m_deferred);
        m_deferred.clear();
    }
}

} // namespace orva
