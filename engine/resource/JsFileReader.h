// JsFileReader: the script class "FileReader", which reads a File (JsFile), local or remote,
// as an ArrayBuffer or as text through the resource manager (JCFileResManager), inflating the
// engine's compressed files (JCCompressedFile). The reader's wrapper is protected from the
// start of a read until it finishes; the resource's callbacks hold only weak references (the
// reader's liveness token) and are dropped in a later script context.
#pragma once

#include "core/bindings/JSObjNode.h"
#include "core/bindings/JSValueHandle.h"
#include "core/bindings/JsObjBase.h"

#include <JavaScriptCore/JavaScript.h>

#include <cstdint>
#include <memory>
#include <string>

namespace orva {

class JCFileRes;
class JsFile;

class JsFileReader : public JsObjBase, public JSObjNode {
public:
    static const JSObjClassInfo s_ClassInfo;
    enum ReadyState : int32_t { EMPTY = 0, LOADING = 1, DONE = 2 };

    JsFileReader();
    ~JsFileReader() override;

    // Registers "FileReader" in the current context.
    static void exportJS();

    int32_t get_readyState() const { return m_nReadyState; }
    const char* get_error() const { return m_pError ? m_pError : ""; }
    JSValueRef get_result();
    JSValueRef get_onloadstart() const { return m_OnLoadStart.getValue(); }
    JSValueRef get_onprogress() const { return m_OnProgress.getValue(); }
    JSValueRef get_onload() const { return m_OnLoad.getValue(); }
    JSValueRef get_onabort() const { return m_OnAbort.getValue(); }
    JSValueRef get_onerror() const { return m_OnError.getValue(); }
    JSValueRef get_onloadend() const { return m_OnLoadEnd.getValue(); }
    void set_onloadstart(JSValueRef value) { m_OnLoadStart.set(this, value); }
    void set_onprogress(JSValueRef value) { m_OnProgress.set(this, value); }
    void set_onload(JSValueRef value) { m_OnLoad.set(this, value); }
    void set_onabort(JSValueRef value) { m_OnAbort.set(this, value); }
    void set_onerror(JSValueRef value) { m_OnError.set(this, value); }
    void set_onloadend(JSValueRef value) { m_OnLoadEnd.set(this, value); }
    bool getSync() const { return m_bSync; }
    void setSync(bool sync) { m_bSync = sync; }
    int32_t getResponseType() const { return m_nResponseType; }
    void setResponseType(int32_t type) { m_nResponseType = type; }

    void abort() {}
    void readAsArrayBuffer(JSValueRef file);
    void readAsText(JSValueRef file);
    void readAsDataURL(JSValueRef file);
    void setIgnoreError(bool ignore) { m_bIgnoreError = ignore; }
    int32_t getErrorCode() const { return m_nErrorCode; }
    int32_t getHttpResponseCode() const { return m_nHttpCode; }
    std::string getSVIP() const { return m_strServerIP; }
    void setConnTimeout(int32_t seconds) { m_nConnTimeout = seconds; }
    void setOptTimeout(int32_t seconds) { m_nOptTimeout = seconds; }

    // Validity as the text reader sees it (overlong forms and surrogates pass).
    static bool isUtf8(const unsigned char* bytes, uint64_t length);

private:
    // What a resource callback carries; nothing of it is dereferenced before the checks.
    struct Request {
        JsFileReader* reader = nullptr;
        std::weak_ptr<int> readerToken;
        JsFile* file = nullptr;
        std::weak_ptr<int> fileToken;
        uint32_t generation = 0;
        bool asBuffer = false;
    };

    bool startRead(JSValueRef file, bool asBuffer);
    void readAs();
    static bool isLive(const Request& request);
    static void onLoaded(const Request& request, JCFileRes* res);
    static void onLoadError(const Request& request, JCFileRes* res, int32_t code);
    void finish(JsFile* file, bool ok, const char* name);
    // The content into the file's bytes, as the read kind wants it; false when out of memory.
    bool storeContent(JsFile* file, bool asBuffer, const char* bytes, uint64_t length);

    JsFile* m_pFile = nullptr;
    JSValueHandle m_FileHandle;
    JSValueHandle m_OnLoadStart;
    JSValueHandle m_OnProgress;
    JSValueHandle m_OnLoad;
    JSValueHandle m_OnAbort;
    JSValueHandle m_OnError;
    JSValueHandle m_OnLoadEnd;
    const char* m_pError = nullptr;
    int32_t m_nReadyState = EMPTY;
    bool m_bReadAsBuffer = false;
    bool m_bSync = false;
    int32_t m_nResponseType = 0;
    bool m_bIgnoreError = false;
    int32_t m_nErrorCode = 0;
    int32_t m_nHttpCode = 0;
    std::string m_strServerIP;
    int32_t m_nConnTimeout = 0;
    int32_t m_nOptTimeout = 0;
    // Reads started and not yet finished; each holds one protection of the wrapper.
    int32_t m_nPending = 0;
};

} // namespace orva
