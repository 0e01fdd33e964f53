// JsonText: the bridge's reply texts, written key by key in the order given: strings with
// JSON's escaping (texts that are not UTF-8 get replacement characters), integers in decimal,
// numbers in fixed notation with six decimals, and ready JSON values as they are.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orva::app {

class JsonText {
public:
    JsonText& add(const char* key, const std::string& value);
    JsonText& add(const char* key, const char* value) { return add(key, std::string(value)); }
    JsonText& add(const char* key, int64_t value);
    JsonText& add(const char* key, int value) { return add(key, int64_t(value)); }
    JsonText& addFixed(const char* key, double value);
    JsonText& addStrings(const char* key, const std::vector<std::string>& values);
    std::string str() const { return "{" + m_strBody + "}"; }

    // A JSON string literal of the text.
    static std::string quote(const std::string& text);

private:
    void key(const char* name);
    std::string m_strBody;
};

} // namespace orva::app
