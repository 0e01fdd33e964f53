#include "media/JCImage.h"

#include "core/JCLog.h"
#include "media/JCImageDecoder.h"
#include "resource/JCBuffer.h"
#include "resource/JCFileRes.h"
#include "resource/JCFileResManager.h"
#include "resource/JCUrl.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

namespace orva {

namespace {

std::atomic<uint64_t> s_nKeptEncodedBytes{0};

} // namespace

JCImage::JCImage() = default;

JCImage::~JCImage() {
    if (!m_strRestoreFile.empty()) std::remove(m_strRestoreFile.c_str());
    s_nKeptEncodedBytes -= m_nEncodedLength;
}

bool JCImage::keepEncodedBytes(std::shared_ptr<char[]> bytes, size_t length) {
    auto guard = lock();
    s_nKeptEncodedBytes -= m_nEncodedLength;
    m_pEncoded.reset();
    m_nEncodedLength = 0;
    if (!bytes || length == 0) return false;
    uint64_t kept = s_nKeptEncodedBytes.load();
    do {
        if (length > kMaxKeptEncodedBytes - kept) {
            LOGW("JCImage: the kept encoded images are over their budget; url=%s restores from the "
                 "resource layer only",
                 urlForLog(m_strUrl).c_str());
            return false;
        }
    } while (!s_nKeptEncodedBytes.compare_exchange_weak(kept, kept + length));
    m_pEncoded = std::move(bytes);
    m_nEncodedLength = length;
    return true;
}

bool JCImage::hasEncodedBytes() const {
    auto guard = lock();
    return m_pEncoded != nullptr;
}

uint64_t JCImage::keptEncodedBytes() {
    return s_nKeptEncodedBytes.load();
}

void JCImage::setManagers(JCFileResManager* fileResManager, JCImageManager* imageManager) {
    m_pFileResManager = fileResManager;
    m_pImageManager = imageManager;
}

void JCImage::setImageID(int32_t id) {
    auto guard = lock();
    m_nID = id;
    m_BitmapData.m_nImageId = id;
}

void JCImage::setPremultiplyAlpha(bool flag) {
    auto guard = lock();
    m_bPremultiplyAlpha = flag;
}

bool JCImage::getPremultiplyAlpha() const {
    auto guard = lock();
    return m_bPremultiplyAlpha;
}

int32_t JCImage::getWidth() const {
    auto guard = lock();
    return m_BitmapData.m_nWidth;
}

int32_t JCImage::getHeight() const {
    auto guard = lock();
    return m_BitmapData.m_nHeight;
}

int32_t JCImage::getImageType() const {
    auto guard = lock();
    return m_BitmapData.m_nImageType;
}

void JCImage::releaseBitmapData() {
    auto guard = lock();
    m_BitmapData.releaseData();
    m_Charge.reset();
    m_bPremultiplied = false;
}

void JCImage::takeBitmapData(BitmapData&& bitmap, ImagePixelCharge&& charge) {
    auto guard = lock();
    m_Charge = std::move(charge);
    m_BitmapData.m_nWidth = bitmap.m_nWidth;
    m_BitmapData.m_nHeight = bitmap.m_nHeight;
    m_BitmapData.m_nBpp = bitmap.m_nBpp;
    m_BitmapData.m_nImageType = bitmap.m_nImageType;
    m_BitmapData.m_pImageData = std::move(bitmap.m_pImageData);
    m_bPremultiplied = false;
}

void JCImage::setSource(const std::string& url, bool raw) {
    auto guard = lock();
    m_strUrl = url;
    m_bRaw = raw;
}

std::string JCImage::getUrl() const {
    auto guard = lock();
    return m_strUrl;
}

bool JCImage::isRaw() const {
    auto guard = lock();
    return m_bRaw;
}

void JCImage::setRestoreFile(const std::string& path) {
    auto guard = lock();
    if (path == m_strRestoreFile) return;
    if (!m_strRestoreFile.empty()) std::remove(m_strRestoreFile.c_str());
    m_strRestoreFile = path;
}

bool JCImage::premultiplyAlpha() {
    auto guard = lock();
    const int32_t type = m_BitmapData.m_nImageType;
    if (type != BitmapData::TYPE_PNG && type != BitmapData::TYPE_GIF) return false;
    uint8_t* p = m_BitmapData.m_pImageData.get();
    if (!p) return true;
    const uint64_t count = uint64_t(m_BitmapData.m_nWidth) * uint64_t(m_BitmapData.m_nHeight);
    for (uint64_t i = 0; i < count; ++i, p += 4) {
        const unsigned a = p[3];
        if (a == 255) continue;
        p[0] = uint8_t(p[0] * a / 255);
        p[1] = uint8_t(p[1] * a / 255);
        p[2] = uint8_t(p[2] * a / 255);
    }
    return true;
}

bool JCImage::gpuRestoreRes() {
    auto guard = lock();
    if (!m_BitmapData.m_pImageData) {
        JCBuffer buffer;
        const char* bytes = nullptr;
        size_t length = 0;
        if (m_pEncoded && !m_bRaw) {
            // The bytes the download brought, whatever the URL's scheme or cache.
            bytes = m_pEncoded.get();
            length = m_nEncodedLength;
        } else {
            JCFileRes* res = m_pFileResManager && !m_strUrl.empty()
                                 ? m_pFileResManager->getRes(m_strUrl.c_str(), 0, 0)
                                 : nullptr;
            if (!res || !res->loadFromCache(buffer, false)) {
                LOGE("JCImage::gpuRestoreRes load file error url=%s", urlForLog(m_strUrl).c_str());
                m_BitmapData.releaseData();
                m_Charge.reset();
                return false;
            }
            bytes = buffer.m_pPtr;
            length = size_t(buffer.m_nLen);
        }
        if (m_bRaw) {
            const uint64_t expected = m_BitmapData.byteLength();
            if (expected == 0 || expected != uint64_t(length)) {
                LOGE("JCImage::gpuRestoreRes image lenght != buffer.lenght");
                return false;
            }
            if (!m_Charge.reserve(expected)) {
                LOGE("JCImage::gpuRestoreRes the decoded images are over their memory budget");
                return false;
            }
            uint8_t* copy = new (std::nothrow) uint8_t[size_t(expected)];
            if (!copy) {
                m_Charge.reset();
                return false;
            }
            std::memcpy(copy, bytes, size_t(expected));
            m_BitmapData.m_pImageData.reset(copy);
        } else if (!decodeImage(reinterpret_cast<const uint8_t*>(bytes), length, &m_BitmapData, &m_Charge)) {
            LOGE("JCImage::gpuRestoreRes decode image error url=%s", urlForLog(m_strUrl).c_str());
            m_BitmapData.releaseData();
            return false;
        }
        m_bPremultiplied = false;
    }
    if (m_bPremultiplyAlpha && !m_bPremultiplied) m_bPremultiplied = premultiplyAlpha();
    return true;
}

} // namespace orva
