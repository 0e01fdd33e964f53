#include "host/linux/delayload/DelayLoad.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

[[noreturn]] void cannotBind(const char* what, const char* name, const char* error) {
    // As the loader fails a program whose library is missing: the program cannot go on.
    std::fprintf(stderr, "quarn: can't load %s %s: %s\n", what, name, error ? error : "not found");
    std::abort();
}

} // namespace

// Called from the trampoline at a function's first call; threads racing to the same first call
// each bind it, to the same address.
void* quarn_delay_load_bind(DelayLoadedLibrary* library, uint32_t index) {
    static std::mutex s_mutex;
    std::lock_guard lock(s_mutex);
    if (!library->handle) {
        // Global, as a library the program was linked with would be; loaded for good.
        library->handle = dlopen(library->soname, RTLD_NOW | RTLD_GLOBAL);
        if (!library->handle) cannotBind("library", library->soname, dlerror());
    }
    const char* name = library->names[index];
    void* function = dlsym(library->handle, name);
    if (!function) cannotBind("function", name, dlerror());
    // Stubs read the slot without the lock: one aligned word, written whole.
    __atomic_store_n(&library->slots[index], function, __ATOMIC_RELEASE);
    return function;
}
