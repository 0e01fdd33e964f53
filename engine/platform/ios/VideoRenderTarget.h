// The render targets of the video player (OrvaVideoPlayer): where decoded frames wait for the
// renderer. The decode thread publishes each frame when it falls due into a VideoFrameOutput
// (the stand-in for the platform's video output); the render thread, during a texture upload
// of the video's image id, takes the newest one into the container (updateImageByTime) and
// copies it into the image's RGBA bitmap (copyToBitmap). Without a new frame the container
// keeps the previous one, so every upload still finds pixels.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

namespace orva {

class IImageContainer {
public:
    virtual ~IImageContainer() = default;
    // Fills width * height * 4 bytes; nothing in the base.
    virtual void copyToBitmap(uint8_t* destination) { (void)destination; }
    int32_t width = 0;
    int32_t height = 0;
};

// RGBA8 rows, top row first, of the current frame. Render thread only.
class VTImageContainer : public IImageContainer {
public:
    void copyToBitmap(uint8_t* destination) override;
    std::vector<uint8_t> image;
};

// The frames the decode thread has published and the render thread has not taken yet.
class VideoFrameOutput {
public:
    // Decode thread: hands over a frame of width * height RGBA pixels; gives back a buffer
    // to decode the next frame into (the frame it replaces, when that was never taken).
    void publish(std::vector<uint8_t>& pixels, int32_t width, int32_t height);
    bool hasNewPixelBuffer();
    // Render thread: swaps the newest frame into the container; false when there is none.
    bool copyPixelBuffer(VTImageContainer& container);
    // Forgets a frame not taken yet (a new item or a seek).
    void clear();

private:
    std::mutex m_Mutex;
    std::vector<uint8_t> m_vPixels;
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
    bool m_bNew = false;
};

class IVideoRenderTarget {
public:
    virtual ~IVideoRenderTarget() = default;
    virtual bool isFrameUpdate() { return false; }
    virtual IImageContainer* getImageContainer() { return nullptr; }
    virtual VideoFrameOutput* getVideoOutput() { return nullptr; }
    virtual int32_t getType() { return 0; }
    virtual void updateImageByTime(double seconds) { (void)seconds; }
    virtual void setBounds(double x, double y, double width, double height, double retina) {
        (void)x, (void)y, (void)width, (void)height, (void)retina;
    }
};

// Type 2, the only one the engine creates: frames from the video output. It keeps the base's
// setBounds, which ignores the geometry.
class VideoOutputRenderTarget : public IVideoRenderTarget {
public:
    bool isFrameUpdate() override { return true; }
    IImageContainer* getImageContainer() override { return &m_imageContainer; }
    VideoFrameOutput* getVideoOutput() override { return &m_videoOutput; }
    int32_t getType() override { return 2; }
    void updateImageByTime(double seconds) override;

private:
    VideoFrameOutput m_videoOutput;
    VTImageContainer m_imageContainer;
};

} // namespace orva
