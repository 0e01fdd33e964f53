#include "resource/ClientTlsContexts.h"

#include "core/JCLog.h"

#include <openssl/ssl.h>
#include <sys/stat.h>

#include <map>
#include <mutex>

namespace orva {
namespace {

struct Shared {
    SSL_CTX* m_pContext = nullptr;
    // What the file was when it was read: a changed file gives a new context.
    struct timespec m_ModifiedAt {};
    off_t m_nSize = -1;
};

std::mutex& sharedMutex() {
    static std::mutex s_mutex;
    return s_mutex;
}

std::map<std::string, Shared>& sharedContexts() {
    static auto* s_pContexts = new std::map<std::string, Shared>();
    return *s_pContexts;
}

SSL_CTX* makeContext(const std::string& caFile) {
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (!context) return nullptr;
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    const bool loaded = caFile.empty() ? SSL_CTX_set_default_verify_paths(context) == 1
                                       : SSL_CTX_load_verify_locations(context, caFile.c_str(), nullptr) == 1;
    if (!loaded) LOGE("WebSocket: the CA certificates of [%s] could not be loaded", caFile.c_str());
    return context;
}

} // namespace

ssl_ctx_st* acquireClientTlsContext(const std::string& caFile) {
    struct stat st {};
    const bool exists = !caFile.empty() && ::stat(caFile.c_str(), &st) == 0;
    std::lock_guard lock(sharedMutex());
    Shared& shared = sharedContexts()[caFile];
    const bool same = caFile.empty() || (exists && shared.m_nSize == st.st_size &&
                                         shared.m_ModifiedAt.tv_sec == st.st_mtim.tv_sec &&
                                         shared.m_ModifiedAt.tv_nsec == st.st_mtim.tv_nsec);
    if (!shared.m_pContext || !same) {
        SSL_CTX* fresh = makeContext(caFile);
        if (!fresh) return nullptr;
        // Sockets still holding the old one keep it until they end.
        if (shared.m_pContext) SSL_CTX_free(shared.m_pContext);
        shared.m_pContext = fresh;
        shared.m_ModifiedAt = exists ? st.st_mtim : timespec{};
        shared.m_nSize = exists ? st.st_size : -1;
    }
    SSL_CTX_up_ref(shared.m_pContext);
    return shared.m_pContext;
}

void releaseClientTlsContext(ssl_ctx_st* context) {
    if (context) SSL_CTX_free(context);
}

} // namespace orva
