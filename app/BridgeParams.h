// BridgeParams: the keys of one bridge call's JSON object, read the forgiving way the
// bridge's callers expect: a missing key (or one of another type) reads as absent, 0 or
// false; numbers read as strings give their text, numeric strings read as numbers give
// their leading number.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace orva::app {

class BridgeParams {
public:
    explicit BridgeParams(nlohmann::json object) : m_object(std::move(object)) {}

    std::optional<std::string> string(const char* key) const;
    std::string string(const char* key, const std::string& fallback) const {
        return string(key).value_or(fallback);
    }
    double number(const char* key) const;
    int64_t integer(const char* key) const;
    bool boolean(const char* key) const;

private:
    const nlohmann::json* find(const char* key) const;
    nlohmann::json m_object;
};

} // namespace orva::app
