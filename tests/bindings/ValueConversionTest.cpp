/*
 * Passes values between script and native code and checks the result of each conversion: numbers,
 * texts, array buffers and the helpers that build script values. Most tests are tables of script
 * expressions run against a Calc held in the script variable c, whose methods return what they
 * received or describe it. The buffer and helper tests instead create values natively and inspect
 * them from both sides.
 */
#include "TestClasses.h"
#include "support/JSTestContext.h"

#include "core/bindings/JSCUtil.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace orva;
using namespace orva::test;

namespace {

class ValueConversionTest : public ::testing::Test {
protected:
    JSTestContext js{true, &exportTestBindings};
    // Runs after the context is ready, so every test starts with a fresh c whose value is 0.
    void SetUp() override { js.eval("var c = new Calc();"); }
};

} // namespace

TEST_F(ValueConversionTest, NumbersFollowTheKindRules) {
    struct Case {
        const char* expr;
        const char* expected;
    };
    // Integers are cut towards zero and clamped at the type's limits, so 1e10 becomes 2147483647
    // and an unsigned -1 becomes 0. NaN, unreadable text and a throwing valueOf all give 0. A
    // float has no such clamp: 1e40 is beyond its range and becomes Infinity.
    const Case cases[] = {
        {"c.echoInt(3.9)", "3"},
        {"c.echoInt(-3.9)", "-3"},
        {"c.echoInt(1e10)", "2147483647"},
        {"c.echoInt(-1e10)", "-2147483648"},
        {"c.echoInt('abc')", "0"},
        {"c.echoInt(undefined)", "0"},
        {"c.echoInt(NaN)", "0"},
        {"c.echoInt('42')", "42"},
        {"c.echoInt(true)", "1"},
        {"c.echoInt({valueOf: function() { throw 1; }})", "0"},
        {"c.echoUInt(-1)", "0"},
        {"c.echoUInt(1e11)", "4294967295"},
        {"c.echoUInt(4294967295.7)", "4294967295"},
        {"c.echoLong(9007199254740991)", "9007199254740991"},
        {"c.echoLong(-1e30) === -Math.pow(2, 63)", "true"},
        {"c.echoFloat(0.1) === Math.fround(0.1)", "true"},
        {"c.echoFloat(1e40)", "Infinity"},
        {"c.echoDouble(0.1)", "0.1"},
        {"c.echoBool('')", "false"},
        {"c.echoBool('x')", "true"},
        {"c.echoBool(0)", "false"},
        {"c.echoBool({})", "true"},
    };
    for (const Case& k : cases) {
        // Results are compared as text, so one table can hold numbers and booleans; the expression
        // is printed to identify a failing row.
        EXPECT_EQ(js.evalString(k.expr), k.expected) << k.expr;
    }
}

TEST_F(ValueConversionTest, TextsFollowTheKindRules) {
    struct Case {
        const char* expr;
        const char* expected;
    };
    // The doubled backslashes reach the script as escapes, while the single ones are already
    // characters in the C++ literal. The accented letter plus NUL plus b therefore gives the bytes
    // c3 a9 00 62, and the surrogate pair joins into one four-byte character, f09f9880.
    const Case cases[] = {
        {"c.describe('')", "len:0"},        // an empty text for bound methods
        {"c.describe(undefined)", "len:9"}, // "undefined"
        {"c.echoText(null)", "null"},
        {"c.echoText(12.5)", "12.5"},
        {"c.echoText('h\u00e9llo \u4e16\u754c')", "h\u00e9llo \u4e16\u754c"},
        {"c.echoText({toString: function() { throw 1; }})",
         ""},                                // failed conversion: null text, empty string back
        {"c.hex('\u00e9\\0b')", "c3a90062"}, // embedded NUL kept in a standard string
        {"var s = c.makeNul(); s.length + ':' + s.charCodeAt(1)", "3:0"},
        {"c.badUtf8()", ""},
        {"c.nullText()", ""},
        {"c.hex('\\ud83d\\ude00')", "f09f9880"},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(js.evalString(k.expr), k.expected) << k.expr;
    }
}

TEST_F(ValueConversionTest, PooledTextsSurviveNestedNativeCalls) {
    // The outer text must stay intact while the callback converts a longer one, so a nested call
    // may not reuse a pool entry still in use.
    EXPECT_EQ(js.evalString("c.nested('outer', function() { c.echoText('inner-text-that-is-longer'); "
                            "c.describe('x'); })"),
              "same:outer");
    // A long text, then many short ones through the same entries.
    EXPECT_EQ(js.evalString("c.describe(new Array(3001).join('z'))"), "len:3000");
    EXPECT_EQ(js.evalString("var r = ''; for (var i = 0; i < 50; ++i) r = c.echoText('t' + i); r"), "t49");
    // Entries are held only while a call runs, so none may remain in use once all scripts have
    // returned.
    EXPECT_EQ(cStringPoolInUse(), 0);
}

TEST_F(ValueConversionTest, ArrayBufferDataHonoursTheViewOffset) {
    struct Case {
        const char* expr;
        int expected; // offset * 1000 + view length, -1 when refused
    };
    // Lengths are in bytes, not elements: two floats at offset 8 give 8008, and a byte view
    // starting at 3 covers the remaining 29 of 32. The whole buffer gives plain 32, while a
    // DataView and a number are refused.
    const Case cases[] = {
        {"var b = new ArrayBuffer(32); c.bufOffset(new Float32Array(b, 8, 2), b)", 8 * 1000 + 8},
        {"var b = new ArrayBuffer(32); c.bufOffset(new Uint8Array(b, 3), b)", 3 * 1000 + 29},
        {"var b = new ArrayBuffer(32); c.bufOffset(new Float64Array(b, 16), b)", 16 * 1000 + 16},
        {"var b = new ArrayBuffer(32); c.bufOffset(b, b)", 32},
        {"var b = new ArrayBuffer(32); c.bufOffset(new DataView(b), b)", -1},
        {"var b = new ArrayBuffer(32); c.bufOffset(5, b)", -1},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(js.evalNumber(k.expr), k.expected) << k.expr;
    }
    EXPECT_FALSE(js.evalBool("c.isBuffer([1,2,3])"));
    EXPECT_FALSE(js.evalBool("c.isBuffer('abc')"));
}

TEST_F(ValueConversionTest, CreatedArrayBuffersOwnACopy) {
    const char bytes[5] = {1, 2, 3, 4, 5};
    // Five bytes are rounded up to the next multiple of four, so the buffer has 8 bytes and the
    // last three are zero.
    JSValueRef buffer = createJSArrayBufferAligned4(bytes, 5);
    JSObjectRef global = JSContextGetGlobalObject(js.ctx());
    JSStringRef name = JSStringCreateWithUTF8CString("made");
    // Storing the buffer on the global object lets script read it and keeps it reachable.
    JSObjectSetProperty(js.ctx(), global, name, buffer, 0, nullptr);
    JSStringRelease(name);
    EXPECT_EQ(js.evalString("Array.prototype.join.call(new Uint8Array(made), ',')"), "1,2,3,4,5,0,0,0");
    EXPECT_EQ(js.evalNumber("made.byteLength"), 8);

    JSValueRef empty = createJSArrayBuffer(nullptr, 0);
    char* p = nullptr;
    // Starts at -1 so that a 0 afterwards proves the length was written.
    int32_t n = -1;
    EXPECT_TRUE(getJSArrayBufferData(empty, &p, &n));
    EXPECT_EQ(n, 0);
    // A negative length gives an empty buffer instead of reading from the source.
    JSValueRef negative = createJSArrayBuffer(bytes, -4);
    EXPECT_TRUE(getJSArrayBufferData(negative, &p, &n));
    EXPECT_EQ(n, 0);
}

TEST_F(ValueConversionTest, ResultHelpersMakeScriptValues) {
    EXPECT_TRUE(JSValueIsNull(js.ctx(), nullOrUndefinedToJSValue(true)));
    EXPECT_TRUE(JSValueIsUndefined(js.ctx(), nullOrUndefinedToJSValue(false)));
    // Two to the power 52 is exact in a double, so all its digits must come back.
    EXPECT_EQ(js.toString(longToJSValue(int64_t(1) << 52)), "4503599627370496");
    EXPECT_TRUE(jsValueIsString(cstrToJSValue("x")));
    EXPECT_FALSE(jsValueIsString(intToJSValue(1)));
    // Zero milliseconds is the start of the Unix epoch, which gives a fixed text in UTC whatever
    // the local time zone.
    JSValueRef date = msToJSDate(0);
    ASSERT_TRUE(JSValueIsObject(js.ctx(), date));
    JSStringRef name = JSStringCreateWithUTF8CString("d");
    JSObjectSetProperty(js.ctx(), JSContextGetGlobalObject(js.ctx()), name, date, 0, nullptr);
    JSStringRelease(name);
    EXPECT_EQ(js.evalString("d.toISOString()"), "1970-01-01T00:00:00.000Z");
}

TEST_F(ValueConversionTest, ADetachedBufferGivesNoBytes) {
    // transfer() detaches the original; natives must then see no bytes, never stale ones.
    if (!js.evalBool("typeof ArrayBuffer.prototype.transfer === 'function'")) GTEST_SKIP() << "no transfer()";
    // The detached buffer is still accepted, with length 0; stale data would give 16 here and 12
    // for the view below, and a refusal would give -1.
    EXPECT_EQ(js.evalNumber("var b = new ArrayBuffer(16); var t = b.transfer(); c.bufOffset(b, b)"), 0);
    EXPECT_EQ(js.evalNumber("var v = new Uint8Array(new ArrayBuffer(16), 4); var w = v.buffer.transfer(); "
                            "c.bufOffset(v, v)"),
              0);
}
