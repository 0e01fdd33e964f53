#include "media/JCImage.h"

#include "core/JCLog.h"
#include "media/JCImageDecoder.h"
#include "resource/JCBuffer.h"
#include "resource/JCFileRes.h"
#include "resource/JCFileResManager.h"
#include "resource/JCUrl.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace orva {

JCImage::JCImage() = default;

JCImage::~JCImage() {
    if (!m_strRestoreFile.empty()) std::remove(m_strRestoreFile.c_str());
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
        if (!m_pFileResManager) return false;
        JCFileRes* res = m_strUrl.empty() ? nullptr : m_pFileResManager->getRes(m_strUrl.c_str(), 0, 0);
        JCBuffer buffer;
        if (!res || !res->loadFromCache(buffer, false)) {
            LOGE("JCImage::gpuRestoreRes load file error url=%s", urlForLog(m_strUrl).c_str());
            m_BitmapData.releaseData();
            m_Charge.reset();
            return false;
        }
        if (m_bRaw) {
            const uint64_t expected = m_BitmapData.byteLength();
            if (expected == 0 || expected != uint64_t(buffer.m_nLen)) {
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
            std::memcpy(copy, buffer.m_pPtr, size_t(expected));
            m_BitmapData.m_pImageData.reset(copy);
        } else if (!decodeImage(reinterpret_cast<const uint8_t*>(buffer.m_pPtr), size_t(buffer.m_nLen),
                                &m_BitmapData, &m_Charge)) {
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
