/*
 * Checks from script and from native code how C++ classes bound into JavaScriptCore behave:
 * overload choice, refusals, properties, constants, overrides, type ids and lifetimes. Every test
 * starts from a fresh fixture that exports the test classes and creates a few script globals, then
 * evaluates small expressions and compares their results. State lives both in the script context
 * and in native singletons such as JSCClass<Calc>::getInstance(). Several tests therefore restart
 * the context to see what is cleared, exported again or kept.
 */
#include "TestClasses.h"
#include "support/JSTestContext.h"

#include "core/JCHash.h"
#include "core/bindings/JSConsole.h"

#include <gtest/gtest.h>

#include <cstring>
#include <typeinfo>

using namespace orva;
using namespace orva::test;

namespace {

class BoundClassTest : public ::testing::Test {
protected:
    // The export function is applied again on js.restart(), so Calc and Other exist in the new
    // context too. Config is not covered by it: tests that use testConfig call Config::exportJS()
    // themselves, once per context.
    JSTestContext js{true, &exportTestBindings};
    // These globals belong to the first context only. After js.restart() they are gone, so tests
    // must create new objects there.
    void SetUp() override { js.eval("var a = new Calc(1), b = new Calc(2), o = new Other();"); }
};

} // namespace

TEST_F(BoundClassTest, OverloadsAreChosenByArgumentCount) {
    struct Case {
        const char* expr;
        const char* expected;
    };
    // The hundreds digit shows which overload ran: 105 for one argument, 203 for two. onlyOne(4,
    // 5) gives 4, so surplus arguments are dropped, while too few arguments throw.
    const Case cases[] = {
        {"a.pick(5)", "105"},
        {"a.pick(1, 2)", "203"},
        {"a.pick(1, 2, 3)", "203"}, // the third argument is ignored
        {"a.pick()", "EXC:callAsFunctionCallback can't find function"},
        {"a.onlyOne()", "EXC:callAsFunctionCallback can't find function"},
        {"a.onlyOne(4, 5)", "4"},
    };
    for (const Case& k : cases) {
        // evalString returns a thrown exception as "EXC:" plus its text, so values and refusals
        // fit in one table.
        EXPECT_EQ(js.evalString(k.expr), k.expected) << k.expr;
    }
}

TEST_F(BoundClassTest, EveryRefusalThrowsItsPlainString) {
    struct Case {
        const char* expr;
        const char* expected;
    };
    // The comparison is exact, and two messages differ only in the case of their first letter:
    // "callAsFunctionCallback" when no overload takes the argument count, "CallAsFunctionCallback"
    // when the wrapper itself is called as a function.
    const Case cases[] = {
        {"var f = a.pick; f(1)", "CallAsFunctionCallback this is null"},
        {"a.pick.call({}, 1)", "CallAsFunctionCallback this is null"},
        {"a.pick.apply(o, [1])", "CallAsFunctionCallback this is null"},
        {"o.secret.call(a)", "CallAsFunctionCallback this is null"},
        {"a.pick.call({__cppclstypeid: a.__cppclstypeid}, 1)", "CallAsFunctionCallback this is null"},
        {"Function.prototype.call.call(a, a)", "CallAsFunctionCallback can't find function"},
        {"a.pick()", "callAsFunctionCallback can't find function"},
        {"new _console()", "can't new a global object"},
        {"Calc.pick", "not a global object"},
        {"Calc.anything = 1", "not a global object"},
        {"a[''] = 1", "SetProperty PropertyName is null"},
        {"a.id = 5", "SetProperty property is read only"},
        {"a.pick = 3", "SetProperty property is function object"},
        {"a.pick = null", "SetProperty property is function object"},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(js.evalString(k.expr), std::string("EXC:") + k.expected) << k.expr;
    }
    // The exception is a string, not an Error.
    EXPECT_EQ(js.evalString("try { a.pick(); } catch (e) { typeof e }"), "string");

    // Unreachable from script (hasProperty filters first); the callbacks still answer.
    JSValueRef exception = nullptr;
    // JSValueRef points to const and JSObjectRef does not, hence the cast. The script global a
    // keeps the wrapper alive during the direct calls below.
    JSObjectRef wrapper = const_cast<JSObjectRef>(js.eval("a"));
    JSStringRef unknown = JSStringCreateWithUTF8CString("nope");
    EXPECT_EQ(JSCClass<Calc>::getProperty(js.ctx(), wrapper, unknown, &exception), nullptr);
    EXPECT_EQ(js.toString(exception), "GetProperty can't find property");
    JSStringRelease(unknown);
    JSStringRef empty = JSStringCreateWithUTF8CString("");
    // Cleared so that the next check cannot pass on the string left by the previous call.
    exception = nullptr;
    EXPECT_EQ(JSCClass<Calc>::getProperty(js.ctx(), wrapper, empty, &exception), nullptr);
    EXPECT_EQ(js.toString(exception), "GetProperty PropertyName is null");
    JSStringRelease(empty);
}

TEST_F(BoundClassTest, PropertiesConstructorsAndOrdinaryProperties) {
    EXPECT_EQ(js.evalNumber("a.value"), 1);
    EXPECT_EQ(js.evalNumber("a.value = 9; a.value"), 9);
    EXPECT_EQ(js.evalNumber("b.value"), 2);
    EXPECT_EQ(js.evalNumber("new Calc().value"), 0); // default constructor
    EXPECT_EQ(js.evalNumber("new Calc(4, 5).value"), 4);
    EXPECT_EQ(js.evalString("a.extra = 'x'; a.extra"), "x"); // unknown names are ordinary properties
    EXPECT_TRUE(js.evalBool("a.pick === b.pick"));           // one shared function object
    // The shared methods cannot be replaced or removed behind the registry's back.
    EXPECT_EQ(js.evalString("var p = Object.getPrototypeOf(a); p.pick = 5; delete p.pick; typeof b.pick"),
              "function");
    // Uses the global p left by the previous script. Plain assignment and delete failed silently
    // there because the script is not strict; defineProperty throws instead.
    EXPECT_EQ(js.evalString("Object.defineProperty(p, 'pick', {value: 1})"),
              "EXC:TypeError: Attempting to change value of a readonly property.");
    // a.value has been 9 since the assignment above, so the expected 2 is b's value alone.
    EXPECT_EQ(js.evalNumber("a.sumOther(b)"), 2);
    EXPECT_EQ(js.evalNumber("a.sumOther(o)"), -1); // another class's wrapper is no Calc
    EXPECT_EQ(js.evalNumber("a.sumOther({__cppclstypeid: a.__cppclstypeid})"), -1);
}

TEST_F(BoundClassTest, ConstantsAreReadOnlyNumbersOfTheClassAndOfEveryInstance) {
    Config::exportJS();
    struct Case {
        const char* expr;
        const char* expected;
    };
    // Calc.LIMIT + a.LIMIT tells numbers from strings: 12 + 12 is 24, where strings would join to
    // "1212". The delete yields false instead of throwing because the script is not strict.
    const Case cases[] = {
        {"Calc.LIMIT", "12"},
        {"a.LIMIT", "12"},
        {"testConfig.MODE", "2"},
        {"'LIMIT' in Calc && 'LIMIT' in a", "true"},
        {"a.id", "77"},
        {"Calc.LIMIT = 1", "EXC:SetProperty property is read only"},
        {"a.LIMIT = 1", "EXC:SetProperty property is read only"},
        {"delete a.LIMIT", "false"},
        {"Calc.LIMIT + a.LIMIT", "24"},
        // Only constants: the class's other names stay out of reach on the constructor.
        {"Calc.value", "EXC:not a global object"},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(js.evalString(k.expr), k.expected) << k.expr;
    }
}

TEST_F(BoundClassTest, OverridesAreSharedByTheClassUntilReset) {
    EXPECT_EQ(js.evalNumber("a.pick = function() { return 7; }; b.pick(1)"), 7);
    EXPECT_TRUE(js.evalBool("a.pick === b.pick && typeof a.pick === 'function'"));
    // Set through b but called on a, so this must be the receiver: 1 * 10 + 3 = 13, where b would
    // give 23.
    EXPECT_EQ(js.evalNumber("b.pick = function(x) { return this.value * 10 + x; }; a.pick(3)"), 13);
    // A throwing override yields undefined without propagating.
    EXPECT_EQ(js.evalString("a.pick = function() { throw 'boom'; }; String(b.pick(1))"), "undefined");
    // Three assignments to the same name leave one override, because each replaces the one before.
    EXPECT_EQ(JSCClass<Calc>::getInstance()->overrideCount(), 1u);

    js.restart();
    EXPECT_EQ(JSCClass<Calc>::getInstance()->overrideCount(), 0u);
    // 105 is the native overload's answer again, so no script override survived the restart.
    EXPECT_EQ(js.evalNumber("new Calc(1).pick(5)"), 105);
}

TEST_F(BoundClassTest, TypeIdIsTheBkdrHashAndGuardsInstanceof) {
    const char* name = typeid(Calc).name();
    // The text of typeid names depends on the compiler, so the expected id is computed here and
    // not written as a constant.
    const int32_t expected = bkdrHash(name, static_cast<int64_t>(std::strlen(name)));
    EXPECT_EQ(JSCClass<Calc>::getInstance()->getTypeId(), expected);
    EXPECT_EQ(js.evalNumber("a.__cppclstypeid"), expected);
    // Writing the id is ignored without an exception, unlike a.id, whose assignment throws.
    EXPECT_EQ(js.evalNumber("a.__cppclstypeid = 1; a.__cppclstypeid"), expected);
    EXPECT_FALSE(js.evalBool("delete a.__cppclstypeid"));
    EXPECT_NE(JSCClass<Other>::getInstance()->getTypeId(), expected);

    EXPECT_TRUE(js.evalBool("a instanceof Calc"));
    EXPECT_FALSE(js.evalBool("o instanceof Calc"));
    EXPECT_FALSE(js.evalBool("({}) instanceof Calc"));
    EXPECT_FALSE(js.evalBool("5 instanceof Calc"));
    // A forged id passes instanceof, but never reaches native code as a Calc.
    EXPECT_TRUE(js.evalBool("var forged = {__cppclstypeid: a.__cppclstypeid}; forged instanceof Calc"));
    EXPECT_EQ(JSCClass<Calc>::toNative(js.ctx(), js.eval("forged")), nullptr);
    EXPECT_NE(JSCClass<Calc>::toNative(js.ctx(), js.eval("a")), nullptr);
    EXPECT_EQ(JSCClass<Calc>::toNative(js.ctx(), js.eval("o")), nullptr);
    EXPECT_EQ(jsValueToPrivate(js.eval("forged")), nullptr);
}

TEST_F(BoundClassTest, ResetEmptiesTheRegistryAndANewContextWorks) {
    // The pointer is fetched once and used on both sides of the restart: the registry object
    // stays, only its contents are emptied and filled again.
    auto* registry = JSCClass<Calc>::getInstance();
    EXPECT_GT(registry->methodCount(), 0u);
    js.restart();
    EXPECT_GT(registry->methodCount(), 0u); // exported again into the new context
    EXPECT_EQ(js.evalNumber("new Calc(3).pick(1, 1)"), 202);
    EXPECT_EQ(js.evalString("_console.log(1, 'ok')"), "undefined");
}

TEST_F(BoundClassTest, BoundObjectsDoNotLeakOverManyCycles) {
    js.eval("a = b = null;");
    js.gc();
    // The baseline is taken after the fixture's two Calc objects are released and collected, so
    // the difference below concerns the loop's objects.
    const int before = Calc::s_nLive;
    for (int round = 0; round < 10; ++round) {
        // t is a global, so without the final null it would keep the last object of the round
        // alive through the collection.
        js.eval("for (var i = 0; i < 1000; ++i) { var t = new Calc(i); t.pick(i); }; t = null;");
        js.gc();
    }
    // The conservative stack scan may keep a few; ten thousand made must not stay.
    EXPECT_LT(Calc::s_nLive - before, 10);
    js.restart();
    EXPECT_EQ(Calc::s_nLive, 0); // everything goes with the context
}

TEST_F(BoundClassTest, AGlobalSingletonCanOutliveItsWrapper) {
    Config::exportJS();
    EXPECT_EQ(js.evalNumber("testConfig.count()"), 1);
    EXPECT_EQ(js.evalString("new testConfig()"), "EXC:can't new a global object");
    js.restart();
    Config::exportJS();
    // The same native instance, now wrapped by the new context.
    EXPECT_EQ(js.evalNumber("testConfig.count()"), 2);
    EXPECT_EQ(Config::getInstance()->getJsObj(), js.eval("testConfig"));
}

TEST_F(BoundClassTest, TheConsoleIsDeletedWithItsContext) {
    // Used only before the restart. The console goes with its context, so the pointer must not be
    // followed afterwards and getInstance() is asked again.
    JSConsole* first = JSConsole::getInstance();
    EXPECT_EQ(first->getJsObj(), js.eval("_console"));
    js.restart();
    // A fresh console wraps the new context's object.
    EXPECT_EQ(JSConsole::getInstance()->getJsObj(), js.eval("_console"));
}
