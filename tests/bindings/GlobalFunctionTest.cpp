/*
 * Calls native global functions from script and checks argument conversion, the arity rule,
 * protection against overwriting, and what happens once the function table is emptied. The
 * functions come from exportTestBindings, which runs again on restart, so a test may clear the
 * table and still recover.
 */
#include "TestClasses.h"
#include "support/JSTestContext.h"

#include "core/JCLog.h"
#include "core/bindings/JSCGlobal.h"
#include "host/test/CapturingSystemLog.h"

#include <gtest/gtest.h>

using namespace orva;
using namespace orva::test;

namespace {

class GlobalFunctionTest : public ::testing::Test {
protected:
    void SetUp() override { gDebugLevel = 3; }
    void TearDown() override { gDebugLevel = 3; }
    host::CapturingSystemLog log;
    JSTestContext js{true, &exportTestBindings};
};

} // namespace

TEST_F(GlobalFunctionTest, ArgumentsConvertAndExtraOnesAreIgnored) {
    EXPECT_EQ(js.evalNumber("gAdd(2, 3)"), 5);
    EXPECT_EQ(js.evalNumber("gAdd(2, 3, 4, 5, 6)"), 5);
    // The text becomes 4 and 3.9 is cut to 3, so the sum is 7.
    EXPECT_EQ(js.evalNumber("gAdd('4', 3.9)"), 7);
    EXPECT_EQ(js.evalNumber("gNoArgs(1)"), 1.5);
    // Globals take an empty script string as no text; bound methods as an empty text.
    EXPECT_EQ(js.evalString("gText('')"), "null");
    EXPECT_EQ(js.evalString("gText('x')"), "text:x");
    EXPECT_EQ(js.evalString("gText(undefined)"), "text:undefined");
}

TEST_F(GlobalFunctionTest, TooFewArgumentsRunsTheArityMessageInstead) {
    g_nAddCalls = 0;
    // The native function is skipped and script gets undefined without an exception; the log gives
    // expected count, then received count, as 2:1.
    EXPECT_EQ(js.evalString("String(gAdd(1))"), "undefined");
    EXPECT_EQ(g_nAddCalls, 0);
    EXPECT_TRUE(log.contains("arguments number err: 2:1"));
    EXPECT_EQ(js.lastException(), "");
}

TEST_F(GlobalFunctionTest, GlobalsAreReadOnlyAndIgnoreThis) {
    EXPECT_EQ(js.evalString("gAdd = 5; typeof gAdd"), "function");
    EXPECT_FALSE(js.evalBool("delete gAdd"));
    EXPECT_EQ(js.evalNumber("enableTouch"), 1);
    // Outside strict mode both the assignment and the delete fail silently, so the value stays 1.
    EXPECT_EQ(js.evalNumber("enableTouch = 0; delete enableTouch; enableTouch"), 1);
    EXPECT_EQ(js.evalString("typeof enableTouch"), "number");
    // The three calls give 3, 7 and 11 whatever this is, 21 in total.
    EXPECT_EQ(js.evalNumber("var o = {f: gAdd}; o.f(1, 2) + gAdd.call(null, 3, 4) + gAdd.apply({}, [5, 6])"),
              21);
}

TEST_F(GlobalFunctionTest, AFunctionObjectFromAClearedTableThrows) {
    js.eval("var kept = gAdd;");
    // Script still holds the function object, but its lookup in the emptied table fails and
    // throws.
    JSCGlobal::getInstance()->clear();
    EXPECT_EQ(js.evalString("kept(1, 2)"),
              "EXC:JSCGlobal::JSObjectCallAsFunctionCallback can't find function");
    js.restart();
    EXPECT_EQ(js.evalNumber("gAdd(1, 2)"), 3); // fresh function objects and thunks
}
