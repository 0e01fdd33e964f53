// JCQuarnBridge: hands pixels read back on the render thread to the script: a task posted
// through the script runtime's thread model finds the script's callback object by id and
// calls its function with the pixels as an ArrayBuffer.
#pragma once

#include <cstdint>
#include <vector>

namespace orva {

class JCQuarnBridge {
public:
    // Render thread. The pixels go with the task and are released after delivery.
    static void getPixelsRenderToJS(std::vector<uint8_t>&& pixels, int32_t width, int32_t height,
                                    int32_t objectId, int32_t callbackId);
};

} // namespace orva
