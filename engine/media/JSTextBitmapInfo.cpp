/*
 * Exposes a text bitmap to script as its width, its height and a pixel array built on each read of
 * data, from a buffer it co-owns.
 */
#include "media/JSTextBitmapInfo.h"

#include "core/JCMemorySurvey.h"
#include "core/bindings/JSCClass.h"

namespace orva {

namespace {
// The memory survey's nominal size of one text bitmap object.
constexpr int32_t kSurveySize = 10240;
} // namespace

const JSObjClassInfo JSTextBitmapInfo::s_ClassInfo =
    JSObjClassInfo::declare("JSTextBitmapInfo", &JSObjNode::s_ClassInfo);

JSTextBitmapInfo::JSTextBitmapInfo() {
    m_pClassInfo = &s_ClassInfo;
    JCMemorySurvey::getInstance()->newClass("textBitmap", kSurveySize, this);
}

// capacity is the byte size of the whole shared buffer, not of this bitmap; getData uses it as its
// bound.
JSTextBitmapInfo::JSTextBitmapInfo(int32_t width, int32_t height, std::shared_ptr<uint8_t[]> pixels,
                                   size_t capacity)
    : m_nWidth(width), m_nHeight(height), m_pPixels(std::move(pixels)), m_nCapacity(capacity) {
    m_pClassInfo = &s_ClassInfo;
    JCMemorySurvey::getInstance()->newClass("textBitmap", kSurveySize, this);
}

JSTextBitmapInfo::~JSTextBitmapInfo() {
    JCMemorySurvey::getInstance()->releaseClass("textBitmap", this);
}

void JSTextBitmapInfo::exportJS() {
    auto* c = JSCClass<JSTextBitmapInfo>::getInstance();
    c->addProperty("width", &JSTextBitmapInfo::getWidth);
    c->addProperty("height", &JSTextBitmapInfo::getHeight);
    c->addProperty("data", &JSTextBitmapInfo::getData);
    c->exportClass("_textBitmap", nullptr);
}

JSValueRef JSTextBitmapInfo::getData() const {
    uint64_t length = 0;
    // A bitmap of 200 x 50 gives 40000 bytes. Negative sides are excluded first, as the unsigned
    // casts would make them huge.
    if (m_pPixels && m_nWidth > 0 && m_nHeight > 0) length = uint64_t(m_nWidth) * uint64_t(m_nHeight) * 4;
    // A size beyond the buffer gives length 0 rather than a read past its end.
    if (length > m_nCapacity) length = 0;
    return createJSArrayBuffer(m_pPixels.get(), int32_t(length));
}

} // namespace orva
