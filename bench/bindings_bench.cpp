// Call costs of the binding framework against raw JavaScriptCore C-API callbacks doing the
// same work, in the same run, alternating (bench/BenchCompare.h):
//   script -> bound method     vs  a raw function property, and a raw class with a static function
//   script -> global function  vs  a raw global function
//   script -> bound method with a buffer argument (bytes taken after the other argument)
//                              vs  a raw callback reading the bytes through the C API
//   native -> script function  through JSValueHandle vs JSObjectCallAsFunction
// One run makes kLoops script loops of kCalls calls each. Usage: bench_bindings_bench [--runs N]
#include "BenchCompare.h"

#include "core/JCThreadLocals.h"
#include "core/bindings/JSCBindings.h"
#include "core/bindings/JSCClass.h"
#include "core/bindings/JSCGlobal.h"
#include "core/bindings/JSValueHandle.h"
#include "core/bindings/JsObjBase.h"
#include "core/bindings/exportJSGlobals.h"

#include <cstdio>
#include <memory>
#include <string>

using namespace orva;

namespace {

// Pairs each framework call with a raw callback that computes the same value, and uses the sums to
// prove it. Fixture puts both kinds of callee into one context and wraps them in script loops with
// a common shape. compareScript times two such loops and compares what they returned, and main
// folds the answers into the exit code. The last pair goes the other way, from C++ into a script
// function, and is timed without a check of its results.
constexpr int kCalls = 1000;
constexpr int kLoops = 40;
// Calls made by one run: 1000 * 40 = 40000.
constexpr double kWork = double(kCalls) * kLoops;

// Adds a byte of the buffer to a number: the bytes are read once per call.
int byteAt(const uint8_t* bytes, int32_t length, int index) {
    // Null bytes or an index outside the buffer give -1 instead of a read. Both pick sides end
    // here, so they differ only in how they reach the bytes.
    return bytes && index >= 0 && index < length ? bytes[index] : -1;
}

// Serves both sides: script creates bound instances of it, and the raw class calls add on the
// fixture's rawNative.
class BenchCalc : public JsObjBase {
public:
    int add(int a, int b) { return a + b; }
    int pick(JSBufferArg buffer, int index) {
        // These defaults make byteAt return -1 if take supplies no bytes.
        uint8_t* bytes = nullptr;
        int32_t length = 0;
        buffer.take(&bytes, &length);
        return byteAt(bytes, length, index);
    }
    // Has to run before the fixture's script, which evaluates new BenchCalc().
    static void exportJS() {
        auto* c = JSCClass<BenchCalc>::getInstance();
        c->addMethod("add", &BenchCalc::add);
        c->addMethod("pick", &BenchCalc::pick);
        c->exportClass("BenchCalc", nullptr);
    }
};

int benchAdd(int a, int b) {
    return a + b;
}

// Used twice: as the global rawAdd and as the add property of rawObj.
JSValueRef rawAdd(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc, const JSValueRef argv[],
                  JSValueRef*) {
    if (argc < 2) return JSValueMakeUndefined(ctx);
    const int a = static_cast<int>(JSValueToNumber(ctx, argv[0], nullptr));
    const int b = static_cast<int>(JSValueToNumber(ctx, argv[1], nullptr));
    return JSValueMakeNumber(ctx, a + b);
}

JSValueRef rawClassAdd(JSContextRef ctx, JSObjectRef, JSObjectRef thisObject, size_t argc,
                       const JSValueRef argv[], JSValueRef*) {
    // The private pointer is the rawNative given to JSObjectMake. It is null when this is an
    // object without private data, and the call then returns undefined.
    auto* self = static_cast<BenchCalc*>(JSObjectGetPrivate(thisObject));
    if (!self || argc < 2) return JSValueMakeUndefined(ctx);
    const int a = static_cast<int>(JSValueToNumber(ctx, argv[0], nullptr));
    const int b = static_cast<int>(JSValueToNumber(ctx, argv[1], nullptr));
    return JSValueMakeNumber(ctx, self->add(a, b));
}

// The same order as the bound method: the index first, then the bytes.
JSValueRef rawPick(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc, const JSValueRef argv[],
                   JSValueRef*) {
    if (argc < 2) return JSValueMakeUndefined(ctx);
    // Converting a value to a number can run script through valueOf, and that script could detach
    // the buffer. A pointer fetched before this line could then be stale.
    const int index = static_cast<int>(JSValueToNumber(ctx, argv[1], nullptr));
    auto* object = const_cast<JSObjectRef>(argv[0]);
    // A value that is no typed array or ArrayBuffer gives None, which leaves bytes null and the
    // result -1.
    const JSTypedArrayType type = JSValueGetTypedArrayType(ctx, argv[0], nullptr);
    uint8_t* bytes = nullptr;
    size_t length = 0;
    // An ArrayBuffer is not a view and has its own pair of accessors in the C API.
    if (type == kJSTypedArrayTypeArrayBuffer) {
        bytes = static_cast<uint8_t*>(JSObjectGetArrayBufferBytesPtr(ctx, object, nullptr));
        length = JSObjectGetArrayBufferByteLength(ctx, object, nullptr);
    } else if (type != kJSTypedArrayTypeNone) {
        bytes = static_cast<uint8_t*>(JSObjectGetTypedArrayBytesPtr(ctx, object, nullptr));
        // The pointer is to the start of the backing buffer, so a view needs its offset added: for
        // a view that begins at byte 16, index 3 reads byte 19.
        if (bytes) bytes += JSObjectGetTypedArrayByteOffset(ctx, object, nullptr);
        length = JSObjectGetTypedArrayByteLength(ctx, object, nullptr);
    }
    return JSValueMakeNumber(ctx, byteAt(bytes, int32_t(length), index));
}

struct Fixture {
    Fixture() {
        ctx = JSGlobalContextCreate(nullptr);
        JSCBindings::beginContext(ctx);
        exportJSGlobals(ctx);
        BenchCalc::exportJS();
        JSCGlobal::getInstance()->addFunction("benchAdd", &benchAdd);

        JSObjectRef global = JSContextGetGlobalObject(ctx);
        set(global, "rawAdd", JSObjectMakeFunctionWithCallback(ctx, nullptr, &rawAdd));
        // A plain object whose functions are ordinary properties, in contrast to rawCls, whose add
        // comes from its class.
        JSObjectRef rawObject = JSObjectMake(ctx, nullptr, nullptr);
        set(rawObject, "add", JSObjectMakeFunctionWithCallback(ctx, nullptr, &rawAdd));
        set(rawObject, "pick", JSObjectMakeFunctionWithCallback(ctx, nullptr, &rawPick));
        set(global, "rawObj", rawObject);

        // The entry with a null name ends the table.
        static JSStaticFunction functions[] = {{"add", &rawClassAdd, kJSPropertyAttributeNone},
                                               {nullptr, nullptr, 0}};
        // Starting from the empty definition leaves the other callbacks unset. There is no
        // finalizer, so collecting the script object does not touch rawNative, which belongs to
        // the fixture.
        JSClassDefinition def = kJSClassDefinitionEmpty;
        def.className = "RawCalc";
        def.staticFunctions = functions;
        rawClass = JSClassCreate(&def);
        set(global, "rawCls", JSObjectMake(ctx, rawClass, &rawNative));

        // loop returns a function that sums call(i) for i below n, so the results are used and can
        // be compared. With n = 1000 the add loops give 499500 + 1000 = 500500. The buffer loops
        // read bytes[i & 255], which is three full rounds of 32640 plus 0 to 231, or 124716.
        eval(
            "var bound = new BenchCalc(); var bytes = new Uint8Array(256).map(function (v, i) { return i; });"
            "function loop(call) { return function (n) { var s = 0; for (var i = 0; i < n; ++i) s += "
            "call(i); "
            "return s; }; }"
            "var loopBound = loop(function (i) { return bound.add(i, 1); });"
            "var loopRawObj = loop(function (i) { return rawObj.add(i, 1); });"
            "var loopRawCls = loop(function (i) { return rawCls.add(i, 1); });"
            "var loopGlobal = loop(function (i) { return benchAdd(i, 1); });"
            "var loopRawGlobal = loop(function (i) { return rawAdd(i, 1); });"
            "var loopBoundBuffer = loop(function (i) { return bound.pick(bytes, i & 255); });"
            "var loopRawBuffer = loop(function (i) { return rawObj.pick(bytes, i & 255); });"
            "var total = 0; function target(a, b) { total += a + b; return total; }");
        // The owner's script object is made before the handle is bound to it; the raw side later
        // passes the same object as this.
        owner.createJSObject();
        handle.set(&owner, get("target"));
    }
    ~Fixture() {
        // The handle lets go of its function while the context still exists. rawNative is a
        // member, so it outlives the context release, during which the object pointing at it may
        // be collected.
        handle.reset();
        JSCBindings::releaseContext(ctx);
        JSClassRelease(rawClass);
    }
    void set(JSObjectRef object, const char* name, JSValueRef value) {
        JSStringRef s = JSStringCreateWithUTF8CString(name);
        JSObjectSetProperty(ctx, object, s, value, kJSPropertyAttributeNone, nullptr);
        JSStringRelease(s);
    }
    // The cast is valid only for names that hold objects, such as the loop functions and target.
    // The result is unprotected and relies on the global variable to stay alive.
    JSObjectRef get(const char* name) {
        JSStringRef s = JSStringCreateWithUTF8CString(name);
        JSValueRef v = JSObjectGetProperty(ctx, JSContextGetGlobalObject(ctx), s, nullptr);
        JSStringRelease(s);
        return const_cast<JSObjectRef>(v);
    }
    void eval(const char* script) {
        JSStringRef s = JSStringCreateWithUTF8CString(script);
        JSValueRef exception = nullptr;
        JSEvaluateScript(ctx, s, nullptr, nullptr, 1, &exception);
        JSStringRelease(s);
        if (exception) std::fprintf(stderr, "bench script failed\n");
    }
    // Enters script once for 1000 inner calls, which spreads the cost of the entry thinly over the
    // calls being measured.
    double loop(JSObjectRef fn) {
        JSValueRef n = JSValueMakeNumber(ctx, kCalls);
        JSValueRef r = JSObjectCallAsFunction(ctx, fn, nullptr, 1, &n, nullptr);
        return JSValueToNumber(ctx, r, nullptr);
    }

    JSGlobalContextRef ctx;
    JSClassRef rawClass;
    BenchCalc rawNative;
    JsObjBase owner;
    // Declared after owner, so it is destroyed first.
    JSValueHandle handle;
};

// A side that runs the named script loop kLoops times; both sides of a pair must agree.
bench::Side scriptSide(Fixture& f, const char* name, double* r_check) {
    // Looked up once, outside the timing. The closure's copy does not protect the function from
    // collection; its global variable does.
    JSObjectRef fn = f.get(name);
    return {name, [&f, fn, r_check] {
                return bench::timeSeconds([&] {
                    // Starts from zero in each run, so r_check ends up with the sum of the last
                    // run rather than a running total.
                    double sum = 0;
                    for (int i = 0; i < kLoops; ++i)
                        sum += f.loop(fn);
                    *r_check = sum;
                });
            }};
}

bool compareScript(Fixture& f, int runs, const char* title, const char* ours, const char* baseline) {
    double a = 0, b = 0;
    bench::compare(title, runs, scriptSide(f, ours, &a), scriptSide(f, baseline, &b), kWork, "Mcalls/s", 1e6);
    // Exact comparison works because the sums are whole numbers far below 2^53: the add loops
    // reach 40 * 500500 = 20020000.
    if (a == b) return true;
    std::fprintf(stderr, "%s: the two sides disagree (%.0f vs %.0f)\n", title, a, b);
    return false;
}

} // namespace

int main(int argc, char** argv) {
    const int runs = bench::runsFromArgs(argc, argv);
    auto fixture = std::make_unique<Fixture>();
    Fixture& f = *fixture;
    // The &= below does not short-circuit, so the later comparisons still run after a
    // disagreement.
    bool same = true;
    same &=
        compareScript(f, runs, "script -> bound method vs raw function property", "loopBound", "loopRawObj");
    same &= compareScript(f, runs, "script -> bound method vs raw class static function", "loopBound",
                          "loopRawCls");
    same &= compareScript(f, runs, "script -> global function vs raw global function", "loopGlobal",
                          "loopRawGlobal");
    same &= compareScript(f, runs, "script -> bound method with a buffer argument vs raw callback",
                          "loopBoundBuffer", "loopRawBuffer");

    JSObjectRef target = f.get("target");
    // target adds to a script variable that is not reset between runs, and neither this side nor
    // the raw one reads the total.
    bench::Side handle{"JSValueHandle::callWith2Ints", [&f] {
                           return bench::timeSeconds([&] {
                               for (int i = 0; i < kCalls * kLoops; ++i)
                                   f.handle.callWith2Ints(i, 1);
                           });
                       }};
    bench::Side raw{
        "JSObjectCallAsFunction", [&f, target] {
            return bench::timeSeconds([&] {
                // Fetched once per run, while the argument values are made anew for each call as
                // part of the raw cost.
                JSObjectRef self = f.owner.getJsObj();
                for (int i = 0; i < kCalls * kLoops; ++i) {
                    JSValueRef args[2] = {JSValueMakeNumber(f.ctx, i), JSValueMakeNumber(f.ctx, 1)};
                    JSValueRef exception = nullptr;
                    JSObjectCallAsFunction(f.ctx, target, self, 2, args, &exception);
                }
            });
        }};
    bench::compare("native -> script function: JSValueHandle vs raw call", runs, handle, raw, kWork,
                   "Mcalls/s", 1e6);
    // The two sides above refer to the fixture and must not be called after this.
    fixture.reset();
    return same ? 0 : 1;
}
