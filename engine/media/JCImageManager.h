// JCImageManager: the table of image records by image id, owned by the frame driver
// (JCQuarnRender). Script images and videos allocate ids on the JS thread (lowest free id
// first) before any pixels exist; the renderer enters records (setImage, render command 64),
// queues and runs deletions, uploads images by id and, every 60th frame, frees the pixels of
// records entered longer ago than the release time. Records handed over through the command
// stream in thread mode 2 wait in a hand-over table keyed by image id, so the stream never
// carries an address. One recursive lock guards the tables, since ids are allocated on the
// JS thread and freed on the render thread; pixels are guarded by each record's own lock.
#pragma once

#include "media/JCImage.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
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

    // JS thread: the lowest free id, else the next new one; -1 once kMaxImageID is reached.
    int32_t getImageID();
    void freeImageID(int32_t id);
    // Start of a script context: ids begin again at 0; what the ended context had queued or
    // parked for the renderer is dropped with it.
    void resetImageIDs();

    // Enters the record under id (stamps its last use); an occupied slot is refused with an
    // error. A record nobody else shares is adopted, so a refused one is freed.
    bool setImage(int32_t id, std::shared_ptr<JCImage> image);
    bool setImage(int32_t id, JCImage* image);
    JCImage* getImage(int32_t id);
    // Queues id for removal at the next update; -1 answers false.
    bool deleteImage(int32_t id);
    // Drops the record of id (if any) and frees the id; false only for -1.
    bool removeImage(int32_t id);
    void clearAllImages();
    // Every 60th render frame: runs the deletions, then frees idle pixels when frameCount is
    // a multiple of 5.
    void update(int64_t frameCount);
    void setReleaseSpaceTime(int32_t ms);
    int32_t releaseSpaceTime() const { return m_nReleaseSpaceTime; }
    // Logs every record that holds pixels and their total.
    void printCorpseImages();

    // JS thread, thread mode 2: parks the record for command 64 of the same id; a second
    // hand-over of an id replaces the first.
    void postImageHandover(int32_t id, std::shared_ptr<JCImage> image);
    void postImageHandover(int32_t id, JCImage* image);
    // Render thread: the parked record of id, or null.
    std::shared_ptr<JCImage> takeImageHandover(int32_t id);

    size_t slotCount();
    size_t memoryMapSize();
    size_t deleteQueueCapacity();

private:
    static std::shared_ptr<JCImage> shareOf(JCImage* image);

    mutable std::recursive_mutex m_Mutex;
    // Entry i holds i while id i is in use, -1 while it is free; the free ones are also kept
    // in order, so the lowest is found without a scan.
    std::vector<int32_t> m_vIDs;
    std::set<int32_t> m_setFreeIDs;
    std::vector<std::shared_ptr<JCImage>> m_vImages;
    // Entered records that may still hold pixels, in ascending id order.
    std::map<int32_t, JCImage*> m_mapMemory;
    int32_t m_nIDCounter = 0;
    int32_t m_nReleaseSpaceTime = 20000;
    std::vector<int32_t> m_vDeleteQueue;
    int32_t m_nDeleteQueueHighWater = 0;
    std::unordered_map<int32_t, std::shared_ptr<JCImage>> m_mapHandover;
};

} // namespace orva
