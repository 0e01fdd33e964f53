/*
 * Carries an image's pixels through cycles of loading, freeing and loading again. Pixels come in
 * through takeBitmapData, go with releaseBitmapData and return through gpuRestoreRes, which
 * prefers kept encoded bytes to the resource layer and then premultiplies when asked. Width,
 * height and type outlive the pixels, because a raw restore checks its input against the size. The
 * lock is recursive, so gpuRestoreRes can call premultiplyAlpha while holding it.
 */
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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orva {

namespace {

// Sum of m_nEncodedLength over the live records; each record has its own lock, so those locks
// cannot protect it.
std::atomic<uint64_t> s_nKeptEncodedBytes{0};

} // namespace

JCImage::JCImage() = default;

JCImage::~JCImage() {
    if (!m_strRestoreFile.empty()) std::remove(m_strRestoreFile.c_str());
    s_nKeptEncodedBytes -= m_nEncodedLength;
}

bool JCImage::keepEncodedBytes(std::shared_ptr<char[]> bytes, size_t length) {
    auto guard = lock();
    // The old share goes back before the budget test: with 60 MiB kept, 10 of them here, 12 new
    // MiB fit (50 + 12 = 62 of 64). A refused replacement therefore leaves this record with no
    // encoded bytes.
    s_nKeptEncodedBytes -= m_nEncodedLength;
    m_pEncoded.reset();
    m_nEncodedLength = 0;
    if (!bytes || length == 0) return false;
    uint64_t kept = s_nKeptEncodedBytes.load();
    do {
        // Subtracting cannot wrap, since the total never passes the limit, whereas kept + length
        // could. A failed exchange reloads kept, so the test runs again on the current total.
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
    // Pixels in memory stay as they are until the next gpuRestoreRes, and clearing the flag does
    // not undo a multiplication already done.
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
    // Without this test, setting the same path again would delete the file the record still needs.
    if (path == m_strRestoreFile) return;
    if (!m_strRestoreFile.empty()) std::remove(m_strRestoreFile.c_str());
    m_strRestoreFile = path;
}

// Neither reads nor sets m_bPremultiplied: a second call on the same pixels would multiply them
// again, so gpuRestoreRes guards the call.
bool JCImage::premultiplyAlpha() {
    auto guard = lock();
    const int32_t type = m_BitmapData.m_nImageType;
    if (type != BitmapData::TYPE_PNG && type != BitmapData::TYPE_GIF) return false;
    uint8_t* p = m_BitmapData.m_pImageData.get();
    if (!p) return true;
    // Every loaded copy is premultiplied before its upload, so this runs once per upload: four
    // pixels at a time, red and blue in one set of 16-bit lanes, green and alpha in another
    // (alpha multiplied by 255 to stay as it is), four opaque ones skipped. For t = c * a (at
    // most 255 * 255), (t * 0x8081) >> 23 is t / 255 rounded down, exactly.
    const size_t count = size_t(m_BitmapData.m_nWidth) * size_t(m_BitmapData.m_nHeight);
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i low = _mm_set1_epi32(0x00ff00ff), alphas = _mm_set1_epi32(int32_t(0xff000000u));
    const __m128i keepAlpha = _mm_set1_epi32(0x00ff0000), by255 = _mm_set1_epi16(int16_t(0x8081));
    for (; i + 4 <= count; i += 4, p += 16) {
        const __m128i quad = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(quad, alphas), alphas)) == 0xffff) continue;
        const __m128i a = _mm_srli_epi32(quad, 24);
        // Products reach at most 65025, so the low 16 bits that mullo keeps are the whole unsigned
        // product. With c = 200 and a = 128 the lane holds 25600, which the next steps turn into
        // 100.
        const __m128i rb = _mm_mullo_epi16(_mm_and_si128(quad, low), _mm_or_si128(a, _mm_slli_epi32(a, 16)));
        const __m128i ga = _mm_mullo_epi16(_mm_srli_epi16(quad, 8), _mm_or_si128(a, keepAlpha));
        // mulhi already drops 16 bits, so shifting by 7 more makes the 23 of the formula.
        const __m128i r = _mm_srli_epi16(_mm_mulhi_epu16(rb, by255), 7);
        const __m128i g = _mm_srli_epi16(_mm_mulhi_epu16(ga, by255), 7);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_or_si128(r, _mm_slli_epi16(g, 8)));
    }
#endif
    // Handles the last count % 4 pixels, or all of them without SSE2; p has moved along with i,
    // even past skipped quads.
    for (; i < count; ++i, p += 4) {
        for (int k = 0; k < 3; ++k) {
            p[k] = uint8_t((uint32_t(p[k]) * p[3] * 0x8081u) >> 23);
        }
    }
    return true;
}

bool JCImage::gpuRestoreRes() {
    auto guard = lock();
    if (!m_BitmapData.m_pImageData) {
        // Declared outside the branches because bytes may point into it until the copy or decode
        // below is finished.
        JCBuffer buffer;
        const char* bytes = nullptr;
        size_t length = 0;
        // Raw records skip the kept bytes, since those would need decoding and a raw restore only
        // copies.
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
            // Raw data has no header, so its length is checked against the size left in the
            // record: a 16 x 16 image needs exactly 1024 bytes, and an empty size is refused.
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
    // For a JPEG premultiplyAlpha answers false, so m_bPremultiplied stays false and the cheap
    // type test repeats on later calls; the restore still succeeds.
    if (m_bPremultiplyAlpha && !m_bPremultiplied) m_bPremultiplied = premultiplyAlpha();
    return true;
}

} // namespace orva
