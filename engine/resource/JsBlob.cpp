/*
 * Holds a file's bytes, byte count, type text and modification time; the block and the count are
 * set separately, so whoever fills the block through setBytes must also call setSize, while
 * freeBytes clears both.
 */
#include "resource/JsBlob.h"

#include "core/JCThreadLocals.h"
#include "core/bindings/JSCUtil.h"

#include <chrono>
#include <cstring>
#include <new>

namespace orva {

const JSObjClassInfo JsBlob::s_ClassInfo = JSObjClassInfo::declare("JsBlob", &JSObjNode::s_ClassInfo);

JsBlob::JsBlob() {
    m_pClassInfo = &s_ClassInfo;
    setType("text/plain");
    setLastModifiedNow();
}

JsBlob::~JsBlob() = default;

JSValueRef JsBlob::get_lastModifiedDate() const {
    return msToJSDate(double(m_nLastModified));
}

JSValueRef JsBlob::slice(uint64_t, uint64_t) {
    return JSValueMakeNull(tls::currentJSContext());
}

char* JsBlob::setBytes(uint64_t length) {
    m_pBytes.reset();
    if (length == 0) return nullptr;
    m_pBytes.reset(new (std::nothrow) char[length]);
    return m_pBytes.get();
}

void JsBlob::freeBytes() {
    m_pBytes.reset();
    m_nSize = 0;
}

void JsBlob::setLastModifiedNow() {
    using namespace std::chrono;
    // Time is cut to whole seconds and scaled back to milliseconds, so 1700000000987 is stored as
    // 1700000000000.
    m_nLastModified = duration_cast<seconds>(system_clock::now().time_since_epoch()).count() * 1000;
}

void JsBlob::setType(const char* type) {
    m_pType.reset();
    if (!type || !*type) return;
    const size_t length = std::strlen(type);
    m_pType.reset(new char[length + 1]);
    // The bound includes the terminator, so it is copied as well; "Image/PNG" is kept as
    // "image/png".
    for (size_t i = 0; i <= length; ++i) {
        const char ch = type[i];
        m_pType[i] = ch >= 'A' && ch <= 'Z' ? char(ch - 'A' + 'a') : ch;
    }
}

} // namespace orva
