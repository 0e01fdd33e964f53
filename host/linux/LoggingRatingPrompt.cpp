// The Linux host has no store: the rating request is logged.
#include "host/Platform.h"
#include "host/RatingPrompt.h"
#include "host/SystemLog.h"

namespace orva::host {
namespace {

class LoggingRatingPrompt final : public RatingPrompt {
public:
    bool isAvailable() override { return true; }
    void request() override { systemLog().write("[store] rating prompt"); }
};

} // namespace

RatingPrompt& ratingPrompt() {
    static LoggingRatingPrompt s_logging;
    RatingPrompt* prompt = platform().ratingPrompt;
    return prompt ? *prompt : s_logging;
}

} // namespace orva::host
