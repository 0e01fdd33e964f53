// JSRuntime: the global script object "quarn", through which the game reaches the engine
// runtime: it installs the script's handlers in the script runtime, tells the engine the page
// location, reads package files, converts texts, calls native classes by name, drives the
// web-view overlay and the motion sensor, and saves or encodes RGBA pixels. A new one
// is made at every context start; what it sets lives on in the script runtime.
#pragma once

#include "core/bindings/JSObjNode.h"
#include "core/bindings/JsObjBase.h"

#include <JavaScriptCore/JavaScript.h>

#include <string>

namespace orva {

class JCScriptRuntime;
class JCUrl;

class JSRuntime : public JsObjBase, public JSObjNode {
public:
    JSRuntime();
    static void exportJS();

    void setOnFrame(JSValueRef fn);
    void setOnDraw(JSValueRef fn);
    void setOnResize(JSValueRef fn);
    void setTouchEvtFunction(JSValueRef fn);
    void setDeviceMotionEvtFunction(JSValueRef fn);
    void setKeyEvtFunction(JSValueRef fn);
    void setMouseEvtFunction(JSValueRef fn);
    void setNetworkEvtFunction(JSValueRef fn);
    void setOnBackPressedFunction(JSValueRef fn);
    void setOnBlur(JSValueRef fn);
    void setOnFocus(JSValueRef fn);
    void setSetWorldTransformFunction(JSValueRef fn);
    void setGetWorldTransformFunction(JSValueRef fn);

    const char* getPresetUrl();
    JSValueRef readFileFromAsset(const char* path, const char* encoding);
    const char* getCachePath();
    JSValueRef strTobufer(const char* text);
    const char* callMethod(int objID, bool isSync, const char* className, const char* methodName,
                           const char* param);
    void setBuffer(JSValueRef buffer);
    void captureScreen(JSValueRef fn);
    JSValueRef updateArrayBufferRef(int id, bool toRenderSide, JSValueRef buffer);
    void exit() {}

    void setHref(JSValueRef url);
    void setScreenWakeLock(bool on);
    void setSensorAble(bool on);
    void printCorpseImages();
    void setExternalLink(const char* url);
    void setExternalLinkEx(const char* url, int x, int y, int width, int height, bool showCloseButton);
    void closeExternalLink();
    void hideWebview();
    void showWebview();
    void callWebviewJS(const char* functionName, const char* jsonParam, const char* callback);
    bool saveAsPng(JSValueRef pixels, int width, int height, const char* path);
    bool saveAsJpeg(JSValueRef pixels, int width, int height, const char* path);
    JSValueRef convertBitmapToPng(JSValueRef pixels, int width, int height);
    JSValueRef convertBitmapToJpeg(JSValueRef pixels, int width, int height);

    // The cookie file for a page location: its host field made one path component, in the
    // storage folder (which ends with '/').
    static std::string cookieFilePath(const JCUrl& location, const std::string& storageFolder);
    // An absolute script path of a file (or none yet) in an existing folder inside the caches
    // or documents folder, else "" with the cause, in words for the log, in r_refusal.
    static std::string resolveWritablePath(const char* path, const char** r_refusal = nullptr);

private:
    JCScriptRuntime* m_pScriptRuntime;
    std::string m_strReturn;
};

} // namespace orva
