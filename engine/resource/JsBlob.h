// JsBlob: the bytes, size, MIME type and last-modified time behind a script File. It is not a
// script class of its own: JsFile derives from it and its members appear on "File".
// JsFileReader fills and frees the bytes.
#pragma once

#include "core/bindings/JSObjNode.h"
#include "core/bindings/JsObjBase.h"

#include <JavaScriptCore/JavaScript.h>

#include <cstdint>
#include <memory>

namespace orva {

class JsBlob : public JsObjBase, public JSObjNode {
public:
    static const JSObjClassInfo s_ClassInfo;

    JsBlob();
    ~JsBlob() override;

    JSValueRef get_lastModifiedDate() const;
    double get_size() const { return double(m_nSize); }
    const char* get_type() const { return m_pType ? m_pType.get() : ""; }
    void close() { freeBytes(); }
    JSValueRef slice(uint64_t start, uint64_t end);

    // A fresh block of length bytes (the old one freed); 0 leaves none. Null when out of memory.
    char* setBytes(uint64_t length);
    void freeBytes();
    void setSize(uint64_t size) { m_nSize = size; }
    void setLastModifiedNow();
    void setType(const char* type);
    const char* bytes() const { return m_pBytes.get(); }
    uint64_t size() const { return m_nSize; }
    int64_t lastModified() const { return m_nLastModified; }

protected:
    std::unique_ptr<char[]> m_pBytes;
    uint64_t m_nSize = 0;
    std::unique_ptr<char[]> m_pType;
    int64_t m_nLastModified = 0;
};

} // namespace orva
