// Call costs of the binding framework against raw JavaScriptCore C-API callbacks doing the
// same work (two numbers in, one number out), in the same run:
//   script -> bound method     vs  a raw function property, and a raw class with a static function
//   script -> global function  vs  a raw global function
//   native -> script function  through JSValueHandle vs JSObjectCallAsFunction
// Each iteration makes kCalls calls from one script loop; times are per iteration.
#include "core/JCThreadLocals.h"
#include "core/bindings/JSCBindings.h"
#include "core/bindings/JSCClass.h"
#include "core/bindings/JSCGlobal.h"
#include "core/bindings/JSValueHandle.h"
#include "core/bindings/JsObjBase.h"
#include "core/bindings/exportJSGlobals.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

using namespace orva;

namespace {

constexpr int kCalls = 1000;

class BenchCalc : public JsObjBase {
public:
    int add(int a, int b) { return a + b; }
    static void exportJS() {
        auto* c = JSCClass<BenchCalc>::getInstance();
        c->addMethod("add", &BenchCalc::add);
        c->exportClass("BenchCalc", nullptr);
    }
};

int benchAdd(int a, int b) {
    return a + b;
}

JSValueRef rawAdd(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc, const JSValueRef argv[],
                  JSValueRef* exception) {
    if (argc < 2) return JSValueMakeUndefined(ctx);
    const int a = static_cast<int>(JSValueToNumber(ctx, argv[0], nullptr));
    const int b = static_cast<int>(JSValueToNumber(ctx, argv[1], nullptr));
    return JSValueMakeNumber(ctx, a + b);
}

JSValueRef rawClassAdd(JSContextRef ctx, JSObjectRef, JSObjectRef thisObject, size_t argc,
                       const JSValueRef argv[], JSValueRef* exception) {
    auto* self = static_cast<BenchCalc*>(JSObjectGetPrivate(thisObject));
    if (!self || argc < 2) return JSValueMakeUndefined(ctx);
    const int a = static_cast<int>(JSValueToNumber(ctx, argv[0], nullptr));
    const int b = static_cast<int>(JSValueToNumber(ctx, argv[1], nullptr));
    return JSValueMakeNumber(ctx, self->add(a, b));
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
        JSObjectRef rawObject = JSObjectMake(ctx, nullptr, nullptr);
        set(rawObject, "add", JSObjectMakeFunctionWithCallback(ctx, nullptr, &rawAdd));
        set(global, "rawObj", rawObject);

        static JSStaticFunction functions[] = {{"add", &rawClassAdd, kJSPropertyAttributeNone},
                                               {nullptr, nullptr, 0}};
        JSClassDefinition def = kJSClassDefinitionEmpty;
        def.className = "RawCalc";
        def.staticFunctions = functions;
        rawClass = JSClassCreate(&def);
        set(global, "rawCls", JSObjectMake(ctx, rawClass, &rawNative));

        eval(
            "var bound = new BenchCalc();"
            "function loopBound(n) { var s = 0; for (var i = 0; i < n; ++i) s += bound.add(i, 1); return s; }"
            "function loopRawObj(n) { var s = 0; for (var i = 0; i < n; ++i) s += rawObj.add(i, 1); return "
            "s; }"
            "function loopRawCls(n) { var s = 0; for (var i = 0; i < n; ++i) s += rawCls.add(i, 1); return "
            "s; }"
            "function loopGlobal(n) { var s = 0; for (var i = 0; i < n; ++i) s += benchAdd(i, 1); return s; }"
            "function loopRawGlobal(n) { var s = 0; for (var i = 0; i < n; ++i) s += rawAdd(i, 1); return s; "
            "}"
            "var total = 0; function target(a, b) { total += a + b; return total; }");
        owner.createJSObject();
        handle.set(&owner, get("target"));
    }
    ~Fixture() {
        handle.reset();
        JSCBindings::releaseContext(ctx);
        JSClassRelease(rawClass);
    }
    void set(JSObjectRef object, const char* name, JSValueRef value) {
        JSStringRef s = JSStringCreateWithUTF8CString(name);
        JSObjectSetProperty(ctx, object, s, value, kJSPropertyAttributeNone, nullptr);
        JSStringRelease(s);
    }
    JSObjectRef get(const char* name) {
        JSStringRef s = JSStringCreateWithUTF8CString(name);
        JSValueRef v = JSObjectGetProperty(ctx, JSContextGetGlobalObject(ctx), s, nullptr);
        JSStringRelease(s);
        return const_cast<JSObjectRef>(v);
    }
    void eval(const char* script) {
        JSStringRef s = JSStringCreateWithUTF8CString(script);
        JSEvaluateScript(ctx, s, nullptr, nullptr, 1, nullptr);
        JSStringRelease(s);
    }
    double loop(JSObjectRef fn) {
        JSValueRef n = JSValueMakeNumber(ctx, kCalls);
        JSValueRef r = JSObjectCallAsFunction(ctx, fn, nullptr, 1, &n, nullptr);
        return JSValueToNumber(ctx, r, nullptr);
    }

    JSGlobalContextRef ctx;
    JSClassRef rawClass;
    BenchCalc rawNative;
    JsObjBase owner;
    JSValueHandle handle;
};

// Ended in main, before the thread's locals go away.
std::unique_ptr<Fixture> g_fixture;

Fixture& fixture() {
    if (!g_fixture) g_fixture = std::make_unique<Fixture>();
    return *g_fixture;
}

void runLoop(benchmark::State& state, const char* name) {
    Fixture& f = fixture();
    JSObjectRef fn = f.get(name);
    for (auto _ : state)
        benchmark::DoNotOptimize(f.loop(fn));
    state.SetItemsProcessed(state.iterations() * kCalls);
}

void BM_ScriptToBoundMethod(benchmark::State& s) {
    runLoop(s, "loopBound");
}
void BM_ScriptToRawFunctionProperty(benchmark::State& s) {
    runLoop(s, "loopRawObj");
}
void BM_ScriptToRawClassStaticFunction(benchmark::State& s) {
    runLoop(s, "loopRawCls");
}
void BM_ScriptToGlobalFunction(benchmark::State& s) {
    runLoop(s, "loopGlobal");
}
void BM_ScriptToRawGlobalFunction(benchmark::State& s) {
    runLoop(s, "loopRawGlobal");
}

void BM_NativeToScriptHandle(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        for (int i = 0; i < kCalls; ++i)
            f.handle.callWith2Ints(i, 1);
        benchmark::DoNotOptimize(f.handle.getLastResult());
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}

void BM_NativeToScriptRaw(benchmark::State& state) {
    Fixture& f = fixture();
    JSObjectRef target = f.get("target");
    JSValueRef last = nullptr;
    for (auto _ : state) {
        for (int i = 0; i < kCalls; ++i) {
            JSValueRef args[2] = {JSValueMakeNumber(f.ctx, i), JSValueMakeNumber(f.ctx, 1)};
            JSValueRef exception = nullptr;
            last = JSObjectCallAsFunction(f.ctx, target, f.owner.getJsObj(), 2, args, &exception);
        }
        benchmark::DoNotOptimize(last);
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}

} // namespace

BENCHMARK(BM_ScriptToBoundMethod);
BENCHMARK(BM_ScriptToRawFunctionProperty);
BENCHMARK(BM_ScriptToRawClassStaticFunction);
BENCHMARK(BM_ScriptToGlobalFunction);
BENCHMARK(BM_ScriptToRawGlobalFunction);
BENCHMARK(BM_NativeToScriptHandle);
BENCHMARK(BM_NativeToScriptRaw);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    g_fixture.reset();
    benchmark::Shutdown();
    return 0;
}
