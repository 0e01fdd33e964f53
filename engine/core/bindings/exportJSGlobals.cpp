#include "core/bindings/exportJSGlobals.h"

#include "core/JCGlobalFunctions.h"
#include "core/JCThreadLocals.h"
#include "core/bindings/JSCBindings.h"
#include "core/bindings/JSCGlobal.h"
#include "core/bindings/JSCallbackFuncObj.h"
#include "core/bindings/JSConsole.h"
#include "core/bindings/JSHistory.h"
#include "core/bindings/JSQuarnConfig.h"
#include "core/bindings/JSRuntime.h"
#include "media/JSAudio.h"
#include "media/JSImage.h"
#include "media/JSTextBitmapInfo.h"
#include "media/JSTextMemoryCanvas.h"
#include "media/JSVideo.h"
#include "physics/JCPhysicsExport.h"
#include "physics/JSOrvaQuarnBullet.h"
#include "platform/ios/JSIOSEditBox.h"
#include "platform/ios/JSNotify.h"
#include "render/JSOrvaGL.h"
#include "render/JSShaderActiveInfo.h"
#include "render/JSShaderPrecisionFormat.h"
#include "render/JSWebGLPlus.h"
#include "resource/JSDOMParser.h"
#include "resource/JSWebSocket.h"
#include "resource/JSXmlAttr.h"
#include "resource/JSXmlDocument.h"
#include "resource/JSXmlNode.h"
#include "resource/JSZip.h"
#include "resource/JsAppCache.h"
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
    // 4 "quarnImage"
    JSImage::exportJS();
    // 5 "_XMLHttpRequest"
    XMLHttpRequest::exportJS();
    // 6 "quarnConfig": the singleton outlives contexts, so its wrapper never deletes it.
    JSQuarnConfig::exportJS();
    // 7 "_XmlDocument", 8 "_XmlNode", 9 "_XmlAttr", 10 "_DOMParser"
    JSXmlDocument::exportJS();
    JSXmlNode::exportJS();
    JSXmlAttr::exportJS();
    JSDOMParser::exportJS();
    // 11 "QuarnAudio"
    JSAudio::exportJS();
    // 12 "AppCache"
    JsAppCache::exportJS();
    // 13 "QuarnWebSocket"
    JSWebSocket::exportJS();
    // 14 "ZipFile"
    JSZip::exportJS();
    // 15 "quarnNotify"
    JSNotify::exportJS();
    // 16 "orvagl": the earlier context's object is let go (its wrapper deletes it), then a new one.
    JSOrvaGL::releaseInstanceForNewContext();
    JSOrvaGL::exportJS();
    // 17 "shaderActiveInfo", 18 "shaderPrecisionFormat"
    JSShaderActiveInfo::exportJS();
    JSShaderPrecisionFormat::exportJS();
    // 19 "QuarnInput"
    JSIOSEditBox::exportJS();
    // 20 "_textBitmap"
    JSTextBitmapInfo::exportJS();
    // 21 "_quarnTextCanvas": the earlier context's canvas is let go (its wrapper deletes it),
    //    then a new one.
    JSTextMemoryCanvas::releaseInstanceForNewContext();
    JSTextMemoryCanvas::exportJS();
    // 22 "_callbackFuncObj"
    JSCallbackFuncObj::exportJS();
    // 23 "webglPlus", "ArrayBufferRef" and the keyframe classes
    JSWebGLPlus::exportJS(tls::currentJSContext(), JSContextGetGlobalObject(tls::currentJSContext()));
    // 24 "QuarnVideo"
    JSVideo::exportJS();

    // 25 The engine globals, in their fixed order (enableTouch, a number, among them).
    exportJCGlobalFunctions(JSCGlobal::getInstance());

    // 26 The physics globals, class by class.
    exportPhysicsGlobals(JSCGlobal::getInstance());
    // 27 "orvaQuarnBullet"
    JSOrvaQuarnBullet::exportJS();
}

void exportJSGlobals(JSGlobalContextRef context) {
    if (context && (!JSCBindings::isBegun(context) || tls::currentJSContext() != context))
        JSCBindings::beginContext(context);
    exportJSGlobals();
}

} // namespace orva
