// JSZip: the script class "ZipFile", a read-only view of a zip archive over libzip. The game
// opens a file inside the app's folders (setSrc) or bytes it holds in an ArrayBuffer
// (setBuffer, on a private copy), lists the entries and reads one as an ArrayBuffer or as
// text. Sizes stated by the archive are capped and checked against what really decompresses,
// so a damaged or hostile archive gives null, never a crash or a huge allocation. Bound
// through JSCClass and registered by exportJSGlobals; JS thread only, every call synchronous.
#pragma once

#include "core/bindings/JSCUtil.h"
#include "core/bindings/JsObjBase.h"

#include <JavaScriptCore/JavaScript.h>

#include <cstdint>
#include <string>
#include <vector>

struct zip;
struct zip_source;

namespace orva {

class JSZip : public JsObjBase {
public:
    // Entries above this uncompressed size are refused.
    static constexpr uint64_t kMaxEntrySize = 256ull * 1024 * 1024;

    JSZip();
    ~JSZip() override;

    // Registers the class "ZipFile" in the current context.
    static void exportJS();

    bool setSrc(const char* path);
    bool setBuffer(JSBufferArg buffer);
    void forEach(JSValueRef callback);
    JSValueRef readFile(int32_t index);
    JSValueRef readFile1(int32_t index) { return readFile(index); }
    JSValueRef readAsArrayBufferByID(int32_t index) { return readFile(index); }
    JSValueRef readAsArrayBufferByName(const std::string& name);
    JSValueRef readAsTextByID(int32_t index);
    JSValueRef readAsTextByName(const std::string& name);
    void close();

    bool isOpen() const { return m_pArchive != nullptr; }

private:
    // The entry's bytes, exactly its stated size; false when it is missing, too large, cannot
    // be opened or does not decompress to that size.
    bool readEntry(int64_t index, std::vector<char>& r_bytes);
    // The index of the entry of that exact name, or -1.
    int64_t locate(const std::string& name);

    zip* m_pArchive = nullptr;
    zip_source* m_pBufferSource = nullptr;
    // The open archive's length: no entry's stored bytes can be longer.
    uint64_t m_nArchiveBytes = 0;
    // Changes at every open and close, so forEach notices a callback that swapped the archive.
    uint32_t m_nOpenGeneration = 0;
};

} // namespace orva
