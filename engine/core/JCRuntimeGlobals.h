// Process-wide values the runtime entry object sets at start-up and the engine reads: screen
// size in pixels, the pending-resize flag and the folders.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace orva {

class JCFileSource;

struct JCRuntimeGlobals {
    std::atomic<int32_t> screenWidth{0};  // pixels, current orientation
    std::atomic<int32_t> screenHeight{0}; // pixels
    std::atomic<bool> resizePending{false};
    std::string cacheRoot;              // root cache path, then the cache folder if one was given
    std::string localCacheDir;          // local cache folder name, may be empty
    std::string resourceRoot;           // the package folder followed by "/"
    std::string packageCacheRoot;       // resourceRoot followed by "cache"
    uint32_t defaultFramebuffer = 0;    // the host view's framebuffer name
    bool glContextCurrent = true;       // at the engine's creation: else the renderer reads GL later
    JCFileSource* fileSource = nullptr; // the package file source, owned by the runtime entry object
};

JCRuntimeGlobals& runtimeGlobals();

// The file or folder of that name under the cache root, joined by one '/' (the root may end
// with one or not); empty without a cache root.
std::string underCacheRoot(const std::string& name);

} // namespace orva
