#include "core/bindings/exportJSGlobals.h"

#include "core/JCThreadLocals.h"
#include "core/bindings/JSCBindings.h"
#include "core/bindings/JSCGlobal.h"
#include "core/bindings/JSCallbackFuncObj.h"
#include "core/bindings/JSConsole.h"
#include "core/bindings/JSHistory.h"
#include "core/bindings/JSQuarnConfig.h"
#include "core/bindings/JSRuntime.h"
#include "render/JSOrvaGL.h"
#include "render/JSShaderActiveInfo.h"
#include "render/JSShaderPrecisionFormat.h"
#include "render/JSWebGLPlus.h"
#include "resource/XMLHttpRequest.h"

namespace orva {

// The steps stand in their fixed order. A step marked "later" is filled in together with
// the class or function it names; until then it registers nothing.
void exportJSGlobals() {
    if (!tls::currentJSContext()) return;

    // 1 "quarn"
    JSRuntime::exportJS();
    // 2 "history"
    JSHistory::exportJS();
    // 3 "_console"
    JSConsole::exportJS();
    // 4 "quarnImage": later (JSImage::exportJS).
    // 5 "_XMLHttpRequest"
    XMLHttpRequest::exportJS();
    // 6 "quarnConfig": the singleton outlives contexts, so its wrapper never deletes it.
    JSQuarnConfig::exportJS();
    // 7 "_XmlDocument", 8 "_XmlNode", 9 "_XmlAttr", 10 "_DOMParser": later.
    // 11 "QuarnAudio": later (JSAudio::exportJS).
    // 12 "AppCache": later (JsAppCache::exportJS).
    // 13 "QuarnWebSocket": later (JSWebSocket::exportJS).
    // 14 "ZipFile": later (JSZip::exportJS).
    // 15 "quarnNotify": later (JSNotify::exportJS).
    // 16 "orvagl": the earlier context's object is let go (its wrapper deletes it), then a new one.
    JSOrvaGL::releaseInstanceForNewContext();
    JSOrvaGL::exportJS();
    // 17 "shaderActiveInfo", 18 "shaderPrecisionFormat"
    JSShaderActiveInfo::exportJS();
    JSShaderPrecisionFormat::exportJS();
    // 19 "QuarnInput": later (JSIOSEditBox::exportJS).
    // 20 "_textBitmap": later (JSTextBitmapInfo::exportJS).
    // 21 "_quarnTextCanvas": later (delete the earlier JSTextMemoryCanvas, clear the
    //    singleton, then JSTextMemoryCanvas::exportJS on a new one).
    // 22 "_callbackFuncObj"
    JSCallbackFuncObj::exportJS();
    // 23 "webglPlus", "ArrayBufferRef"; the keyframe classes: later.
    JSWebGLPlus::exportJS(tls::currentJSContext(), JSContextGetGlobalObject(tls::currentJSContext()));
    // 24 "QuarnVideo": later (JSVideo::exportJS).

    // 25 The engine globals, in this order.
    JSCGlobal* globals = JSCGlobal::getInstance();
    //  1 setTouchEvtFunction void(value)           2 setKeyEvtFunction void(value)
    //  3 setJoystickEvtFunction void(value)        4 tmGetCurms double()
    //  5 reloadJS void()                           6 getExePath value()
    //  7 getInnerHeight int()                      8 getInnerWidth int()
    //  9 getDevicePixelRatio int(): later, with the engine's global functions.
    // 10 enableTouch: a number, not a function.
    globals->addIntValue("enableTouch", 1);
    // 11 alert void(string)                       12 print void(string)
    // 13 evalJS void(string)                      14 PerfShow void(float)
    // 15 PerfAddData void(int, int, float, float) 16 PerfUpdateDt void(int, float)
    // 17 readFileSync string(string, string)      18 writeStrFileSync void(string, string)
    // 19 readTextAsset string(string)             20 fs_exists bool(string)
    // 21 fs_mkdir bool(string)                    22 fs_rm bool(string)
    // 23 fs_rmDir bool(string, value, value, value)
    // 24 fs_rmDirSync bool(string)                25 fs_readdirSync value(string)
    // 26 fs_lstatSync value(string)               27 fs_writeFileSync bool(string, value)
    // 28 decodeTemp string(string)                29 showAlertOnJsException void(bool)
    // 30 fs_readFileSync value(string)
    // 31 downloadBigFile long(string, string, value, value, int, int)
    // 32 downloadGetHeader long(string, value, int, int)
    // 33 calcmd5 string(value)
    // 34 quarnToBase64 string(string, float, value, int, int)
    // 35 quarnToBase64FlipY string(string, float, value, int, int): later, with the engine's
    //    global functions (globals->addFunction(name, &native) each).

    // 26 The physics globals, class by class: later.
    // 27 "orvaQuarnBullet": later (JSOrvaQuarnBullet::exportJS).
}

void exportJSGlobals(JSGlobalContextRef context) {
    if (context && (!JSCBindings::isBegun(context) || tls::currentJSContext() != context))
        JSCBindings::beginContext(context);
    exportJSGlobals();
}

} // namespace orva
