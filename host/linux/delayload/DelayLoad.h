// The late-loaded libraries (cmake/QuarnDelayLoad.cmake). Such a library is not a dependency of
// the program: the program calls it through generated stubs, and it is loaded by its soname,
// with every function the program calls in it bound to the version it was built against, either
// at the first call into it or when asked for here. Each library has its rule: one whose
// absence turns a feature off is asked for by that feature's callers (loadFeatureLibraries),
// who log the line it gives and go on without the feature; one the program cannot work without
// is loaded at one fixed point (loadRequiredLibraries), where a missing one stops the program
// with a message naming it, as the dynamic loader would have at the start.
#pragma once

#include <cstdint>
#include <string>

extern "C" {

// One library's record, laid out by the generated stubs.
struct DelayLoadedLibrary {
    const char* soname;
    const char* feature;         // what goes off without it; null: the program cannot work without it
    const char* const* names;    // the functions the program calls, by index
    const char* const* versions; // the version each had when built against; null: unversioned
    void** slots;                // where each stub jumps: the binder's way in until bound
    uint32_t count;
    uint32_t flags; // kDelayLoadGlobal
    void* handle;   // the library once loaded
    char* failure;  // why it could not be, once tried
};

// Its symbols serve the libraries loaded after it, as a linked library's would.
constexpr uint32_t kDelayLoadGlobal = 1;

// Loads the library if it is not yet and returns the function at the index, which from now on
// its stub jumps to directly; stops the program when it cannot.
[[gnu::visibility("hidden")]] void* quarn_delay_load_bind(DelayLoadedLibrary* library, uint32_t index);

// The program's libraries (null-ended) and their listing, as the build made them.
[[gnu::visibility("hidden")]] extern DelayLoadedLibrary* const quarn_delay_load_table[];
[[gnu::visibility("hidden")]] extern const char quarn_delay_load_table_listing[];
}

namespace orva {

using DelayLoadTable = DelayLoadedLibrary* const*;

inline DelayLoadTable programLibraries() {
    return quarn_delay_load_table;
}

// The libraries loaded late, their scope, their rule and how many functions the program calls
// in each (what `quarn --libraries` prints and the build writes to late-loaded-libraries.txt).
inline const char* lateLoadedLibraryListing() {
    return quarn_delay_load_table_listing;
}

// Loads the libraries without which `feature` is off (once: later calls give the first answer).
// Empty when they are all there; otherwise the line to log, naming the library and the
// feature. A feature none of the table's libraries has needs nothing.
std::string loadFeatureLibraries(DelayLoadTable table, const char* feature);
inline std::string loadFeatureLibraries(const char* feature) {
    return loadFeatureLibraries(programLibraries(), feature);
}

// Loads every library of the table the program cannot work without, off the threads that call
// them; a missing one stops the program with a message naming it.
void loadRequiredLibraries(DelayLoadTable table);
inline void loadRequiredLibraries() {
    loadRequiredLibraries(programLibraries());
}

} // namespace orva
