// JsAppCache: the script class "AppCache" through which the game's loader drives the hot-update
// cache. Constructing it with the game's URL makes a JCServerFileCache for that app, installs
// it in the resource manager in place of the previous one and selects the app; the methods
// read and write the file table, the resource-id files and single cache entries, and answer
// whether a URL needs downloading. Only the newest AppCache's cache is in use: an older
// object whose cache was replaced acts on nothing. JS thread only.
#pragma once

#include "core/bindings/JSCUtil.h"
#include "core/bindings/JSObjNode.h"
#include "core/bindings/JSValueHandle.h"
#include "core/bindings/JsObjBase.h"

#include <JavaScriptCore/JavaScript.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace orva {

class JCServerFileCache;

class JsAppCache : public JsObjBase, public JSObjNode {
public:
    static const JSObjClassInfo s_ClassInfo;

    JsAppCache();
    explicit JsAppCache(const char* appUrl);
    ~JsAppCache() override;

    // Registers the class "AppCache" in the current context.
    static void exportJS();

    uint32_t getCacheSize() const { return 0; }
    void update(const char*, uint32_t, JSValueRef, JSValueRef) {}
    const char* url2Local(const char*) { return ""; }
    bool getEnableCache() const { return m_bEnableCache; }
    void setEnableCache(bool enable) { m_bEnableCache = enable; }
    std::string getResourceID(const char* key);
    void setResourceID(const char* key, const char* value);
    void saveFileTable(const char* text);
    void setFileTable(const char* text);
    void setUrlTransTable(const char* text, int32_t separator);
    void transUrlToCachedUrl(JSValueRef function);
    std::string loadCachedURL(const char* url);
    std::string getCachePath();
    bool isFileTableValid();
    JSValueRef getAppList();
    int64_t getAppSize(const char*) { return 0; }
    bool delAppCache(const char*);
    void delCurAppCache();
    void delAllCache() {}
    bool updateFile(int32_t id, uint32_t checksum, JSBufferArg data, bool force);
    int32_t hashstr(const char* text);
    bool isUrlNeedDownload(const char* url);

private:
    void makeCache();
    // The cache this object made while it is still the one in use; null otherwise.
    std::shared_ptr<JCServerFileCache> cache() const;
    static std::optional<std::string> transformUrl(void* self, const char* url);

    bool m_bEnableCache = true;
    std::string m_strAppUrl;
    std::weak_ptr<JCServerFileCache> m_pCache;
    JSValueHandle m_UrlTransform;
    uint32_t m_nContextGeneration = 0;
    bool m_bRegistered = false;
};

} // namespace orva
