/*
 * Runs script callback objects, the console, native handles to script values and the two-function
 * wrapper inside a real script context, and checks each from both sides. Script snippets set up
 * objects and record what their functions received, while native code looks the objects up, calls
 * them and reads the captured log. Collection tests build values inside an immediately called
 * function so that no script variable keeps them, then watch Calc's live count. Ids resolve
 * through the fixture's own manager, which callback objects reach through a static pointer.
 */
#include "TestClasses.h"
#include "support/JSTestContext.h"

#include "core/JCLog.h"
#include "core/JCMemorySurvey.h"
#include "core/bindings/JCOrderResManager.h"
#include "core/bindings/JSCBindings.h"
#include "core/bindings/JSCallbackFuncObj.h"
#include "core/bindings/JSConsole.h"
#include "core/bindings/JSFuncWrapper.h"
#include "host/test/CapturingSystemLog.h"

#include <gtest/gtest.h>

using namespace orva;
using namespace orva::test;

namespace {

class CallbackObjectsTest : public ::testing::Test {
protected:
    // Members are built before this body runs, so the context already exists here; what matters is
    // that the manager is installed before a test creates a callback object.
    CallbackObjectsTest() { JSCallbackFuncObj::setOrderResManager(&manager); }
    // The pointer is cleared before the members are destroyed, so callback objects finalized while
    // js shuts down cannot reach a manager that is going away.
    ~CallbackObjectsTest() override { JSCallbackFuncObj::setOrderResManager(nullptr); }
    void SetUp() override { gDebugLevel = 3; }
    // The level is a global shared by all tests, so it is restored even when a test has lowered
    // it.
    void TearDown() override { gDebugLevel = 3; }

    // The cast is unchecked and relies on this manager holding callback objects only; an empty
    // slot stays null.
    JSCallbackFuncObj* byId(int id) { return static_cast<JSCallbackFuncObj*>(manager.getRes(id)); }

    // Declared first, so it is captured from before the context starts until after the context has
    // ended.
    host::CapturingSystemLog log;
    JCOrderResManager manager;
    JSTestContext js{true, &exportTestBindings};
};

} // namespace

TEST_F(CallbackObjectsTest, ConsoleLogsAtLevelThreeOnly) {
    js.eval("_console.log(0, 'shown at three')");
    EXPECT_TRUE(log.contains("shown at three"));
    // The hidden message passes 5 and the shown one 0, so it is gDebugLevel that decides here, not
    // the script's first argument.
    gDebugLevel = 2;
    js.eval("_console.log(5, 'hidden at two')");
    EXPECT_FALSE(log.contains("hidden at two"));
    gDebugLevel = 3;
    js.eval("_console.log(1, '%s%n%d')"); // never a format
    EXPECT_TRUE(log.contains("%s%n%d"));
}

TEST_F(CallbackObjectsTest, ConsoleReportsToTheMemorySurvey) {
    auto* survey = JCMemorySurvey::getInstance();
    survey->setEnable(true);
    // The restart comes after enabling, so the new context's console is created while the survey
    // is on.
    js.restart();
    const std::string report = survey->printAll(::testing::TempDir());
    survey->setEnable(false);
    EXPECT_NE(report.find("console"), std::string::npos) << report;
}

TEST_F(CallbackObjectsTest, ObjectsRegisterByIdAndNativeCallsFindThem) {
    // Multiplying by zero makes the type id a presence check: if it were missing from this,
    // undefined * 0 would give NaN and got would not be 41.
    js.eval("var got = null; var cb = new _callbackFuncObj(3);"
            "cb.addCallbackFunc(0, function(v) { got = v + this.__cppclstypeid * 0; });");
    JSCallbackFuncObj* obj = byId(3);
    ASSERT_NE(obj, nullptr);
    obj->callJS(0, intToJSValue(41));
    EXPECT_EQ(js.evalNumber("got"), 41);
    obj->callJS(9, intToJSValue(1));
    EXPECT_TRUE(log.contains("JSCallbackFuncObj::callJS error id=9"));
    obj->callJS(-1, intToJSValue(1)); // negative ids touch nothing
}

TEST_F(CallbackObjectsTest, SlotRulesForCallbacksAndIds) {
    js.eval("var n = 0; var cb = new _callbackFuncObj(2);"
            "cb.addCallbackFunc(5, function() { n += 1; });");
    JSCallbackFuncObj* obj = byId(2);
    ASSERT_NE(obj, nullptr);
    // Filling slot 5 of an empty list grows it to six entries, with slots 0 to 4 left null.
    EXPECT_EQ(obj->m_vFunc.size(), 6u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(obj->m_vFunc[i], nullptr);
    // Refilling slot 5 logs an error yet still takes the new function. Slot 1 is empty and 99 is
    // past the end, so only the replacement runs and n becomes 10, not 1 or 11.
    js.eval(
        "cb.addCallbackFunc(5, function() { n += 10; }); cb.testCall(5); cb.testCall(1); cb.testCall(99);");
    EXPECT_TRUE(log.contains("JSCallbackFuncObj::addCallbackFunc error m_vFunc[5] != NULL"));
    EXPECT_EQ(js.evalNumber("n"), 10); // replaced
    // Neither a negative id nor a huge one may resize the list.
    js.eval("cb.addCallbackFunc(-1, function() {}); cb.addCallbackFunc(1e9, function() {});");
    EXPECT_EQ(obj->m_vFunc.size(), 6u);

    // A second object with the same id is not stored; collecting it empties the slot.
    js.eval("(function() { new _callbackFuncObj(2); })();");
    EXPECT_TRUE(log.contains("JCOrderResManager::setRes error m_vRes[2] != NULL"));
    EXPECT_EQ(byId(2), obj);
    // The variable cb still holds the first object, so the slot becomes null through the
    // duplicate's finalizer and not because obj died.
    js.gc();
    EXPECT_EQ(byId(2), nullptr);
}

TEST_F(CallbackObjectsTest, ACallbackReplacingItselfMidCallIsSafe) {
    // The first call adds 1 and overwrites the slot holding the running function; the second runs
    // the replacement and adds 100, giving 101.
    js.eval(
        "var cb = new _callbackFuncObj(4); var hits = 0;"
        "cb.addCallbackFunc(0, function() { hits++; cb.addCallbackFunc(0, function() { hits += 100; }); });"
        "cb.testCall(0); cb.testCall(0);");
    EXPECT_EQ(js.evalNumber("hits"), 101);
}

TEST_F(CallbackObjectsTest, HandlesKeepTheirValueThroughGCAndReleaseItOnReset) {
    // Calc(5) has no script reference left, so only the handle inside keeper can keep it alive.
    js.eval("var keeper = new Calc(); (function() { keeper.keep(new Calc(5)); })();");
    const int live = Calc::s_nLive;
    js.gc();
    js.gc();
    EXPECT_EQ(Calc::s_nLive, live); // the protected value survived
    Calc* keeper = JSCClass<Calc>::toNative(js.ctx(), js.eval("keeper"));
    ASSERT_NE(keeper, nullptr);
    EXPECT_EQ(JSCClass<Calc>::toNative(js.ctx(), keeper->m_Kept.getValue())->m_nValue, 5);
    js.eval("keeper.drop()");
    js.gc();
    js.gc();
    EXPECT_LT(Calc::s_nLive, live);

    // Still protected when the context ends: released with it.
    js.eval("keeper.keep(new Calc(6));");
    // Ending the context must finalize keeper and the value it protects, which brings the count
    // down to zero.
    js.restart();
    EXPECT_EQ(Calc::s_nLive, 0);
}

TEST_F(CallbackObjectsTest, AHandleOutlivingItsContextNeverTouchesTheNextOne) {
    JSObjBaseJSC owner;
    JSValueHandle handle;
    handle.set(&owner, js.eval("(function() { return 1; })"));
    js.restart();
    // The old value belongs to the ended context: nothing is unprotected in the new one.
    handle.reset();
    js.gc();
    EXPECT_EQ(js.evalNumber("1 + 1"), 2);
}

TEST_F(CallbackObjectsTest, HandleCallsPassArgumentsAndRefuseNonFunctions) {
    js.eval("var holder = new Calc(); var seen = '';");
    Calc* holder = JSCClass<Calc>::toNative(js.ctx(), js.eval("holder"));
    JSValueHandle handle;
    EXPECT_TRUE(handle.isEmpty());
    EXPECT_FALSE(handle.call());
    // The owner given to set becomes this during the call, which the last element of seen
    // confirms.
    handle.set(holder,
               js.eval("(function(t, x, y, z) { seen = [t, x, y, z, this === holder].join(); return 9; })"));
    EXPECT_TRUE(handle.callWithFloat3("m", 1.5f, 2, 3));
    EXPECT_EQ(js.evalString("seen"), "m,1.5,2,3,true");
    EXPECT_EQ(js.toString(handle.getLastResult()), "9");
    // The function declares four parameters, so it records 1, 2, down and 3; the trailing 4 is not
    // checked.
    EXPECT_TRUE(handle.callWithTouch(1, 2, "down", 3, 4));
    EXPECT_EQ(js.evalString("seen"), "1,2,down,3,true");
    handle.set(holder, js.eval("({})"));
    EXPECT_FALSE(handle.call());
    handle.set(holder, js.eval("(function() { throw 'bad'; })"));
    // Discards earlier reports so that the count below covers this throw alone.
    JSTestContext::takeReportedExceptions();
    // True means the function was invoked; the exception goes to the report list instead of
    // changing the result.
    EXPECT_TRUE(handle.call());
    auto reported = JSTestContext::takeReportedExceptions();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], "bad");
}

TEST_F(CallbackObjectsTest, FinalizersDeferTheirUnprotects) {
    // The callback object holds a function that holds a Calc; collecting the callback object
    // unprotects the function only once the queue is drained.
    js.eval("(function() { var c = new Calc(8); var cb = new _callbackFuncObj(); "
            "cb.addCallbackFunc(0, function() { return c; }); })();");
    const int live = Calc::s_nLive;
    // The engine's collector is called directly so that draining the queue stays a separate step
    // with a check in between.
    JSSynchronousGarbageCollectForDebugging(js.ctx());
    EXPECT_EQ(Calc::s_nLive, live); // the function is still protected: its unprotect is queued
    JSCBindings::drainPendingUnprotects();
    js.gc();
    EXPECT_LT(Calc::s_nLive, live);
}

TEST_F(CallbackObjectsTest, FuncWrapperStopsOnATruthyProgressAndDeletesOnCompletion) {
    js.eval("var progress = []; var done = null;");
    auto* wrapper =
        new JSFuncWrapper(js.eval("(function(t, r, s) { progress.push([t, r, s].join()); "
                                  "return r >= 20; })"),
                          js.eval("(function(code, status, text) { done = [code, status, text].join(); })"));
    EXPECT_NE(wrapper->getJsObj(), nullptr);
    EXPECT_FALSE(wrapper->isWeak());
    wrapper->onProgress(100, 10, 1.5f);
    EXPECT_FALSE(wrapper->isStopped());
    wrapper->onProgress(100, 20, 2.5f);
    EXPECT_TRUE(wrapper->isStopped());
    EXPECT_EQ(js.evalString("progress.join(';')"), "100,10,1.5;100,20,2.5");
    // The wrapper was allocated with new and is handed over here, so it must not be used or
    // deleted afterwards.
    JSFuncWrapper::complete(wrapper, 0, 200, "header: 1");
    EXPECT_EQ(js.evalString("done"), "0,200,header: 1");
}

TEST_F(CallbackObjectsTest, LivenessTokenExpiresWithItsObject) {
    std::weak_ptr<int> token;
    {
        Calc local;
        token = local.getCallbackRef();
        EXPECT_FALSE(token.expired());
        // A weak copy of the first token shows that a reset expires tokens already handed out,
        // while the object itself lives on and can issue a new one.
        std::weak_ptr<int> old = token;
        local.resetCallbackRef();
        EXPECT_TRUE(old.expired());
        token = local.getCallbackRef();
    }
    EXPECT_TRUE(token.expired());
}
