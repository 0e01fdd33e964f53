/*
 * Supplies font bytes, font files and font folders, from a replacement function when one is set
 * and otherwise from the platform export or fontconfig's current configuration. One mutex guards
 * the three replacement slots and also serializes the fontconfig calls made here. A replacement is
 * copied under the lock and called after it is dropped, so it may itself call back into these
 * functions.
 */
#include "media/JCSystemFonts.h"

#include "platform/ios/CToObjectC.h"

#include <fontconfig/fontconfig.h>

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace orva {

namespace {

// Not recursive: code that holds it must not call sourceOf or findFontFile, which lock it again.
std::mutex s_mutex;
JCSystemFontDataSource s_dataSource;
std::function<std::vector<std::string>()> s_fallbackSource;
std::function<std::vector<std::string>()> s_folderSource;

// A test's replacement for a list, called outside the lock.
std::function<std::vector<std::string>()> sourceOf(const std::function<std::vector<std::string>()>& slot) {
    std::lock_guard<std::mutex> lock(s_mutex);
    // The copy is made while the guard is still alive, so a setter on another thread can swap the
    // slot without disturbing the caller's copy.
    return slot;
}

} // namespace

void setSystemFontDataSource(JCSystemFontDataSource source) {
    std::lock_guard<std::mutex> lock(s_mutex);
    s_dataSource = std::move(source);
}

uint8_t* getSystemFontData(int64_t* r_size) {
    if (!r_size) return nullptr;
    JCSystemFontDataSource source;
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        source = s_dataSource;
    }
    if (source) return source(r_size);
    return CToObjectCGetSystemFontData(r_size);
}

std::string findFontFile(const char* family) {
    if (!family || !*family) return {};
    std::lock_guard<std::mutex> lock(s_mutex);
    if (!FcInit()) return {};
    std::string result;
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return {};
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    // Both substitution steps have to run before FcFontMatch, which expects a completed pattern;
    // the null config means the current one.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult status = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &status);
    if (match) {
        // fontconfig always answers with its best substitute; only the family itself counts.
        FcChar8* name = nullptr;
        FcChar8* file = nullptr;
        // The name test ignores case and looks at the first family name only. The strings belong
        // to match, so the path is copied into result before the pattern is destroyed.
        if (FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch &&
            strcasecmp(reinterpret_cast<const char*>(name), family) == 0 &&
            FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch)
            result = reinterpret_cast<const char*>(file);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return result;
}

std::vector<std::string> systemFallbackFontFiles() {
    if (const auto source = sourceOf(s_fallbackSource)) return source();
    std::vector<std::string> files;
    for (const char* family : kFallbackFontFamilies) {
        std::string file = findFontFile(family);
        // A family that is not installed is skipped, so the list can be shorter than
        // kFallbackFontFamilies, or empty, but keeps its order.
        if (!file.empty()) files.push_back(std::move(file));
    }
    return files;
}

void setSystemFallbackFontFiles(std::function<std::vector<std::string>()> source) {
    std::lock_guard<std::mutex> lock(s_mutex);
    s_fallbackSource = std::move(source);
}

std::vector<std::string> systemFontFolders() {
    if (const auto source = sourceOf(s_folderSource)) return source();
    std::vector<std::string> folders;
    // Taken only after sourceOf has returned, since that call locks the same mutex.
    std::lock_guard<std::mutex> lock(s_mutex);
    if (!FcInit()) return folders;
    FcStrList* list = FcConfigGetFontDirs(nullptr);
    if (!list) return folders;
    while (FcChar8* folder = FcStrListNext(list))
        folders.emplace_back(reinterpret_cast<const char*>(folder));
    FcStrListDone(list);
    return folders;
}

void setSystemFontFolders(std::function<std::vector<std::string>()> source) {
    std::lock_guard<std::mutex> lock(s_mutex);
    s_folderSource = std::move(source);
}

} // namespace orva
