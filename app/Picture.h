// Picture: an image in memory as the app layer handles it (photos, shared images): width
// and height in pixels and RGBA8 bytes, top row first, no padding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orva::app {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;

    bool isValid() const {
        return width > 0 && height > 0 && rgba.size() == size_t(width) * size_t(height) * 4;
    }
};

} // namespace orva::app
