// Pasteboard: the platform's general pasteboard for text. Main thread only. On Linux it is
// kept inside the process (the host has no clipboard of its own).
#pragma once

#include <string>

namespace orva::host {

class Pasteboard {
public:
    virtual ~Pasteboard() = default;
    virtual void setString(const std::string& text) = 0;
    virtual std::string string() = 0;
};

// The platform's pasteboard, or the in-process one when none is installed.
Pasteboard& pasteboard();

} // namespace orva::host
