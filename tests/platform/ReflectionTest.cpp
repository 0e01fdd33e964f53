/*
 * Drives Reflection::callMethod with class names, method names and JSON argument text, then checks
 * the reply text, the captured log and the calls the fixture recorded. The fixture registers two
 * classes made of lambdas before each test and removes them afterwards. Class methods are called
 * with id -1, while "<init>" with another id stores an object that later calls under that id
 * reach. A refused call and a method with nothing to return both answer "{}", so the log and the
 * recorded calls tell them apart. The last test covers the opposite direction, replies posted to a
 * worker thread.
 */
#include "platform/ios/Reflection.h"
#include "core/JCJson.h"
#include "core/JCThreadCmdMgr.h"
#include "core/JCWorkerThread.h"
#include "host/test/CapturingSystemLog.h"

#include <gtest/gtest.h>

#include <future>

using namespace orva;
using nlohmann::json;

namespace {

// The count lives in the object, so its value shows whether two calls reached the same instance or
// a new one.
struct Counter : ReflectionObject {
    int count = 0;
};
struct Other : ReflectionObject {};

// A test class standing where the app's bridge class stands.
class ReflectionTest : public ::testing::Test {
protected:
    // The registry is reached through static functions, so these classes are visible to any
    // Reflection object, not just to the fixture's own member.
    void SetUp() override {
        ReflectionClass bridge;
        bridge.name = "TestBridge";
        bridge.create = [] { return std::make_unique<Counter>(); };
        bridge.isInstance = [](const ReflectionObject& o) {
            return dynamic_cast<const Counter*>(&o) != nullptr;
        };
        // Records the argument as JSON text, which keeps a string's quotes and escapes and so
        // shows its type as well as its content. The colon in the name goes with one expected
        // argument.
        bridge.classMethods["echo:"] = [this](const ReflectionClass::Args& a) {
            calls.push_back(a[0].dump());
            return ReflectionResult::none();
        };
        bridge.classMethods["upper:"] = [](const ReflectionClass::Args& a) {
            std::string s = a[0].get<std::string>();
            for (auto& c : s)
                c = char(std::toupper(static_cast<unsigned char>(c)));
            return ReflectionResult::of(s);
        };
        bridge.classMethods["nothing"] = [](const ReflectionClass::Args&) {
            return ReflectionResult::of(nullptr);
        };
        // Records the call before reporting an unsupported return type, so a test can see that the
        // body ran although the reply is empty.
        bridge.classMethods["count"] = [this](const ReflectionClass::Args&) {
            calls.push_back("count");
            return ReflectionResult::unsupported("i");
        };
        // The static_cast relies on the caller having matched the object against the class through
        // isInstance before it gets here.
        bridge.instanceMethods["bump"] = [](ReflectionObject& o, const ReflectionClass::Args&) {
            return ReflectionResult::of(++static_cast<Counter&>(o).count);
        };
        Reflection::registerClass(bridge);
        ReflectionClass other;
        other.name = "OtherClass";
        other.create = [] { return std::make_unique<Other>(); };
        other.isInstance = [](const ReflectionObject& o) {
            return dynamic_cast<const Other*>(&o) != nullptr;
        };
        Reflection::registerClass(other);
    }
    // The echo and count lambdas hold the fixture's this pointer, so they must leave the registry
    // before the fixture is destroyed.
    void TearDown() override {
        Reflection::unregisterClass("TestBridge");
        Reflection::unregisterClass("OtherClass");
    }

    host::CapturingSystemLog log;
    Reflection reflection;
    std::vector<std::string> calls;
};

} // namespace

TEST_F(ReflectionTest, ClassMethodsGetTheArrayElementsAndAnswerByReturnKind) {
    EXPECT_EQ(reflection.callMethod(-1, "TestBridge", "echo:", R"(["{\"a\":1}"])"), "{}");
    // The one array element is a string that happens to contain JSON. It reaches the method as a
    // string, not as a parsed object, so its dump has outer quotes and escaped inner ones.
    EXPECT_EQ(calls, std::vector<std::string>{R"("{\"a\":1}")"});
    EXPECT_EQ(json::parse(reflection.callMethod(-1, "TestBridge", "upper:", R"(["abc"])")),
              json({{"v", "ABC"}}));
    EXPECT_EQ(json::parse(reflection.callMethod(-1, "TestBridge", "nothing", "[]")), json::object());
    EXPECT_EQ(reflection.callMethod(-1, "TestBridge", "count", "[]"), "{}");
    EXPECT_EQ(calls.back(), "count"); // it ran
    EXPECT_TRUE(log.contains("method return type i not supported"));
}

TEST_F(ReflectionTest, RefusalsAnswerEmptyObjectsWithTheirMessages) {
    struct Case {
        int id;
        const char* cls;
        const char* method;
        const char* param;
        const char* message;
    };
    const Case cases[] = {
        {-1, "NSFileManager", "defaultManager", "[]",
         "reflection error : can not find class [NSFileManager]"},
        {-1, "TestBridge", "echo:", "[]", "reflection error: argument number is [0] but need [1]"},
        {-1, "TestBridge", "echo:", R"(["a","b"])", "reflection error: argument number is [2] but need [1]"},
        {-1, "TestBridge", "echo:", R"({"a":1})", "reflection error"},
        {-1, "TestBridge", "echo:", "not json", "reflection error"},
        {-1, "TestBridge", "missing:", R"([1])", "reflection error: can not find method signature"},
        {-1, "TestBridge", "<init>", "[]", "reflection error: can not find method signature"},
        {5, "TestBridge", "bump", "[]", "reflection error : can not find object id [5]"},
    };
    // The log is cleared for each row because several messages share a prefix, and an earlier
    // row's entry could otherwise satisfy a later check.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        log.clear();
        EXPECT_EQ(reflection.callMethod(c.id, c.cls, c.method, c.param), "{}");
        EXPECT_TRUE(log.contains(c.message));
    }
    // No row got as far as a recording method, so the argument checks come before the call.
    EXPECT_TRUE(calls.empty());
}

TEST_F(ReflectionTest, ArgumentsNestedDeeperThanAnyRealOneAreRefused) {
    // One argument inside the argument list, itself nested `depth` arrays deep.
    const auto nested = [](size_t depth) {
        // The outer brackets add a level: depth 2 gives "[[[]]]", three levels. So kMaxJsonDepth -
        // 1 lands exactly on the limit and kMaxJsonDepth is one past it.
        return "[" + std::string(depth, '[') + std::string(depth, ']') + "]";
    };
    EXPECT_EQ(reflection.callMethod(-1, "TestBridge", "echo:", nested(kMaxJsonDepth - 1)), "{}");
    ASSERT_EQ(calls.size(), 1u);
    // The second depth is about a million levels, far beyond what code recursing once per level
    // could count on having stack for.
    for (const size_t depth : {size_t(kMaxJsonDepth), size_t(1) << 20}) {
        log.clear();
        EXPECT_EQ(reflection.callMethod(-1, "TestBridge", "echo:", nested(depth)), "{}");
        EXPECT_TRUE(log.contains("reflection error"));
    }
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(ReflectionTest, InitKeepsObjectsByIdUntilCleared) {
    EXPECT_EQ(reflection.callMethod(7, "TestBridge", "<init>", "[]"), "{}");
    EXPECT_EQ(json::parse(reflection.callMethod(7, "TestBridge", "bump", "[]")), json({{"v", 1}}));
    EXPECT_EQ(json::parse(reflection.callMethod(7, "TestBridge", "bump", "[]")), json({{"v", 2}}));
    // Id 7 exists but holds a Counter, so the class check refuses it before any lookup of the
    // method matters.
    EXPECT_EQ(reflection.callMethod(7, "OtherClass", "bump", "[]"), "{}");
    EXPECT_TRUE(log.contains("reflection error : object of id [7] is not king of class [OtherClass]"));
    // Replacing the object drops its count of 2, so the next bump answers 1 and not 3.
    reflection.callMethod(7, "TestBridge", "<init>", "[]"); // a new object under the same id
    EXPECT_EQ(json::parse(reflection.callMethod(7, "TestBridge", "bump", "[]")), json({{"v", 1}}));
    reflection.clearReflectionObjects();
    log.clear();
    EXPECT_EQ(reflection.callMethod(7, "TestBridge", "bump", "[]"), "{}");
    EXPECT_TRUE(log.contains("reflection error : can not find object id [7]"));
}

TEST_F(ReflectionTest, RepliesAreWrappedAndPostedToTheJSThread) {
    const json reply = json::parse(Reflection::buildReply("TestBridge", "oTj_OnOrder", nullptr));
    EXPECT_EQ(reply, json({{"objId", -1}, {"cName", "TestBridge"}, {"mName", "oTj_OnOrder"}, {"v", ""}}));
    const json text = "{\"state\":1}";
    // The value is a JSON string whose text looks like an object, and it must stay a string inside
    // the reply.
    EXPECT_EQ(json::parse(Reflection::buildReply("TestBridge", "oTj_X", &text))["v"], "{\"state\":1}");

    JCWorkerThread js;
    js.start();
    JCThreadCmdMgr target;
    target.setThread(0, &js);
    std::promise<std::thread::id> ran;
    // The task captures the promise by reference, so the test waits on its future below before the
    // promise can go out of scope.
    target.postToJS([&] { ran.set_value(std::this_thread::get_id()); });
    reflection.callbackToJSWithClassName("TestBridge", "oTj_Y", &text, &target); // no context there: logged
    EXPECT_NE(ran.get_future().get(), std::this_thread::get_id());
    reflection.callbackToJSWithClassName("TestBridge", "oTj_Y", &text, nullptr); // no target: dropped
    // Stops the worker while target and the other locals are still alive, as they are destroyed
    // only at the end of the test.
    js.stop();
}
