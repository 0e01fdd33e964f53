/*
 * Binds the script object "quarnConfig" to engine settings: exportJS registers the members, and
 * each call then reads or writes a value owned elsewhere. Members that need the engine root, the
 * renderer or the script runtime look it up per call and do nothing, or return a neutral value,
 * while it is missing. Returned texts point into string members of the singleton, so a pointer
 * lasts only until that member is assigned again. Some setters act at once, some store a value for
 * other threads to pick up, and a few post work to the thread that owns the target.
 */
#include "core/bindings/JSQuarnConfig.h"

#include "core/JCLog.h"
#include "core/JCMemorySurvey.h"
#include "core/JCQuarn.h"
#include "core/JCQuarnRender.h"
#include "core/JCRuntimeGlobals.h"
#include "core/JCScriptRuntime.h"
#include "core/JCSystemConfig.h"
#include "core/JSInput.h"
#include "core/JSThreadInterface.h"
#include "core/bindings/JSCClass.h"
#include "core/bindings/JSRuntime.h"
#include "core/quarnConfig.h"
#include "core/quarnRuntime.h"
#include "media/JCAudioWavPlayer.h"
#include "media/JCImageManager.h"
#include "platform/ios/CToObjectC.h"
#include "platform/ios/CToObjectCIOS.h"
#include "render/JCArrayBufferEntry.h"
#include "render/JCOrvaGL.h"
#include "render/JCPerfHUD.h"
#include "render/JSArrayBufferRef.h"
#include "render/JSOrvaGL.h"
#include "render/perfBarData.h"
#include "resource/Curl.h"
#include "resource/JCDownloadMgr.h"
#include "resource/JCFileRes.h"
#include "resource/JCFileResManager.h"
#include "resource/WebSocket.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace orva {

// Only the parent record's address is taken, so the order in which the two records are initialised
// does not matter.
const JSObjClassInfo JSQuarnConfig::s_ClassInfo =
    JSObjClassInfo::declare("JSQuarnConfig", &JSObjNode::s_ClassInfo);
JSQuarnConfig* JSQuarnConfig::s_pInstance = nullptr;

// The instance is made on first use and without a lock, so the first call must not run on two
// threads at once.
JSQuarnConfig* JSQuarnConfig::getInstance() {
    if (!s_pInstance) s_pInstance = new JSQuarnConfig();
    return s_pInstance;
}

// This JSON text is only a starting value: getDeviceInfo overwrites the member before it returns
// it.
JSQuarnConfig::JSQuarnConfig()
    : m_strDeviceInfo(
          "{\"resolution\":\"unknow\",\t\"guid\":\"unknow\",\"imei\":[\"unknow\"],\"imsi\":[\"unknow\"],"
          "\"os\":\"unknow\",\"osversion\":\"unknow\",\"phonemodel\":\"unknow\"\t}") {
    // The JSObjNode constructor has already run and pointed this at its own record; the assignment
    // makes the object report its real class.
    m_pClassInfo = &s_ClassInfo;
    JCMemorySurvey::getInstance()->newClass("quarnConfig", 128, this);
}

JSQuarnConfig::~JSQuarnConfig() {
    JCMemorySurvey::getInstance()->releaseClass("quarnConfig", this);
    // The constructor is public, so another instance may be the one being destroyed. Only the
    // registered one clears the pointer, after which getInstance makes a new object instead of
    // returning a dead one.
    if (s_pInstance == this) s_pInstance = nullptr;
}

void JSQuarnConfig::exportJS() {
    auto* c = JSCClass<JSQuarnConfig>::getInstance();
    c->addProperty("threadMode", &JSQuarnConfig::getThreadMode);
    c->addProperty("glCaps", &JSQuarnConfig::getGLCaps);
    c->addProperty("paramExt", &JSQuarnConfig::getParamExt);
    c->addProperty("urlIgnoreCase", &JSQuarnConfig::getUrlIgnoreCase, &JSQuarnConfig::setUrlIgnoreCase);
    c->addProperty("localizable", &JSQuarnConfig::getLocalizable, &JSQuarnConfig::setLocalizable);
    c->addProperty("useAndroidSystemFont", &JSQuarnConfig::getUseAndroidSystemFont,
                   &JSQuarnConfig::setUseAndroidSystemFont);
    c->addProperty("JSDebugMode", &JSQuarnConfig::getJSDebugMode, &JSQuarnConfig::setJSDebugMode);
    c->addProperty("JSDebugPort", &JSQuarnConfig::getJSDebugPort, &JSQuarnConfig::setJSDebugPort);

    c->addMethod("getStoragePath", &JSQuarnConfig::getStoragePath);
    c->addMethod("getTotalMem", &JSQuarnConfig::getTotalMem);
    c->addMethod("getUsedMem", &JSQuarnConfig::getUsedMem);
    c->addMethod("getAvalidMem", &JSQuarnConfig::getAvalidMem);
    c->addMethod("getScreenInch", &JSQuarnConfig::getScreenInch);
    c->addMethod("getNetworkType", &JSQuarnConfig::getNetworkType);
    c->addMethod("getRuntimeVersion", &JSQuarnConfig::getRuntimeVersion);
    c->addMethod("getOS", &JSQuarnConfig::getOS);
    c->addMethod("getAppVersion", &JSQuarnConfig::getAppVersion);
    c->addMethod("getAppLocalVersion", &JSQuarnConfig::getAppLocalVersion);
    c->addMethod("getBrowserInfo", &JSQuarnConfig::getBrowserInfo);
    c->addMethod("getGuid", &JSQuarnConfig::getGuid);
    c->addMethod("getDeviceInfo", &JSQuarnConfig::getDeviceInfo);
    c->addMethod("getIsPlug", &JSQuarnConfig::getIsPlug);

    c->addMethod("setTouchMoveRange", &JSQuarnConfig::setTouchMoveRange);
    c->addMethod("setScreenOrientation", &JSQuarnConfig::setScreenOrientation);
    c->addMethod("setScreenScale", &JSQuarnConfig::setScreenScale);
    c->addMethod("getScreenScaleW", &JSQuarnConfig::getScreenScaleW);
    c->addMethod("getScreenScaleH", &JSQuarnConfig::getScreenScaleH);

    // The same two members also back the urlIgnoreCase property above, so scripts may use either
    // form and see one value.
    c->addMethod("setUrlIgnoreCase", &JSQuarnConfig::setUrlIgnoreCase);
    c->addMethod("getUrlIgnoreCase", &JSQuarnConfig::getUrlIgnoreCase);
    c->addMethod("setDownloadTryNum", &JSQuarnConfig::setDownloadTryNum);
    c->addMethod("setDownloadPathReplace", &JSQuarnConfig::setDownloadPathReplace);
    c->addMethod("setDownloadTail", &JSQuarnConfig::setDownloadTail);
    c->addMethod("setDownloadNoResponseTimeout", &JSQuarnConfig::setDownloadNoResponseTimeout);
    c->addMethod("setDownloadReplaceExt", &JSQuarnConfig::setDownloadReplaceExt);
    c->addMethod("setDownloadIgnoreCRLR", &JSQuarnConfig::setDownloadIgnoreCRLR);
    c->addMethod("addChkIgnoreChksumExt", &JSQuarnConfig::addChkIgnoreChksumExt);
    c->addMethod("clearChkIgnoreChksumExt", &JSQuarnConfig::clearChkIgnoreChksumExt);
    c->addMethod("setDownloadUnmask", &JSQuarnConfig::setDownloadUnmask);
    c->addMethod("resetDownloadUnmask", &JSQuarnConfig::resetDownloadUnmask);
    c->addMethod("setDownloadVersionString", &JSQuarnConfig::setDownloadVersionString);
    c->addMethod("setCurlProxy", &JSQuarnConfig::setCurlProxy);
    c->addMethod("setWebsocketProxy", &JSQuarnConfig::setWebsocketProxy);
    c->addMethod("setDownloadConnTimeout", &JSQuarnConfig::setDownloadConnTimeout);
    c->addMethod("setDownloadOptTimeout", &JSQuarnConfig::setDownloadOptTimeout);
    c->addMethod("enableEncodeURI", &JSQuarnConfig::enableEncodeURI);

    c->addMethod("setLimitFPS", &JSQuarnConfig::setLimitFPS);
    c->addMethod("setMouseFrame", &JSQuarnConfig::setMouseFrame);
    c->addMethod("setSlowFrame", &JSQuarnConfig::setSlowFrame);

    c->addMethod("setTouchMode", &JSQuarnConfig::setTouchMode);
    c->addMethod("getTouchMode", &JSQuarnConfig::getTouchMode);
    c->addMethod("setDebugLevel", &JSQuarnConfig::setDebugLevel);
    c->addMethod("setImageReleaseSpaceTime", &JSQuarnConfig::setImageReleaseSpaceTime);
    c->addMethod("enableMemorySurvey", &JSQuarnConfig::enableMemorySurvey);
    c->addMethod("showInternalPerfBar", &JSQuarnConfig::showInternalPerfBar);
    c->addMethod("useChoreographer", &JSQuarnConfig::useChoreographer);
    c->addMethod("test_sleep", &JSQuarnConfig::test_sleep);
    c->addMethod("printAllMemorySurvey", &JSQuarnConfig::printAllMemorySurvey);
    c->addMethod("setSoundGarbageCollectionTime", &JSQuarnConfig::setSoundGarbageCollectionTime);

    c->exportClass("quarnConfig", getInstance(), /*deleteWithWrapper=*/false);
}

// ---- properties ----

int JSQuarnConfig::getThreadMode() {
    return systemConfig().m_nThreadMode.load();
}

int JSQuarnConfig::getGLCaps() {
    return JCQuarnRender::glCaps();
}

const char* JSQuarnConfig::getParamExt() {
    // The text is copied into m_strReturn, which getStoragePath fills as well: the pointer
    // returned here is good only until the next call of either one.
    m_strReturn = systemConfig().m_strParamExt;
    return m_strReturn.c_str();
}

bool JSQuarnConfig::getUrlIgnoreCase() {
    JCQuarn* root = JCQuarn::instance();
    JCFileResManager* res = root ? root->getFileResManager() : nullptr;
    return res && res->ignoreCase();
}

// The flag lives in the file resource manager. Without a root or a manager the new value is
// dropped, not remembered, and the getter reads false.
void JSQuarnConfig::setUrlIgnoreCase(bool ignore) {
    JCQuarn* root = JCQuarn::instance();
    if (JCFileResManager* res = root ? root->getFileResManager() : nullptr) res->setIgnoreCase(ignore);
}

bool JSQuarnConfig::getLocalizable() {
    return systemConfig().m_bLocalizable;
}

void JSQuarnConfig::setLocalizable(bool on) {
    systemConfig().m_bLocalizable = on;
}

bool JSQuarnConfig::getUseAndroidSystemFont() {
    return systemConfig().m_bUseSystemFont;
}

void JSQuarnConfig::setUseAndroidSystemFont(bool on) {
    systemConfig().m_bUseSystemFont = on;
}

int JSQuarnConfig::getJSDebugMode() {
    JCQuarn* root = JCQuarn::instance();
    return root ? root->m_nJSDebugMode : 0;
}

// A mode set before the engine root exists is lost, and getJSDebugMode reads 0 until then; the
// port behaves in the same way.
void JSQuarnConfig::setJSDebugMode(int mode) {
    if (JCQuarn* root = JCQuarn::instance()) root->m_nJSDebugMode = mode;
}

int JSQuarnConfig::getJSDebugPort() {
    JCQuarn* root = JCQuarn::instance();
    return root ? root->m_nJSDebugPort : 0;
}

void JSQuarnConfig::setJSDebugPort(int port) {
    if (JCQuarn* root = JCQuarn::instance()) root->m_nJSDebugPort = port;
}

// ---- device and engine facts ----

const char* JSQuarnConfig::getStoragePath() {
    JCQuarn* root = JCQuarn::instance();
    // Without a root this gives an empty text rather than null, so the caller can use the result
    // as a string in either case.
    m_strReturn = root ? root->getLocalStoragePath() : std::string();
    return m_strReturn.c_str();
}

namespace {

// KiB figures as script ints; the bridge's failure value (INT64_MAX) reads as -1.
int kibToInt(int64_t v) {
    // Negative figures also read as -1. Large ones are capped instead of wrapping: 3000000000
    // comes out as 2147483647, while 2048 passes unchanged.
    if (v == INT64_MAX || v < 0) return -1;
    return int(std::min<int64_t>(v, INT32_MAX));
}

} // namespace

// This figure skips kibToInt and goes out as a float, which is exact for whole numbers only up to
// 16777216; 16777217 would read as 16777216.
float JSQuarnConfig::getTotalMem() {
    return float(CToObjectCGetTotalMem());
}

int JSQuarnConfig::getUsedMem() {
    return kibToInt(CToObjectCGetUsedMem());
}

int JSQuarnConfig::getAvalidMem() {
    return kibToInt(CToObjectCGetAvailableMem());
}

float JSQuarnConfig::getScreenInch() {
    return CToObjectCGetScreenInch();
}

int JSQuarnConfig::getNetworkType() {
    return CToObjectCGetNetworkType();
}

const char* JSQuarnConfig::getAppVersion() {
    // Version, guid and device texts each have a member of their own, so fetching one leaves the
    // pointers returned for the others valid. Each call asks the platform again rather than
    // reusing the stored text.
    m_strAppVersion = CToObjectCGetAppVersion();
    return m_strAppVersion.c_str();
}

const char* JSQuarnConfig::getAppLocalVersion() {
    m_strAppLocalVersion = CToObjectCGetAppLocalVersion();
    return m_strAppLocalVersion.c_str();
}

const char* JSQuarnConfig::getGuid() {
    m_strGuid = CToObjectCGetGuid();
    return m_strGuid.c_str();
}

const char* JSQuarnConfig::getDeviceInfo() {
    m_strDeviceInfo = CToObjectCGetDeviceInfo();
    return m_strDeviceInfo.c_str();
}

// ---- screen ----

void JSQuarnConfig::setScreenOrientation(int code) {
    // Codes outside 0 to 10 are ignored before anything changes, so the stored size and the device
    // orientation stay in step.
    if (code < 0 || code > 10) return;
    JCRuntimeGlobals& g = runtimeGlobals();
    const int32_t w = g.screenWidth.load();
    const int32_t h = g.screenHeight.load();
    // The sides are sorted first, so the result does not depend on the present orientation and a
    // repeated call changes nothing. A 1170 x 2532 screen with code 0 becomes 2532 x 1170; with
    // code 1 it stays 1170 x 2532.
    const int32_t longSide = std::max(w, h);
    const int32_t shortSide = std::min(w, h);
    // Codes 0, 6 and 8 put the long side across; each other accepted code counts as portrait.
    const bool landscape = code == 0 || code == 6 || code == 8;
    g.screenWidth.store(landscape ? longSide : shortSide);
    g.screenHeight.store(landscape ? shortSide : longSide);
    // The flag is raised after both sizes are stored, so code that reacts to it finds the new
    // width and height, not the old ones.
    g.resizePending.store(true);
    // The code is captured by value because this call's argument may be gone when the task runs.
    // The runtime is looked up inside the task, and a missing one skips the turn.
    CToObjectCIOS::performOnMainThread([code] {
        if (quarnRuntime* runtime = quarnRuntime::GetIOSQuarnRuntime()) runtime->setScreenOrientation(code);
    });
}

// The four values are kept even when there is no renderer, so getScreenScaleW and getScreenScaleH
// report what the script last set. They reach the drawing side only if its GL object exists at
// this moment; nothing here sends them again later.
void JSQuarnConfig::setScreenScale(float scaleX, float scaleY, float offsetX, float offsetY) {
    m_fScreenScaleX = scaleX;
    m_fScreenScaleY = scaleY;
    m_fScreenOffsetX = offsetX;
    m_fScreenOffsetY = offsetY;
    JCQuarnRender* render = JCQuarnRender::instance();
    JCOrvaGL* gl = render ? render->orvaGL() : nullptr;
    if (gl) gl->setScreenScale(scaleX, scaleY, offsetX, offsetY);
}

// ---- download options ----

void JSQuarnConfig::setDownloadTryNum(int first, int second) {
    // The counts are narrowed to 16 bits, so a value above 32767 does not survive: 70000 is kept
    // as 4464.
    m_nDownloadTryNum[0] = int16_t(first);
    m_nDownloadTryNum[1] = int16_t(second);
}

void JSQuarnConfig::setDownloadPathReplace(const char* from, const char* to) {
    // Null texts become empty strings, so the download manager gets two valid pointers.
    JCDownloadMgr::getInstance()->setFinalReplacePath(from ? from : "", to ? to : "");
}

void JSQuarnConfig::setDownloadTail(int kind, const char* text) {
    // The manager folds unknown kinds and a text-less kind 2 into kind 1.
    JCDownloadMgr::getInstance()->setDownloadTail(kind, text);
}

void JSQuarnConfig::setDownloadNoResponseTimeout(int ms) {
    gDownloadNoResponseTimeout.store(ms);
}

void JSQuarnConfig::setDownloadUnmask(const char* extension, int mask, int count) {
    if (!extension) return;
    // Only the low byte of the mask is passed on: -1 becomes 255 and 256 becomes 0. The count goes
    // through as given, and a null extension has already ended the call.
    JCDownloadMgr::getInstance()->setDownloadUnmask(extension, mask & 0xff, count);
}

void JSQuarnConfig::resetDownloadUnmask() {
    JCDownloadMgr::getInstance()->resetDownloadUnmask();
}

void JSQuarnConfig::setDownloadVersionString(const char* name) {
    // An empty name is turned into null, so leaving the name out and passing an empty one have the
    // same effect.
    JCFileRes::setDownloadVersionString(name && *name ? name : nullptr);
}

void JSQuarnConfig::setCurlProxy(const char* proxy) {
    if (!proxy) return;
    // Kept for the download threads started later; the running ones get it posted.
    if (!setCurlProxyText(proxy)) {
        LOGW("setCurlProxy: a proxy text with blanks or control characters is refused");
        return;
    }
    // The log line never carries the user:password the text may hold.
    LOGI("setCurlProxy %s", proxyForLog(proxy).c_str());
    // Reached only when setCurlProxyText has accepted the text, so the running downloads and those
    // started later work with the same proxy. A refused text changes neither.
    JCDownloadMgr::getInstance()->setProxy(proxy);
}

void JSQuarnConfig::setWebsocketProxy(const char* proxy) {
    if (!proxy) return;
    // host:port, as libwebsockets takes it; the refused text is not logged (it may hold
    // credentials), and a kept one cannot hold any.
    if (!setWebSocketProxyText(proxy)) {
        LOGW("setWebsocketProxy: not a host:port text");
        return;
    }
    // The member is assigned after the check, so a refused text leaves the earlier proxy in it.
    m_strWebsocketProxy = proxy;
    LOGI("setWebsocketProxy:%s", m_strWebsocketProxy.c_str());
}

void JSQuarnConfig::setDownloadConnTimeout(int timeout) {
    gDownloadConnTimeout.store(timeout);
}

void JSQuarnConfig::setDownloadOptTimeout(int timeout) {
    gDownloadOptTimeout.store(timeout);
}

void JSQuarnConfig::enableEncodeURI(bool on) {
    gEncodeURI.store(on);
}

// ---- frame pacing ----

void JSQuarnConfig::setLimitFPS(int fps) {
    // Below 60 the rate becomes an interval in whole milliseconds, less one: 30 gives 1000 / 30 -
    // 1 = 32, and 59 gives 16 - 1 = 15. Zero would divide by zero and is stored as -1 instead.
    // From 60 upwards only the mode changes and the last interval stays in place.
    JCSystemConfig& config = systemConfig();
    if (fps < 60) {
        config.m_nPacingMode.store(0);
        config.m_nPacingIntervalMs.store(fps == 0 ? -1 : 1000 / fps - 1);
    } else {
        config.m_nPacingMode.store(1);
    }
}

void JSQuarnConfig::setMouseFrame(double windowMs) {
    // Mode 2 is the only one set together with an input window. The interval of 32 is the figure
    // setLimitFPS works out for 30 frames a second.
    JCSystemConfig& config = systemConfig();
    config.m_nPacingMode.store(2);
    config.m_dRecentInputWindowMs.store(windowMs);
    config.m_nPacingIntervalMs.store(32);
}

void JSQuarnConfig::setSlowFrame(bool slow) {
    JCSystemConfig& config = systemConfig();
    // A true argument leaves the same state as setLimitFPS(30), mode 0 with 32. A false one
    // selects mode 1 as setLimitFPS(60) does, but also resets the interval to 32. The last pacing
    // call wins, whichever of the three setters it was.
    config.m_nPacingMode.store(slow ? 0 : 1);
    config.m_nPacingIntervalMs.store(32);
}

// ---- input, debugging and diagnostics ----

void JSQuarnConfig::setTouchMode(bool on) {
    JSInput::getInstance()->setTouchMode(on);
}

bool JSQuarnConfig::getTouchMode() {
    return JSInput::getInstance()->getTouchMode();
}

void JSQuarnConfig::setDebugLevel(int level) {
    gDebugLevel.store(level);
}

void JSQuarnConfig::setImageReleaseSpaceTime(int ms) {
    JCQuarnRender* render = JCQuarnRender::instance();
    if (!render) return;
    // With one thread the image manager can be called directly. Otherwise the new time is posted
    // through the frame buffers, so that this thread does not touch the manager.
    if (isSingleThreadMode()) {
        if (JCImageManager* images = render->imageManager()) images->setReleaseSpaceTime(ms);
        return;
    }
    // The refresh comes before the entry's pointer and length are read, since values read earlier
    // could be out of date once it has run.
    JSArrayBufferRef::refreshBorrowedBuffers();
    JSOrvaGL* gl = JSOrvaGL::peekInstance();
    JCArrayBufferEntry* entry = gl ? gl->rootEncoder() : nullptr;
    // A missing root encoder does not cancel the request: the time is still posted, with a null
    // pointer and a length of 0.
    render->frameBuffers().postImageReleaseSpaceTime(ms, entry ? entry->m_pData : nullptr,
                                                     entry ? size_t(entry->m_nLength) : 0);
}

void JSQuarnConfig::enableMemorySurvey(bool on) {
    JCMemorySurvey::getInstance()->setEnable(on);
}

void JSQuarnConfig::showInternalPerfBar(int count, float scale) {
    // These ids are parallel to the colours and names below: position i in all three describes one
    // bar. A further bar needs an entry in each array and a higher bound in the adding loop; the
    // removing loop follows this array by itself.
    static constexpr int16_t kIDs[] = {JCPerfHUD::PHUD_BAR_JS, JCPerfHUD::PHUD_BAR_RENDER,
                                       JCPerfHUD::PHUD_BAR_JS_WAIT, JCPerfHUD::PHUD_BAR_GL_WAIT};
    // The count works only as a switch: below 1 removes the four bars, and 1 or 20 alike adds all
    // four.
    if (count < 1) {
        for (int16_t id : kIDs)
            JCPerfHUD::delData(id);
        return;
    }
    // A scale of exactly 0 is replaced by 10; a negative one is passed on unchanged.
    if (scale == 0) scale = 10;
    static constexpr uint32_t kColours[] = {0x6600FF00, 0x66FF0000, 0x66003300, 0x66330000};
    static const char* const kNames[] = {"jsbar", "renderbar", "jswait", "glwait"};
    for (size_t i = 0; i < 4; ++i)
        JCPerfHUD::AddData(std::make_unique<perfBarData>(kIDs[i], kColours[i], kNames[i], scale));
}

void JSQuarnConfig::useChoreographer(int) {
    // The argument is ignored, so passing 0 does not switch anything off. Without a runtime or a
    // thread model the request is dropped.
    JCScriptRuntime* runtime = JCScriptRuntime::s_JSRT;
    JSThreadInterface* model = runtime ? runtime->getThreadModel() : nullptr;
    if (!model) return;
    // One extra script frame at the thread's next turn; the runtime may be gone by then.
    model->post([] {
        if (JCScriptRuntime* rt = JCScriptRuntime::s_JSRT) rt->onUpdate();
    });
}

void JSQuarnConfig::test_sleep(int ms) {
    // This blocks the calling thread for the whole time, and with it the script that called; zero
    // and negative values return at once.
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::string JSQuarnConfig::memorySurveyDirectory(const char* directory, const char** r_refusal) {
    // With no directory given, the engine's own cache path is returned without the writable-path
    // check, as it does not come from the script.
    if (!directory || !*directory) {
        JCQuarn* root = JCQuarn::instance();
        if (!root && r_refusal) *r_refusal = "the engine has not started";
        return root ? root->getAppCachePath() : std::string();
    }
    std::string dir = directory;
    // Trailing slashes go so that the file name is joined with a single one: "/a/b//" becomes
    // "/a/b". The size test keeps a lone "/" from shrinking to nothing.
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    // The report file must be one the app may write: inside its caches or documents root.
    if (JSRuntime::resolveWritablePath((dir + "/memoryStatis.txt").c_str(), r_refusal).empty()) return {};
    // The trimmed folder is returned, not the file path that was tested; the test serves only to
    // accept or refuse it.
    return dir;
}

void JSQuarnConfig::printAllMemorySurvey(const char* directory) {
    const char* refusal = nullptr;
    const std::string dir = memorySurveyDirectory(directory, &refusal);
    // An empty directory stands for refusal, and then no report is written.
    if (dir.empty()) {
        LOGW("printAllMemorySurvey: %s", refusal);
        return;
    }
    JCMemorySurvey::getInstance()->printAll(dir);
}

void JSQuarnConfig::setSoundGarbageCollectionTime(int ms) {
    // The time goes into a static member of the player class, so it is one setting for all sounds,
    // not one for each.
    JCAudioWavPlayer::s_nSoundGarbageCollectionTime = ms;
}

} // namespace orva
