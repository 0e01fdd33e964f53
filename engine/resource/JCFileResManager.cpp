/*
 * Maps each URL text to one shared resource object and hands out raw pointers to it, creating and
 * loading the object on the first request. A single recursive mutex guards the map, the
 * server-file cache pointer and the allowed folders. Work that needs no lock, such as path checks
 * or dropping old objects, is done on copies taken out of the locked block.
 */
#include "resource/JCFileResManager.h"

#include "core/JCRuntimeGlobals.h"
#include "resource/JCIosFileSource.h"
#include "resource/JCServerFileCache.h"

#include <utility>

namespace orva {

JCFileResManager::JCFileResManager(JCDownloadMgr* downloadMgr) : m_pDownloadMgr(downloadMgr) {}

JCFileResManager::~JCFileResManager() {
    clearAllRes();
}

JCFileRes* JCFileResManager::getRes(const char* url, int32_t connTimeout, int32_t optTimeout) {
    const std::string key = url ? url : "";
    std::lock_guard lock(m_Mutex);
    auto it = m_mapRes.find(key);
    if (it != m_mapRes.end()) {
        if (connTimeout > 0) it->second->m_nConnTimeout = connTimeout;
        if (optTimeout > 0) it->second->m_nOptTimeout = optTimeout;
        return it->second.get();
    }
    auto res = std::make_shared<JCFileRes>(m_pDownloadMgr, this);
    if (connTimeout > 0) res->m_nConnTimeout = connTimeout;
    if (optTimeout > 0) res->m_nOptTimeout = optTimeout;
    JCFileRes* raw = res.get();
    // The entry is stored before load runs, so a lookup of the same URL from inside load finds
    // this object and starts no second one. The recursive mutex lets such a lookup on this thread
    // pass.
    m_mapRes.emplace(key, res);
    raw->load(key.c_str());
    return raw;
}

void JCFileResManager::clearAllRes() {
    std::map<std::string, std::shared_ptr<JCFileRes>> old;
    {
        std::lock_guard lock(m_Mutex);
        old.swap(m_mapRes);
    }
    // Destroyed outside the lock: a resource's callbacks may look other resources up.
    old.clear();
}

std::shared_ptr<JCServerFileCache> JCFileResManager::serverFileCache() const {
    std::lock_guard lock(m_Mutex);
    return m_pServerFileCache;
}

void JCFileResManager::setServerFileCache(std::shared_ptr<JCServerFileCache> cache) {
    // Lives outside the locked block, so if this was the last share the old cache is destroyed
    // after the mutex is released.
    std::shared_ptr<JCServerFileCache> old;
    {
        std::lock_guard lock(m_Mutex);
        old = std::exchange(m_pServerFileCache, std::move(cache));
    }
}

size_t JCFileResManager::resourceCount() {
    std::lock_guard lock(m_Mutex);
    return m_mapRes.size();
}

void JCFileResManager::addAllowedRoot(const std::string& root) {
    std::lock_guard lock(m_Mutex);
    if (!root.empty()) m_vAllowedRoots.push_back(root);
}

bool JCFileResManager::isLocalPathAllowed(const std::string& path) const {
    std::vector<std::string> roots;
    {
        std::lock_guard lock(m_Mutex);
        roots = m_vAllowedRoots;
    }
    if (roots.empty()) {
        const JCRuntimeGlobals& g = runtimeGlobals();
        if (!g.resourceRoot.empty()) roots.push_back(g.resourceRoot);
        if (!g.cacheRoot.empty()) roots.push_back(g.cacheRoot);
    }
    for (const std::string& root : roots)
        if (isPathInsideRoot(path, root)) return true;
    return false;
}

} // namespace orva
