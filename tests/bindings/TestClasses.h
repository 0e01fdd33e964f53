// Small bound classes and globals the binding tests export into their contexts.
#pragma once

#include "core/bindings/JSCClass.h"
#include "core/bindings/JSCGlobal.h"
#include "core/bindings/JSObjNode.h"
#include "core/bindings/JSValueHandle.h"
#include "core/bindings/JsObjBase.h"

#include <cstdio>
#include <string>

namespace orva::test {

// Gives two lowercase hex digits per byte, so tests can compare exact bytes, including NUL.
inline std::string hexOf(const std::string& bytes) {
    std::string out;
    char b[3];
    // The unsigned type matters: a negative char would widen to ffffffc3 and be cut to ff by the
    // three-byte buffer, where c3 is wanted.
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof(b), "%02x", c);
        out += b;
    }
    return out;
}

// Bound class with a method for each kind of argument and result under test, mostly returning its
// input so that a script sees just the conversion. It can also hold one script value, which makes
// it useful for lifetime tests.
class Calc : public JsObjBase, public JSObjNode {
public:
    // Raised by both constructors and lowered by the destructor, so tests can tell when a
    // collected script object has really freed its native one.
    static inline int s_nLive = 0;
    Calc() { ++s_nLive; }
    explicit Calc(int start) : m_nValue(start) { ++s_nLive; }
    ~Calc() override { --s_nLive; }

    // The bases 100 and 200 reveal which overload ran: pick(1) gives 101 and pick(1, 2) gives 203.
    int pick1(int a) { return 100 + a; }
    int pick2(int a, int b) { return 200 + a + b; }
    int onlyOne(int a) { return a; }
    int echoInt(int v) { return v; }
    unsigned echoUInt(unsigned v) { return v; }
    int64_t echoLong(int64_t v) { return v; }
    float echoFloat(float v) { return v; }
    double echoDouble(double v) { return v; }
    bool echoBool(bool v) { return v; }
    const char* echoText(const char* t) { return t; }
    std::string describe(const char* t) {
        // Keeps null text apart from empty text, as null against len:0; the length stops at the
        // first NUL.
        return t ? "len:" + std::to_string(std::string(t).size()) : "null";
    }
    std::string hex(std::string bytes) { return hexOf(bytes); }
    // The explicit length is needed, since building from the literal alone would stop at the NUL.
    std::string makeNul() { return std::string("a\0b", 3); }
    const char* badUtf8() { return "\xff\xfe"; }
    const char* nullText() { return nullptr; }
    // Calls fn (which converts other texts) and reports whether t survived unchanged.
    std::string nested(const char* t, JSValueRef fn) {
        // Copied before the script runs, because the buffer behind t is what a nested conversion
        // might overwrite.
        std::string before = t ? t : "";
        m_Kept.set(this, fn);
        m_Kept.call();
        return before == (t ? t : "") ? std::string("same:") + t : "changed";
    }
    // Packs two results into one number: the byte distance of the view from the buffer start times
    // 1000, plus the view's byte length. A view at offset 8 with 8 bytes gives 8008; -1 means
    // either argument was refused.
    int bufOffset(JSValueRef view, JSValueRef buffer) {
        char *pv = nullptr, *pb = nullptr;
        int32_t lv = 0, lb = 0;
        if (!getJSArrayBufferData(view, &pv, &lv) || !getJSArrayBufferData(buffer, &pb, &lb)) return -1;
        return static_cast<int>(pv - pb) * 1000 + lv;
    }
    bool isBuffer(JSValueRef v) {
        char* p = nullptr;
        int32_t n = 0;
        return getJSArrayBufferData(v, &p, &n);
    }
    // Null is answered with -1, so a missing object differs from one whose value is 0.
    int sumOther(Calc* other) { return other ? other->m_nValue : -1; }
    void keep(JSValueRef v) { m_Kept.set(this, v); }
    void drop() { m_Kept.reset(); }
    int getValue() const { return m_nValue; }
    void setValue(int v) { m_nValue = v; }
    int getId() { return 77; }

    static void exportJS() {
        auto* c = JSCClass<Calc>::getInstance();
        // Both overloads share one script name and differ in argument count.
        c->addMethod("pick", &Calc::pick1);
        c->addMethod("pick", &Calc::pick2);
        c->addMethod("onlyOne", &Calc::onlyOne);
        c->addMethod("echoInt", &Calc::echoInt);
        c->addMethod("echoUInt", &Calc::echoUInt);
        c->addMethod("echoLong", &Calc::echoLong);
        c->addMethod("echoFloat", &Calc::echoFloat);
        c->addMethod("echoDouble", &Calc::echoDouble);
        c->addMethod("echoBool", &Calc::echoBool);
        c->addMethod("echoText", &Calc::echoText);
        c->addMethod("describe", &Calc::describe);
        c->addMethod("hex", &Calc::hex);
        c->addMethod("makeNul", &Calc::makeNul);
        c->addMethod("badUtf8", &Calc::badUtf8);
        c->addMethod("nullText", &Calc::nullText);
        c->addMethod("nested", &Calc::nested);
        c->addMethod("bufOffset", &Calc::bufOffset);
        c->addMethod("isBuffer", &Calc::isBuffer);
        c->addMethod("sumOther", &Calc::sumOther);
        c->addMethod("keep", &Calc::keep);
        c->addMethod("drop", &Calc::drop);
        c->addProperty("value", &Calc::getValue, &Calc::setValue);
        c->addProperty("id", &Calc::getId);
        c->addConstant("LIMIT", 12);
        c->addConstant("id", 5); // a name already taken stays what it was
        c->addConstructor(new JSCConstructor1<Calc, int>());
        // Comes last, once the methods, properties, constants and constructor are registered.
        c->exportClass("Calc", nullptr);
    }

    int m_nValue = 0;
    // Protects a single value at a time for keep and nested, so each of them replaces what the
    // other stored.
    JSValueHandle m_Kept;
};

class Other : public JsObjBase, public JSObjNode {
public:
    int secret() { return 1; }
    static void exportJS() {
        auto* c = JSCClass<Other>::getInstance();
        c->addMethod("secret", &Other::secret);
        c->exportClass("Other", nullptr);
    }
};

// A global object whose native singleton outlives contexts.
class Config : public JsObjBase {
public:
    static Config* getInstance() {
        // Created on first use and not deleted here, so its count carries on from one context to
        // the next.
        static Config* s = new Config();
        return s;
    }
    int getCount() { return ++m_nCount; }
    static void exportJS() {
        auto* c = JSCClass<Config>::getInstance();
        c->addMethod("count", &Config::getCount);
        c->addConstant("MODE", 2);
        c->exportClass("testConfig", getInstance(), false);
    }
    int m_nCount = 0;
};

// One counter shared by the whole test program; a test must zero it before relying on it.
inline int g_nAddCalls = 0;
inline int gAdd(int a, int b) {
    ++g_nAddCalls;
    return a + b;
}
inline std::string gText(const char* t) {
    return t ? std::string("text:") + t : "null";
}
inline double gNoArgs() {
    return 1.5;
}

// Passed to the test context as its setup function, so it must be repeatable for each new context.
// Config is not included; a test that needs testConfig has to export it separately.
inline void exportTestBindings() {
    Calc::exportJS();
    Other::exportJS();
    JSCGlobal::getInstance()->addFunction("gAdd", &gAdd);
    JSCGlobal::getInstance()->addFunction("gText", &gText);
    JSCGlobal::getInstance()->addFunction("gNoArgs", &gNoArgs);
}

} // namespace orva::test
