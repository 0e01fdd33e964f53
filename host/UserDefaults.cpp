/*
 * Reads and writes boolean preferences in a JSON file without caching it. Each lookup parses the
 * whole file. setBool() loads it, changes one key and writes everything back, which keeps the
 * other readable keys.
 */
#include "host/UserDefaults.h"

#include "host/Platform.h"
#include "host/PrivateFile.h"

#include <nlohmann/json.hpp>

namespace orva::host {

namespace {

nlohmann::json load(const std::string& path) {
    auto text = readPrivateFile(path);
    if (!text) return nlohmann::json::object();
    // With exceptions off, bad text yields a discarded value, which fails the is_object() test
    // below.
    nlohmann::json values = nlohmann::json::parse(*text, nullptr, false);
    return values.is_object() ? values : nlohmann::json::object();
}

} // namespace

UserDefaults UserDefaults::standard() {
    return UserDefaults(platform().documentsPath + "/Preferences/defaults.json");
}

bool UserDefaults::boolForKey(const std::string& key) const {
    const nlohmann::json values = load(m_strPath);
    auto it = values.find(key);
    // The type test comes first because get<bool>() throws on other types; a stored 1 reads as
    // false.
    return it != values.end() && it->is_boolean() && it->get<bool>();
}

bool UserDefaults::setBool(const std::string& key, bool value) {
    nlohmann::json values = load(m_strPath);
    values[key] = value;
    std::string text;
    try {
        text = values.dump(2);
    } catch (const nlohmann::json::exception&) {
        // A damaged file's texts that are not UTF-8: start again from this value alone.
        values = nlohmann::json::object({{key, value}});
        text = values.dump(2);
    }
    return writePrivateFile(m_strPath, text + "\n");
}

} // namespace orva::host
