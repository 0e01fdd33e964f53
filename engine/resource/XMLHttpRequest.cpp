/*
 * Starts HTTP transfers for script through the download manager and brings their outcomes back to
 * the JS thread as calls of script functions. A send gives the manager a completion holding a
 * Binding by value, so it can outlive the request. onPostComplete turns the outcome into a task
 * and posts it under the session's mutex; onResult or onError then checks the Binding before
 * touching the request. setPostCB must run before postData and getData, which send with the
 * completion it builds; postString builds its own. Transfers do not move the ready state: script
 * does, through _open and _changeState.
 */
#include "resource/XMLHttpRequest.h"

#include "core/IQuarnThreadCmdMgr.h"
#include "core/JCLog.h"
#include "core/JCMemorySurvey.h"
#include "core/JCScriptRuntime.h"
#include "core/JCThreadLocals.h"
#include "core/bindings/JSCBindings.h"
#include "core/bindings/JSCClass.h"
#include "core/bindings/JSCUtil.h"

#include <cstring>
#include <new>

// Declared by hand because JavaScriptCore's public headers do not have it. It collects before it
// returns, so the budget is told of a collection that has really happened.
extern "C" JS_EXPORT void JSSynchronousGarbageCollectForDebugging(JSContextRef ctx);

namespace orva {

namespace {
// Negative, so script can tell it from libcurl's codes, which start at zero.
constexpr int32_t kNoDownloadMgr = -1;
// libcurl's codes, for failures found before a transfer starts or after it ends.
constexpr int32_t kCurlUrlMalformat = 3;
// Reported when a body is longer than JCBuffer::kMaxLength; no transfer is started then.
constexpr int32_t kCurlUploadFailed = 25;
// Reported when a transfer succeeded but takeBody found no memory for its bytes; the HTTP status
// still goes with it.
constexpr int32_t kCurlOutOfMemory = 27;

// For these two codes onResult passes an ArrayBuffer and a text; for other codes it passes the
// text alone.
bool isBinaryCode(int32_t code) {
    return code == 4 || code == 5;
}
} // namespace

// The session of the latest exportJS. Requests copy the pointer when constructed, so one from an
// earlier context keeps its own session, already marked dead, and cannot post into the new
// context.
std::shared_ptr<XMLHttpRequest::Session> XMLHttpRequest::s_pSession;

const JSObjClassInfo XMLHttpRequest::s_ClassInfo =
    JSObjClassInfo::declare("XMLHttpRequest", &JSObjNode::s_ClassInfo);

// The command target, context generation and session are taken here and stay with the request: its
// completions are tied to the context it was made in, not to the one current when a transfer ends.
XMLHttpRequest::XMLHttpRequest() {
    m_pClassInfo = &s_ClassInfo;
    resetCallbackRef();
    if (JCScriptRuntime::s_JSRT) m_pCmdPoster = JCScriptRuntime::s_JSRT->m_pPoster;
    m_nContextGeneration = JSCBindings::contextGeneration();
    m_pSession = s_pSession;
    JCMemorySurvey::getInstance()->newClass("XMLHttpRequest", 100000, this);
}

XMLHttpRequest::~XMLHttpRequest() {
    // Collected (or its context ended): nobody waits for its transfers.
    abort();
    JCMemorySurvey::getInstance()->releaseClass("XMLHttpRequest", this);
    m_OnReadyStateChange.reset();
    m_OnResult.reset();
    m_OnError.reset();
    // Expires the token in the outstanding bindings, so tasks already posted for this request
    // return in isAlive without using its pointer.
    m_CallbackRef.reset();
}

// Registers the class for script and opens the session its requests share. The session must exist
// before script constructs a request: with a null one, onPostComplete drops the outcome.
void XMLHttpRequest::exportJS() {
    auto* c = JSCClass<XMLHttpRequest>::getInstance();
    c->addMethod("get_readyState", &XMLHttpRequest::get_readyState);
    c->addMethod("get_status", &XMLHttpRequest::get_status);
    c->addMethod("get_statusText", &XMLHttpRequest::get_statusText);
    c->addMethod("get_responseURL", &XMLHttpRequest::get_responseURL);
    c->addProperty("responseTypeCode", &XMLHttpRequest::getResponseTypeCode,
                   &XMLHttpRequest::setResponseTypeCode);
    c->addMethod("_open", &XMLHttpRequest::_open);
    c->addMethod("setRequestHeader", &XMLHttpRequest::setRequestHeader);
    c->addMethod("abort", &XMLHttpRequest::abort);
    c->addMethod("get_upload", &XMLHttpRequest::get_upload);
    c->addMethod("set_onreadystatechange", &XMLHttpRequest::set_onreadystatechange);
    c->addMethod("_changeState", &XMLHttpRequest::_changeState);
    c->addMethod("setPostCB", &XMLHttpRequest::setPostCB);
    c->addMethod("postString", &XMLHttpRequest::postString);
    c->addMethod("postData", &XMLHttpRequest::postData);
    c->addMethod("getData", &XMLHttpRequest::getData);
    c->exportClass("_XMLHttpRequest", nullptr);
    // Runs at the JS thread's exit, before the context and its command target go.
    auto session = std::make_shared<Session>();
    s_pSession = session;
    // A download refused room by the response budget while script holds results asks for a
    // collection here: the game may have dropped them.
    if (IQuarnThreadCmdMgr* target = JCScriptRuntime::s_JSRT ? JCScriptRuntime::s_JSRT->m_pPoster : nullptr) {
        // The lambda owns a reference to the session, so the mutex and flag it reads stay valid
        // whenever the budget calls it. The mutex is held through the post, so the thread's reset
        // cannot mark the session dead in between. The posted task reports collected() even when
        // no context is left to collect, so the budget gets its answer either way.
        JCResponseBudget::setCollector([target, session] {
            std::lock_guard lock(session->mutex);
            if (!session->alive) return;
            target->postToJS([] {
                if (JSContextRef ctx = tls::currentJSContext()) JSSynchronousGarbageCollectForDebugging(ctx);
                JCResponseBudget::collected();
            });
        });
    }
    // The collector is taken out before the session's mutex is locked, since the collector locks
    // that mutex itself. Once alive is false, late completions are dropped instead of being posted
    // to a target that is going away.
    getThreadResetFuncList().push_back([session] {
        JCResponseBudget::setCollector(nullptr);
        std::lock_guard lock(session->mutex);
        session->alive = false;
    });
}

// The state falls to 0 before the method is checked, so "PUT" leaves the request unopened and
// without a callback, and setRequestHeader then ignores its calls. "Post" is accepted in any
// letter case and stored as written. Opening again from state 1 does not call the handler a second
// time.
void XMLHttpRequest::_open(const std::string& method, const std::string& url, bool) {
    const int32_t previous = m_nReadyState;
    m_nReadyState = 0;
    std::string lower = method;
    for (char& ch : lower)
        if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
    if (lower != "get" && lower != "post") return;
    m_strMethod = method;
    m_strUrl = url;
    m_nReadyState = 1;
    if (previous != 1) m_OnReadyStateChange.callWithInt(1);
}

// Accepts printable ASCII without blanks or separators: "X-Id" passes, "X:Id" and "X Id" do not.
// Control bytes fail the range test, so a name cannot break out of its header line.
bool XMLHttpRequest::isHttpToken(const std::string& text) {
    if (text.empty()) return false;
    static const char* kSeparators = "(),/:;<=>?@[\\]{}\"";
    for (unsigned char ch : text) {
        if (ch < 0x21 || ch > 0x7E) return false;
        if (std::strchr(kSeparators, ch)) return false;
    }
    return true;
}

// An empty value is valid. Tabs and spaces may stand inside but not at either end: "a b" passes, "
// a" does not. Line breaks and bytes above 0x7E are refused, so a value stays on one line.
bool XMLHttpRequest::isHttpHeaderValue(const std::string& text) {
    if (text.empty()) return true;
    for (unsigned char ch : text)
        if (ch != '\t' && (ch < 0x20 || ch > 0x7E)) return false;
    auto blank = [](char ch) { return ch == ' ' || ch == '\t'; };
    return !blank(text.front()) && !blank(text.back());
}

// Compares without regard to ASCII case, so entries in the table must be lower case to match. The
// two prefixes are tested only at the start: "Sec-Test" is refused, "X-Sec-Test" is not.
bool XMLHttpRequest::isForbiddenHeaderName(const std::string& name) {
    static const char* const kForbidden[] = {"accept-charset",
                                             "accept-encoding",
                                             "access-control-request-headers",
                                             "access-control-request-method",
                                             "connection",
                                             "content-length",
                                             "cookie",
                                             "cookie2",
                                             "date",
                                             "dnt",
                                             "expect",
                                             "host",
                                             "keep-alive",
                                             "origin",
                                             "referer",
                                             "set-cookie",
                                             "te",
                                             "trailer",
                                             "transfer-encoding",
                                             "upgrade",
                                             "via"};
    std::string lower = name;
    for (char& ch : lower)
        if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
    if (lower.rfind("proxy-", 0) == 0 || lower.rfind("sec-", 0) == 0) return true;
    for (const char* forbidden : kForbidden)
        if (lower == forbidden) return true;
    return false;
}

// Works only between _open and the next state change. Bad names and values are dropped without an
// exception, and a repeated name replaces the earlier value instead of being joined to it.
void XMLHttpRequest::setRequestHeader(const std::string& name, const std::string& value) {
    if (m_nReadyState != 1) return;
    if (!isHttpToken(name) || !isHttpHeaderValue(value)) return;
    if (isForbiddenHeaderName(name)) {
        // The transfer sets these itself; a script's value would contradict or smuggle. Logged
        // once per script context.
        static uint32_t s_nLoggedGeneration = 0;
        if (s_nLoggedGeneration != JSCBindings::contextGeneration())
            LOGW("XMLHttpRequest::setRequestHeader: refused forbidden header %.64s", name.c_str());
        s_nLoggedGeneration = JSCBindings::contextGeneration();
        return;
    }
    m_mapHeaders[name] = value;
}

// Builds the lines in libcurl's form: "X-Id" with "7" gives "X-Id: 7", and with an empty value
// "X-Id;".
std::vector<std::string> XMLHttpRequest::headerLines() const {
    std::vector<std::string> lines;
    lines.reserve(m_mapHeaders.size());
    for (const auto& [name, value] : m_mapHeaders) {
        // libcurl drops a header given as "Name:" with nothing after it; "Name;" sends it empty.
        lines.push_back(value.empty() ? name + ";" : name + ": " + value);
    }
    return lines;
}

// Cancels the sends still in progress; finished ones have expired tokens and are skipped. The
// ready state is left alone and no script function is called from here.
void XMLHttpRequest::abort() {
    for (const auto& send : m_vSends)
        if (const DownloadCancelToken token = send.lock()) token->cancel();
    m_vSends.clear();
}

// The list holds weak references, so a token lives only as long as the transfer side keeps it.
// Expired entries are swept on each send, or a request used again and again would grow its list
// without end.
DownloadCancelToken XMLHttpRequest::newSend() {
    std::erase_if(m_vSends, [](const auto& send) { return send.expired(); });
    auto token = std::make_shared<DownloadCancel>();
    m_vSends.push_back(token);
    return token;
}

void XMLHttpRequest::set_onreadystatechange(JSValueRef func) {
    m_OnReadyStateChange.set(this, func);
}

// The new state is stored before the handler runs, so a handler that reads readyState sees it.
// Setting the current state again is silent.
void XMLHttpRequest::_changeState(int32_t state) {
    if (state == m_nReadyState) return;
    m_nReadyState = state;
    m_OnReadyStateChange.callWithInt(state);
}

// Copies what a completion needs, so the download side never has to read the request. The binary
// choice is frozen here as well: a responseTypeCode set after setPostCB does not change what
// postData and getData deliver.
XMLHttpRequest::Binding XMLHttpRequest::makeBinding() {
    Binding binding;
    binding.request = this;
    binding.token = getCallbackRef();
    binding.target = m_pCmdPoster;
    binding.session = m_pSession;
    binding.generation = m_nContextGeneration;
    binding.binary = isBinaryCode(m_nResponseTypeCode);
    return binding;
}

DownloadCompleteCallback XMLHttpRequest::makeCompletion(const Binding& binding) {
    return [binding](JCBuffer& data, const std::string&, const std::string&, int32_t curlCode,
                     int32_t httpStatus,
                     const std::string&) { onPostComplete(binding, data, curlCode, httpStatus); };
}

// The completion holds no script function. onResult and onError look up the request's handlers at
// delivery, so handlers set while a transfer runs also receive that transfer's outcome.
void XMLHttpRequest::setPostCB(JSValueRef onResult, JSValueRef onError) {
    m_OnResult.set(this, onResult);
    m_OnError.set(this, onError);
    m_fCompletion = makeCompletion(makeBinding());
}

// Null when there is no worker to carry out a transfer: no manager, no threads, or threads that
// are exiting. Callers then report the failure themselves, as a queued transfer might never
// complete.
JCDownloadMgr* XMLHttpRequest::downloadMgr() {
    JCDownloadMgr* mgr = JCDownloadMgr::getInstance();
    if (!mgr || mgr->threadCount() < 1 || mgr->workersExiting()) return nullptr;
    return mgr;
}

// Posting lets the sending call return before script hears of the error. Should the context end
// before the task runs, the generation test in isAlive drops it. Without a target the handler is
// called directly.
void XMLHttpRequest::postErrorTask(int32_t curlCode, int32_t httpStatus) {
    const Binding binding = makeBinding();
    if (binding.target)
        binding.target->postToJS([binding, curlCode, httpStatus] { onError(binding, curlCode, httpStatus); });
    else
        onError(binding, curlCode, httpStatus);
}

// Replaces the handlers but not m_fCompletion, and sends none of the headers from
// setRequestHeader. Without a usable manager the error handler runs before this returns, with the
// code as its one argument.
void XMLHttpRequest::postString(const std::string& url, const std::string& body, JSValueRef onResult,
                                JSValueRef onError) {
    m_OnResult.set(this, onResult);
    m_OnError.set(this, onError);
    JCDownloadMgr* mgr = downloadMgr();
    if (!mgr) {
        m_OnError.callWithInt(kNoDownloadMgr);
        return;
    }
    // The download manager drops an empty URL without a word; the script would wait forever.
    if (url.empty()) {
        postErrorTask(kCurlUrlMalformat, 0);
        return;
    }
    // Checked before the size is narrowed to int32_t for the manager.
    if (body.size() > size_t(JCBuffer::kMaxLength)) {
        LOGE("XMLHttpRequest::postString body too large: %zu bytes", body.size());
        postErrorTask(kCurlUploadFailed, 0);
        return;
    }
    mgr->postData(url.c_str(), body.data(), int32_t(body.size()), makeCompletion(makeBinding()), newSend());
}

void XMLHttpRequest::postData(const std::string& url, JSValueRef data) {
    JSContextRef ctx = tls::currentJSContext();
    // Declared outside the branch because bytes points into it until the manager has been called.
    std::string text;
    char* bytes = nullptr;
    int32_t length = 0;
    if (ctx && data && JSValueIsString(ctx, data)) {
        text = jsValueToStdString(ctx, data);
        if (text.size() > size_t(JCBuffer::kMaxLength)) {
            LOGE("XMLHttpRequest::postData body too large: %zu bytes", text.size());
            postErrorTask(kCurlUploadFailed, 0);
            return;
        }
        bytes = text.data();
        length = int32_t(text.size());
    } else if (!JSBufferArg(data).take(&bytes, &length)) {
        LOGE("XMLHttpRequest::JsPostData postData failed!! param 2 is not a valid type!");
        return;
    }
    JCDownloadMgr* mgr = downloadMgr();
    if (!mgr) {
        postErrorTask(kNoDownloadMgr, 0);
        return;
    }
    if (length <= 0) return;
    if (url.empty()) {
        postErrorTask(kCurlUrlMalformat, 0);
        return;
    }
    if (m_mapHeaders.empty())
        mgr->postData(url.c_str(), bytes, length, m_fCompletion, newSend());
    else
        mgr->postData(url.c_str(), bytes, length, m_fCompletion, headerLines(), newSend());
}

// Uses the completion from setPostCB, and passes the header lines even when there are none.
void XMLHttpRequest::getData(const std::string& url) {
    JCDownloadMgr* mgr = downloadMgr();
    if (!mgr) {
        postErrorTask(kNoDownloadMgr, 0);
        return;
    }
    if (url.empty()) {
        postErrorTask(kCurlUrlMalformat, 0);
        return;
    }
    mgr->downloadWithHeaders(
        url.c_str(), 0, [](int64_t, int64_t, float) { return int32_t(0); }, m_fCompletion, 0, headerLines(),
        newSend());
}

// Chooses the outcome before taking the lock, so copying a large body does not hold up the
// session's end. A transfer that worked but got status 404 becomes onError with 0 and 404; status
// 204 with no bytes becomes onResult with an empty text.
void XMLHttpRequest::onPostComplete(const Binding& binding, JCBuffer& data, int32_t curlCode,
                                    int32_t httpStatus) {
    if (!binding.target || !binding.session) return;
    IQuarnThreadCmdMgr::Task task;
    // 300 counts as success: the download manager hands over no bytes for it.
    if (curlCode != 0 || httpStatus < 200 || httpStatus > 300) {
        task = [binding, curlCode, httpStatus] { onError(binding, curlCode, httpStatus); };
    } else if (std::shared_ptr<Body> body = takeBody(data)) {
        task = [binding, body] { onResult(binding, body); };
    } else {
        task = [binding, httpStatus] { onError(binding, kCurlOutOfMemory, httpStatus); };
    }
    // Under the lock: the context cannot end between the check and the post.
    std::lock_guard lock(binding.session->mutex);
    if (binding.session->alive) binding.target->postToJS(std::move(task));
}

// Returns the bytes with a zero after them, which onResult's strlen relies on, or null when memory
// runs out. A missing or empty buffer gives a one-byte block holding just that zero.
std::shared_ptr<XMLHttpRequest::Body> XMLHttpRequest::takeBody(JCBuffer& data) {
    auto body = std::make_shared<Body>();
    const int32_t length = data.m_pPtr && data.m_nLen > 0 ? data.m_nLen : 0;
    body->m_nLength = length;
    // A download result has a spare byte past its end (its share of the budget covers it):
    // the block itself goes on, no copy.
    if (length > 0 && data.m_bOwns && data.m_Lease.bytes() > length) {
        body->m_Lease = std::move(data.m_Lease);
        body->m_pBytes = data.release();
    } else {
        // The length is widened before one is added, so the sum cannot overflow int32_t.
        body->m_pBytes = new (std::nothrow) char[size_t(length) + 1];
        if (!body->m_pBytes) return nullptr;
        if (length > 0) std::memcpy(body->m_pBytes, data.m_pPtr, size_t(length));
    }
    body->m_pBytes[length] = 0;
    return body;
}

// Shares the block with script without a copy. The heap-allocated shared_ptr is the buffer's own
// reference, so the bytes outlive the task that delivered them.
JSValueRef XMLHttpRequest::makeArrayBuffer(const std::shared_ptr<Body>& body) {
    JSContextRef ctx = tls::currentJSContext();
    // The buffer keeps the block, and its share of the budget, until the collector frees it.
    auto* keep = new std::shared_ptr<Body>(body);
    JSValueRef exception = nullptr;
    JSObjectRef buffer = JSObjectMakeArrayBufferWithBytesNoCopy(
        ctx, body->m_pBytes, size_t(body->m_nLength),
        [](void*, void* context) { delete static_cast<std::shared_ptr<Body>*>(context); }, keep, &exception);
    if (!buffer || exception) {
        // Once a buffer exists its deallocator owns the reference; only when there is none is it
        // deleted here.
        if (!buffer) delete keep;
        return JSValueMakeUndefined(ctx);
    }
    // Marked only after the buffer exists, so the budget does not count bytes as held by script
    // when script never got them.
    body->m_Lease.handToScript();
    return buffer;
}

// Must pass before binding.request is used: the pointer dangles once the token has expired. The
// test itself reads only the binding.
bool XMLHttpRequest::isAlive(const Binding& binding) {
    if (binding.token.expired()) return false;
    // A request of an ended context may outlive it (a handler cycle keeps its wrapper); its
    // functions belong to a released context and must not be called.
    return tls::currentJSContext() && binding.generation == JSCBindings::contextGeneration();
}

void XMLHttpRequest::onResult(const Binding& binding, const std::shared_ptr<Body>& body) {
    if (!isAlive(binding)) return;
    XMLHttpRequest* request = binding.request;
    JSContextRef ctx = tls::currentJSContext();
    const char* bytes = body->m_pBytes;
    // The text ends at the first zero byte, while the ArrayBuffer covers the full length: for the
    // bytes 41 00 42 the text is "A" and the buffer has 3 bytes.
    const size_t textLength = std::strlen(bytes);
    if (binding.binary) {
        JSValueRef text = cstrToJSValue(ctx, bytes, textLength);
        JSValueRef buffer = makeArrayBuffer(body);
        request->m_OnResult.callWithArgs(buffer, text);
    } else {
        const auto* b = reinterpret_cast<const unsigned char*>(bytes);
        // Skips a UTF-8 byte order mark, which would otherwise reach script as a first character
        // and make JSON.parse fail: EF BB BF 7B 7D arrives as "{}". Binary responses keep it in
        // both arguments' source bytes.
        const size_t skip = textLength >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF ? 3 : 0;
        request->m_OnResult.callWithArgs(cstrToJSValue(ctx, bytes + skip, textLength - skip));
    }
}

// Script gets the transfer code first and the HTTP status second; a status of 0 goes with failures
// found before a transfer started.
void XMLHttpRequest::onError(const Binding& binding, int32_t curlCode, int32_t httpStatus) {
    if (!isAlive(binding)) return;
    binding.request->m_OnError.callWith2Ints(curlCode, httpStatus);
}

} // namespace orva
