// Small text helpers for the script sources tests build.
#pragma once

#include <string>

namespace orva::test {

// Every occurrence of `from` replaced by `to` (tests put server URLs into game scripts so).
inline std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    if (from.empty()) return text;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

} // namespace orva::test
