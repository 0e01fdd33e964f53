/*
 * Implements the script object "quarn", the game's way into the script runtime, the platform
 * bridge, files and image encoding. Event setters store script functions in slots of the
 * JCScriptRuntime found at construction, from which the engine can call them later. Files are
 * written only to paths that resolveWritablePath accepts, and pixel input passes acceptPixels
 * before it is encoded. setHref is the one member with wide effects: it moves the base location
 * and resets the download rules, resource key and cookie file that belong to it.
 */
#include "core/bindings/JSRuntime.h"

#include "core/JCGlobalFunctions.h"
#include "core/JCLog.h"
#include "core/JCQuarn.h"
#include "core/JCQuarnRender.h"
#include "core/JCResourceKey.h"
#include "core/JCScriptRuntime.h"
#include "core/JCSystemConfig.h"
#include "core/JCThreadLocals.h"
#include "core/bindings/JSCClass.h"
#include "core/bindings/JSCUtil.h"
#include "media/JCImageManager.h"
#include "platform/ios/CToObjectC.h"
#include "render/JSWebGLPlus.h"
#include "resource/JCDownloadMgr.h"
#include "resource/JCFileSource.h"
#include "resource/JCImageIO.h"
#include "resource/JCUrl.h"

#include <sys/stat.h>

#include <cstdlib>

#include <cstring>
#include <memory>
#include <vector>

namespace orva {

// The runtime is read once, here. An object made while there is none keeps null for life, which is
// why the members that use it test the pointer.
JSRuntime::JSRuntime() : m_pScriptRuntime(JCScriptRuntime::s_JSRT) {}

// Each use below defines one setter that puts the function in a slot of the runtime, with this
// object as the owner whose wrapper serves as this in the call. The value is not tested for being
// a function at this point. A new handler needs a line here and an addMethod line in exportJS.
#define QUARN_HANDLER_SETTER(method, slot)                                                                   \
    void JSRuntime::method(JSValueRef fn) {                                                                  \
        if (m_pScriptRuntime) m_pScriptRuntime->slot.set(this, fn);                                          \
    }
QUARN_HANDLER_SETTER(setOnFrame, m_pJSOnFrameFunction)
QUARN_HANDLER_SETTER(setOnDraw, m_pJSOnDrawFunction)
QUARN_HANDLER_SETTER(setOnResize, m_pJSOnResizeFunction)
QUARN_HANDLER_SETTER(setTouchEvtFunction, m_pJSTouchEvtFunction)
QUARN_HANDLER_SETTER(setDeviceMotionEvtFunction, m_pJSDeviceMotionEvtFunction)
QUARN_HANDLER_SETTER(setKeyEvtFunction, m_pJSKeyEvtFunction)
QUARN_HANDLER_SETTER(setMouseEvtFunction, m_pJSMouseEvtFunction)
QUARN_HANDLER_SETTER(setNetworkEvtFunction, m_pJSNetworkEvtFunction)
QUARN_HANDLER_SETTER(setOnBackPressedFunction, m_pJSOnBackPressedFunction)
QUARN_HANDLER_SETTER(setOnBlur, m_pJSOnBlurFunction)
QUARN_HANDLER_SETTER(setOnFocus, m_pJSOnFocusFunction)
QUARN_HANDLER_SETTER(setSetWorldTransformFunction, m_pJSSetWorldTransformFunction)
QUARN_HANDLER_SETTER(setGetWorldTransformFunction, m_pJSGetWorldTransformFunction)
#undef QUARN_HANDLER_SETTER

const char* JSRuntime::getPresetUrl() {
    // getPresetUrl, getCachePath and callMethod share m_strReturn, so the pointer one of them
    // returns is replaced by the next call of any of the three.
    m_strReturn = systemConfig().getPresetUrl();
    return m_strReturn.c_str();
}

JSValueRef JSRuntime::readFileFromAsset(const char* path, const char* encoding) {
    JSContextRef ctx = tls::currentJSContext();
    JCFileSource* source = m_pScriptRuntime ? m_pScriptRuntime->m_pFileSource : nullptr;
    char* bytes = nullptr;
    int32_t length = 0;
    // A missing source, a null path, a failed load and a load without bytes all give script null,
    // with no sign of which it was.
    if (!source || !path || !source->loadFileContentNew(path, bytes, length) || !bytes)
        return JSValueMakeNull(ctx);
    // The loaded array belongs to this call from here on and is freed with delete[] on both
    // returns below.
    std::unique_ptr<char[]> owner(bytes);
    // The match is exact: "utf8" gives a string, while "UTF-8" or no encoding gives an ArrayBuffer
    // of the raw bytes.
    if (encoding && std::strcmp(encoding, "utf8") == 0) return cstrToJSValue(ctx, bytes, size_t(length));
    return createJSArrayBuffer(bytes, length);
}

const char* JSRuntime::getCachePath() {
    m_strReturn = JCQuarn::instance() ? JCQuarn::instance()->getAppCachePath() : std::string();
    return m_strReturn.c_str();
}

JSValueRef JSRuntime::strTobufer(const char* text) {
    const size_t len = text ? std::strlen(text) : 0;
    // The size covers the text and its terminator, rounded up to a multiple of 4. "abc" takes 4
    // bytes and "abcd" takes 8; a null text still gives 4 zero bytes. The padding is zero because
    // the vector starts out filled with it.
    std::vector<char> bytes((len + 1 + 3) / 4 * 4, '\0');
    if (len) std::memcpy(bytes.data(), text, len);
    return createJSArrayBuffer(bytes.data(), int32_t(bytes.size()));
}

const char* JSRuntime::callMethod(int objID, bool isSync, const char* className, const char* methodName,
                                  const char* param) {
    m_strReturn = CToObjectCCallMethod(objID, isSync, className, methodName, param);
    // Only the size of the answer is logged, since the text itself is the game's data.
    LOGI("JSRuntime::callMethod %zu bytes", m_strReturn.size());
    return m_strReturn.c_str();
}

void JSRuntime::setBuffer(JSValueRef buffer) {
    char* bytes = nullptr;
    int32_t length = 0;
    // Only checked here: the motion events take the bytes again at each write.
    if (!m_pScriptRuntime || !JSBufferArg(buffer).take(&bytes, &length)) {
        LOGE("JSRuntime::setCmdBuffer param is not an ArrayBuffer!");
        return;
    }
    // Reached only for a buffer whose bytes could be taken, so a refused value leaves the earlier
    // shared buffer in use.
    m_pScriptRuntime->m_SharedBuffer.set(this, buffer);
}

void JSRuntime::captureScreen(JSValueRef fn) {
    if (!m_pScriptRuntime) return;
    // The handler is stored before the capture is requested, so a picture that arrives quickly
    // already finds it.
    m_pScriptRuntime->m_pJSCaptureScreenFunction.set(this, fn);
    CToObjectCCaptureScreen();
}

void JSRuntime::setHref(JSValueRef url) {
    JSContextRef ctx = tls::currentJSContext();
    // Values that are not strings are ignored instead of being converted, so an object or a number
    // cannot move the location.
    if (!m_pScriptRuntime || !ctx || !url || !JSValueIsString(ctx, url)) return;
    const std::string text = jsValueToStdString(ctx, url);
    if (text.empty()) return;
    JCUrl& location = m_pScriptRuntime->m_Location;
    // Until the script first moves it, the location is the page the game was started from. A
    // package path stays unparsed: it is rooted at the package, as the empty location resolves.
    if (location.m_nScheme == JCUrl::NONE) {
        const std::string page = systemConfig().getPresetUrl();
        if (page.find("://") != std::string::npos) location.parse(page.c_str());
    }
    // Resolved against the old location, so this has to come before the parse below replaces it.
    const std::string resolved = location.resolve(text.c_str());
    systemConfig().setPresetUrl(resolved);
    JCDownloadMgr* downloads = JCDownloadMgr::getInstance();
    // Both resets drop what was set up for the previous page. A script that needs its own unmask
    // settings must therefore give them after it sets href, not before.
    downloads->resetUrlRules();
    downloads->resetDownloadUnmask();
    location.parse(resolved.c_str());
    // The resource key and the cookie file both depend on the host, so they follow the parse of
    // the new location.
    initResourceKey(location.m_strHost.c_str());
    if (JCQuarn* root = JCQuarn::instance())
        downloads->setCookieFile(cookieFilePath(location, root->getLocalStoragePath()).c_str());
}

std::string JSRuntime::cookieFilePath(const JCUrl& location, const std::string& storageFolder) {
    // The name is built by the download manager so that no host text can leave the folder.
    return storageFolder + JCDownloadMgr::cookieFileNameForHost(location.m_strHost);
}

void JSRuntime::setScreenWakeLock(bool on) {
    CToObjectCSetScreenWakeLock(on);
}

void JSRuntime::setSensorAble(bool on) {
    CToObjectCSetSensorAble(on);
}

void JSRuntime::setExternalLink(const char* url) {
    // The short form passes zero for position and size and asks for the close button.
    setExternalLinkEx(url, 0, 0, 0, 0, true);
}

void JSRuntime::setExternalLinkEx(const char* url, int x, int y, int width, int height,
                                  bool showCloseButton) {
    CToObjectCShowExternalWebview(url, x, y, width, height, showCloseButton);
}

void JSRuntime::closeExternalLink() {
    CToObjectCCloseExternalWebview();
}

void JSRuntime::hideWebview() {
    CToObjectCHideWebview();
}

void JSRuntime::showWebview() {
    CToObjectCShowWebview();
}

void JSRuntime::callWebviewJS(const char* functionName, const char* jsonParam, const char* callback) {
    // The parameter is the game's payload: only its length is logged.
    LOGI("JSRuntime::callWebviewJS functionName=%s,sJsonParam=%zu bytes,sCallbackFunction=%s",
         functionName ? functionName : "", jsonParam ? std::strlen(jsonParam) : size_t(0),
         callback ? callback : "");
    // Nulls are replaced by empty text for the log line only; the bridge gets the three pointers
    // as they came.
    CToObjectCCallWebviewJS(functionName, jsonParam, callback);
}

namespace {

// The pixels of a script buffer when it holds width x height RGBA pixels; null otherwise. The
// thunk has converted every argument: the bytes are taken last, and nothing after this runs
// script.
const uint8_t* acceptPixels(JSValueRef pixels, int width, int height) {
    uint8_t* bytes = nullptr;
    int32_t length = 0;
    // The sizes are tested first, so a zero or negative one is refused before the buffer is
    // touched.
    if (width <= 0 || height <= 0 || !JSBufferArg(pixels).take(&bytes, &length) || !bytes) return nullptr;
    // The product is taken in 64 bits, as 65536 x 65536 would wrap to 0 in 32, and the length is
    // divided because four times the product could overflow even 64. For 100 x 50 pixels 20000
    // bytes pass, but 19999 give 4999 and are refused. A longer buffer is accepted and its tail
    // ignored.
    if (int64_t(width) * int64_t(height) > int64_t(length) / 4) return nullptr;
    return bytes;
}

// Takes over a block from malloc and frees it on both paths, so callers must not use or free it
// afterwards. Null, empty and oversized results become script null; the limit keeps the cast to
// int32_t exact.
JSValueRef bytesToArrayBuffer(uint8_t* bytes, size_t length) {
    JSContextRef ctx = tls::currentJSContext();
    if (!bytes || length == 0 || length > 0x3fffffff) {
        std::free(bytes);
        return JSValueMakeNull(ctx);
    }
    JSValueRef buffer = createJSArrayBuffer(bytes, int32_t(length));
    std::free(bytes);
    return buffer;
}

} // namespace

// Decides whether a file may be written at the path and returns the path as the caller gave it, or
// an empty text with the reason in r_refusal. The tests go from the app's roots to the file itself
// and then its folder; the first failure decides.
std::string JSRuntime::resolveWritablePath(const char* path, const char** r_refusal) {
    const char* ignored = nullptr;
    // Binding to a local when the caller passed no pointer lets each later step set the reason
    // without a null test.
    const char*& refusal = r_refusal ? *r_refusal : ignored;
    const std::string resolved = resolveAppPath(path, true, &refusal);
    if (resolved.empty()) return {};
    // This line and the back() below rely on resolveAppPath having answered empty for a null or
    // empty path.
    const std::string text = path;
    if (text.back() == '/') {
        refusal = "the path names a folder";
        return {};
    }
    // A dangling link would be judged by its folder but written through to its target.
    struct stat info;
    // lstat looks at a link itself, not at its target, so a link is refused here. A file that does
    // not exist yet makes lstat fail and passes, and an existing regular file may be overwritten.
    if (lstat(path, &info) == 0 && !S_ISREG(info.st_mode)) {
        refusal = "the path is not a regular file";
        return {};
    }
    // Nothing makes the folder on the way.
    const size_t slash = resolved.rfind('/');
    // For "/a/b.png" the folder is "/a". A file directly under the root has its slash at 0, where
    // substr would give an empty text, so "/" is used.
    const std::string folder = slash == 0 ? "/" : resolved.substr(0, slash);
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        refusal = "the folder does not exist";
        return {};
    }
    return text;
}

void JSRuntime::printCorpseImages() {
    JCQuarnRender* render = JCQuarnRender::instance();
    // Without a renderer or its image manager there is nothing to list and the call does nothing.
    if (JCImageManager* images = render ? render->imageManager() : nullptr) images->printCorpseImages();
}

bool JSRuntime::saveAsPng(JSValueRef pixels, int width, int height, const char* path) {
    const uint8_t* bytes = acceptPixels(pixels, width, height);
    if (!bytes) return false;
    const char* refusal = nullptr;
    const std::string file = resolveWritablePath(path, &refusal);
    if (file.empty()) {
        LOGW("JSRuntime::saveAsPng: %s", refusal);
        return false;
    }
    // The encoder takes one pointer per row. They point straight into the script's buffer, so
    // nothing is copied and no script may run before the write ends. With a width of 10, row 3
    // starts at byte 3 * 10 * 4 = 120.
    std::vector<const uint8_t*> rows(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y)
        rows[size_t(y)] = bytes + size_t(y) * size_t(width) * 4;
    if (!saveAsPngFile(file.c_str(), rows.data(), width, height, 8))
        LOGE("JSRuntime::saveAsPng: write failed");
    return true;
}

bool JSRuntime::saveAsJpeg(JSValueRef pixels, int width, int height, const char* path) {
    const uint8_t* bytes = acceptPixels(pixels, width, height);
    if (!bytes) return false;
    const char* refusal = nullptr;
    const std::string file = resolveWritablePath(path, &refusal);
    if (file.empty()) {
        LOGW("JSRuntime::saveAsJpeg: %s", refusal);
        return false;
    }
    const size_t count = size_t(width) * size_t(height);
    // The fourth byte of each pixel is dropped, as the file gets 24 bits per pixel: pixel 2 is
    // read from byte 8 and written to byte 6.
    std::vector<uint8_t> rgb(count * 3);
    for (size_t i = 0; i < count; ++i)
        std::memcpy(&rgb[i * 3], bytes + i * 4, 3);
    if (!saveAsJpegFile(width, height, 24, rgb.data(), 80, file.c_str()))
        LOGE("JSRuntime::saveAsJpeg: write failed");
    // Scripts have always been told false here, also after a good write.
    return false;
}

JSValueRef JSRuntime::convertBitmapToPng(JSValueRef pixels, int width, int height) {
    const uint8_t* bytes = acceptPixels(pixels, width, height);
    if (!bytes) return JSValueMakeNull(tls::currentJSContext());
    size_t length = 0;
    // The qualifier is needed: inside this member the plain name would find the member itself and
    // hide the free function.
    uint8_t* png = orva::convertBitmapToPng(bytes, width, height, length);
    return bytesToArrayBuffer(png, length);
}

JSValueRef JSRuntime::convertBitmapToJpeg(JSValueRef pixels, int width, int height) {
    const uint8_t* bytes = acceptPixels(pixels, width, height);
    if (!bytes) return JSValueMakeNull(tls::currentJSContext());
    size_t length = 0;
    uint8_t* jpeg = orva::convertBitmapToJpeg(bytes, width, height, 32, length);
    // The block made by the encoder is handed over here and freed there; an encoder that produced
    // nothing ends up as script null.
    return bytesToArrayBuffer(jpeg, length);
}

JSValueRef JSRuntime::updateArrayBufferRef(int id, bool toRenderSide, JSValueRef buffer) {
    JSContextRef ctx = tls::currentJSContext();
    // The typed arguments are packed back into script values because the shared implementation
    // takes a raw argument list; the order of id, direction and buffer has to stay as it is.
    const JSValueRef argv[] = {JSValueMakeNumber(ctx, id), JSValueMakeBoolean(ctx, toRenderSide), buffer};
    return JSWebGLPlus::updateArrayBufferRef(ctx, 3, argv);
}

void JSRuntime::exportJS() {
    auto* c = JSCClass<JSRuntime>::getInstance();
    c->addMethod("setOnFrame", &JSRuntime::setOnFrame);
    c->addMethod("setOnDraw", &JSRuntime::setOnDraw);
    c->addMethod("setOnResize", &JSRuntime::setOnResize);
    c->addMethod("setTouchEvtFunction", &JSRuntime::setTouchEvtFunction);
    c->addMethod("setDeviceMotionEvtFunction", &JSRuntime::setDeviceMotionEvtFunction);
    c->addMethod("setKeyEvtFunction", &JSRuntime::setKeyEvtFunction);
    c->addMethod("setMouseEvtFunction", &JSRuntime::setMouseEvtFunction);
    c->addMethod("setNetworkEvtFunction", &JSRuntime::setNetworkEvtFunction);
    c->addMethod("setOnBackPressedFunction", &JSRuntime::setOnBackPressedFunction);
    c->addMethod("setOnBlur", &JSRuntime::setOnBlur);
    c->addMethod("setOnFocus", &JSRuntime::setOnFocus);
    c->addMethod("setSetWorldTransformFunction", &JSRuntime::setSetWorldTransformFunction);
    c->addMethod("setGetWorldTransformFunction", &JSRuntime::setGetWorldTransformFunction);
    c->addMethod("setHref", &JSRuntime::setHref);
    c->addMethod("setBuffer", &JSRuntime::setBuffer);
    c->addProperty("presetUrl", &JSRuntime::getPresetUrl);
    c->addMethod("setScreenWakeLock", &JSRuntime::setScreenWakeLock);
    c->addMethod("setSensorAble", &JSRuntime::setSensorAble);
    c->addMethod("readFileFromAsset", &JSRuntime::readFileFromAsset);
    c->addMethod("getCachePath", &JSRuntime::getCachePath);
    c->addMethod("strTobufer", &JSRuntime::strTobufer);
    c->addMethod("callMethod", &JSRuntime::callMethod);
    c->addMethod("printCorpseImages", &JSRuntime::printCorpseImages);
    c->addMethod("setExternalLink", &JSRuntime::setExternalLink);
    c->addMethod("setExternalLinkEx", &JSRuntime::setExternalLinkEx);
    c->addMethod("closeExternalLink", &JSRuntime::closeExternalLink);
    c->addMethod("hideWebview", &JSRuntime::hideWebview);
    c->addMethod("showWebview", &JSRuntime::showWebview);
    c->addMethod("captureScreen", &JSRuntime::captureScreen);
    c->addMethod("saveAsPng", &JSRuntime::saveAsPng);
    c->addMethod("saveAsJpeg", &JSRuntime::saveAsJpeg);
    c->addMethod("convertBitmapToPng", &JSRuntime::convertBitmapToPng);
    c->addMethod("convertBitmapToJpeg", &JSRuntime::convertBitmapToJpeg);
    c->addMethod("callWebviewJS", &JSRuntime::callWebviewJS);
    c->addMethod("updateArrayBufferRef", &JSRuntime::updateArrayBufferRef);
    c->addMethod("exit", &JSRuntime::exit);
    // A new object is made on each export because the constructor reads the current script runtime
    // only once; an older object would keep pointing at the one it was made with.
    c->exportClass("quarn", new JSRuntime());
}

} // namespace orva
