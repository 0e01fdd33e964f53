// RatingPrompt: the store's prompt asking the user to rate the app. Main thread only.
// Headless, the request is logged.
#pragma once

namespace orva::host {

class RatingPrompt {
public:
    virtual ~RatingPrompt() = default;
    // Whether the store offers the prompt here.
    virtual bool isAvailable() = 0;
    virtual void request() = 0;
};

// The platform's prompt, or the logging one when none is installed.
RatingPrompt& ratingPrompt();

} // namespace orva::host
