/*
 * Implements the global functions a script can call and registers them by name in
 * exportJCGlobalFunctions. Functions that open, list or change files on disk first pass the
 * script's path through resolveAppPath, which returns an empty string for a refused one. Downloads
 * keep their script callbacks in a session table on the JS thread; the download threads hold a
 * shared record with an id and post tasks that look the callback up again. exportJCGlobalFunctions
 * opens a new session and thereby ends the one before, so callbacks of an earlier context are no
 * longer reached.
 */
#include "core/JCGlobalFunctions.h"

#include "core/IQuarnThreadCmdMgr.h"
#include "core/JCBase64.h"
#include "core/JCHash.h"
#include "core/JCLog.h"
#include "core/JCPixels.h"
#include "core/JCQuarn.h"
#include "core/JCQuarnRender.h"
#include "core/JCRuntimeGlobals.h"
#include "core/JCScriptRuntime.h"
#include "core/JCStringUtil.h"
#include "core/JCSystemConfig.h"
#include "core/JCThreadLocals.h"
#include "core/JCTime.h"
#include "core/JSRun.h"
#include "core/bindings/JSCBindings.h"
#include "core/bindings/JSCClassBase.h"
#include "core/bindings/JSCGlobal.h"
#include "core/bindings/JSCUtil.h"
#include "core/bindings/JSFuncWrapper.h"
#include "host/Platform.h"
#include "platform/ios/CToObjectC.h"
#include "render/JCArrayBufferEntry.h"
#include "render/JCFrameCommandBuffers.h"
#include "render/JCPerfHUD.h"
#include "render/JSArrayBufferRef.h"
#include "render/JSOrvaGL.h"
#include "resource/JCBuffer.h"
#include "resource/JCDownloadMgr.h"
#include "resource/JCFileSource.h"
#include "resource/JCFileSystem.h"
#include "resource/JCImageIO.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace orva {

namespace fs = std::filesystem;

namespace {

// ---- paths ----

std::string withoutTrailingSlash(std::string text) {
    // The size check keeps "/" itself from becoming an empty string.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

// Compares whole path elements: for the root /a/doc, /a/doc/x is inside but /a/docs is not,
// because a '/' must follow the root's text. The root "/" already ends in one and is exempt. Both
// arguments must be canonical and without a trailing slash.
bool isInside(const std::string& path, const std::string& root, bool allowRoot) {
    if (path == root) return allowRoot;
    return path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
           (root == "/" || path[root.size()] == '/');
}

// The values other than Inside let resolveAppPath tell the caller why a path was refused.
enum class RootCheck { Inside, Outside, IsRoot, ReadOnly };

// Whether the canonical path lies in one of the app's roots open for the access, and if not,
// why: a write to a root itself or into the read-only package is not a path outside them.
RootCheck checkAppRoot(const std::string& canonical, bool writable) {
    const host::Platform& platform = host::platform();
    const struct {
        const std::string* path;
        bool writable;
    } roots[] = {
        {&platform.cachesPath, true}, {&platform.documentsPath, true}, {&platform.packagePath, false}};
    // Holds the best reason found so far. The loop goes on after noting one, since a later root
    // may still accept the path.
    RootCheck result = RootCheck::Outside;
    for (const auto& root : roots) {
        if (root.path->empty()) continue;
        std::error_code ec;
        // The roots are resolved like the path they are compared with. Otherwise a root reached
        // through a link, such as /var on iOS, which leads to /private/var, would match nothing.
        const fs::path r = fs::weakly_canonical(fs::path(*root.path), ec);
        if (ec) continue;
        const std::string rootPath = withoutTrailingSlash(r.string());
        if (writable && !root.writable) {
            // Noted only while no other reason is known, so an IsRoot from an earlier root stays.
            if (result == RootCheck::Outside && isInside(canonical, rootPath, true))
                result = RootCheck::ReadOnly;
            continue;
        }
        // Reading may name the root itself, for example to list it. Writing must name something
        // below it, so that no call can remove or replace a whole app folder; the next line then
        // records that case.
        if (isInside(canonical, rootPath, !writable)) return RootCheck::Inside;
        if (canonical == rootPath) result = RootCheck::IsRoot;
    }
    return result;
}

// ---- downloads ----

// The download wrappers of one script context. The table is touched on the JS thread only;
// alive is read by the download threads under the mutex before they post.
struct DownloadSession {
    // Guards alive. postToSession also posts while holding it, so whoever clears alive under this
    // mutex knows that no thread is still using target afterwards.
    std::mutex mutex;
    bool alive = true;
    IQuarnThreadCmdMgr* target = nullptr;
    // The context generation the wrappers' script values belong to.
    uint32_t generation = 0;
    std::unordered_map<int64_t, JSFuncWrapper*> wrappers;
    // Raised before use, so ids start at 1 and 0 is free to mean that no download was started.
    int64_t nextId = 0;
};

std::shared_ptr<DownloadSession> s_pDownloadSession; // JS thread

// What the download threads hold of one download: never the wrapper itself.
struct PendingDownload {
    std::shared_ptr<DownloadSession> session;
    int64_t id = 0;
    // Carries the script's wish to stop from the JS thread to the progress callback on a download
    // thread, hence atomic.
    std::atomic<bool> stop{false};
};

void postToSession(const std::shared_ptr<DownloadSession>& session, IQuarnThreadCmdMgr::Task task) {
    // Check and post happen under one lock, so the context can't end between them. Once the
    // session has ended, the task is dropped without a word.
    std::lock_guard lock(session->mutex);
    if (session->alive && session->target) session->target->postToJS(std::move(task));
}

// JS thread: the wrapper of a download of the current context, null once that context ended.
JSFuncWrapper* findWrapper(const PendingDownload& pending, bool take) {
    // Ids start again at 1 in each session, so the session must match before the id means
    // anything. The generation check also refuses a task that runs after the context generation
    // has moved on while this session is still the current one.
    if (!pending.session || pending.session != s_pDownloadSession ||
        pending.session->generation != JSCBindings::contextGeneration())
        return nullptr;
    auto& table = pending.session->wrappers;
    auto it = table.find(pending.id);
    if (it == table.end()) return nullptr;
    JSFuncWrapper* wrapper = it->second;
    // Hands the wrapper over to the caller: once out of the table, beginDownloadSession won't
    // delete it and a second completion finds nothing.
    if (take) table.erase(it);
    return wrapper;
}

std::shared_ptr<PendingDownload> startDownload(JSValueRef progress, JSValueRef complete) {
    if (!s_pDownloadSession) return nullptr;
    auto pending = std::make_shared<PendingDownload>();
    pending->session = s_pDownloadSession;
    pending->id = ++s_pDownloadSession->nextId;
    // The table owns the wrapper until a completion takes it out or the next session's start
    // deletes it.
    s_pDownloadSession->wrappers[pending->id] = new JSFuncWrapper(progress, complete);
    return pending;
}

// Ends a download that never reached the download manager. It takes the same route as a normal
// completion, so the wrapper leaves the table in the same way; the HTTP status is 0 because no
// request was made.
void completeNow(const std::shared_ptr<PendingDownload>& pending, int curlCode) {
    postToSession(pending->session, [pending, curlCode] {
        if (JSFuncWrapper* wrapper = findWrapper(*pending, true))
            JSFuncWrapper::complete(wrapper, curlCode, 0);
    });
}

// Zero or a negative value selects the global default, which is read anew for each download.
int32_t optTimeoutOrDefault(int timeout) {
    return timeout > 0 ? timeout : gDownloadOptTimeout.load();
}

// libcurl's CURLE_WRITE_ERROR. Script gets it for a download refused before any request, whether
// the url is missing or the target path is not allowed.
constexpr int kCurlWriteError = 23;

// ---- the globals ----

void setTouchEvtFunction(JSValueRef) {}
void setKeyEvtFunction(JSValueRef) {}
void setJoystickEvtFunction(JSValueRef) {}

double tmGetCurms() {
    return getTickCountMs();
}

void reloadJS() {
    // The loop is stopped before the command is posted. The reload itself is left to the main
    // thread, and without a JCQuarn instance none is requested.
    CToObjectCStopJSLoop();
    if (JCQuarn* quarn = JCQuarn::instance()) quarn->postCmdToMainThread(JCQuarn::CMD_RELOAD, 0, 0);
}

JSValueRef getExePath() {
    return JSValueMakeNull(tls::currentJSContext());
}

int getInnerHeight() {
    return runtimeGlobals().screenHeight.load();
}
int getInnerWidth() {
    return runtimeGlobals().screenWidth.load();
}
int getDevicePixelRatio() {
    return 1;
}

void alert(const char* text) {
    CToObjectCAlert(text ? text : "");
    LOGI("alert=%s", text ? text : "");
}

void print(const char* text) {
    LOGI("%s\n", text ? text : "");
}

void evalJS(const char* text) {
    if (text) __JSRun::Run(text);
}

// The overlay's registry is process-wide and locked, so PerfShow changes it from any thread.
void PerfShow(float scale) {
    {
        std::lock_guard<std::recursive_mutex> guard(JCPerfHUD::lock());
        JCPerfHUD::setOverlayScale(scale);
        JCPerfHUD::init();
    }
    // Called after the overlay's lock is released, so nothing the renderer may lock is taken while
    // holding it.
    if (JCQuarnRender* render = JCQuarnRender::instance()) render->setPerfShowValue(scale);
}

// The frame command buffer of thread mode 2, with the script's root encoder flushed into it
// first, so the entry keeps its place among the script's commands; null outside mode 2.
JCFrameCommandBuffers* perfCommandBuffer(uint8_t** r_encoder, size_t* r_length) {
    JCQuarnRender* render = JCQuarnRender::instance();
    // On this return the out parameters stay untouched, which is why the callers set them to null
    // and 0 first.
    if (isSingleThreadMode() || !render) return nullptr;
    // Must come before the encoder's pointer and length are read below, so that they are those of
    // the refreshed buffers.
    JSArrayBufferRef::refreshBorrowedBuffers();
    JSOrvaGL* gl = JSOrvaGL::peekInstance();
    JCArrayBufferEntry* entry = gl ? gl->rootEncoder() : nullptr;
    *r_encoder = entry ? entry->m_pData : nullptr;
    *r_length = entry ? size_t(entry->m_nLength) : 0;
    return &render->frameBuffers();
}

// The colour is ARGB: taken unsigned so an opaque colour (0xFF......) is not cut to INT_MAX.
void PerfAddData(int id, uint32_t colour, float scale, float alert) {
    uint8_t* encoder = nullptr;
    size_t length = 0;
    if (JCFrameCommandBuffers* frames = perfCommandBuffer(&encoder, &length))
        frames->postPerfAddData(id, colour, scale, alert, encoder, length);
    else
        JCPerfHUD::addData(id, colour, scale, alert);
}

// Chooses its route as PerfAddData does, so in either mode an update goes where its id was added.
void PerfUpdateDt(int id, float value) {
    uint8_t* encoder = nullptr;
    size_t length = 0;
    if (JCFrameCommandBuffers* frames = perfCommandBuffer(&encoder, &length))
        frames->postPerfUpdateData(id, value, encoder, length);
    else
        JCPerfHUD::updateData(id, value);
}

// A refused path, a failed read and an empty file all give the same empty string.
std::string readFileSync(const char* path, const char*) {
    const std::string file = resolveAppPath(path, false);
    JCBuffer buffer;
    if (file.empty() || !readBinFile(file.c_str(), buffer, true) || !buffer.m_pPtr) return {};
    // Built from a C string, so the text ends at the first zero byte; fs_readFileSync keeps the
    // full length.
    return std::string(buffer.m_pPtr);
}

// Returns nothing to script: a refused path or a failed write shows up only in the log.
void writeStrFileSync(const char* path, const char* text) {
    const char* refusal = nullptr;
    const std::string file = resolveAppPath(path, true, &refusal);
    if (file.empty()) {
        LOGW("writeStrFileSync: %s", refusal);
        return;
    }
    // A null text writes zero bytes and so leaves an empty file.
    if (!writeBinFile(file.c_str(), text ? text : "", text ? std::strlen(text) : 0))
        LOGW("writeStrFileSync: write failed");
}

std::string readTextAsset(const char* path) {
    // The script runtime's own file source comes first; the process-wide one serves when there is
    // no runtime or it has none.
    JCFileSource* source = JCScriptRuntime::s_JSRT ? JCScriptRuntime::s_JSRT->m_pFileSource : nullptr;
    if (!source) source = runtimeGlobals().fileSource;
    char* bytes = nullptr;
    int32_t length = 0;
    if (!source || !path || !source->loadFileContentNew(path, bytes, length) || !bytes) return {};
    // The loaded buffer is ours to delete[]. The owner frees it even when building the string
    // throws.
    std::unique_ptr<char[]> owner(bytes);
    return std::string(bytes, size_t(length > 0 ? length : 0));
}

bool fs_exists(const char* path) {
    const std::string file = resolveAppPath(path, false);
    if (file.empty()) return false;
    std::error_code ec;
    // symlink_status looks at a link itself, so a link whose target is gone still counts as
    // existing.
    return fs::exists(fs::symlink_status(file, ec));
}

bool fs_mkdir(const char* path) {
    const std::string file = resolveAppPath(path, true);
    if (file.empty()) return false;
    std::error_code ec;
    // Creates missing parents too. The result is false when the directory already exists, because
    // nothing was created.
    return fs::create_directories(file, ec) && !ec;
}

bool fs_rm(const char* path) {
    const std::string file = resolveAppPath(path, true);
    if (file.empty()) return false;
    std::error_code ec;
    // Removes a file, an empty directory or a link itself, not the link's target. A path with
    // nothing there gives false.
    return fs::remove(file, ec) && !ec;
}

bool fs_rmDir(const char*, JSValueRef, JSValueRef, JSValueRef) {
    return true;
}
bool fs_rmDirSync(const char*) {
    return true;
}

JSValueRef fs_readdirSync(const char* path) {
    JSContextRef ctx = tls::currentJSContext();
    const std::string dir = resolveAppPath(path, false);
    std::error_code ec;
    // Null stands for a refused path or something that is not a directory, so an empty array does
    // mean an empty directory.
    if (dir.empty() || !fs::is_directory(dir, ec)) return JSValueMakeNull(ctx);
    std::vector<JSValueRef> names;
    // The iterator leaves out "." and ".." and promises no order, so script must sort if it needs
    // one.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(stdStringToJSValue(it->path().filename().string()));
    // An error halfway discards the names read so far, so script never takes a partial list for a
    // whole one.
    if (ec) return JSValueMakeNull(ctx);
    JSObjectRef array = JSObjectMakeArray(ctx, names.size(), names.data(), nullptr);
    return array ? JSValueRef(array) : JSValueMakeNull(ctx);
}

void setProperty(JSContextRef ctx, JSObjectRef object, const char* name, JSValueRef value) {
    JSStringRef key = JSStringCreateWithUTF8CString(name);
    JSObjectSetProperty(ctx, object, key, value, kJSPropertyAttributeNone, nullptr);
    JSStringRelease(key);
}

JSValueRef fs_lstatSync(const char* path) {
    JSContextRef ctx = tls::currentJSContext();
    const std::string file = resolveAppPath(path, false);
    struct stat info {};
    // stat follows a link, so the values describe its target, and a link whose target is gone
    // gives null.
    if (file.empty() || ::stat(file.c_str(), &info) != 0) return JSValueMakeNull(ctx);
    const bool isDir = S_ISDIR(info.st_mode);
    const bool isFile = S_ISREG(info.st_mode);
    JSObjectRef object = JSObjectMake(ctx, nullptr, nullptr);
    setProperty(ctx, object, "isDirectory", JSValueMakeBoolean(ctx, isDir));
    setProperty(ctx, object, "isFile", JSValueMakeBoolean(ctx, isFile));
    // A directory reports 0, not the size of its own entry in the file system.
    setProperty(ctx, object, "size", JSValueMakeNumber(ctx, isDir ? 0 : double(info.st_size)));
    // st_mtime counts whole seconds and a JS date milliseconds, hence the factor; the date's
    // millisecond part is therefore 0.
    setProperty(ctx, object, "mtime", msToJSDate(double(info.st_mtime) * 1000.0));
    return object;
}

bool fs_writeFileSync(const char* path, JSValueRef data) {
    if (!path) return false;
    char* bytes = nullptr;
    int32_t length = 0;
    // Declared out here because bytes points into it until the write at the end.
    std::string text;
    if (JSBufferArg(data).take(&bytes, &length)) {
        // Empty data is refused before the file is touched, so an existing file keeps its content.
        // The same holds for an empty string below.
        if (length < 1 || !bytes) return false;
    } else if (jsValueIsString(data)) {
        text = jsValueToStdString(tls::currentJSContext(), data);
        if (text.empty()) return false;
        bytes = text.data();
        length = int32_t(text.size());
    } else {
        return false;
    }
    const char* refusal = nullptr;
    const std::string file = resolveAppPath(path, true, &refusal);
    if (file.empty()) {
        LOGW("fs_writeFileSync: %s", refusal);
        return false;
    }
    return writeBinFile(file.c_str(), bytes, size_t(length));
}

std::string decodeTemp(const char* text) {
    return text ? UrlDecode(text) : std::string();
}

void showAlertOnJsException(bool on) {
    __JSRun::s_bAlertOnException = on;
}

JSValueRef fs_readFileSync(const char* path) {
    const std::string file = resolveAppPath(path, false);
    JCBuffer buffer;
    // Null reports a refused path or a failed read. Otherwise the pointer and length are passed on
    // together, so zero bytes in the file survive.
    if (file.empty() || !readBinFile(file.c_str(), buffer)) return JSValueMakeNull(tls::currentJSContext());
    return createJSArrayBuffer(buffer.m_pPtr, buffer.m_nLen);
}

// Returns the download's id, or 0 when there is no session, and then no callback follows. A
// missing url or a refused path still yields an id and is reported through complete.
int64_t downloadBigFile(const char* url, const char* localPath, JSValueRef progress, JSValueRef complete, int,
                        int timeout) {
    std::shared_ptr<PendingDownload> pending = startDownload(progress, complete);
    if (!pending) return 0;
    const char* refusal = nullptr;
    const std::string file = resolveAppPath(localPath, true, &refusal);
    if (!url || file.empty()) {
        LOGW("downloadBigFile: %s", url ? refusal : "no url");
        completeNow(pending, kCurlWriteError);
        return pending->id;
    }
    JCDownloadMgr::getInstance()->downloadBigFile(
        url, file.c_str(),
        [pending](int64_t total, int64_t received, float speed) -> int32_t {
            // The script's answer is known only after the task posted below has run on the JS
            // thread, so a stop takes effect at a later progress report, not at the one that
            // caused it.
            if (pending->stop.load(std::memory_order_acquire)) return 1;
            postToSession(pending->session, [pending, total, received, speed] {
                // Looked up without taking it, since further reports and the completion still need
                // the wrapper.
                JSFuncWrapper* wrapper = findWrapper(*pending, false);
                if (!wrapper) return;
                wrapper->onProgress(total, received, speed);
                pending->stop.store(wrapper->isStopped(), std::memory_order_release);
            });
            return 0;
        },
        [pending](JCBuffer&, const std::string&, const std::string&, int32_t curlCode, int32_t httpStatus,
                  const std::string&) {
            postToSession(pending->session, [pending, curlCode, httpStatus] {
                // Taken out of the table, so a progress task that runs after this one finds no
                // wrapper and does nothing.
                if (JSFuncWrapper* wrapper = findWrapper(*pending, true))
                    JSFuncWrapper::complete(wrapper, curlCode, httpStatus);
            });
        },
        optTimeoutOrDefault(timeout));
    return pending->id;
}

int64_t downloadGetHeader(const char* url, JSValueRef complete, int, int timeout) {
    // The complete function fills the progress slot as well. No progress callback is given to the
    // download manager here, so that slot is not called.
    std::shared_ptr<PendingDownload> pending = startDownload(complete, complete);
    if (!pending) return 0;
    if (!url) {
        completeNow(pending, kCurlWriteError);
        return pending->id;
    }
    JCDownloadMgr::getInstance()->downloadGetHeader(
        url,
        [pending](JCBuffer& data, const std::string&, const std::string&, int32_t curlCode,
                  int32_t httpStatus, const std::string& headers) {
            // The body goes to script if there is one, otherwise the header text. It is copied
            // before posting, because data and headers are references that the task may outlive.
            std::string text =
                data.m_pPtr && data.m_nLen > 0 ? std::string(data.m_pPtr, size_t(data.m_nLen)) : headers;
            postToSession(pending->session, [pending, curlCode, httpStatus, text = std::move(text)] {
                JSFuncWrapper* wrapper = findWrapper(*pending, true);
                if (!wrapper) return;
                // With neither body nor headers, script's callback is completed without a text
                // argument.
                if (text.empty())
                    JSFuncWrapper::complete(wrapper, curlCode, httpStatus);
                else
                    JSFuncWrapper::complete(wrapper, curlCode, httpStatus, text.c_str());
            });
        },
        optTimeoutOrDefault(timeout));
    return pending->id;
}

std::string calcmd5(JSValueRef value) {
    char* bytes = nullptr;
    int32_t length = 0;
    // A value that is not a buffer gives an empty string instead of a digest, while an empty
    // buffer is still hashed.
    if (!JSBufferArg(value).take(&bytes, &length)) return {};
    uint8_t digest[16];
    md5(digest, bytes, size_t(length > 0 ? length : 0));
    return md5ToHex(digest);
}

// Turns 32-bit pixels into a data URL: check the sizes, flip the rows if asked, compress, then
// append the Base64 text to the prefix. Bad sizes and a failed compression both give a bare
// "data:".
std::string toDataUrl(const char* mime, JSValueRef pixels, int width, int height, bool flip) {
    char* bytes = nullptr;
    int32_t length = 0;
    // Negative sizes would multiply to a matching length.
    if (width <= 0 || height <= 0 || !JSBufferArg(pixels).take(&bytes, &length) || !bytes ||
        int64_t(width) * 4 * int64_t(height) != int64_t(length))
        return "data:";
    if (flip) flipRowsVertically(bytes, size_t(width) * 4, height);
    // The match is exact: a null mime or any other text selects PNG.
    const bool jpeg = mime && std::strcmp(mime, "image/jpeg") == 0;
    size_t encodedLength = 0;
    uint8_t* encoded =
        jpeg ? convertBitmapToJpeg(reinterpret_cast<const uint8_t*>(bytes), width, height, 32, encodedLength)
             : convertBitmapToPng(reinterpret_cast<const uint8_t*>(bytes), width, height, encodedLength);
    if (!encoded) return "data:";
    std::string out = jpeg ? "data:image/jpeg;base64," : "data:image/png;base64,";
    const size_t prefix = out.size();
    // Four characters per started group of three bytes, plus one for the zero base64Encode writes:
    // 5 encoded bytes need (5 + 2) / 3 * 4 + 1 = 9.
    out.resize(prefix + (encodedLength + 2) / 3 * 4 + 1);
    const int written = base64Encode(out.data() + prefix, encoded, encodedLength);
    // The encoders' result is released with free, not delete[].
    std::free(encoded);
    // Cuts the string back to the characters written, which drops the terminating zero.
    out.resize(prefix + size_t(written > 0 ? written : 0));
    return out;
}

std::string quarnToBase64(const char* mime, float, JSValueRef pixels, int width, int height) {
    return toDataUrl(mime, pixels, width, height, false);
}
std::string quarnToBase64FlipY(const char* mime, float, JSValueRef pixels, int width, int height) {
    return toDataUrl(mime, pixels, width, height, true);
}

// A session per context. The next context's start ends the previous one: its downloads
// stop reaching script and its wrappers go (their values belong to an earlier context
// generation, so deleting them touches no context).
void beginDownloadSession() {
    // The move leaves s_pDownloadSession empty, so from here on findWrapper refuses the old
    // session's tasks, including those already posted.
    if (std::shared_ptr<DownloadSession> previous = std::move(s_pDownloadSession)) {
        {
            // Shuts out new posts before the wrappers are deleted. The lock covers the flag alone,
            // as the table belongs to the JS thread.
            std::lock_guard lock(previous->mutex);
            previous->alive = false;
        }
        for (auto& entry : previous->wrappers)
            delete entry.second;
        previous->wrappers.clear();
    }
    auto session = std::make_shared<DownloadSession>();
    // Without a script runtime or its poster the target is null, and postToSession then drops
    // every task of this session.
    session->target = JCScriptRuntime::s_JSRT ? JCScriptRuntime::s_JSRT->m_pPoster : nullptr;
    session->generation = JSCBindings::contextGeneration();
    // The context's end, not the next one's start: the engine may end with a download running,
    // and the command target goes with the context.
    getThreadResetFuncList().push_back([session] {
        // Waits for a post in progress, so the target is not used once this function has returned.
        // The wrappers stay in the table until the next session starts.
        std::lock_guard lock(session->mutex);
        session->alive = false;
    });
    s_pDownloadSession = std::move(session);
}

} // namespace

// Turns a script's absolute path into the path to use, or returns an empty string and the reason.
// It checks twice: first the path with its parent resolved and its last element as given, then the
// place it leads to. r_refusal may be null; on success the reason is null, otherwise it is a
// string literal the caller must not free.
std::string resolveAppPath(const char* path, bool writable, const char** r_refusal) {
    const char* ignored = nullptr;
    // Refers to the caller's pointer or to the local one, so the code below can set a reason
    // without testing for null.
    const char*& refusal = r_refusal ? *r_refusal : ignored;
    refusal = nullptr;
    if (!path || path[0] != '/') {
        refusal = "the path is not absolute";
        return {};
    }
    fs::path given(path);
    // Must come before lexically_normal, which would fold ".." away by text alone: /docs/link/../x
    // would become /docs/x, although the parent of the link's target may lie elsewhere.
    for (const fs::path& element : given) {
        if (element == "..") {
            refusal = "the path has a '..' element";
            return {};
        }
    }
    // Folds repeated slashes and "." elements. The trailing slash has to go because "/a/b/" has an
    // empty filename, and its last element would then be resolved as part of the parent.
    given = fs::path(withoutTrailingSlash(given.lexically_normal().string()));
    // weakly_canonical, used below, resolves the links in the part of a path that exists and keeps
    // the rest, so files and folders yet to be created pass too.
    std::error_code ec;
    // The last element stays as given (a link is removed or examined as itself) ...
    const fs::path parent = fs::weakly_canonical(given.parent_path(), ec);
    if (ec) {
        refusal = "the path can't be resolved";
        return {};
    }
    // The filename is empty only for "/", which is then its own target.
    const fs::path target = given.filename().empty() ? parent : parent / given.filename();
    const std::string result = withoutTrailingSlash(target.string());
    switch (checkAppRoot(result, writable)) {
    case RootCheck::Inside:
        break;
    case RootCheck::IsRoot:
        refusal = "the path is an app folder itself";
        return {};
    case RootCheck::ReadOnly:
        refusal = "the package folder is read-only";
        return {};
    case RootCheck::Outside:
        refusal = "the path is outside the app's folders";
        return {};
    }
    // ... but where it leads must stay inside too.
    const fs::path resolved = fs::weakly_canonical(target, ec);
    // Catches a link as last element: documents/x leading to /etc passes the first check as a path
    // inside documents, but resolves to /etc and is refused here.
    if (ec || checkAppRoot(withoutTrailingSlash(resolved.string()), writable) != RootCheck::Inside) {
        refusal = ec ? "the path can't be resolved" : "the path leads outside the app's folders";
        return {};
    }
    // Returns the path with its last element unresolved, so fs_rm removes a link and not what it
    // points to.
    return result;
}

// The strings are the names scripts call. They equal the C++ names here but don't follow them, so
// renaming one side alone breaks no build, while changing a string breaks the scripts that use it.
void exportJCGlobalFunctions(JSCGlobal* globals) {
    // Comes first because startDownload gives up without a session, and a script may start
    // downloads as soon as the functions exist.
    beginDownloadSession();
    addFunction(globals, "setTouchEvtFunction", &setTouchEvtFunction);
    addFunction(globals, "setKeyEvtFunction", &setKeyEvtFunction);
    addFunction(globals, "setJoystickEvtFunction", &setJoystickEvtFunction);
    addFunction(globals, "tmGetCurms", &tmGetCurms);
    addFunction(globals, "reloadJS", &reloadJS);
    addFunction(globals, "getExePath", &getExePath);
    addFunction(globals, "getInnerHeight", &getInnerHeight);
    addFunction(globals, "getInnerWidth", &getInnerWidth);
    addFunction(globals, "getDevicePixelRatio", &getDevicePixelRatio);
    // A plain number on the global object, not a function like the others.
    globals->addIntValue("enableTouch", 1);
    addFunction(globals, "alert", &alert);
    addFunction(globals, "print", &print);
    addFunction(globals, "evalJS", &evalJS);
    addFunction(globals, "PerfShow", &PerfShow);
    addFunction(globals, "PerfAddData", &PerfAddData);
    addFunction(globals, "PerfUpdateDt", &PerfUpdateDt);
    addFunction(globals, "readFileSync", &readFileSync);
    addFunction(globals, "writeStrFileSync", &writeStrFileSync);
    addFunction(globals, "readTextAsset", &readTextAsset);
    addFunction(globals, "fs_exists", &fs_exists);
    addFunction(globals, "fs_mkdir", &fs_mkdir);
    addFunction(globals, "fs_rm", &fs_rm);
    addFunction(globals, "fs_rmDir", &fs_rmDir);
    addFunction(globals, "fs_rmDirSync", &fs_rmDirSync);
    addFunction(globals, "fs_readdirSync", &fs_readdirSync);
    addFunction(globals, "fs_lstatSync", &fs_lstatSync);
    addFunction(globals, "fs_writeFileSync", &fs_writeFileSync);
    addFunction(globals, "decodeTemp", &decodeTemp);
    addFunction(globals, "showAlertOnJsException", &showAlertOnJsException);
    addFunction(globals, "fs_readFileSync", &fs_readFileSync);
    addFunction(globals, "downloadBigFile", &downloadBigFile);
    addFunction(globals, "downloadGetHeader", &downloadGetHeader);
    addFunction(globals, "calcmd5", &calcmd5);
    addFunction(globals, "quarnToBase64", &quarnToBase64);
    addFunction(globals, "quarnToBase64FlipY", &quarnToBase64FlipY);
}

} // namespace orva
