/*
 * Holds image records in slots indexed by id and hands out the ids themselves. An id is taken
 * first, its record is entered later under that number, and removeImage gives up both together.
 * Deletion has two steps: requests are queued, and the periodic update drains the queue, then
 * releases bitmaps that have sat too long. The map of bitmaps still in memory keeps bare pointers
 * to records the slots own, so a slot and its map entry are cleared under one lock. Methods call
 * one another with that lock held, so it must be recursive.
 */
#include "media/JCImageManager.h"

#include "core/JCLog.h"
#include "core/JCTime.h"
#include "resource/JCUrl.h"

#include <algorithm>

namespace orva {

JCImageManager::JCImageManager() = default;

JCImageManager::~JCImageManager() {
    clearAllImages();
    std::lock_guard guard(m_Mutex);
    m_vIDs.clear();
    m_setFreeIDs.clear();
    m_vDeleteQueue.clear();
    m_mapHandover.clear();
}

// Freed ids are reused first: with 0, 1 and 2 taken and then 1 freed, the next calls give 1 and 3.
// m_nIDCounter equals the size of m_vIDs, which lets an id serve as its own index.
int32_t JCImageManager::getImageID() {
    std::lock_guard guard(m_Mutex);
    if (!m_setFreeIDs.empty()) {
        const int32_t id = *m_setFreeIDs.begin();
        m_setFreeIDs.erase(m_setFreeIDs.begin());
        m_vIDs[size_t(id)] = id;
        return id;
    }
    if (m_nIDCounter > kMaxImageID) {
        LOGE("JCImageManager::getImageID no free id below %d", kMaxImageID);
        return -1;
    }
    m_vIDs.push_back(m_nIDCounter);
    return m_nIDCounter++;
}

void JCImageManager::freeImageID(int32_t id) {
    std::lock_guard guard(m_Mutex);
    if (id < 0 || size_t(id) >= m_vIDs.size() || m_vIDs[size_t(id)] == -1) return;
    m_vIDs[size_t(id)] = -1;
    m_setFreeIDs.insert(id);
}

void JCImageManager::resetImageIDs() {
    std::lock_guard guard(m_Mutex);
    m_vIDs.clear();
    m_setFreeIDs.clear();
    m_nIDCounter = 0;
    // Deletions still queued name ids of the ended context; run later, they would free ids
    // of the new one.
    m_vDeleteQueue.clear();
    m_mapHandover.clear();
}

std::shared_ptr<JCImage> JCImageManager::shareOf(JCImage* image) {
    if (!image) return nullptr;
    // A second shared_ptr built from the raw pointer would keep its own count and delete the
    // record twice, so an existing owner is joined when there is one.
    if (std::shared_ptr<JCImage> shared = image->weak_from_this().lock()) return shared;
    return std::shared_ptr<JCImage>(image);
}

bool JCImageManager::setImage(int32_t id, JCImage* image) {
    return setImage(id, shareOf(image));
}

bool JCImageManager::setImage(int32_t id, std::shared_ptr<JCImage> image) {
    if (!image) return false;
    std::lock_guard guard(m_Mutex);
    if (id < 0 || id > kMaxImageID) {
        LOGE("JCImageManager::setImage error id=%d", id);
        return false;
    }
    const size_t slot = size_t(id);
    if (slot >= m_vImages.size()) {
        m_vImages.resize(slot + 1);
    } else if (m_vImages[slot]) {
        LOGE("JCImageManager::setImage error m_vImages[%d] != NULL", id);
        return false;
    }
    m_vImages[slot] = image;
    image->setImageID(id);
    image->m_dLastUseTime = getTickCountMs();
    m_mapMemory[id] = image.get();
    return true;
}

JCImage* JCImageManager::getImage(int32_t id) {
    std::lock_guard guard(m_Mutex);
    if (id < 0 || size_t(id) >= m_vImages.size()) return nullptr;
    return m_vImages[size_t(id)].get();
}

bool JCImageManager::deleteImage(int32_t id) {
    if (id == -1) return false;
    std::lock_guard guard(m_Mutex);
    // An id may be queued twice: update holds the lock for the whole batch, so no other thread can
    // be given the id between the two removals.
    m_vDeleteQueue.push_back(id);
    return true;
}

bool JCImageManager::removeImage(int32_t id) {
    if (id == -1) return false;
    // Declared outside the locked block, so a record with no other owner is destroyed after this
    // method's own lock is released.
    std::shared_ptr<JCImage> dropped;
    {
        std::lock_guard guard(m_Mutex);
        if (id >= 0 && size_t(id) < m_vImages.size() && m_vImages[size_t(id)]) {
            m_mapMemory.erase(id);
            dropped = std::move(m_vImages[size_t(id)]);
        }
        // A record handed over but never entered goes with its id.
        m_mapHandover.erase(id);
        freeImageID(id);
    }
    return true;
}

void JCImageManager::clearAllImages() {
    // Declared ahead of the guard and so destroyed after it, which lets the records go once the
    // guard has released. The ids stay allocated.
    std::vector<std::shared_ptr<JCImage>> dropped;
    std::lock_guard guard(m_Mutex);
    dropped.swap(m_vImages);
    m_mapMemory.clear();
    // Queued deletions name records that are gone now; their ids are no longer this table's.
    m_vDeleteQueue.clear();
}

void JCImageManager::update(int64_t frameCount) {
    std::lock_guard guard(m_Mutex);
    if (!m_vDeleteQueue.empty()) {
        std::vector<int32_t> queue;
        queue.swap(m_vDeleteQueue);
        for (int32_t id : queue)
            removeImage(id);
        m_nDeleteQueueHighWater = std::max(m_nDeleteQueueHighWater, int32_t(queue.size()));
        // The emptied vector comes back as the queue, so steady deletion allocates nothing.
        queue.clear();
        queue.reserve(size_t(m_nDeleteQueueHighWater));
        m_vDeleteQueue.swap(queue);
    }
    if (frameCount % 5 != 0 || m_mapMemory.empty()) return;
    const double now = getTickCountMs();
    for (auto it = m_mapMemory.begin(); it != m_mapMemory.end();) {
        JCImage* image = it->second;
        // With the default of 20000 ms, a record stamped at 1000 is kept at 21000 and released at
        // the first sweep after that. Its map entry is then dropped, so later sweeps skip it,
        // while the record itself stays in its slot.
        if (image && now - image->m_dLastUseTime > double(m_nReleaseSpaceTime)) {
            image->releaseBitmapData();
            it = m_mapMemory.erase(it);
        } else {
            ++it;
        }
    }
}

void JCImageManager::setReleaseSpaceTime(int32_t ms) {
    m_nReleaseSpaceTime = ms;
    LOGI("JCImageManager::setReleaseSpaceTime=%d", ms);
}

void JCImageManager::printCorpseImages() {
    std::lock_guard guard(m_Mutex);
    int64_t total = 0;
    for (const std::shared_ptr<JCImage>& image : m_vImages) {
        if (!image) continue;
        // The table lock is taken before the record's lock; code that takes both in the other
        // order could deadlock with this.
        auto imageLock = image->lock();
        if (!image->pixels()) continue;
        const int64_t size = int64_t(image->getWidth()) * int64_t(image->getHeight()) * 4;
        total += size;
        LOGI("image id=%d,memorySize=%lld,url=%s\n", image->getImageID(), static_cast<long long>(size),
             urlForLog(image->getUrl()).c_str());
    }
    LOGI("memory size count=%lld", static_cast<long long>(total));
}

void JCImageManager::postImageHandover(int32_t id, JCImage* image) {
    postImageHandover(id, shareOf(image));
}

void JCImageManager::postImageHandover(int32_t id, std::shared_ptr<JCImage> image) {
    std::lock_guard guard(m_Mutex);
    if (image)
        m_mapHandover[id] = std::move(image);
    else
        m_mapHandover.erase(id);
}

std::shared_ptr<JCImage> JCImageManager::takeImageHandover(int32_t id) {
    std::lock_guard guard(m_Mutex);
    auto it = m_mapHandover.find(id);
    if (it == m_mapHandover.end()) return nullptr;
    // Moved out and erased, so the caller receives the parked share and a second take of the same
    // id gives null.
    std::shared_ptr<JCImage> image = std::move(it->second);
    m_mapHandover.erase(it);
    return image;
}

size_t JCImageManager::slotCount() {
    std::lock_guard guard(m_Mutex);
    return m_vImages.size();
}

size_t JCImageManager::memoryMapSize() {
    std::lock_guard guard(m_Mutex);
    return m_mapMemory.size();
}

size_t JCImageManager::deleteQueueCapacity() {
    std::lock_guard guard(m_Mutex);
    return m_vDeleteQueue.capacity();
}

} // namespace orva
