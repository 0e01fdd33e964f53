// JCImage: the image record behind an image id, shared by the script image (JSImage) and the
// renderer. It holds the decoded RGBA bitmap, the place its pixels can be loaded from again
// (a URL or a restore file, through JCFileResManager, or the encoded bytes a download brought)
// and the premultiply flag. The renderer
// frees the pixels after every texture upload and JCImageManager after a time without use;
// gpuRestoreRes brings them back. The script thread fills the bitmap while the render thread
// restores, uploads and frees it, so every bitmap access holds the record's lock (lock() for
// a sequence of them). Records are reference counted: the manager's table and the script
// image each hold one, so neither a reload nor a finalised script object frees it under the
// other. The pixels it holds carry their share of the decoded-image budget (ImagePixelCharge),
// given back whenever they are freed. A video image (JCVideo) derives from it and delivers frames through the
// two hooks.
#pragma once

#include "resource/BitmapData.h"
#include "resource/JCImageIO.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace orva {

class JCFileResManager;
class JCImageManager;

class JCImage : public std::enable_shared_from_this<JCImage> {
public:
    JCImage();
    virtual ~JCImage();
    JCImage(const JCImage&) = delete;
    JCImage& operator=(const JCImage&) = delete;

    // Makes sure the pixels are in memory (reloading and decoding them when they were freed,
    // within the decoded-image budget), premultiplied once when the flag asks for it; true
    // when there are pixels.
    virtual bool gpuRestoreRes();
    // Takes the newest frame (video images); nothing for a still image.
    virtual void updateFrame() {}
    virtual bool isVideo() const { return false; }

    void setManagers(JCFileResManager* fileResManager, JCImageManager* imageManager);
    void setImageID(int32_t id);
    int32_t getImageID() const { return m_nID; }
    void setPremultiplyAlpha(bool flag);
    bool getPremultiplyAlpha() const;
    int32_t getWidth() const;
    int32_t getHeight() const;
    int32_t getImageType() const;
    // Frees the pixels and gives back their charge; size, type and url stay.
    void releaseBitmapData();
    // Multiplies R, G and B by alpha in the pixels of a PNG or GIF; false for other types.
    bool premultiplyAlpha();

    // Takes the bitmap (and its pixels, with the budget charge for them) in place of the
    // current one; the image id stays.
    void takeBitmapData(BitmapData&& bitmap, ImagePixelCharge&& charge = ImagePixelCharge());
    // Where gpuRestoreRes loads from: encoded bytes, or raw RGBA of the current size.
    void setSource(const std::string& url, bool raw);
    std::string getUrl() const;
    bool isRaw() const;
    // A restore file of this record's own: removed when replaced or when the record goes.
    void setRestoreFile(const std::string& path);
    // The encoded bytes a download brought, shared, for a restore when the resource layer
    // has no copy (no server-file cache, or one that refused the file). Kept only within
    // kMaxKeptEncodedBytes over all records; null drops them. False when not kept.
    bool keepEncodedBytes(std::shared_ptr<char[]> bytes, size_t length);
    bool hasEncodedBytes() const;
    // All records' kept encoded bytes together are held below this.
    static constexpr uint64_t kMaxKeptEncodedBytes = uint64_t(64) << 20;
    static uint64_t keptEncodedBytes();

    // Render side: the pixels (RGBA, width * height * 4 bytes) or null; read under lock().
    const uint8_t* pixels() const { return m_BitmapData.m_pImageData.get(); }
    size_t pixelBytes() const { return pixels() ? size_t(m_BitmapData.byteLength()) : 0; }
    std::unique_lock<std::recursive_mutex> lock() const { return std::unique_lock(m_Mutex); }

    // Stamped by JCImageManager::setImage.
    double m_dLastUseTime = 0;

protected:
    mutable std::recursive_mutex m_Mutex;
    BitmapData m_BitmapData;
    ImagePixelCharge m_Charge;
    std::string m_strUrl;
    JCFileResManager* m_pFileResManager = nullptr;
    JCImageManager* m_pImageManager = nullptr;
    bool m_bRaw = false;
    int32_t m_nID = 0;
    bool m_bPremultiplyAlpha = false;
    // The pixels in memory are already premultiplied (each loaded copy is done once).
    bool m_bPremultiplied = false;
    std::string m_strRestoreFile;
    std::shared_ptr<char[]> m_pEncoded;
    size_t m_nEncodedLength = 0;
};

} // namespace orva
