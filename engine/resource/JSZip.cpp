/*
 * Opens one archive at a time through libzip and lets script walk its entries or read one of them.
 * setSrc and setBuffer both drop the previous archive before opening the next and, on success,
 * leave the same state: a handle, its byte length and a new generation number. The readers turn a
 * name into an index where needed and then go through readEntry, which checks the size an entry
 * states before allocating and again while decompressing. A read that fails reaches script as
 * null.
 */
#include "resource/JSZip.h"

#include "core/JCGlobalFunctions.h"
#include "core/JCLog.h"
#include "core/JCThreadLocals.h"
#include "core/bindings/JSCClass.h"
#include "core/bindings/JSCUtil.h"

#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace orva {

// Not one of the classes the memory survey counts.
JSZip::JSZip() = default;

JSZip::~JSZip() {
    close();
}

void JSZip::exportJS() {
    auto* c = JSCClass<JSZip>::getInstance();
    c->addMethod("setSrc", &JSZip::setSrc);
    c->addMethod("setBuffer", &JSZip::setBuffer);
    c->addMethod("forEach", &JSZip::forEach);
    c->addMethod("readFile", &JSZip::readFile);
    c->addMethod("readFile1", &JSZip::readFile1);
    c->addMethod("readAsArrayBufferByID", &JSZip::readAsArrayBufferByID);
    c->addMethod("readAsArrayBufferByName", &JSZip::readAsArrayBufferByName);
    c->addMethod("readAsTextByID", &JSZip::readAsTextByID);
    c->addMethod("readAsTextByName", &JSZip::readAsTextByName);
    c->addMethod("close", &JSZip::close);
    c->exportClass("ZipFile", nullptr);
}

void JSZip::close() {
    // The archive owns the buffer source once open; discarding never writes anything back.
    if (m_pArchive) zip_discard(m_pArchive);
    // Cleared after the discard, so a second close, or the destructor after a close, finds nothing
    // left to release.
    m_pArchive = nullptr;
    m_pBufferSource = nullptr;
    m_nArchiveBytes = 0;
    ++m_nOpenGeneration;
}

// The old archive is closed first, so a refused path or a failed open leaves nothing open. An
// empty result from resolveAppPath means refusal, and only then is the refusal text used.
bool JSZip::setSrc(const char* path) {
    close();
    const char* refusal = nullptr;
    const std::string file = resolveAppPath(path, false, &refusal);
    if (file.empty()) {
        LOGE("JSZip::setSrc: %s", refusal);
        return false;
    }
    int error = 0;
    zip* archive = zip_open(file.c_str(), ZIP_RDONLY, &error);
    if (!archive) {
        LOGE("JSZip can't open zip: %d", error);
        return false;
    }
    // The length serves canHold alone. When it cannot be read, 0 is stored, which turns off the
    // comparison with the archive's length instead of failing the open.
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(file, ec);
    m_pArchive = archive;
    m_nArchiveBytes = ec ? 0 : uint64_t(bytes);
    ++m_nOpenGeneration;
    return true;
}

// An argument that is no ArrayBuffer, or an empty one, is turned away before close, so the current
// archive stays open. Any failure after that point leaves none open.
bool JSZip::setBuffer(JSBufferArg buffer) {
    char* bytes = nullptr;
    int32_t length = 0;
    if (!buffer.take(&bytes, &length)) {
        LOGE("JSZip::setBuffer param is not an ArrayBuffer!");
        return false;
    }
    if (length <= 0 || !bytes) return false;
    close();
    // A private copy: the script may change or drop its buffer afterwards.
    void* copy = std::malloc(size_t(length));
    if (!copy) return false;
    std::memcpy(copy, bytes, size_t(length));
    zip_error_t error;
    zip_error_init(&error);
    // The 1 makes the source free the copy itself, which is why the copy comes from malloc.
    // Ownership moves in steps: without a source the copy is freed here, without an archive the
    // source is freed, and once the archive is open zip_discard releases both.
    zip_source_t* source = zip_source_buffer_create(copy, zip_uint64_t(length), 1, &error);
    if (!source) {
        LOGE("JSZip can't create source: %s", zip_error_strerror(&error));
        zip_error_fini(&error);
        std::free(copy);
        return false;
    }
    zip* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!archive) {
        LOGE("JSZip can't open zip from source: %s", zip_error_strerror(&error));
        zip_error_fini(&error);
        zip_source_free(source);
        return false;
    }
    zip_error_fini(&error);
    m_pArchive = archive;
    m_pBufferSource = source;
    m_nArchiveBytes = uint64_t(length);
    ++m_nOpenGeneration;
    return true;
}

// Calls the function with index, name, directory flag and uncompressed size for each entry that
// can be examined. An entry whose stat fails is skipped without renumbering the rest, so the index
// passed on is the one readFile takes.
void JSZip::forEach(JSValueRef callback) {
    JSContextRef ctx = tls::currentJSContext();
    if (!ctx || !m_pArchive) return;
    const uint32_t generation = m_nOpenGeneration;
    const zip_int64_t count = zip_get_num_entries(m_pArchive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        // The callback may have closed or replaced the archive: the old handle is gone.
        if (!m_pArchive || generation != m_nOpenGeneration) return;
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(m_pArchive, zip_uint64_t(i), 0, &st) != 0) continue;
        if (!callback || !JSValueIsObject(ctx, callback)) return;
        JSObjectRef function = JSValueToObject(ctx, callback, nullptr);
        if (!function || !JSObjectIsFunction(ctx, function)) return;
        const std::string name = (st.valid & ZIP_STAT_NAME) && st.name ? st.name : "";
        // Zip has no separate directory type in its names: a trailing slash marks one. The empty
        // check must come first, since back() on an empty string is undefined.
        const bool isDirectory = !name.empty() && name.back() == '/';
        const double size = (st.valid & ZIP_STAT_SIZE) ? double(st.size) : 0.0;
        callJsFunc(function, double(i), name, isDirectory, size);
    }
}

namespace {
// Whether the entry's stored bytes can give the size it states: they lie within the archive,
// a stored entry is its bytes, deflate gives at most 1032 bytes of one. An entry that cannot
// is refused before its stated size is allocated.
bool canHold(const zip_stat_t& st, uint64_t archiveBytes) {
    // Without a stored size or method there is nothing to judge by, so the entry passes and the
    // read loop in readEntry decides.
    if (!(st.valid & ZIP_STAT_COMP_SIZE) || !(st.valid & ZIP_STAT_COMP_METHOD)) return true;
    if (archiveBytes && st.comp_size > archiveBytes) return false;
    if (st.comp_method == ZIP_CM_STORE) return st.size <= st.comp_size;
    // Dividing avoids an overflow that multiplying comp_size could cause. The rounding is slightly
    // generous: 10 stored bytes allow up to 11351, as 11351 / 1032 gives 10, while 11352 gives 11
    // and is refused.
    if (st.comp_method == ZIP_CM_DEFLATE) return st.size / 1032 <= st.comp_size;
    return true;
}
} // namespace

bool JSZip::readEntry(int64_t index, std::vector<char>& r_bytes) {
    if (!m_pArchive || index < 0 || index >= zip_get_num_entries(m_pArchive, 0)) return false;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(m_pArchive, zip_uint64_t(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        return false;
    if (st.size > kMaxEntrySize) {
        LOGE("JSZip: entry %lld is too large (%llu bytes)", (long long)index, (unsigned long long)st.size);
        return false;
    }
    if (!canHold(st, m_nArchiveBytes)) {
        LOGE("JSZip: entry %lld could not be read in full", (long long)index);
        return false;
    }
    zip_file_t* entry = zip_fopen_index(m_pArchive, zip_uint64_t(index), 0);
    if (!entry) return false;
    r_bytes.assign(size_t(st.size), 0);
    zip_uint64_t done = 0;
    bool ok = true;
    // zip_fread may deliver less than asked, so each turn continues at done. A 0 here means the
    // data ended before the stated size, and a negative result is a read error; both fail the
    // entry.
    while (done < st.size) {
        const zip_int64_t got = zip_fread(entry, r_bytes.data() + done, st.size - done);
        if (got <= 0) {
            ok = false;
            break;
        }
        done += zip_uint64_t(got);
    }
    // More data than stated is as wrong as less; reading to the end also checks the CRC.
    char extra;
    if (ok && zip_fread(entry, &extra, 1) != 0) ok = false;
    zip_fclose(entry);
    if (!ok) {
        LOGE("JSZip: entry %lld could not be read in full", (long long)index);
        r_bytes.clear();
    }
    return ok;
}

int64_t JSZip::locate(const std::string& name) {
    // c_str() would end at an embedded zero, so a name such as "a.txt", a zero and more text would
    // wrongly match "a.txt".
    if (!m_pArchive || name.find('\0') != std::string::npos) return -1;
    return zip_name_locate(m_pArchive, name.c_str(), 0);
}

JSValueRef JSZip::readFile(int32_t index) {
    JSContextRef ctx = tls::currentJSContext();
    std::vector<char> bytes;
    if (!readEntry(index, bytes)) return JSValueMakeNull(ctx);
    // The cast cannot overflow: readEntry refuses anything above kMaxEntrySize, 268435456 bytes,
    // well below INT32_MAX.
    return createJSArrayBuffer(bytes.data(), int32_t(bytes.size()));
}

JSValueRef JSZip::readAsTextByID(int32_t index) {
    JSContextRef ctx = tls::currentJSContext();
    std::vector<char> bytes;
    if (!readEntry(index, bytes)) return JSValueMakeNull(ctx);
    // The text ends at the entry's first NUL byte.
    const size_t length = bytes.empty() ? 0 : strnlen(bytes.data(), bytes.size());
    return cstrToJSValue(ctx, bytes.data(), length);
}

JSValueRef JSZip::readAsArrayBufferByName(const std::string& name) {
    const int64_t index = locate(name);
    // A negative index means no such entry. One above INT32_MAX would be changed by the cast below
    // and could select a different entry.
    if (index < 0 || index > INT32_MAX) return JSValueMakeNull(tls::currentJSContext());
    return readFile(int32_t(index));
}

JSValueRef JSZip::readAsTextByName(const std::string& name) {
    const int64_t index = locate(name);
    if (index < 0 || index > INT32_MAX) return JSValueMakeNull(tls::currentJSContext());
    return readAsTextByID(int32_t(index));
}

} // namespace orva
