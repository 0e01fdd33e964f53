/*
 * Offers static helpers that keep no state of their own between calls; the device id lives in the
 * keychain. System features are reached through the host objects, and the hexadecimal and URL
 * checks rest on the private functions at the top. The alert helpers build an alert, add its
 * actions and present it in one call, then return it to the caller.
 */
#include "app/Utils.h"

#include "app/LanguageWrapper.h"
#include "core/JCLog.h"
#include "host/KeychainItem.h"
#include "host/RatingPrompt.h"
#include "host/SystemSound.h"
#include "host/UrlOpener.h"

#include <cctype>
#include <random>

namespace orva::app {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The leading hexadecimal digits of a group of one or two; 0 when it has none.
uint8_t hexGroup(const std::string& hex, size_t at, size_t length) {
    // The caller keeps at + length within the text. Reading ends at the first character that is no
    // digit, so "4g" gives 4 and "g4" gives 0.
    unsigned value = 0;
    for (size_t i = at; i < at + length; ++i) {
        const int d = hexDigit(hex[i]);
        if (d < 0) break;
        value = value * 16 + unsigned(d);
    }
    return uint8_t(value);
}

std::string newDeviceId() {
    std::random_device device;
    std::uniform_int_distribution<int> byte(0, 255);
    uint8_t bytes[16];
    for (uint8_t& b : bytes)
        b = uint8_t(byte(device));
    // Only the upper bits are overwritten: 0xAB becomes 0x4B here, and 0xFF becomes 0xBF in byte
    // 8. The other bits stay random.
    bytes[6] = uint8_t((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = uint8_t((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    static const char* digits = "0123456789ABCDEF";
    std::string id;
    for (uint8_t b : bytes) {
        id += digits[b >> 4];
        id += digits[b & 15];
    }
    return id;
}

bool isWebUrl(const std::string& url) {
    const size_t colon = url.find(':');
    if (colon == std::string::npos) return false;
    std::string scheme = url.substr(0, colon);
    for (char& c : scheme)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return (scheme == "http" || scheme == "https") && url.compare(colon, 3, "://") == 0 &&
           url.size() > colon + 3;
}

} // namespace

void Utils::vibrate(unsigned soundId) {
    host::systemSound().play(soundId == 1519 || soundId == 1520 || soundId == 1521 ? soundId : 4095);
}

std::string Utils::getUUIDFromKeychain() {
    host::KeychainItem item("uuid");
    std::string id = item.data();
    if (id.empty()) {
        if (!item.setData(newDeviceId())) logInfo("!!! the device id could not be stored");
        // Read back so that the result is what the keychain holds, not merely what was generated.
        id = item.data();
    }
    return id;
}

bool Utils::openURL(const std::string& url) {
    // Only web pages: no other scheme reaches the system's handlers.
    if (!isWebUrl(url)) {
        logInfo("!!! openURL refused a URL that is not http or https");
        return false;
    }
    if (!host::urlOpener().canOpen(url)) return false;
    host::urlOpener().open(url);
    return true;
}

void Utils::requestScore() {
    host::RatingPrompt& prompt = host::ratingPrompt();
    if (prompt.isAvailable()) prompt.request();
}

std::optional<std::string> Utils::objectToJson(const nlohmann::json* object) {
    if (!object) return std::string();
    if (!object->is_object() && !object->is_array()) return std::nullopt;
    // With its default settings dump throws on text that is not valid UTF-8; the catch turns that
    // into the same empty optional a number or string gets.
    try {
        return object->dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

std::optional<std::vector<uint8_t>> Utils::convertHexStrToData(const std::string& hex) {
    if (hex.empty()) return std::nullopt;
    std::vector<uint8_t> bytes;
    size_t at = 0;
    // Taking the odd digit first leaves an even rest, so each pair in the loop lies inside the
    // text: "ABC" becomes 0x0A, 0xBC. A bad digit cuts its own group short and does not fail the
    // call.
    if (hex.size() % 2) {
        bytes.push_back(hexGroup(hex, 0, 1));
        at = 1;
    }
    for (; at < hex.size(); at += 2)
        bytes.push_back(hexGroup(hex, at, 2));
    return bytes;
}

// Tabs and other white space stay: "a b\tc" becomes "ab\tc".
std::string Utils::removeSpaceAndNewline(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != ' ' && c != '\r' && c != '\n') out += c;
    return out;
}

// A null title picks the default, while an empty one is kept as empty. The content is used as
// given, so callers localize it first.
std::shared_ptr<AlertController> Utils::alertWithTitle(const std::string* title, const std::string& content,
                                                       std::function<void()> handler) {
    auto alert = std::make_shared<AlertController>(
        title ? *title : LanguageWrapper::LocalizedString("Common.Prompt.Title2"), content);
    alert->addAction({LanguageWrapper::LocalizedString("Common.Button.OK"), AlertController::Style::Default,
                      std::move(handler)});
    alert->present();
    return alert;
}

// Unlike alertWithTitle this takes keys, not finished texts, and localizes both. The refusing
// action carries no handler; only the other one opens the settings.
std::shared_ptr<AlertController> Utils::gotoAppSettingWithTitle(const std::string& titleKey,
                                                                const std::string& contentKey) {
    auto alert = std::make_shared<AlertController>(LanguageWrapper::LocalizedString(titleKey),
                                                   LanguageWrapper::LocalizedString(contentKey));
    alert->addAction(
        {LanguageWrapper::LocalizedString("Common.Button.Refuse"), AlertController::Style::Cancel, {}});
    alert->addAction({LanguageWrapper::LocalizedString("Common.Button.GoSetting"),
                      AlertController::Style::Destructive, [] { host::urlOpener().openAppSettings(); }});
    alert->present();
    return alert;
}

} // namespace orva::app
