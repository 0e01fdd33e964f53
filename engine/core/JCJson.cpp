#include "core/JCJson.h"

namespace orva {

namespace {
struct TooDeep {};
} // namespace

nlohmann::json parseJsonText(const std::string& text) {
    using Json = nlohmann::json;
    // The callback sees each container as it opens, at the number of containers around it.
    const Json::parser_callback_t bound = [](int depth, Json::parse_event_t event, Json&) {
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
            depth >= kMaxJsonDepth)
            throw TooDeep{};
        return true;
    };
    try {
        return Json::parse(text, bound, false);
    } catch (const TooDeep&) {
        return Json(Json::value_t::discarded);
    }
}

} // namespace orva
