// The video entry points: each forwards to the handle's player on the caller's thread.
#include "platform/ios/CToObjectC.h"
#include "platform/ios/OrvaVideoPlayer.h"
#include "resource/BitmapData.h"

namespace orva {

// If the handle already held a player, it lets go of it only after the new one has been built, so
// for a moment both exist.
void CToObjectCVideoCreate(VideoHandle& r_handle, std::function<void(const char*)> emitter) {
    r_handle = std::make_shared<OrvaVideoPlayer>(2);
    // The emitter is in place before the caller gets a handle it could call load on, so no load
    // can start without it.
    r_handle->setEmit(std::move(emitter));
}

// Gives up this handle's reference only: the player is destroyed with the last shared copy, so
// another copy keeps it alive. Afterwards the handle is null, every other function here does
// nothing with it, and a second release is harmless.
void CToObjectCVideoRelease(VideoHandle& handle) {
    handle.reset();
}

void CToObjectCVideoLoad(const VideoHandle& handle, const char* url) {
    // A null URL is turned into an empty string, so load never receives a null pointer.
    if (handle) handle->load(url ? url : "");
}

void CToObjectCVideoPlay(const VideoHandle& handle) {
    if (handle) handle->play();
}

void CToObjectCVideoPause(const VideoHandle& handle) {
    if (handle) handle->pause();
}

// Without a player r_value keeps what the caller put there, as in the getters below, so callers
// must initialise it first.
void CToObjectCVideoIsPaused(const VideoHandle& handle, bool& r_value) {
    if (handle) r_value = handle->isPaused();
}

void CToObjectCVideoGetVideoWidth(const VideoHandle& handle, double& r_value) {
    if (handle) r_value = handle->getVideoWidth();
}

void CToObjectCVideoGetVideoHeight(const VideoHandle& handle, double& r_value) {
    if (handle) r_value = handle->getVideoHeight();
}

void CToObjectCVideoSetX(const VideoHandle& handle, double value) {
    if (handle) handle->setX(value);
}

void CToObjectCVideoSetY(const VideoHandle& handle, double value) {
    if (handle) handle->setY(value);
}

void CToObjectCVideoSetWidth(const VideoHandle& handle, double value) {
    if (handle) handle->setWidth(value);
}

void CToObjectCVideoSetHeight(const VideoHandle& handle, double value) {
    if (handle) handle->setHeight(value);
}

void CToObjectCVideoGetWidth(const VideoHandle& handle, double& r_value) {
    if (handle) r_value = handle->getWidth();
}

void CToObjectCVideoGetHeight(const VideoHandle& handle, double& r_value) {
    if (handle) r_value = handle->getHeight();
}

void CToObjectCVideoGetCurrentTime(const VideoHandle& handle, double& r_value) {
    if (handle) r_value = handle->currentTime();
}

void CToObjectCVideoSetCurrentTime(const VideoHandle& handle, double seconds) {
    // The time narrows from double to float: around 3600 seconds neighbouring float values lie
    // about 0.00024 seconds apart, so a position read back may differ slightly from the one set.
    if (handle) handle->setCurrentTime(float(seconds));
}

void CToObjectCVideoGetDuration(const VideoHandle& handle, double& r_value) {
    if (handle) r_value = handle->duration();
}

void CToObjectCVideoSetVolume(const VideoHandle& handle, double volume) {
    if (handle) handle->setVolume(float(volume));
}

void CToObjectCVideoGetVolume(const VideoHandle& handle, double& r_value) {
    if (handle) r_value = handle->getVolume();
}

void CToObjectCVideoSetMuted(const VideoHandle& handle, bool muted) {
    if (handle) handle->setMuted(muted);
}

void CToObjectCVideoGetMuted(const VideoHandle& handle, bool& r_value) {
    if (handle) r_value = handle->getMuted();
}

void CToObjectCVideoSetLoop(const VideoHandle& handle, bool loop) {
    if (handle) handle->setLoop(loop);
}

void CToObjectCVideoGetLoop(const VideoHandle& handle, bool& r_value) {
    if (handle) r_value = handle->getLoop();
}

void CToObjectCVideoSetAutoplay(const VideoHandle& handle, bool on) {
    if (handle) handle->setAutoplay(on);
}

void CToObjectCVideoGetAutoplay(const VideoHandle& handle, bool& r_value) {
    if (handle) r_value = handle->autoplay();
}

void CToObjectCVideoGetReadyState(const VideoHandle& handle, unsigned int& r_value) {
    if (handle) r_value = handle->getReadyState();
}

void CToObjectCVideoIsFrameUpdate(const VideoHandle& handle, bool& r_value) {
    if (handle) r_value = handle->isFrameUpdate();
}

// Copies the player's current picture into the bitmap, which takes on the picture's size but keeps
// its own image type. While the player is paused the bitmap stays untouched.
void CToObjectCVideoCopyFrame(const VideoHandle& handle, BitmapData& bitmap) {
    if (!handle || handle->isPaused()) return;
    IImageContainer* image = handle->getImage();
    // No frame has come yet: a zero-size resize would only drop the bitmap's pixels.
    if (!image || image->width <= 0 || image->height <= 0) return;
    // The resize must come first: copyToBitmap gets a bare pointer with no size, so the buffer
    // must already fit the picture. If the resize fails, nothing is copied.
    if (!bitmap.resize(image->width, image->height, 32, bitmap.m_nImageType)) return;
    image->copyToBitmap(bitmap.m_pImageData.get());
}

} // namespace orva
