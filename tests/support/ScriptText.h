// Small text helpers for the script sources tests build and the output they read back.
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

// How many times `what` stands in `text`, none overlapping.
inline size_t countOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

// Whether `then` stands in `text` after the first `first`.
inline bool appearsInOrder(const std::string& text, const std::string& first, const std::string& then) {
    const size_t at = text.find(first);
    return at != std::string::npos && text.find(then, at) != std::string::npos;
}

} // namespace orva::test
