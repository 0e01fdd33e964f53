#include "resource/ClientTlsContexts.h"

#include "core/JCLog.h"

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <sys/stat.h>

#include <map>
#include <mutex>

namespace orva {
namespace {

struct SharedStore {
    X509_STORE* m_pStore = nullptr;
    // What the file was when it was read: a changed file is read again.
    struct timespec m_ModifiedAt {};
    off_t m_nSize = -1;
};

std::mutex& storeMutex() {
    static std::mutex s_mutex;
    return s_mutex;
}

std::map<std::string, SharedStore>& stores() {
    static auto* s_pStores = new std::map<std::string, SharedStore>();
    return *s_pStores;
}

X509_STORE* readStore(const std::string& caFile) {
    X509_STORE* store = X509_STORE_new();
    if (!store) return nullptr;
    const bool loaded = caFile.empty() ? X509_STORE_set_default_paths(store) == 1
                                       : X509_STORE_load_file(store, caFile.c_str()) == 1;
    if (!loaded) LOGE("WebSocket: the CA certificates of [%s] could not be loaded", caFile.c_str());
    return store;
}

// A new reference to the store of caFile's certificates.
X509_STORE* sharedStore(const std::string& caFile) {
    struct stat st {};
    const bool exists = !caFile.empty() && ::stat(caFile.c_str(), &st) == 0;
    std::lock_guard lock(storeMutex());
    SharedStore& shared = stores()[caFile];
    const bool same = caFile.empty() || (exists && shared.m_nSize == st.st_size &&
                                         shared.m_ModifiedAt.tv_sec == st.st_mtim.tv_sec &&
                                         shared.m_ModifiedAt.tv_nsec == st.st_mtim.tv_nsec);
    if (!shared.m_pStore || !same) {
        X509_STORE* fresh = readStore(caFile);
        if (!fresh) return nullptr;
        // Contexts still holding the old store keep it until they go.
        if (shared.m_pStore) X509_STORE_free(shared.m_pStore);
        shared.m_pStore = fresh;
        shared.m_ModifiedAt = exists ? st.st_mtim : timespec{};
        shared.m_nSize = exists ? st.st_size : -1;
    }
    X509_STORE_up_ref(shared.m_pStore);
    return shared.m_pStore;
}

// The library's own check of each chain finds its connection through an index that every new
// library context replaces, so a socket opened during another's handshake made that one fail
// a good chain. The standard check (chain, then the host name the library set on the
// connection) needs nothing of it.
int verifyChain(X509_STORE_CTX* chain, void*) {
    X509_STORE_CTX_set_verify_cb(chain, [](int ok, X509_STORE_CTX*) { return ok; });
    return X509_verify_cert(chain);
}

} // namespace

ssl_ctx_st* makeClientTlsContext(const std::string& caFile) {
    X509_STORE* store = sharedStore(caFile);
    if (!store) return nullptr;
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (!context) {
        X509_STORE_free(store);
        return nullptr;
    }
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_cert_verify_callback(context, &verifyChain, nullptr);
    SSL_CTX_set_cert_store(context, store); // takes our reference
    return context;
}

void freeClientTlsContext(ssl_ctx_st* context) {
    if (context) SSL_CTX_free(context);
}

} // namespace orva
