// Image bytes come from any server a game loads from: decodeImage must reject or decode them
// without reading or writing outside its buffers.
#include "media/JCImageDecoder.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orva::BitmapData bitmap;
    if (orva::decodeImage(data, size, &bitmap) && bitmap.m_pImageData) {
        // Touch the last pixel so a short buffer shows up under ASan.
        volatile char last = bitmap.m_pImageData[bitmap.byteLength() - 1];
        (void)last;
    }
    return 0;
}
