// Image bytes come from any server a game loads from: decodeImage must reject or decode them
// without reading or writing outside its buffers.
#include "media/JCImageDecoder.h"
#include "resource/JCImageIO.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A GIF screen of more than 16 M pixels but within the cap decodes like a small one and
    // only costs seconds of zero-filling its canvas, which would leave the campaign a few
    // hundred inputs a second; screens past the cap still run and are refused.
    if (size >= 10 && std::memcmp(data, "GIF", 3) == 0) {
        const int64_t width = data[6] | data[7] << 8, height = data[8] | data[9] << 8;
        if (width * height > (int64_t(1) << 24) && orva::imageSizeAllowed(width, height)) return 0;
    }
    orva::BitmapData bitmap;
    if (orva::decodeImage(data, size, &bitmap) && bitmap.m_pImageData) {
        // Touch the last pixel so a short buffer shows up under ASan.
        volatile char last = bitmap.m_pImageData[bitmap.byteLength() - 1];
        (void)last;
    }
    return 0;
}
