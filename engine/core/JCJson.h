// JCJson: JSON texts that come from outside the engine (bridge arguments from the game's script,
// service answers from servers) are parsed here, with a bound on nesting. The parser itself is
// iterative, but copying, converting or comparing a parsed value recurses once per level, so a
// text a few megabytes deep would run the thread's stack out long after it parsed.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace orva {

// Deeper than any real argument or answer.
constexpr int kMaxJsonDepth = 512;

// The parsed value, or a discarded one (is_discarded()) for a text that is no JSON or nests
// objects and arrays more than kMaxJsonDepth deep.
nlohmann::json parseJsonText(const std::string& text);

} // namespace orva
