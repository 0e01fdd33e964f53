// The binder of the delay-loaded libraries' stubs (cmake/QuarnDelayLoad.cmake). A library
// delay-loaded this way is not a dependency of the program: it is loaded, by its soname, at
// the first call into any of its functions, and each function is looked up at its own first
// call. A library or function that cannot be loaded then stops the program with a message
// naming it, as the dynamic loader would have at the start.
#pragma once

#include <cstdint>

extern "C" {

// One library's record, laid out by the generated stubs.
struct DelayLoadedLibrary {
    const char* soname;
    const char* const* names; // the functions, by index
    void** slots;             // where each stub jumps: the binder's way in until bound
    void* handle;             // the library once loaded
};

// Loads the library if it is not yet, and returns the function at the index, which from now
// on its stub jumps to directly.
[[gnu::visibility("hidden")]] void* quarn_delay_load_bind(DelayLoadedLibrary* library, uint32_t index);
}
