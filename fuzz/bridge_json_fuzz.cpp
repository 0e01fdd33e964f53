// A bridge call's arguments are JSON text written by the game's script: the reflection layer
// decodes them into a selector's arguments and answers with JSON again, and the bridge's
// methods read their keys from a decoded object. The first input byte picks the selector
// and the way it is called; the rest is the JSON text.
#include "app/BridgeParams.h"
#include "app/JSBridge.h"
#include "core/JCJson.h"
#include "platform/ios/Reflection.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <string>

namespace {

class Echo : public orva::ReflectionObject {};

// A class whose methods answer what they were given, so replies are built from the input.
void registerEcho() {
    orva::ReflectionClass cls;
    cls.name = "FuzzEcho";
    cls.create = [] { return std::make_unique<Echo>(); };
    cls.isInstance = [](const orva::ReflectionObject& o) { return dynamic_cast<const Echo*>(&o) != nullptr; };
    for (const char* selector : {"none", "one:", "two:and:"}) {
        cls.classMethods[selector] = [](const orva::ReflectionClass::Args& args) {
            return args.empty() ? orva::ReflectionResult::none() : orva::ReflectionResult::of(args.front());
        };
        cls.instanceMethods[selector] = [](orva::ReflectionObject&, const orva::ReflectionClass::Args& args) {
            return orva::ReflectionResult::of(nlohmann::json(args));
        };
    }
    orva::Reflection::registerClass(std::move(cls));
}

// Every key the bridge's methods read.
const char* const kKeys[] = {"EncryptedSceneId", "accessKeyId", "authBuffer", "ban", "base64", "bucket",
                             "cancel", "corpId", "dealID", "desc", "enable", "endpoint", "goodID",
                             "height", "host", "id", "img64", "maxTime", "mh", "mw", "name", "opIdx",
                             "openId", "orgName", "path", "platform", "quality", "roomId", "tarName",
                             "thumb", "time", "timeout", "title", "uID", "url", "v", "vidUrl", "width"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::once_flag s_once;
    std::call_once(s_once, registerEcho);
    static orva::Reflection s_reflection;
    if (size == 0) return 0;
    const uint8_t choice = data[0];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    static const char* const kSelectors[] = {"none", "one:", "two:and:", "missing:", ""};
    const std::string selector = kSelectors[choice % std::size(kSelectors)];
    const int objID = (choice & 0x80) ? 7 : -1;
    if (objID != -1) s_reflection.callMethod(objID, "FuzzEcho", "<init>", "[]");
    const std::string reply = s_reflection.callMethod(objID, (choice & 0x40) ? "NoSuchClass" : "FuzzEcho",
                                                      selector, text);
    (void)reply;

    const orva::app::BridgeParams params(orva::app::JSBridge::decodeParams(text));
    for (const char* key : kKeys) {
        (void)params.string(key);
        (void)params.number(key);
        (void)params.integer(key);
        (void)params.boolean(key);
    }
    const nlohmann::json value = orva::parseJsonText(text);
    if (!value.is_discarded()) (void)orva::Reflection::buildReply("FuzzEcho", selector, &value);
    return 0;
}
