// XMLHttpRequest: the native half of the script's HTTP request object ("_XMLHttpRequest").
// The script library builds the browser-like XMLHttpRequest on it; this class keeps the
// method, URL, request headers and ready state and sends through JCDownloadMgr. Completions
// run on a download thread, copy the body and post to the JS thread through the script
// runtime's command target, where the result or error handler is called. A completion posts
// nothing once its script context has ended, and a posted task does nothing once the object
// is gone (liveness token) or its context has ended.
#pragma once

#include "core/bindings/JSObjNode.h"
#include "core/bindings/JSValueHandle.h"
#include "core/bindings/JsObjBase.h"
#include "resource/JCDownloadMgr.h"

#include <JavaScriptCore/JavaScript.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orva {

class IQuarnThreadCmdMgr;

class XMLHttpRequest : public JsObjBase, public JSObjNode {
public:
    static const JSObjClassInfo s_ClassInfo;

    XMLHttpRequest();
    ~XMLHttpRequest() override;

    // Registers the class "_XMLHttpRequest" in the current context.
    static void exportJS();

    int32_t get_readyState() const { return m_nReadyState; }
    // The ready state as well: the HTTP status reaches script through the error handler.
    int32_t get_status() const { return m_nReadyState; }
    const char* get_statusText() const { return "not implement"; }
    std::string get_responseURL() const { return m_strUrl; }
    bool get_upload() const { return false; }
    int32_t getResponseTypeCode() const { return m_nResponseTypeCode; }
    void setResponseTypeCode(int32_t code) { m_nResponseTypeCode = code; }

    void _open(const std::string& method, const std::string& url, bool async);
    void setRequestHeader(const std::string& name, const std::string& value);
    // Abandons the sends in flight: their transfers end now and report nothing.
    void abort();
    void set_onreadystatechange(JSValueRef func);
    void _changeState(int32_t state);
    void setPostCB(JSValueRef onResult, JSValueRef onError);
    void postString(const std::string& url, const std::string& body, JSValueRef onResult, JSValueRef onError);
    void postData(const std::string& url, JSValueRef data);
    void getData(const std::string& url);

    // Header rules: a name is one or more visible ASCII characters that are not separators;
    // a value holds only tab and printable ASCII (so never CR or LF) with no blank at its ends.
    static bool isHttpToken(const std::string& text);
    static bool isHttpHeaderValue(const std::string& text);
    // The request headers browsers keep for themselves (Host, Content-Length, Cookie, any
    // "Proxy-" or "Sec-" name ...), compared without regard to case.
    static bool isForbiddenHeaderName(const std::string& name);

    // "name: value" lines in name order.
    std::vector<std::string> headerLines() const;
    const std::map<std::string, std::string>& requestHeaders() const { return m_mapHeaders; }

private:
    // One per script context: ended on the JS thread as the context goes, so a download thread
    // never posts to a command target of an ended context (one being torn down or reloaded).
    struct Session {
        std::mutex mutex;
        bool alive = true;
    };
    static std::shared_ptr<Session> s_pSession;

    // What a completion carries to the JS thread; nothing of it is read from the request.
    struct Binding {
        XMLHttpRequest* request = nullptr;
        std::weak_ptr<int> token;
        IQuarnThreadCmdMgr* target = nullptr;
        std::shared_ptr<Session> session;
        uint32_t generation = 0;
        bool binary = false;
    };

    // A result on its way to script: the received block itself, a zero byte after it, and its
    // share of the response budget (held until script has it, or, for an ArrayBuffer, until the
    // collector frees that).
    struct Body {
        Body() = default;
        Body(const Body&) = delete;
        Body& operator=(const Body&) = delete;
        ~Body() { delete[] m_pBytes; }
        char* m_pBytes = nullptr;
        int32_t m_nLength = 0;
        JCResponseBudget::Lease m_Lease;
    };

    Binding makeBinding();
    static DownloadCompleteCallback makeCompletion(const Binding& binding);
    static void onPostComplete(const Binding& binding, JCBuffer& data, int32_t curlCode, int32_t httpStatus);
    static std::shared_ptr<Body> takeBody(JCBuffer& data);
    static JSValueRef makeArrayBuffer(const std::shared_ptr<Body>& body);
    static void onResult(const Binding& binding, const std::shared_ptr<Body>& body);
    static void onError(const Binding& binding, int32_t curlCode, int32_t httpStatus);
    static bool isAlive(const Binding& binding);
    // The download manager, or null when there is none with running threads.
    static JCDownloadMgr* downloadMgr();
    void postErrorTask(int32_t curlCode, int32_t httpStatus);
    // A hold on a new send, kept until abort or the end of the object.
    DownloadCancelToken newSend();

    DownloadCompleteCallback m_fCompletion;
    // The sends in flight; a finished one's query is gone and its entry expires.
    std::vector<std::weak_ptr<DownloadCancel>> m_vSends;
    int32_t m_nReadyState = 0;
    std::string m_strMethod;
    std::string m_strUrl;
    std::map<std::string, std::string> m_mapHeaders;
    int32_t m_nResponseTypeCode = 0;
    JSValueHandle m_OnReadyStateChange; // id 0
    JSValueHandle m_OnResult;           // id 2
    JSValueHandle m_OnError;            // id 3
    IQuarnThreadCmdMgr* m_pCmdPoster = nullptr;
    std::shared_ptr<Session> m_pSession;
    // The context the object was made in; its tasks are dropped in any later one.
    uint32_t m_nContextGeneration = 0;
};

} // namespace orva
