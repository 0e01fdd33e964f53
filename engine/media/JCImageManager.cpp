#include "media/JCImageManager.h"

#include "core/JCLog.h"
#include "core/JCTime.h"

namespace orva {

JCImageManager::JCImageManager() = default;

JCImageManager::~JCImageManager() {
    clearAllImages();
}

bool JCImageManager::setImage(int32_t id, JCImage* image) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!image) return false;
    if (id < 0 || id > kMaxImageID) {
        LOGE("JCImageManager::setImage error id=%d", id);
        delete image;
        return false;
    }
    if (size_t(id) >= m_vImages.size()) m_vImages.resize(size_t(id) + 1, nullptr);
    if (m_vImages[size_t(id)] != nullptr) {
        LOGE("JCImageManager::setImage error m_vImages[%d] != NULL", id);
        if (m_vImages[size_t(id)] != image) delete image;
        return false;
    }
    m_vImages[size_t(id)] = image;
    image->m_nID = id;
    image->m_fLastUseTime = getTickCountMs();
    return true;
}

JCImage* JCImageManager::getImage(int32_t id) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (id < 0 || size_t(id) >= m_vImages.size()) return nullptr;
    return m_vImages[size_t(id)];
}

bool JCImageManager::deleteImage(int32_t id) {
    if (id == -1) return false;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_vDeleteQueue.push_back(id);
    return true;
}

void JCImageManager::setReleaseSpaceTime(int32_t ms) {
    m_nReleaseSpaceTime = ms;
    LOGI("JCImageManager::setReleaseSpaceTime=%d", ms);
}

void JCImageManager::deleteNow(int32_t id) {
    if (id >= 0 && size_t(id) < m_vImages.size() && m_vImages[size_t(id)]) {
        delete m_vImages[size_t(id)];
        m_vImages[size_t(id)] = nullptr;
        m_vFreeIDs.push_back(id);
    }
    // An image that was handed over but never entered goes with its id too.
    if (JCImage* parked = takeImageHandover(id)) delete parked;
}

void JCImageManager::update(int64_t frameCount) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    std::vector<int32_t> queue;
    queue.swap(m_vDeleteQueue);
    for (int32_t id : queue)
        deleteNow(id);
    if (frameCount % 5 != 0) return;
    const double now = getTickCountMs();
    for (JCImage* image : m_vImages) {
        if (image && image->pixels() && !image->isVideo() &&
            now - image->m_fLastUseTime > m_nReleaseSpaceTime)
            image->releaseBitmapData();
    }
}

void JCImageManager::clearAllImages() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    for (JCImage*& image : m_vImages) {
        delete image;
        image = nullptr;
    }
    m_vImages.clear();
    m_vDeleteQueue.clear();
    for (auto& entry : m_mapHandover)
        delete entry.second;
    m_mapHandover.clear();
}

void JCImageManager::resetImageIDs() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_vFreeIDs.clear();
    m_nNextID = 1;
}

int32_t JCImageManager::createImageID() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_vFreeIDs.empty()) {
        const int32_t id = m_vFreeIDs.back();
        m_vFreeIDs.pop_back();
        return id;
    }
    return m_nNextID <= kMaxImageID ? m_nNextID++ : -1;
}

void JCImageManager::postImageHandover(int32_t id, JCImage* image) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    auto it = m_mapHandover.find(id);
    if (it != m_mapHandover.end()) {
        if (it->second != image) delete it->second;
        it->second = image;
    } else {
        m_mapHandover.emplace(id, image);
    }
}

JCImage* JCImageManager::takeImageHandover(int32_t id) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    auto it = m_mapHandover.find(id);
    if (it == m_mapHandover.end()) return nullptr;
    JCImage* image = it->second;
    m_mapHandover.erase(it);
    return image;
}

void JCImageManager::touch(JCImage* image) {
    if (image) image->m_fLastUseTime = getTickCountMs();
}

void JCImageManager::printCorpseImages(const char* path) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    uint32_t total = 0;
    for (JCImage* image : m_vImages) {
        if (!image || !image->pixels()) continue;
        const uint32_t size = uint32_t(image->getWidth()) * uint32_t(image->getHeight()) * 4u;
        LOGI("image id=%d,memorySize=%d,url=%s\n", image->m_nID, int(size), "");
        total += size;
    }
    LOGI("memory size count=%d", int(total));
}

} // namespace orva
