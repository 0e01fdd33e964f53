// JSQuarnConfig: the global script object "quarnConfig", through which the game reads device
// and engine facts and sets the engine's options (downloads, frame pacing, orientation,
// screen scale, input batching, debug level, diagnostics). It holds almost nothing itself:
// each member reads or writes a value owned by JCSystemConfig, the download manager, the
// frame driver, the input or the runtime entry object. One instance per process; it outlives
// the script contexts, so each context start registers the same object again.
#pragma once

#include "core/bindings/JSObjNode.h"
#include "core/bindings/JsObjBase.h"

#include <cstdint>
#include <string>

namespace orva {

class JSQuarnConfig : public JsObjBase, public JSObjNode {
public:
    static const JSObjClassInfo s_ClassInfo;

    static JSQuarnConfig* getInstance();
    // Registers "quarnConfig" in the current context; the wrapper never deletes the singleton.
    static void exportJS();

    JSQuarnConfig();
    ~JSQuarnConfig() override;

    // Properties.
    int getThreadMode();
    int getGLCaps();
    const char* getParamExt();
    bool getUrlIgnoreCase();
    void setUrlIgnoreCase(bool ignore);
    bool getLocalizable();
    void setLocalizable(bool on);
    bool getUseAndroidSystemFont();
    void setUseAndroidSystemFont(bool on);
    int getJSDebugMode();
    void setJSDebugMode(int mode);
    int getJSDebugPort();
    void setJSDebugPort(int port);

    // Device and engine facts.
    const char* getStoragePath();
    float getTotalMem();
    int getUsedMem();
    int getAvalidMem();
    float getScreenInch();
    int getNetworkType();
    const char* getRuntimeVersion() { return "ios-quarn6-release-2.9.0"; }
    const char* getOS() { return "Quarn-ios"; }
    const char* getAppVersion();
    const char* getAppLocalVersion();
    const char* getBrowserInfo() { return "Quarn-ios"; }
    const char* getGuid();
    const char* getDeviceInfo();
    bool getIsPlug() { return true; }

    // Screen.
    void setTouchMoveRange(float) {}
    void setScreenOrientation(int code);
    void setScreenScale(float scaleX, float scaleY, float offsetX, float offsetY);
    float getScreenScaleW() { return m_fScreenScaleX; }
    float getScreenScaleH() { return m_fScreenScaleY; }

    // Download options.
    void setDownloadTryNum(int first, int second);
    void setDownloadPathReplace(const char* from, const char* to);
    void setDownloadTail(int kind, const char* text);
    void setDownloadNoResponseTimeout(int ms);
    void setDownloadReplaceExt(const char*, const char*) {}
    void setDownloadIgnoreCRLR(bool) {}
    void addChkIgnoreChksumExt(const char*) {}
    void clearChkIgnoreChksumExt() {}
    void setDownloadUnmask(const char* extension, int mask, int count);
    void resetDownloadUnmask();
    void setDownloadVersionString(const char* name);
    void setCurlProxy(const char* proxy);
    void setWebsocketProxy(const char* proxy);
    void setDownloadConnTimeout(int timeout);
    void setDownloadOptTimeout(int timeout);
    void enableEncodeURI(bool on);

    // Frame pacing.
    void setLimitFPS(int fps);
    void setMouseFrame(double windowMs);
    void setSlowFrame(bool slow);

    // Input, debugging and diagnostics.
    void setTouchMode(bool on);
    bool getTouchMode();
    void setDebugLevel(int level);
    void setImageReleaseSpaceTime(int ms);
    void enableMemorySurvey(bool on);
    void showInternalPerfBar(int count, float scale);
    void useChoreographer(int);
    void test_sleep(int ms);
    void printAllMemorySurvey(const char* directory);
    void setSoundGarbageCollectionTime(int ms);

    // The directory a memory report may go to: the app-cache folder for no text, else an
    // absolute folder inside the app's caches or documents root; empty when refused, with the
    // cause in r_refusal.
    static std::string memorySurveyDirectory(const char* directory, const char** r_refusal = nullptr);

    // The last try counts given (no transfer reads them).
    int16_t m_nDownloadTryNum[2] = {0, 0};
    std::string m_strWebsocketProxy;

private:
    std::string m_strGuid = "unknow";
    std::string m_strUnused = "unknow";
    std::string m_strDeviceInfo;
    std::string m_strAppVersion;
    std::string m_strAppLocalVersion;
    float m_fScreenScaleX = 1.0f;
    float m_fScreenScaleY = 1.0f;
    float m_fScreenOffsetX = 0.0f;
    float m_fScreenOffsetY = 0.0f;
    std::string m_strReturn;

    static JSQuarnConfig* s_pInstance;
};

} // namespace orva
