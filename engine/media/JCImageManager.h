// JCImageManager: the table of images by image id, owned by the frame driver. Script image
// objects allocate ids on the JS thread; the renderer enters, uploads and deletes images on
// the GL thread. Images handed to the renderer through the command stream travel through a
// hand-over table keyed by image id, so the stream never carries an address.
#pragma once

#include "media/JCImage.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace orva {

class JCImageManager {
public:
    // Ids above this are refused, so a stray id cannot grow the table without bound.
    static constexpr int32_t kMaxImageID = 1 << 20;

    JCImageManager();
    ~JCImageManager();
    JCImageManager(const JCImageManager&) = delete;
    JCImageManager& operator=(const JCImageManager&) = delete;

    // Takes ownership of image; refused (and the image deleted) when the slot is taken.
    bool setImage(int32_t id, JCImage* image);
    JCImage* getImage(int32_t id);
    // Queues id for deletion at the next update; -1 answers false.
    bool deleteImage(int32_t id);
    void setReleaseSpaceTime(int32_t ms);
    int32_t releaseSpaceTime() const { return m_nReleaseSpaceTime; }
    // Every 60th render frame: runs the deletions, then every fifth call frees idle pixels.
    void update(int64_t frameCount);
    void clearAllImages();
    void resetImageIDs();
    void printCorpseImages(const char* path);

    // JS thread: a new id (freed ids first).
    int32_t createImageID();
    // JS thread, thread mode 2: parks the image for command 64 of the same id; the stream
    // carries only the id. A second hand-over of an id replaces (and deletes) the first.
    void postImageHandover(int32_t id, JCImage* image);
    // GL thread: the parked image of id, now the caller's, or null.
    JCImage* takeImageHandover(int32_t id);
    // Marks the image used now, so the idle release spares it.
    void touch(JCImage* image);

private:
    void deleteNow(int32_t id);

    std::recursive_mutex m_lock;
    std::vector<JCImage*> m_vImages;
    std::vector<int32_t> m_vDeleteQueue;
    std::vector<int32_t> m_vFreeIDs;
    std::unordered_map<int32_t, JCImage*> m_mapHandover;
    int32_t m_nNextID = 1;
    int32_t m_nReleaseSpaceTime = 20000;
    int64_t m_nUpdateCount = 0;
};

} // namespace orva
