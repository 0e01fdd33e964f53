/*
 * Turns a script's read call into a resource load and reports the outcome through the script's
 * handlers. The buffer and text reads go through startRead to readAs, which asks the resource
 * manager for the file. The resource later calls onLoaded, which inflates the content if needed
 * and stores it in the JsFile, or onLoadError, which copies the error details. For a live request
 * both end in finish, which runs the handlers and returns the reader to EMPTY. The result property
 * has content only while those closing handlers run, so script must take it there.
 */
#include "resource/JsFileReader.h"

#include "core/JCLog.h"
#include "core/JCMemorySurvey.h"
#include "core/JCScriptRuntime.h"
#include "core/JCThreadLocals.h"
#include "core/JCTime.h"
#include "core/bindings/JSCBindings.h"
#include "core/bindings/JSCClass.h"
#include "core/bindings/JSCUtil.h"
#include "resource/JCCompressedFile.h"
#include "resource/JCFileRes.h"
#include "resource/JCFileResManager.h"
#include "resource/JsFile.h"

#include <cstring>

namespace orva {

namespace {
// The survey reports a fixed nominal size per class.
constexpr int32_t kSurveySize = 86;
// The first two names are passed to the onerror handler as its argument; the third is what the
// error property shows during a failure, whatever the cause.
constexpr const char* kNotFound = "NotFoundError";
constexpr const char* kUnknown = "UnknownError";
constexpr const char* kNotReadable = "NotReadableError";
// result cannot hand script a buffer this long (ArrayBuffer lengths here are int32).
constexpr uint64_t kMaxResultSize = uint64_t(1) << 31;
} // namespace

const JSObjClassInfo JsFileReader::s_ClassInfo =
    JSObjClassInfo::declare("JsFileReader", &JSObjNode::s_ClassInfo);

JsFileReader::JsFileReader() {
    m_pClassInfo = &s_ClassInfo;
    resetCallbackRef();
    JCMemorySurvey::getInstance()->newClass("JsFileReader", kSurveySize, this);
}

JsFileReader::~JsFileReader() {
    JCMemorySurvey::getInstance()->releaseClass("JsFileReader", this);
    // Dropping the token first makes the weak copies held by pending resource callbacks expire, so
    // isLive turns them away before they touch this object.
    m_CallbackRef.reset();
    m_FileHandle.reset();
    m_OnLoadStart.reset();
    m_OnProgress.reset();
    m_OnLoad.reset();
    m_OnAbort.reset();
    m_OnError.reset();
    m_OnLoadEnd.reset();
}

void JsFileReader::exportJS() {
    auto* c = JSCClass<JsFileReader>::getInstance();
    c->addConstant("EMPTY", EMPTY);
    c->addConstant("LOADING", LOADING);
    c->addConstant("DONE", DONE);
    c->addProperty("readyState", &JsFileReader::get_readyState);
    c->addProperty("error", &JsFileReader::get_error);
    c->addProperty("result", &JsFileReader::get_result);
    c->addProperty("onloadstart", &JsFileReader::get_onloadstart, &JsFileReader::set_onloadstart);
    c->addProperty("onprogress", &JsFileReader::get_onprogress, &JsFileReader::set_onprogress);
    c->addProperty("onload", &JsFileReader::get_onload, &JsFileReader::set_onload);
    c->addProperty("onabort", &JsFileReader::get_onabort, &JsFileReader::set_onabort);
    c->addProperty("onerror", &JsFileReader::get_onerror, &JsFileReader::set_onerror);
    c->addProperty("onloadend", &JsFileReader::get_onloadend, &JsFileReader::set_onloadend);
    c->addProperty("sync", &JsFileReader::getSync, &JsFileReader::setSync);
    c->addProperty("responseType", &JsFileReader::getResponseType, &JsFileReader::setResponseType);
    c->addMethod("abort", &JsFileReader::abort);
    c->addMethod("readAsArrayBuffer", &JsFileReader::readAsArrayBuffer);
    c->addMethod("readAsText", &JsFileReader::readAsText);
    c->addMethod("readAsDataURL", &JsFileReader::readAsDataURL);
    c->addMethod("setIgnoreError", &JsFileReader::setIgnoreError);
    c->addMethod("getErrorCode", &JsFileReader::getErrorCode);
    c->addMethod("getHttpCode", &JsFileReader::getHttpResponseCode);
    c->addMethod("getSVIP", &JsFileReader::getSVIP);
    c->addMethod("setConnTimeout", &JsFileReader::setConnTimeout);
    c->addMethod("setOptTimeout", &JsFileReader::setOptTimeout);
    c->exportClass("FileReader", nullptr);
}

bool JsFileReader::isUtf8(const unsigned char* bytes, uint64_t length) {
    // Continuation bytes still expected after the last lead byte. For E2 82 AC it goes 2, 1, 0 and
    // the text is valid; for E2 82 alone it ends at 1, so a text cut inside a character is
    // refused. An empty text is valid.
    int due = 0;
    for (uint64_t i = 0; i < length; ++i) {
        const unsigned char ch = bytes[i];
        if (due > 0) {
            if (ch < 0x80 || ch > 0xBF) return false;
            --due;
            continue;
        }
        if (ch < 0x80)
            due = 0;
        else if (ch < 0xC0)
            return false;
        else if (ch < 0xE0)
            due = 1;
        else if (ch < 0xF0)
            due = 2;
        else if (ch < 0xF8)
            due = 3;
        else if (ch == 0xFC || ch == 0xFD)
            due = 5;
        else
            due = 4;
    }
    return due == 0;
}

JSValueRef JsFileReader::get_result() {
    JSContextRef ctx = tls::currentJSContext();
    // DONE holds only inside finish, so a script that asks after onloadend has returned gets
    // undefined.
    if (m_nReadyState != DONE) return JSValueMakeUndefined(ctx);
    // A failed read had its bytes freed, so it shows as null here, and so does a file whose stored
    // content is empty.
    if (!m_pFile || m_pFile->size() == 0) return JSValueMakeNull(ctx);
    if (m_pFile->size() >= kMaxResultSize) {
        LOGE("文件太大，无法返回！%s", m_pFile->source().c_str());
        return JSValueMakeNull(ctx);
    }
    const char* bytes = m_pFile->bytes();
    const auto size = int32_t(m_pFile->size());
    if (!bytes) return JSValueMakeNull(ctx);
    // A responseType of 1 gives a buffer even after readAsText, but then from the stored text,
    // which has lost its byte order mark.
    if (m_bReadAsBuffer || m_nResponseType == 1) return createJSArrayBuffer(bytes, size);
    // Text ends at the first zero byte, and only the part before it is checked and returned. Text
    // that is not valid UTF-8 reaches script as an empty string.
    const size_t textLength = strnlen(bytes, size_t(size));
    if (!isUtf8(reinterpret_cast<const unsigned char*>(bytes), textLength)) return cstrToJSValue("");
    return cstrToJSValue(ctx, bytes, textLength);
}

bool JsFileReader::startRead(JSValueRef value, bool asBuffer) {
    JSContextRef ctx = tls::currentJSContext();
    JsFile* file = JSCClass<JsFile>::toNative(ctx, value);
    if (!file) {
        LOGE("FileReader: the argument is not a File");
        return false;
    }
    // These members change only once the argument has proved to be a File, so a bad argument
    // leaves the reader as it was. The raw pointer and the handle on its wrapper belong together,
    // and finish drops both.
    m_bReadAsBuffer = asBuffer;
    m_pFile = file;
    m_FileHandle.set(this, value);
    return true;
}

void JsFileReader::readAsArrayBuffer(JSValueRef file) {
    if (startRead(file, true)) readAs();
}

void JsFileReader::readAsText(JSValueRef file) {
    if (startRead(file, false)) readAs();
}

void JsFileReader::readAsDataURL(JSValueRef file) {
    if (JSCClass<JsFile>::toNative(tls::currentJSContext(), file)) m_FileHandle.set(this, file);
}

void JsFileReader::readAs() {
    JsFile* file = m_pFile;
    // The protection must be in place before onloadstart runs script. It is counted in m_nPending,
    // and finish gives it back.
    retainJSObject();
    ++m_nPending;
    m_nReadyState = LOADING;
    m_OnLoadStart.callNoArgs();
    if (m_bSync) return;

    Request request;
    request.reader = this;
    // The raw pointers travel with their weak tokens because the load may outlast both objects;
    // the callbacks capture the request by value and test the tokens before using the pointers.
    request.readerToken = getCallbackRef();
    request.file = file;
    request.fileToken = file->getCallbackRef();
    request.generation = JSCBindings::contextGeneration();
    request.asBuffer = m_bReadAsBuffer;

    JCFileResManager* manager = JCScriptRuntime::s_JSRT ? JCScriptRuntime::s_JSRT->m_pFileResMgr : nullptr;
    if (!manager) {
        finish(file, false, kUnknown);
        return;
    }
    const std::string url = file->isRemote() ? file->source() : "file:///" + file->source();
    JCFileRes* res = manager->getRes(url.c_str(), m_nConnTimeout, m_nOptTimeout);
    res->setQuiet(m_bIgnoreError);
    res->setOnReadyCB([request](JCResStateDispatcher* d) { onLoaded(request, static_cast<JCFileRes*>(d)); });
    res->setOnErrorCB([request](JCResStateDispatcher* d, int32_t code) {
        onLoadError(request, static_cast<JCFileRes*>(d), code);
    });
}

bool JsFileReader::isLive(const Request& request) {
    // Only the token is looked at here, as the reader pointer may already dangle.
    if (request.readerToken.expired()) return false;
    // A reader of an ended context may outlive it; its handlers must not run in a new one.
    return tls::currentJSContext() && request.generation == JSCBindings::contextGeneration();
}

bool JsFileReader::storeContent(JsFile* file, bool asBuffer, const char* bytes, uint64_t length) {
    if (asBuffer) {
        char* out = file->setBytes(length);
        if (length > 0 && !out) return false;
        if (length > 0) std::memcpy(out, bytes, length);
        file->setSize(length);
        return true;
    }
    if (!isUtf8(reinterpret_cast<const unsigned char*>(bytes), length))
        LOGE("严重错误 iOS does not support non utf8 format files url=%s", file->name());
    // Leading byte order marks are skipped, repeated ones too: EF BB BF 68 69 has length 5 and is
    // stored as "hi" with length 2. The length test keeps the three-byte comparison inside the
    // content.
    while (length > 2 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0) {
        bytes += 3;
        length -= 3;
    }
    // One byte more than the content is allocated for the terminator, which the size leaves out;
    // an empty text therefore still gets a valid block.
    char* out = file->setBytes(length + 1);
    if (!out) return false;
    if (length > 0) std::memcpy(out, bytes, length);
    out[length] = 0;
    file->setSize(length);
    return true;
}

void JsFileReader::onLoaded(const Request& request, JCFileRes* res) {
    if (!isLive(request)) return;
    JsFileReader* reader = request.reader;
    // The file can be gone while the reader lives; the read then ends as not found, and finish
    // accepts the null file.
    JsFile* file = request.fileToken.expired() ? nullptr : request.file;
    const char* bytes = res ? res->bytes() : nullptr;
    const int32_t length = res ? res->length() : 0;
    if (!bytes || length <= 0 || !file) {
        reader->finish(file, false, kNotFound);
        return;
    }
    // Owns the inflated content until the function returns; bytes may point into it, so
    // storeContent has to copy before then.
    std::unique_ptr<char[]> inflated;
    uint64_t contentLength = uint64_t(length);
    int32_t headerLength = 0;
    const int32_t size = JCCompressedFile::isCompressedFile(bytes, length, &headerLength);
    // A size of 0 skips inflation, and the loaded bytes are stored as they came.
    if (size != 0) {
        const double start = getTickCountMs();
        if (!JCCompressedFile::uncompress(bytes, length, size, inflated, &contentLength)) {
            reader->finish(file, false, nullptr);
            return;
        }
        bytes = inflated.get();
        LOGI("OrvaUncompress time=%d fileName=%s", int(getTickCountMs() - start), file->name());
    }
    if (!reader->storeContent(file, request.asBuffer, bytes, contentLength)) {
        LOGE("FileReader: out of memory for %s", file->name());
        reader->finish(file, false, nullptr);
        return;
    }
    reader->m_bReadAsBuffer = request.asBuffer;
    reader->finish(file, true, nullptr);
}

void JsFileReader::onLoadError(const Request& request, JCFileRes* res, int32_t code) {
    if (!isLive(request)) return;
    JsFileReader* reader = request.reader;
    // The details are copied before finish, so the onerror handler can already read them through
    // getErrorCode, getHttpCode and getSVIP.
    if (res) {
        reader->m_strServerIP = res->serverAddress();
        reader->m_nErrorCode = res->errorCode();
        reader->m_nHttpCode = res->httpStatus();
    }
    reader->m_bReadAsBuffer = request.asBuffer;
    reader->finish(request.fileToken.expired() ? nullptr : request.file, false,
                   code == 1 ? kNotFound : kUnknown);
}

void JsFileReader::finish(JsFile* file, bool ok, const char* name) {
    // Set again from the request, because another read may have changed the member in the
    // meantime; the handlers must see the result of the file that was loaded.
    m_pFile = file;
    if (ok) {
        m_pError = nullptr;
        // DONE has to come before the handler, otherwise result would be undefined inside onload.
        m_nReadyState = DONE;
        if (file) file->setLastModifiedNow();
        m_OnLoad.callNoArgs();
    } else {
        if (file) file->freeBytes();
        m_pError = kNotReadable;
        m_nReadyState = DONE;
        m_OnError.callWithString(name ? name : "");
    }
    m_OnLoadEnd.callNoArgs();
    m_pError = nullptr;
    m_nReadyState = EMPTY;
    m_FileHandle.reset();
    m_pFile = nullptr;
    // The protection taken in readAs is released as the last step, after the final use of the
    // members, since the wrapper may be collected from then on.
    if (m_nPending > 0) {
        --m_nPending;
        releaseJSObject();
    }
}

} // namespace orva
