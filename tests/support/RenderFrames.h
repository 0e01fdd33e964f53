// The frame road of the render layer without a frame driver: script ArrayBuffers registered
// as webglPlus registers them, and one frame run through either thread mode's road. Shared by
// the render tests and the render fuzz target (no test framework here).
#pragma once

#include "render/JCFrameCommandBuffers.h"
#include "render/JCWebGLPlus.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace orva::test {

// Registers bytes as a shared ArrayBuffer the renderer can read (mode 2: a sync-to-render
// buffer, carried over at the next swap; its id joins r_syncIds).
inline int32_t shareScriptBuffer(JCWebGLPlus& webgl, int mode, std::vector<uint8_t>& bytes, int32_t type,
                                 std::vector<int32_t>& r_syncIds) {
    if (mode == 1) return webgl.table(0)->createArrayBuffer(bytes.data(), int32_t(bytes.size()), type, false);
    const int32_t id = webgl.table(1)->createArrayBuffer(bytes.data(), int32_t(bytes.size()), type, false);
    r_syncIds.push_back(id);
    return id;
}

// One frame of the encoder through the thread mode's road.
inline void runScriptFrame(JCWebGLPlus& webgl, JCFrameCommandBuffers& frames,
                           const std::vector<int32_t>& syncIds, std::vector<uint8_t>& encoder) {
    if (frames.threadMode() == 1) {
        frames.dispatchCmdBuffersNow(encoder.data(), encoder.size(), true);
        return;
    }
    frames.submitFrame(encoder.data(), encoder.size());
    std::vector<uint8_t> list(syncIds.size() * 4);
    if (!list.empty()) std::memcpy(list.data(), syncIds.data(), list.size());
    const int32_t listId = webgl.table(0)->createArrayBuffer(list.data(), int32_t(list.size()), 0, true);
    frames.swapFrame(&webgl, listId, int32_t(syncIds.size()));
    webgl.table(0)->removeArrayBuffer(listId);
    frames.renderFrame();
}

} // namespace orva::test
