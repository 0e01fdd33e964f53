// JCFileResManager: owns one JCFileRes per URL text for the life of a script context. The
// engine root creates it after the download manager and gives it the command target (the JS
// thread); the script runtime clears it on reload. getRes and clearAllRes lock, so the JS and
// render threads may both look resources up. Local file URLs are served only from the allowed
// roots (the package, cache and data folders). Once the script has made an AppCache, the
// manager holds its server-file cache, which every non-local load consults.
#pragma once

#include "resource/JCFileRes.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orva {

class IQuarnThreadCmdMgr;
class JCDownloadMgr;
class JCServerFileCache;

class JCFileResManager {
public:
    explicit JCFileResManager(JCDownloadMgr* downloadMgr);
    ~JCFileResManager();
    JCFileResManager(const JCFileResManager&) = delete;
    JCFileResManager& operator=(const JCFileResManager&) = delete;

    // Never null; valid until clearAllRes.
    JCFileRes* getRes(const char* url, int32_t connTimeout = 0, int32_t optTimeout = 0);
    void clearAllRes();

    void setCmdMgr(IQuarnThreadCmdMgr* cmdMgr) { m_pCmdMgr = cmdMgr; }
    IQuarnThreadCmdMgr* cmdMgr() const { return m_pCmdMgr; }
    JCDownloadMgr* downloadMgr() const { return m_pDownloadMgr; }
    void setIgnoreCase(bool ignore) { m_bIgnoreCase = ignore; }
    bool ignoreCase() const { return m_bIgnoreCase; }
    const std::vector<std::string>& cacheableExtensions() const { return m_vCacheableExt; }

    // The cache in use, or null. Loads and downloads keep a share of the one they started
    // with, so replacing it never pulls it from under a lookup or a write.
    std::shared_ptr<JCServerFileCache> serverFileCache() const;
    void setServerFileCache(std::shared_ptr<JCServerFileCache> cache);

    // Folders local files may be read from. Without any, the runtime's package and cache
    // folders are used; with none of those either, local files are refused.
    void addAllowedRoot(const std::string& root);
    bool isLocalPathAllowed(const std::string& path) const;
    size_t resourceCount();

private:
    std::shared_ptr<JCServerFileCache> m_pServerFileCache;
    bool m_bIgnoreCase = false;
    mutable std::recursive_mutex m_Mutex;
    std::vector<std::string> m_vCacheableExt{".png", ".jpg", ".wav", ".ogg"};
    IQuarnThreadCmdMgr* m_pCmdMgr = nullptr;
    JCDownloadMgr* m_pDownloadMgr;
    std::map<std::string, std::shared_ptr<JCFileRes>> m_mapRes;
    std::vector<std::string> m_vAllowedRoots;
};

} // namespace orva
