// JCFrameCommandBuffers: the road of a frame's commands from the script to the renderer.
// Thread mode 1 decodes the script's root encoder in place on the main thread; thread mode 2
// copies the root encoder's words into the frame command buffer on the JS thread, and the
// frame driver swaps that buffer with the render command buffer while the renderer is idle
// (carrying the changed sync-to-render ArrayBuffers over at the same moment). Native writers
// (image hand-over and deletion) append here so their commands keep their place among the
// script's. The script runtime and JCQuarnRender drive it; the thread mode is fixed at
// construction.
#pragma once

#include "render/JCCommandEncoderBuffer.h"

#include <cstdint>
#include <utility>

namespace orva {

class JCImage;
class JCImageManager;
class JCWebGLPlus;

class JCFrameCommandBuffers {
public:
    explicit JCFrameCommandBuffers(int32_t threadMode);
    int32_t threadMode() const { return m_nThreadMode; }

    // JS thread, mode 2: appends the root encoder's words (bytes 4 to 4W, W cut to the
    // buffer) as one script segment and sets word 0 back to 1. Nothing in mode 1.
    void flushRootEncoder(uint8_t* encoder, size_t byteLength);
    // Hands an image to the renderer: mode 1 enters it at once; mode 2 flushes, parks the
    // image in the manager's hand-over table and appends command 64 with its id.
    void setImageToRender(JCImageManager& images, int32_t id, JCImage* image, uint8_t* encoder,
                          size_t byteLength);
    // Command 65 in the deferred buffer, both modes.
    void postDeleteImage(int32_t id);
    // Native commands in mode 2 (flush first): 67, 68 and 71.
    void postImageReleaseSpaceTime(int32_t ms, uint8_t* encoder, size_t byteLength);
    void postImagePremultiplyAlpha(int32_t id, bool flag, uint8_t* encoder, size_t byteLength);
    void postMainContextSize(int32_t width, int32_t height, uint8_t* encoder, size_t byteLength);
    // The overlay's entries in mode 2 (flush first): 69 and 70, floats as their bit patterns.
    void postPerfAddData(int32_t id, uint32_t colour, float scale, float alert, uint8_t* encoder,
                         size_t byteLength);
    void postPerfUpdateData(int32_t id, float value, uint8_t* encoder, size_t byteLength);

    // Mode 2, JS thread, end of frame: flush, then the deferred commands after the frame's.
    void submitFrame(uint8_t* encoder, size_t byteLength);
    // JS thread, a frame the script does not draw: the script's words in the root encoder
    // (word 0 set back to 1) and, in mode 2, its segments of the frame buffer are dropped; the
    // native commands stay.
    void dropScriptCommands(uint8_t* encoder, size_t byteLength);
    // Mode 2, JS thread, renderer idle: exchanges the frame and render buffers and brings the
    // listed sync-to-render buffers to the render table.
    void swapFrame(JCWebGLPlus* webglPlus, int32_t syncListId, int32_t syncCount);
    // Mode 2, GL thread: decodes the render buffer once and empties it.
    void renderFrame();
    // Mode 1: decodes the root encoder in place, then (withDeferred) the deferred buffer.
    void dispatchCmdBuffersNow(uint8_t* encoder, size_t byteLength, bool withDeferred);

    // GL thread: whether script words were dispatched since the last call (a root encoder
    // decoded in place in mode 1, a script segment of the render buffer in mode 2), and clears
    // it. Native commands alone (image hand-overs and deletions) do not count.
    bool takeScriptCommandsDispatched() { return std::exchange(m_bScriptDispatched, false); }

    JCCommandEncoderBuffer& frameBuffer() { return m_frame; }
    JCCommandEncoderBuffer& deferredBuffer() { return m_deferred; }
    JCCommandEncoderBuffer& renderBuffer() { return m_render; }

private:
    int32_t m_nThreadMode;
    JCCommandEncoderBuffer m_frame;
    JCCommandEncoderBuffer m_deferred;
    JCCommandEncoderBuffer m_render;
    bool m_bScriptDispatched = false;
};

} // namespace orva
