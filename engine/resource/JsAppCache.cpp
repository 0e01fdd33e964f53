/*
 * Gives script control over the server file cache that the resource manager uses. Constructing an
 * object makes a new JCServerFileCache and installs it in the manager; the object itself keeps
 * only a weak reference. Most calls go through cache(), which answers only while that same cache
 * is still installed, so an object whose cache was replaced falls back to empty results or does
 * nothing. In the other direction the cache calls transformUrl, which runs a script function, so
 * the destructor has to detach it.
 */
#include "resource/JsAppCache.h"

#include "core/JCHash.h"
#include "core/JCLog.h"
#include "core/JCMemorySurvey.h"
#include "core/JCRuntimeGlobals.h"
#include "core/JCScriptRuntime.h"
#include "core/JCThreadLocals.h"
#include "core/bindings/JSCBindings.h"
#include "core/bindings/JSCClass.h"
#include "resource/JCFileRes.h"
#include "resource/JCFileResManager.h"
#include "resource/JCFileSource.h"
#include "resource/JCFileSystem.h"
#include "resource/JCServerFileCache.h"

#include <boost/filesystem.hpp>

#include <cstdio>
#include <cstring>
#include <vector>

namespace orva {

namespace {

// Null until the script runtime exists, so callers check the result.
JCFileResManager* resManager() {
    return JCScriptRuntime::s_JSRT ? JCScriptRuntime::s_JSRT->m_pFileResMgr : nullptr;
}

} // namespace

const JSObjClassInfo JsAppCache::s_ClassInfo = JSObjClassInfo::declare("JsAppCache", &JSObjNode::s_ClassInfo);

JsAppCache::JsAppCache() {
    m_pClassInfo = &s_ClassInfo;
    makeCache();
}

// A null URL is stored as an empty string, and switchToApp is still called with it. The survey
// entry made here is matched by m_bRegistered, so the destructor releases only what was
// registered.
JsAppCache::JsAppCache(const char* appUrl) {
    m_pClassInfo = &s_ClassInfo;
    makeCache();
    m_strAppUrl = appUrl ? appUrl : "";
    if (std::shared_ptr<JCServerFileCache> c = cache()) c->switchToApp(m_strAppUrl.c_str());
    JCMemorySurvey::getInstance()->newClass("AppCache", 153, this);
    m_bRegistered = true;
}

JsAppCache::~JsAppCache() {
    // Uses the weak reference directly and not cache(): a cache the manager has already replaced
    // may still be held elsewhere and would keep a pointer to this object.
    if (m_bRegistered) JCMemorySurvey::getInstance()->releaseClass("AppCache", this);
    // The cache lives on in the resource manager: it must not call back into this object.
    if (std::shared_ptr<JCServerFileCache> c = m_pCache.lock()) c->clearUrlTransform(this);
    m_UrlTransform.reset();
}

// The new cache takes the place of the manager's current one, so from here on cache() returns null
// for any JsAppCache made earlier. Transform and folder are set before the cache is handed over.
void JsAppCache::makeCache() {
    m_nContextGeneration = JSCBindings::contextGeneration();
    JCFileResManager* manager = resManager();
    if (!manager) {
        LOGE("JsAppCache: no resource manager, the cache is not used");
        return;
    }
    auto created = std::make_shared<JCServerFileCache>();
    created->setUrlTransform(&JsAppCache::transformUrl, this);
    const std::string folder = underCacheRoot("appCache");
    // Without a cache folder nothing may be written.
    if (!folder.empty())
        created->setCachePath(folder.c_str());
    else
        LOGE("JsAppCache: the runtime has no cache folder");
    // Must come before the move below, which leaves created empty.
    m_pCache = created;
    manager->setServerFileCache(std::move(created));
}

// Returns the cache only when it is alive, the manager exists and the manager still uses this very
// one. The shared pointer keeps it alive for the length of the caller's work.
std::shared_ptr<JCServerFileCache> JsAppCache::cache() const {
    std::shared_ptr<JCServerFileCache> mine = m_pCache.lock();
    JCFileResManager* manager = resManager();
    if (!mine || !manager || manager->serverFileCache() != mine) return nullptr;
    return mine;
}

// Static, with the object passed as user, because the cache stores a plain function and a pointer.
// nullopt means script gave no answer: no function set, a thread without a script context, a
// function from an earlier context, or a call that failed.
std::optional<std::string> JsAppCache::transformUrl(void* user, const char* url) {
    auto* self = static_cast<JsAppCache*>(user);
    // Script runs only on its own thread and in the context that stored the function.
    if (!self || !url || !tls::currentJSContext() || self->m_UrlTransform.isEmpty() ||
        self->m_nContextGeneration != JSCBindings::contextGeneration())
        return std::nullopt;
    if (!self->m_UrlTransform.callWithString(url)) return std::nullopt;
    // The call only reports success; its return value is fetched separately and must be read
    // before another call on the handle.
    JSValueRef result = self->m_UrlTransform.getLastResult();
    if (!result) return std::nullopt;
    return jsValueToStdString(tls::currentJSContext(), result);
}

void JsAppCache::exportJS() {
    auto* c = JSCClass<JsAppCache>::getInstance();
    // Without an argument the class makes a cache with no app selected.
    c->addConstructor(new JSCConstructor1<JsAppCache, const char*>());
    c->addProperty("cacheSize", &JsAppCache::getCacheSize);
    c->addMethod("update", &JsAppCache::update);
    c->addMethod("url2Local", &JsAppCache::url2Local);
    c->addProperty("enableCache", &JsAppCache::getEnableCache, &JsAppCache::setEnableCache);
    c->addMethod("getResourceID", &JsAppCache::getResourceID);
    c->addMethod("setResourceID", &JsAppCache::setResourceID);
    c->addMethod("saveFileTable", &JsAppCache::saveFileTable);
    c->addMethod("setFileTable", &JsAppCache::setFileTable);
    c->addMethod("setUrlTransTable", &JsAppCache::setUrlTransTable);
    c->addMethod("transUrlToCachedUrl", &JsAppCache::transUrlToCachedUrl);
    c->addMethod("loadCachedURL", &JsAppCache::loadCachedURL);
    c->addMethod("getCachePath", &JsAppCache::getCachePath);
    c->addMethod("isFileTableValid", &JsAppCache::isFileTableValid);
    c->addMethod("getAppList", &JsAppCache::getAppList);
    c->addMethod("getAppSize", &JsAppCache::getAppSize);
    c->addMethod("delAppCache", &JsAppCache::delAppCache);
    c->addMethod("delCurAppCache", &JsAppCache::delCurAppCache);
    c->addMethod("delAllCache", &JsAppCache::delAllCache);
    c->addMethod("updateFile", &JsAppCache::updateFile);
    c->addMethod("hashstr", &JsAppCache::hashstr);
    c->addMethod("isUrlNeedDownload", &JsAppCache::isUrlNeedDownload);
    c->exportClass("AppCache", nullptr);
}

// The forwarding calls here share one rule: without an active cache a getter returns an empty
// string and a setter does nothing.
std::string JsAppCache::getResourceID(const char* key) {
    std::shared_ptr<JCServerFileCache> c = cache();
    return c ? c->getResourceID(key) : std::string();
}

void JsAppCache::setResourceID(const char* key, const char* value) {
    if (std::shared_ptr<JCServerFileCache> c = cache()) c->setResourceID(key, value);
}

void JsAppCache::saveFileTable(const char* text) {
    if (std::shared_ptr<JCServerFileCache> c = cache()) c->saveFileTable(text);
}

void JsAppCache::setFileTable(const char* text) {
    if (std::shared_ptr<JCServerFileCache> c = cache()) c->setFileTable(text);
}

// The separator arrives as a character code and only its low byte counts: 10 gives a newline, and
// so does 266, since 266 & 0xFF is 10.
void JsAppCache::setUrlTransTable(const char* text, int32_t separator) {
    if (std::shared_ptr<JCServerFileCache> c = cache()) c->setUrlTransTable(text, char(separator & 0xFF));
}

// The generation is renewed together with the function because transformUrl runs it only while the
// two still belong to the same script context.
void JsAppCache::transUrlToCachedUrl(JSValueRef function) {
    m_UrlTransform.set(this, function);
    m_nContextGeneration = JSCBindings::contextGeneration();
}

// Goes through the manager's resource for the URL, not through cache(), so it works with whichever
// cache is installed. An empty file counts as no data, and script gets an empty string for that as
// for a failure.
std::string JsAppCache::loadCachedURL(const char* url) {
    JCFileResManager* manager = resManager();
    JCBuffer buffer;
    if (manager && url) {
        JCFileRes* res = manager->getRes(url, 0, 0);
        if (res && res->loadFromCache(buffer, false) && buffer.m_nLen > 0) return buffer.textWithoutBom();
    }
    LOGE("JsAppCache::loadCachedURL Error, no cache data.");
    return {};
}

std::string JsAppCache::getCachePath() {
    std::shared_ptr<JCServerFileCache> c = cache();
    return c ? c->getAppPath() : std::string();
}

// Valid means only that filetable.txt in the app's folder can be read and does not start with a
// zero byte; the table's contents are not checked.
bool JsAppCache::isFileTableValid() {
    std::shared_ptr<JCServerFileCache> c = cache();
    if (!c || c->cachePath().empty()) return false;
    JCBuffer text;
    return readBinFile((c->getAppPath() + "/filetable.txt").c_str(), text, true) && text.m_pPtr[0] != 0;
}

// Returns an array of objects with path, the bare folder name, and url, which is null when none
// was recorded. Without a cache or root folder the array is empty; without a script context the
// result is a null pointer.
JSValueRef JsAppCache::getAppList() {
    JSContextRef ctx = tls::currentJSContext();
    std::vector<JSValueRef> entries;
    std::shared_ptr<JCServerFileCache> c = cache();
    // The apps are the folders of the cache root that hold a cache ("files"), each with the
    // URL its script recorded; the folders inside an app are not apps.
    const std::string root = c ? c->cachePath() : std::string();
    boost::system::error_code ec;
    if (ctx && !root.empty() && boost::filesystem::is_directory(root, ec)) {
        // increment sets ec afresh at each step, so a failed look for "files" in one folder does
        // not end the walk. An error from increment itself does, and the entries found so far are
        // still returned.
        for (boost::filesystem::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
            // symlink_status does not follow links, so a link to a folder is not listed as an app.
            if (!boost::filesystem::is_directory(it->symlink_status()) ||
                !boost::filesystem::is_directory(it->path() / "files", ec))
                continue;
            const std::string name = it->path().filename().string();
            JCBuffer text;
            std::string url;
            // Nothing is put between root and name, so cachePath() has to end with a separator.
            if (readBinFile((root + name + "/sourceid/appurl").c_str(), text, true)) url = text.m_pPtr;
            JSObjectRef entry = JSObjectMake(ctx, nullptr, nullptr);
            JSStringRef path = JSStringCreateWithUTF8CString("path");
            JSStringRef urlName = JSStringCreateWithUTF8CString("url");
            JSObjectSetProperty(ctx, entry, path, stdStringToJSValue(name), kJSPropertyAttributeNone,
                                nullptr);
            JSObjectSetProperty(ctx, entry, urlName,
                                url.empty() ? JSValueMakeNull(ctx) : stdStringToJSValue(url),
                                kJSPropertyAttributeNone, nullptr);
            JSStringRelease(path);
            JSStringRelease(urlName);
            entries.push_back(entry);
        }
    }
    if (!ctx) return nullptr;
    return JSObjectMakeArray(ctx, entries.size(), entries.empty() ? nullptr : entries.data(), nullptr);
}

bool JsAppCache::delAppCache(const char*) {
    std::shared_ptr<JCServerFileCache> c = cache();
    return c && c->clearAllCachedFile();
}

void JsAppCache::delCurAppCache() {
    if (std::shared_ptr<JCServerFileCache> c = cache()) c->clearAllCachedFile();
}

// Stores bytes supplied by script as the cached file for id. Without force the id must be in the
// file table and the checksum must equal the listed one; with force the table is not consulted. An
// empty result from onFileDownloaded counts as failure.
bool JsAppCache::updateFile(int32_t id, uint32_t checksum, JSBufferArg data, bool force) {
    char* bytes = nullptr;
    int32_t length = 0;
    if (!data.take(&bytes, &length) || !bytes || length <= 0) return false;
    std::shared_ptr<JCServerFileCache> c = cache();
    if (!c) return false;
    // Script passes ids as signed numbers, and the cast keeps the same 32 bits: -1 becomes
    // ffffffff.
    const uint32_t fileID = uint32_t(id);
    // A checksum of 0 asks for it to be computed from the data; any other value is used as given.
    if (checksum == 0) checksum = xorFoldChecksum(bytes, length);
    if (force) return !c->onFileDownloaded(fileID, bytes, length, checksum, true, 0, false).empty();
    uint32_t listed = 0;
    if (!c->findChecksum(fileID, listed)) {
        LOGE("updateFile error, not in table:%x", fileID);
        return false;
    }
    if (listed != checksum) {
        LOGE("updateFileErr:S:%x R:%x", listed, checksum);
        return false;
    }
    return !c->onFileDownloaded(fileID, bytes, length, checksum, false, 0, false).empty();
}

// The CRC comes back signed, so values from 80000000 upward are negative in script: ffffffff reads
// as -1.
int32_t JsAppCache::hashstr(const char* text) {
    return int32_t(crc32String(text));
}

// Looks for a copy in two places, first the cached file and then the package, and compares its
// checksum with the file table. A readable cached header settles the answer without a look at the
// package. A copy whose id is not in the table still counts as needing a download, as does having
// no cache or no copy at all.
bool JsAppCache::isUrlNeedDownload(const char* url) {
    std::shared_ptr<JCServerFileCache> c = cache();
    if (!c) return true;
    const uint32_t id = c->getFileID(url);
    std::string folder;
    const std::string path = c->getCachedFilePath(id, folder, false);
    uint32_t listed = 0;
    const bool inTable = c->findChecksum(id, listed);
    JCServerFileCache::FileHeader header;
    int64_t modified = 0;
    if (c->readHeader(path, header, modified)) return !inTable || header.checksum != listed;
    const std::shared_ptr<JCFileSource> source = c->packageSource();
    char name[12];
    // Package files are looked up by id as eight hex digits with leading zeros: 1a2b becomes
    // "00001a2b". With the final zero that is 9 characters, within the 12 reserved.
    std::snprintf(name, sizeof name, "%08x", id);
    char* bytes = nullptr;
    int32_t length = 0;
    if (source && source->isFileExist(name) && source->loadFileContentNew(name, bytes, length)) {
        // The package copy's checksum is worked out from its bytes, which must happen before they
        // are freed.
        const uint32_t copy = xorFoldChecksum(bytes, length);
        delete[] bytes;
        return !inTable || copy != listed;
    }
    // The loaded bytes belong to this function. This also covers a load that failed after setting
    // the pointer, and deleting null does nothing.
    delete[] bytes;
    return true;
}

} // namespace orva
