/*
 * Reads values out of a JSON object with loose type conversion: each reader looks its key up
 * through find() and then tries the JSON types in turn, falling back to an empty, zero or false
 * result.
 */
#include "app/BridgeParams.h"

#include <cmath>
#include <cstdlib>

namespace orva::app {

const nlohmann::json* BridgeParams::find(const char* key) const {
    // A call whose body is an array, null or plain value reads as having no keys.
    if (!m_object.is_object()) return nullptr;
    auto it = m_object.find(key);
    return it == m_object.end() ? nullptr : &*it;
}

std::optional<std::string> BridgeParams::string(const char* key) const {
    const nlohmann::json* v = find(key);
    if (!v) return std::nullopt;
    if (v->is_string()) return v->get<std::string>();
    if (v->is_number_integer()) return v->dump();
    if (v->is_number_float()) {
        const double d = v->get<double>();
        // Whole floats lose their fraction: 3.0 gives 3 where dump() would give 3.0, while 2.5
        // goes through dump(). The 1e15 limit keeps the cast well within int64_t.
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15) return std::to_string(int64_t(d));
        return v->dump();
    }
    if (v->is_boolean()) return std::string(v->get<bool>() ? "1" : "0");
    return std::nullopt;
}

double BridgeParams::number(const char* key) const {
    const nlohmann::json* v = find(key);
    if (!v) return 0;
    if (v->is_number()) return v->get<double>();
    if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
    if (v->is_string()) {
        // Parses the leading number: 12abc gives 12 and abc gives 0. Text such as inf or 1e999 is
        // not finite and gives 0.
        const double d = std::strtod(v->get_ref<const std::string&>().c_str(), nullptr);
        return std::isfinite(d) ? d : 0;
    }
    return 0;
}

int64_t BridgeParams::integer(const char* key) const {
    const nlohmann::json* v = find(key);
    if (!v) return 0;
    if (v->is_number_integer()) return v->get<int64_t>();
    if (v->is_number_unsigned()) return int64_t(v->get<uint64_t>());
    if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
    if (v->is_string()) return std::strtoll(v->get_ref<const std::string&>().c_str(), nullptr, 10);
    if (v->is_number_float()) {
        const double d = v->get<double>();
        // Out-of-range values are not representable: read as 0.
        return std::isfinite(d) && std::fabs(d) < 9.2e18 ? int64_t(d) : 0;
    }
    return 0;
}

bool BridgeParams::boolean(const char* key) const {
    const nlohmann::json* v = find(key);
    if (!v) return false;
    if (v->is_boolean()) return v->get<bool>();
    if (v->is_number()) return v->get<double>() != 0;
    if (v->is_string()) {
        const std::string& s = v->get_ref<const std::string&>();
        size_t i = s.find_first_not_of(" \t\n");
        if (i == std::string::npos) return false;
        const char c = s[i];
        if (c == 'Y' || c == 'y' || c == 'T' || c == 't') return true;
        // Past a sign and leading zeros, a digit from 1 to 9 means true: -007 is true, 0.5 as text
        // is false.
        if (c == '+' || c == '-') ++i;
        while (i < s.size() && s[i] == '0')
            ++i;
        return i < s.size() && s[i] >= '1' && s[i] <= '9';
    }
    return false;
}

} // namespace orva::app
