// Utils: the app layer's small shared services: vibration, the device id, opening URLs, the
// rating prompt, JSON texts, hexadecimal bytes and the standard alerts. Main thread only.
#pragma once

#include "app/AlertController.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orva::app {

class Utils {
public:
    // 1519, 1520 and 1521 play those system sounds; any other id the standard vibration.
    static void vibrate(unsigned soundId);
    // The device id kept in the keychain item "uuid": 32 upper-case hexadecimal digits, made
    // on first use and never changed afterwards.
    static std::string getUUIDFromKeychain();
    // Opens http and https URLs with the system; anything else is refused (logged).
    static bool openURL(const std::string& url);
    static void requestScore();
    // Compact JSON of an object or array; the empty text for none; nothing for other values.
    static std::optional<std::string> objectToJson(const nlohmann::json* object);
    // One byte per two hexadecimal digits (an odd-length text begins with a one-digit byte);
    // nothing for an empty text.
    static std::optional<std::vector<uint8_t>> convertHexStrToData(const std::string& hex);
    static std::string removeSpaceAndNewline(const std::string& text);
    // An alert with the title (the localized "Common.Prompt.Title2" when none) and one OK
    // action running the handler, presented at once.
    static std::shared_ptr<AlertController>
    alertWithTitle(const std::string* title, const std::string& content, std::function<void()> handler);
    // The localized alert that offers the app's page in the system settings.
    static std::shared_ptr<AlertController> gotoAppSettingWithTitle(const std::string& titleKey,
                                                                    const std::string& contentKey);
};

} // namespace orva::app
