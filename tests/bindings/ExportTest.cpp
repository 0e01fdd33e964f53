#include "TestClasses.h"
#include "support/JSTestContext.h"

#include "core/JCThreadLocals.h"
#include "core/bindings/JSCBindings.h"
#include "core/bindings/JSCGlobal.h"
#include "core/bindings/exportJSGlobals.h"

#include <gtest/gtest.h>

#include <thread>

using namespace orva;
using namespace orva::test;

TEST(ExportTest, ExportsTheFrameworkObjectsAndQueuesTheirResets) {
    JSTestContext js;
    EXPECT_EQ(js.evalString("typeof quarn + ',' + typeof _console + ',' + typeof _callbackFuncObj + ',' + "
                            "typeof enableTouch"),
              "function,function,function,number");
    EXPECT_TRUE(js.evalBool("new _callbackFuncObj(1) instanceof _callbackFuncObj"));
    // quarn, history, _console, quarnImage, _XMLHttpRequest (class and transfer session),
    // quarnConfig, _XmlDocument, _XmlNode, _XmlAttr, _DOMParser, QuarnAudio, AppCache,
    // QuarnWebSocket (class and its sockets), ZipFile, quarnNotify, orvagl, shaderActiveInfo,
    // shaderPrecisionFormat, QuarnInput, _textBitmap, _quarnTextCanvas, _callbackFuncObj,
    // webglPlus, ArrayBufferRef, the four keyframe classes, QuarnVideo, the physics handle
    // table, orvaQuarnBullet, the download globals' session
    EXPECT_EQ(tls::classResetList().size(), 34u);
}

TEST(ExportTest, ThreadExitRunsTheResetsAndEmptiesTheGlobalTable) {
    JSGlobalContextRef ctx = JSGlobalContextCreate(nullptr);
    JSCBindings::beginContext(ctx);
    exportJSGlobals(ctx);
    exportTestBindings();
    EXPECT_GT(JSCGlobal::getInstance()->size(), 0u);
    EXPECT_GT(JSCClass<Calc>::getInstance()->methodCount(), 0u);
    JSCBindings::releaseContext(ctx);
    EXPECT_TRUE(tls::classResetList().empty());
    EXPECT_EQ(JSCGlobal::getInstance()->size(), 0u);
    EXPECT_EQ(JSCClass<Calc>::getInstance()->methodCount(), 0u);
    EXPECT_EQ(tls::currentJSContext(), nullptr);
    EXPECT_EQ(Calc::s_nLive, 0);
}

TEST(ExportTest, SuccessiveJSThreadsEachRunTheirOwnContext) {
    // A reload in thread mode 2 ends one JS thread and starts another.
    for (int round = 0; round < 3; ++round) {
        double result = 0;
        size_t resetsLeft = 1;
        std::thread jsThread([&] {
            {
                JSTestContext js(true, &exportTestBindings);
                result =
                    js.evalNumber("var c = new Calc(" + std::to_string(round) + "); c.pick(1, 2) + c.value");
            }
            resetsLeft = tls::classResetList().size();
        });
        jsThread.join();
        EXPECT_EQ(result, 203 + round);
        EXPECT_EQ(resetsLeft, 0u);
    }
}

// Each context gets its names in one fixed order: the script-visible classes and objects
// first, then the engine globals, the physics globals and the physics object. The names of the
// classes that are not built yet stand at their places when they come.
TEST(ExportTest, RegistersItsNamesInTheFixedOrder) {
    const std::vector<std::string> expected = {
        "quarn", "history", "_console", "quarnImage", "_XMLHttpRequest", "quarnConfig", "_XmlDocument",
        "_XmlNode", "_XmlAttr", "_DOMParser", "QuarnAudio", "AppCache", "QuarnWebSocket", "ZipFile",
        "quarnNotify", "orvagl", "shaderActiveInfo", "shaderPrecisionFormat", "QuarnInput", "_textBitmap",
        "_quarnTextCanvas", "_callbackFuncObj", "webglPlus", "ArrayBufferRef", "quarnFloatKeyframe",
        "_quarnFloatArrayKeyframe", "_quarnKeyframeNode", "_quarnKeyframeNodeList", "QuarnVideo",
        // the engine globals
        "setTouchEvtFunction", "setKeyEvtFunction", "setJoystickEvtFunction", "tmGetCurms", "reloadJS",
        "getExePath", "getInnerHeight", "getInnerWidth", "getDevicePixelRatio", "enableTouch", "alert",
        "print", "evalJS", "PerfShow", "PerfAddData", "PerfUpdateDt", "readFileSync", "writeStrFileSync",
        "readTextAsset", "fs_exists", "fs_mkdir", "fs_rm", "fs_rmDir", "fs_rmDirSync", "fs_readdirSync",
        "fs_lstatSync", "fs_writeFileSync", "decodeTemp", "showAlertOnJsException", "fs_readFileSync",
        "downloadBigFile", "downloadGetHeader", "calcmd5", "quarnToBase64", "quarnToBase64FlipY",
        // the physics globals, class by class (the first and last of the classes, the enumerations
        // and the free function), then the physics object
        "btCollisionShape_setLocalScaling_1", "btCollisionShape___destroy___0", "btVector3_btVector3_0",
        "LocalConvexResult___destroy___0", "enum_btConstraintParams_BT_CONSTRAINT_ERP",
        "enum_PHY_ScalarType_PHY_UCHAR", "btGImpactCollisionAlgorithm_RegisterAlgorithm", "orvaQuarnBullet"};
    JSTestContext js;
    std::string list;
    for (const std::string& name : expected)
        list += (list.empty() ? "'" : ",'") + name + "'";
    // The global object's own names keep their definition order; keep ours, in that order.
    const std::string order =
        js.evalString("var ours = [" + list +
                      "]; Object.getOwnPropertyNames(this)"
                      ".filter(function (n) { return ours.indexOf(n) >= 0; }).join(',')");
    std::string want;
    for (const std::string& name : expected)
        want += (want.empty() ? "" : ",") + name;
    EXPECT_EQ(order, want);
}
