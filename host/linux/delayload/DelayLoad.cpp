#include "host/linux/delayload/DelayLoad.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#if !QUARN_DELAY_LOAD
// Every library is linked as usual.
DelayLoadedLibrary* const quarn_delay_load_table[] = {nullptr};
const char quarn_delay_load_table_listing[] =
    "No library is loaded after the start: all are linked as usual.\n";
#endif

namespace {

// Held while a library is loaded and its slots bound; stubs read the slots without it.
std::mutex s_mutex;

void failLocked(DelayLoadedLibrary& library, const std::string& why) {
    library.failure = strdup(why.c_str());
}

// Loads the library and binds every slot of it, or records why it cannot; under the lock.
bool loadLocked(DelayLoadedLibrary& library) {
    if (library.handle) return true;
    if (library.failure) return false;
    // Loaded for good: its functions may be called until the process ends.
    const int scope = (library.flags & kDelayLoadGlobal) ? RTLD_GLOBAL : RTLD_LOCAL;
    void* handle = dlopen(library.soname, RTLD_NOW | scope);
    if (!handle) {
        const char* error = dlerror();
        failLocked(library, std::string("can't load library ") + library.soname + ": " +
                                (error ? error : "not found"));
        return false;
    }
    std::vector<void*> functions(library.count);
    for (uint32_t i = 0; i < library.count; ++i) {
        const char* name = library.names[i];
        const char* version = library.versions[i];
        // The version the program was built against, as the linker records it; the name alone
        // would give the library's newest.
        functions[i] = version ? dlvsym(handle, name, version) : dlsym(handle, name);
        if (!functions[i]) {
            const char* error = dlerror();
            failLocked(library, std::string("can't load function ") + name +
                                    (version ? std::string("@") + version : "") + " from " + library.soname +
                                    ": " + (error ? error : "not found"));
            return false;
        }
    }
    // One aligned word each, written whole, for the stubs that read them without the lock.
    for (uint32_t i = 0; i < library.count; ++i)
        __atomic_store_n(&library.slots[i], functions[i], __ATOMIC_RELEASE);
    library.handle = handle;
    return true;
}

// As the dynamic loader stops a program whose library is missing, with the loader's status.
[[noreturn]] void stopProgram(const DelayLoadedLibrary& library) {
    std::fprintf(stderr, "quarn: %s\n", library.failure);
    std::fflush(stderr);
    _exit(127);
}

} // namespace

// Called from the trampoline at the first call through a stub. A library whose feature's
// callers checked it is loaded by then; one not checked, or a required one before its fixed
// point, is loaded here.
void* quarn_delay_load_bind(DelayLoadedLibrary* library, uint32_t index) {
    std::lock_guard lock(s_mutex);
    if (!loadLocked(*library)) stopProgram(*library);
    return library->slots[index];
}

namespace orva {

std::string loadFeatureLibraries(DelayLoadTable table, const char* feature) {
    for (DelayLoadTable at = table; *at; ++at) {
        DelayLoadedLibrary& library = **at;
        if (!library.feature || std::strcmp(library.feature, feature) != 0) continue;
        std::lock_guard lock(s_mutex);
        if (!loadLocked(library)) return std::string(feature) + " is off: " + library.failure;
    }
    return {};
}

void loadRequiredLibraries(DelayLoadTable table) {
    for (DelayLoadTable at = table; *at; ++at) {
        DelayLoadedLibrary& library = **at;
        if (library.feature) continue;
        std::lock_guard lock(s_mutex);
        if (!loadLocked(library)) stopProgram(library);
    }
}

} // namespace orva
