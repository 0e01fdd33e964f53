/*
 * Hands decoded frames from one thread to another by swapping vectors under a mutex, so no pixels
 * are copied until copyToBitmap. publish stores a frame, updateImageByTime moves it into the
 * container, and copyToBitmap reads it there.
 */
#include "platform/ios/VideoRenderTarget.h"

#include <cstring>

namespace orva {

void VTImageContainer::copyToBitmap(uint8_t* destination) {
    // Negative dimensions count as 0, since a cast to size_t would make them huge.
    const size_t length = size_t(width > 0 ? width : 0) * size_t(height > 0 ? height : 0) * 4;
    if (!destination || length == 0 || image.size() < length) return;
    std::memcpy(destination, image.data(), length);
}

void VideoFrameOutput::publish(std::vector<uint8_t>& pixels, int32_t width, int32_t height) {
    std::lock_guard guard(m_Mutex);
    m_vPixels.swap(pixels);
    m_nWidth = width;
    m_nHeight = height;
    m_bNew = true;
}

bool VideoFrameOutput::hasNewPixelBuffer() {
    std::lock_guard guard(m_Mutex);
    return m_bNew;
}

bool VideoFrameOutput::copyPixelBuffer(VTImageContainer& container) {
    std::lock_guard guard(m_Mutex);
    if (!m_bNew) return false;
    // The container's old frame becomes the next buffer the decode thread fills.
    container.image.swap(m_vPixels);
    container.width = m_nWidth;
    container.height = m_nHeight;
    m_bNew = false;
    return true;
}

void VideoFrameOutput::clear() {
    std::lock_guard guard(m_Mutex);
    // The buffer itself stays and goes back to the decode thread at the next publish.
    m_bNew = false;
}

void VideoOutputRenderTarget::updateImageByTime(double seconds) {
    (void)seconds;
    if (!m_videoOutput.hasNewPixelBuffer()) return;
    m_videoOutput.copyPixelBuffer(m_imageContainer);
}

} // namespace orva
