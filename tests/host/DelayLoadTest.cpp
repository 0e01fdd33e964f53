// The late-loaded libraries' mechanism, through the tests' own library (tests/host/delayload):
// its stubs were made from the copy the tests are built against, and the tests load a newer
// copy of it, as a newer library on a machine would be. Cases that call through the stubs run
// in a fresh process each (a death test that re-executes this binary), where nothing is bound.
#if QUARN_DELAY_LOAD

#include "host/linux/delayload/DelayLoad.h"
#include "Calls.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern "C" [[gnu::visibility("hidden")]] DelayLoadedLibrary* const quarn_dltest_table[];

namespace {

constexpr const char* kSoname = "libquarn-dltest.so.1";

[[noreturn]] void failChild(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    _exit(1);
}

// The newer copy, loaded by its path: the stubs' load by soname finds it.
void* loadNewerCopy() {
    void* handle = dlopen(QUARN_DLTEST_NEWER_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!handle) failChild(dlerror());
    return handle;
}

[[noreturn]] void callsTheVersionBuiltAgainst() {
    void* handle = loadNewerCopy();
    // By its name alone the newer copy gives its new default.
    auto newest = reinterpret_cast<int (*)()>(dlsym(handle, "quarn_dltest_answer"));
    if (!newest || newest() != 2) failChild("the newer copy has no new default version");
    if (orva::test::dltestAnswer() != 1)
        failChild("the stub called another version than the one built against");
    _exit(0);
}

[[noreturn]] void firstCallsFromEightThreads() {
    loadNewerCopy();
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
            for (int round = 0; round < 50; ++round) {
                const int n = i * 100 + round;
                char expected[256];
                std::snprintf(expected, sizeof expected, "%d %d %d %d %d %d %d %d %.2f %.2f %.2f", n, n + 1,
                              n + 2, n + 3, n + 4, n + 5, n + 6, n + 7, n + 0.25, n + 1.25, n + 2.25);
                if (orva::test::dltestPrint(n, n + 0.25) != expected) wrong.fetch_add(1);
            }
        });
    for (auto& thread : threads)
        thread.join();
    if (wrong.load() != 0) failChild("a call lost what was passed");
    _exit(0);
}

// A record as the stubs lay it out, for a library the tests name.
struct Record {
    explicit Record(const char* soname, const char* feature, const char* name, const char* version = nullptr)
        : names{name}, versions{version}, library{soname, feature, names,   versions, slots,
                                                  1,      0,       nullptr, nullptr} {}
    const char* names[1];
    const char* versions[1];
    void* slots[1] = {nullptr};
    DelayLoadedLibrary library;
};

} // namespace

class DelayLoadTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(DelayLoadTest, StubsAreMadeForTheFunctionsCalledWithTheVersionsBuiltAgainst) {
    ASSERT_NE(quarn_dltest_table[0], nullptr);
    EXPECT_EQ(quarn_dltest_table[1], nullptr);
    const DelayLoadedLibrary& library = *quarn_dltest_table[0];
    EXPECT_STREQ(library.soname, kSoname);
    EXPECT_STREQ(library.feature, "test feature");
    EXPECT_EQ(library.flags & kDelayLoadGlobal, 0u);
    // quarn_dltest_unused is exported too, and called by nothing.
    ASSERT_EQ(library.count, 2u);
    EXPECT_STREQ(library.names[0], "quarn_dltest_answer");
    EXPECT_STREQ(library.names[1], "quarn_dltest_print");
    for (uint32_t i = 0; i < library.count; ++i)
        EXPECT_STREQ(library.versions[i], "QUARN_DLTEST_1") << library.names[i];
}

TEST_F(DelayLoadTest, AStubCallsTheVersionTheProgramWasBuiltAgainstNotTheNewest) {
    EXPECT_EXIT(callsTheVersionBuiltAgainst(), ::testing::ExitedWithCode(0), "");
}

TEST_F(DelayLoadTest, FirstCallsRacingFromEightThreadsReachTheFunctionWithTheirArgumentsWhole) {
    EXPECT_EXIT(firstCallsFromEightThreads(), ::testing::ExitedWithCode(0), "");
}

TEST_F(DelayLoadTest, AFeaturesMissingLibraryGivesTheLineToLogAndTheProgramGoesOn) {
    Record missing("libquarn-missing.so.9", "sparkles", "quarn_f");
    DelayLoadedLibrary* const table[] = {&missing.library, nullptr};
    const std::string line = orva::loadFeatureLibraries(table, "sparkles");
    EXPECT_EQ(line.rfind("sparkles is off: can't load library libquarn-missing.so.9: ", 0), 0u) << line;
    // The answer stays, and another feature needs nothing of it.
    EXPECT_EQ(orva::loadFeatureLibraries(table, "sparkles"), line);
    EXPECT_EQ(orva::loadFeatureLibraries(table, "another"), "");
    EXPECT_EQ(missing.slots[0], nullptr);
    std::free(missing.library.failure);
}

TEST_F(DelayLoadTest, ARequiredLibraryOrFunctionThatCannotBeLoadedStopsTheProgramNamingIt) {
    struct Case {
        const char* soname;
        const char* function;
        const char* version;
        const char* message;
    };
    for (const Case& c : {Case{"libquarn-missing.so.9", "quarn_f", nullptr,
                               "quarn: can't load library libquarn-missing.so.9: "},
                          Case{"libc.so.6", "quarn_no_such_function", nullptr,
                               "quarn: can't load function quarn_no_such_function from libc.so.6"},
                          Case{"libc.so.6", "malloc", "QUARN_NO_SUCH_VERSION",
                               "quarn: can't load function malloc@QUARN_NO_SUCH_VERSION from libc.so.6"}}) {
        SCOPED_TRACE(c.message);
        // At the fixed point, and at a first call through a stub.
        Record required(c.soname, nullptr, c.function, c.version);
        DelayLoadedLibrary* const table[] = {&required.library, nullptr};
        EXPECT_EXIT(orva::loadRequiredLibraries(table), ::testing::ExitedWithCode(127), c.message);
        EXPECT_EXIT(quarn_delay_load_bind(&required.library, 0), ::testing::ExitedWithCode(127), c.message);
    }
}

#endif
