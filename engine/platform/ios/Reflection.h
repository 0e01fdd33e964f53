// Reflection: script-to-native calls by class and selector name, and the native replies to
// script. Only classes registered in the table are reachable: an app class registers its
// name, an optional instance factory, and its class and instance methods with their selector
// names. A selector's argument count is its number of ':'; every argument is a JSON value.
// Replies are wrapped as {"objId","cName","mName","v"} and evaluated on the JS thread as
// quarn.platCallBack(...).
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orva {

class IQuarnThreadCmdMgr;

// What a bridged method returns: nothing, an object (answered as {"v": object}) or a value of
// a type the bridge cannot answer (the method ran; the answer is "{}").
struct ReflectionResult {
    enum Kind { Void, Object, Unsupported } kind = Void;
    nlohmann::json object;       // Object: the value; null means "returned nil"
    std::string unsupportedType; // Unsupported: the return type's name, for the log
    static ReflectionResult none() { return {}; }
    static ReflectionResult of(nlohmann::json v) { return {Object, std::move(v), {}}; }
    static ReflectionResult unsupported(std::string type) { return {Unsupported, nullptr, std::move(type)}; }
};

class ReflectionObject {
public:
    virtual ~ReflectionObject() = default;
};

struct ReflectionClass {
    using Args = std::vector<nlohmann::json>;
    using ClassMethod = std::function<ReflectionResult(const Args&)>;
    using InstanceMethod = std::function<ReflectionResult(ReflectionObject&, const Args&)>;

    std::string name;
    std::function<std::unique_ptr<ReflectionObject>()> create; // "<init>"; null: not creatable
    std::map<std::string, ClassMethod> classMethods;           // by selector, e.g. "pay_req:"
    std::map<std::string, InstanceMethod> instanceMethods;
    // True for instances of this class or of a subclass (kept objects are checked with it).
    std::function<bool(const ReflectionObject&)> isInstance;
};

class Reflection {
public:
    // The table of reachable classes is process-wide: classes register once at start-up.
    static void registerClass(ReflectionClass cls);
    static void unregisterClass(const std::string& name);

    std::string callMethod(int objID, const std::string& className, const std::string& methodName,
                           const std::string& param);
    // Posts the reply's evaluation to the JS thread through the target; dropped without one.
    void callbackToJSWithClassName(const std::string& className, const std::string& methodName,
                                   const nlohmann::json* value, IQuarnThreadCmdMgr* target);
    static std::string buildReply(const std::string& className, const std::string& methodName,
                                  const nlohmann::json* value);
    void clearReflectionObjects();

private:
    std::string invoke(const ReflectionClass& cls, bool isStatic, ReflectionObject* target,
                       const std::string& selector, const std::string& param);

    std::mutex m_lock;
    std::map<int, std::shared_ptr<ReflectionObject>> m_pIDToObjectDic;
    std::map<const ReflectionObject*, int> m_pObjectToIDDic;
};

// The JS-thread task of a reply: quarn.platCallBack(json).
void evalPlatCallBack(const std::string& json);

} // namespace orva
