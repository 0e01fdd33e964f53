// JCVideo: the image record of a script video (JSVideo). It never loads pixels of its own:
// at every texture upload of its id the renderer asks it for the newest frame (updateFrame),
// which its video handler copies from the player into the record's bitmap; the renderer then
// uploads and frees the pixels as for any image. The record owns its handler; the player
// behind the handler belongs to the script object. IOSVideoHandler reaches the player only
// through the CToObjectCVideo entry points; the JS thread releases the player while the
// render thread may be copying a frame, so the handle is read and dropped under a lock.
#pragma once

#include "media/JCImage.h"
#include "platform/ios/CToObjectC.h"

#include <memory>
#include <mutex>

namespace orva {

class IVideoHandler {
public:
    virtual ~IVideoHandler() = default;
    virtual bool isFrameUpdate() = 0;
    virtual void copyFrameToBitmap(BitmapData& bitmap) = 0;
};

class IOSVideoHandler : public IVideoHandler {
public:
    // Its destructor does not release the player on its own: the last handle does.
    ~IOSVideoHandler() override = default;
    bool isFrameUpdate() override;
    void copyFrameToBitmap(BitmapData& bitmap) override;

    void setPlayer(VideoHandle player);
    // A handle to the player (empty after release), for one call.
    VideoHandle player();
    // Drops the handler's reference; the player goes once a frame copy in flight is done.
    void releasePlayer();

private:
    std::mutex m_Mutex;
    VideoHandle m_pPlayer;
};

class JCVideo : public JCImage {
public:
    JCVideo() = default;
    ~JCVideo() override = default;

    void setVideoHandler(std::unique_ptr<IVideoHandler> handler);
    IVideoHandler* videoHandler() const { return m_pVideoHandler.get(); }

    // Nothing to restore: the pixels are the next frame's.
    bool gpuRestoreRes() override { return true; }
    void updateFrame() override;
    bool isVideo() const override { return true; }

private:
    std::unique_ptr<IVideoHandler> m_pVideoHandler;
};

} // namespace orva
