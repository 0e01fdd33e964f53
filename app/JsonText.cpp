/*
 * Appends members to one growing body string, so keys come out in call order and a repeated key is
 * written twice. Each adder goes through key(), which writes the comma and colon; str() adds the
 * braces.
 */
#include "app/JsonText.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>

namespace orva::app {

std::string JsonText::quote(const std::string& text) {
    // The library's default handler throws on bytes that are not UTF-8, hence the replacing one.
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void JsonText::key(const char* name) {
    if (!m_strBody.empty()) m_strBody += ',';
    m_strBody += quote(name);
    m_strBody += ':';
}

JsonText& JsonText::add(const char* name, const std::string& value) {
    key(name);
    m_strBody += quote(value);
    return *this;
}

JsonText& JsonText::add(const char* name, int64_t value) {
    key(name);
    m_strBody += std::to_string(value);
    return *this;
}

JsonText& JsonText::addFixed(const char* name, double value) {
    key(name);
    // JSON has no NaN or infinity.
    if (!std::isfinite(value)) value = 0;
    // The longest finite double takes 317 characters here: sign, 309 digits, point and six
    // decimals.
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%f", value);
    m_strBody += buffer;
    return *this;
}

JsonText& JsonText::addStrings(const char* name, const std::vector<std::string>& values) {
    key(name);
    m_strBody += '[';
    for (size_t i = 0; i < values.size(); ++i) {
        if (i) m_strBody += ',';
        m_strBody += quote(values[i]);
    }
    m_strBody += ']';
    return *this;
}

} // namespace orva::app
