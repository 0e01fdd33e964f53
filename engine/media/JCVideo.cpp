#include "media/JCVideo.h"

namespace orva {

bool IOSVideoHandler::isFrameUpdate() {
    VideoHandle handle = player();
    bool value = false;
    CToObjectCVideoIsFrameUpdate(handle, value);
    return value;
}

void IOSVideoHandler::copyFrameToBitmap(BitmapData& bitmap) {
    // The copy keeps the player alive across a release on the JS thread.
    VideoHandle handle = player();
    CToObjectCVideoCopyFrame(handle, bitmap);
}

void IOSVideoHandler::setPlayer(VideoHandle player) {
    std::lock_guard guard(m_Mutex);
    m_pPlayer = std::move(player);
}

VideoHandle IOSVideoHandler::player() {
    std::lock_guard guard(m_Mutex);
    return m_pPlayer;
}

void IOSVideoHandler::releasePlayer() {
    VideoHandle handle;
    {
        std::lock_guard guard(m_Mutex);
        handle = std::move(m_pPlayer);
    }
    // Outside the lock: the last reference stops the decode thread.
    CToObjectCVideoRelease(handle);
}

void JCVideo::setVideoHandler(std::unique_ptr<IVideoHandler> handler) {
    auto guard = lock();
    m_pVideoHandler = std::move(handler);
}

void JCVideo::updateFrame() {
    auto guard = lock();
    if (!m_pVideoHandler || !m_pVideoHandler->isFrameUpdate()) return;
    m_pVideoHandler->copyFrameToBitmap(m_BitmapData);
}

} // namespace orva
