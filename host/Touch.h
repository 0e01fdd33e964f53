// Touch: one finger as the host sees it (a window's mouse, or a test's injected touch). The
// identity stays the same from began to ended, like the platform's touch objects.
#pragma once

#include <cstdint>

namespace orva::host {

struct Touch {
    enum Phase { Began = 0, Moved = 1, Stationary = 2, Ended = 3, Cancelled = 4 };
    uintptr_t identity;
    float x; // points, in the view
    float y;
    Phase phase;
};

} // namespace orva::host
