// The delay-loaded libraries, through fontconfig, which the program links that way and which
// nothing calls before a test does. Each case runs in a fresh process (a death test that
// re-executes this binary), where no function of it is bound yet.
#if QUARN_DELAY_LOAD

#include "host/linux/delayload/DelayLoad.h"

#include <dlfcn.h>
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char* kFontconfig = "libfontconfig.so.1";

bool loaded(const char* soname) {
    void* handle = dlopen(soname, RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

// A variadic call with a double among its arguments and some on the stack: what the binder
// must carry through untouched (the argument registers, the vector-register count, the
// stack). Returns whether the pattern holds what was passed.
bool buildAndReadBack(int i) {
    std::string family = "Quarn";
    family += std::to_string(i);
    FcPattern* pattern = FcPatternBuild(nullptr, FC_FAMILY, FcTypeString, family.c_str(), FC_SIZE, FcTypeDouble,
                                        12.5 + i, FC_WEIGHT, FcTypeInteger, 200 + i, static_cast<char*>(nullptr));
    if (!pattern) return false;
    FcChar8* gotFamily = nullptr;
    double gotSize = 0;
    int gotWeight = 0;
    const bool same = FcPatternGetString(pattern, FC_FAMILY, 0, &gotFamily) == FcResultMatch &&
                      family == reinterpret_cast<const char*>(gotFamily) &&
                      FcPatternGetDouble(pattern, FC_SIZE, 0, &gotSize) == FcResultMatch && gotSize == 12.5 + i &&
                      FcPatternGetInteger(pattern, FC_WEIGHT, 0, &gotWeight) == FcResultMatch &&
                      gotWeight == 200 + i;
    FcPatternDestroy(pattern);
    return same;
}

[[noreturn]] void failChild(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    _exit(1);
}

[[noreturn]] void firstCallsFromEightThreads() {
    if (loaded(kFontconfig)) failChild("fontconfig was loaded at the start");
    // The threads race to the same first calls.
    constexpr int kThreads = 8;
    std::atomic<int> ready{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            ready.fetch_add(1);
            while (ready.load() < kThreads) {
            }
            for (int round = 0; round < 50; ++round)
                if (!buildAndReadBack(i * 100 + round)) wrong.fetch_add(1);
        });
    for (auto& thread : threads)
        thread.join();
    if (wrong.load() != 0) failChild("a pattern lost what was passed");
    if (!loaded(kFontconfig)) failChild("fontconfig is not loaded after its calls");
    _exit(0);
}

} // namespace

class DelayLoadTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(DelayLoadTest, TheFirstCallsLoadTheLibraryAndReachItsFunctionsWithTheirArgumentsWhole) {
    EXPECT_EXIT(firstCallsFromEightThreads(), ::testing::ExitedWithCode(0), "");
}

TEST_F(DelayLoadTest, ALibraryOrFunctionThatCannotBeLoadedStopsTheProgramNamingIt) {
    struct Case {
        const char* soname;
        const char* function;
        const char* message;
    };
    for (const Case& c : {Case{"libquarn-missing.so.9", "quarn_f", "can't load library libquarn-missing.so.9"},
                          Case{kFontconfig, "quarn_no_such_function", "can't load function quarn_no_such_function"}}) {
        const char* names[] = {c.function};
        void* slots[] = {nullptr};
        DelayLoadedLibrary library{c.soname, names, slots, nullptr};
        EXPECT_DEATH(quarn_delay_load_bind(&library, 0), c.message) << c.soname;
    }
}

#endif
