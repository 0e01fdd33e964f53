/*
 * Finds a registered class by name and a method by selector, runs it with arguments parsed from
 * JSON text and answers in JSON text. callMethod chooses the target from the object id and method
 * name, and invoke checks the selector and the arguments before the method runs. Failed lookups
 * and checks are logged and answered with "{}", the same answer a void method gives. The class
 * table and the object maps have separate locks, and neither is held while a bridged method runs.
 */
#include "platform/ios/Reflection.h"

#include "core/IQuarnThreadCmdMgr.h"
#include "core/JCJson.h"
#include "core/JCLog.h"
#include "core/JSRun.h"

#include <algorithm>

namespace orva {

namespace {

// A function-local static is built on first use, so a class can be registered from another file's
// static initializer without depending on initialization order.
std::mutex& tableMutex() {
    static std::mutex s_mutex;
    return s_mutex;
}

std::map<std::string, std::shared_ptr<const ReflectionClass>>& table() {
    static std::map<std::string, std::shared_ptr<const ReflectionClass>> s_table;
    return s_table;
}

// Hands out shared ownership, so a call already under way keeps its class entry even if the class
// is unregistered or replaced meanwhile.
std::shared_ptr<const ReflectionClass> findClass(const std::string& name) {
    std::lock_guard lock(tableMutex());
    auto it = table().find(name);
    return it == table().end() ? nullptr : it->second;
}

// Whether a kept object is an instance of the class or of one of its subclasses.
bool isKindOf(const ReflectionObject& object, const ReflectionClass& cls) {
    // A class registered without an isInstance test matches no object, so its instance methods
    // cannot be reached.
    return cls.isInstance && cls.isInstance(object);
}

} // namespace

void Reflection::registerClass(ReflectionClass cls) {
    std::lock_guard lock(tableMutex());
    // The name is copied first because cls is moved from on the next line. Registering a name
    // again replaces the earlier entry.
    auto name = cls.name;
    table()[name] = std::make_shared<const ReflectionClass>(std::move(cls));
}

void Reflection::unregisterClass(const std::string& name) {
    std::lock_guard lock(tableMutex());
    table().erase(name);
}

std::string Reflection::callMethod(int objID, const std::string& className, const std::string& methodName,
                                   const std::string& param) {
    auto cls = findClass(className);
    if (!cls) {
        logInfo("reflection error : can not find class [%s]", className.c_str());
        return "{}";
    }
    // Id -1 means no object: the selector is looked up among the class methods.
    if (objID == -1) {
        if (methodName.empty()) {
            logInfo("reflection error");
            return "{}";
        }
        return invoke(*cls, true, nullptr, methodName, param);
    }
    if (methodName == "<init>") {
        // The factory runs before m_lock is taken, and a null factory or null result leaves the
        // maps untouched.
        std::shared_ptr<ReflectionObject> object = cls->create ? cls->create() : nullptr;
        if (!object) {
            logInfo("reflection error : alloc init class [%s] object failed", className.c_str());
            return "{}";
        }
        std::lock_guard lock(m_lock);
        // Reusing an id replaces its object, so the old object's reverse entry must go too, or
        // m_pObjectToIDDic would keep a pointer to an object no longer held.
        if (auto old = m_pIDToObjectDic.find(objID); old != m_pIDToObjectDic.end())
            m_pObjectToIDDic.erase(old->second.get());
        m_pIDToObjectDic[objID] = object;
        m_pObjectToIDDic[object.get()] = objID;
        return "{}";
    }
    // This copy keeps the object alive through the call even if clearReflectionObjects runs
    // meanwhile. The lock is released before the method runs, so the method may itself call back
    // into this class.
    std::shared_ptr<ReflectionObject> object;
    {
        std::lock_guard lock(m_lock);
        auto it = m_pIDToObjectDic.find(objID);
        if (it != m_pIDToObjectDic.end()) object = it->second;
    }
    if (!object) {
        logInfo("reflection error : can not find object id [%i]", objID);
        return "{}";
    }
    if (!isKindOf(*object, *cls)) {
        logInfo("reflection error : object of id [%i] is not king of class [%s]", objID, className.c_str());
        return "{}";
    }
    if (methodName.empty()) {
        logInfo("reflection error");
        return "{}";
    }
    return invoke(*cls, false, object.get(), methodName, param);
}

std::string Reflection::invoke(const ReflectionClass& cls, bool isStatic, ReflectionObject* target,
                               const std::string& selector, const std::string& param) {
    // Testing here means the at() calls further down find their entry and do not throw.
    const bool known = isStatic ? cls.classMethods.count(selector) : cls.instanceMethods.count(selector);
    if (!known) {
        logInfo("reflection error: can not find method signature");
        return "{}";
    }
    nlohmann::json args = parseJsonText(param);
    // The parameters must be a JSON array, so a method without arguments still needs "[]".
    if (args.is_discarded() || !args.is_array()) {
        logInfo("reflection error");
        return "{}";
    }
    // For example "pay_req:" has one colon and needs an array of one element; "a:b:" needs two.
    const size_t need = size_t(std::count(selector.begin(), selector.end(), ':'));
    if (args.size() != need) {
        logInfo("reflection error: argument number is [%lu] but need [%lu]",
                static_cast<unsigned long>(args.size()), static_cast<unsigned long>(need));
        return "{}";
    }
    ReflectionClass::Args list(args.begin(), args.end());
    ReflectionResult result =
        isStatic ? cls.classMethods.at(selector)(list) : cls.instanceMethods.at(selector)(*target, list);
    switch (result.kind) {
    case ReflectionResult::Void:
        return "{}";
    case ReflectionResult::Unsupported:
        logInfo("method return type %s not supported", result.unsupportedType.c_str());
        return "{}";
    case ReflectionResult::Object:
        break;
    }
    logInfo("method return type %s", "@");
    nlohmann::json answer = nlohmann::json::object();
    // A null object leaves the answer empty, so a method that returned nil also gives "{}".
    if (!result.object.is_null()) answer["v"] = result.object;
    try {
        return answer.dump(2);
    } catch (const nlohmann::json::exception& e) {
        // dump throws on strings that are not valid UTF-8; the method has already run by then, and
        // just its answer is lost.
        logInfo("%s %s", e.what(), e.what());
        return "{}";
    }
}

std::string Reflection::buildReply(const std::string& className, const std::string& methodName,
                                   const nlohmann::json* value) {
    nlohmann::json reply = {{"objId", -1}, {"cName", className}, {"mName", methodName}};
    // Without a value "v" is an empty string, so the key is present in the reply either way.
    reply["v"] = value ? *value : nlohmann::json("");
    try {
        return reply.dump(2);
    } catch (const nlohmann::json::exception&) {
        logInfo("callbackToJS error");
        return {};
    }
}

void Reflection::callbackToJSWithClassName(const std::string& className, const std::string& methodName,
                                           const nlohmann::json* value, IQuarnThreadCmdMgr* target) {
    // The reply is built before posting, so value need not outlive this call; the posted task owns
    // its own string. An empty string is buildReply's sign of failure and nothing is posted.
    std::string json = buildReply(className, methodName, value);
    if (json.empty() || !target) return;
    target->postToJS([json = std::move(json)] { evalPlatCallBack(json); });
}

void Reflection::clearReflectionObjects() {
    std::lock_guard lock(m_lock);
    // Both maps are cleared under one lock because the second holds raw pointers to objects owned
    // by the first.
    m_pIDToObjectDic.clear();
    m_pObjectToIDDic.clear();
}

void evalPlatCallBack(const std::string& json) {
    // The JSON text is placed in the call as a JavaScript expression, so the script function
    // receives an object, not a string.
    __JSRun::Run("quarn.platCallBack(" + json + ")");
    // Replies may carry receipts or tokens: log their size, not their text.
    logInfo("quarn.platCallBack reply of %zu bytes", json.size());
}

} // namespace orva
