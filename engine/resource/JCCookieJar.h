// JCCookieJar: the cookies of every transfer of a download manager, as a browser's jar holds
// them. A transfer takes a copy of them before it starts and hands back, when its response came,
// the cookies it started with and those it ended with: what the server set, changed or deleted
// is applied to the jar, so every transfer started after that sees it, whichever thread runs it.
// With a jar file, each change is saved to it at once (a temporary file renamed into place,
// 0600). Cookies travel as libcurl's Netscape lines (domain, subdomains flag, path, secure,
// expiry, name, value, tab-separated; "#HttpOnly_" before the domain of an HTTP-only one).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace orva {

class JCCookieJar {
public:
    // The jar file from now on (empty: cookies are kept in memory only). The persistent cookies
    // held go on, the session ones are dropped; the file's cookies are read over them and the
    // result is saved to the file.
    void setFile(const std::string& path);

    std::vector<std::string> lines() const;
    // What one transfer did: a cookie it ended with that differs from what it started with is
    // set; one it started with and no longer has is deleted, unless another transfer changed it
    // in the meantime.
    void update(const std::vector<std::string>& before, const std::vector<std::string>& after);

    // The key of a Netscape line (domain, path and name), empty for a line that is not one.
    static std::string keyOf(const std::string& line);

private:
    // Builds the file's text under the lock; the write happens outside it.
    void saveAfterChange(std::unique_lock<std::mutex>& lock);

    mutable std::mutex m_Mutex;
    std::map<std::string, std::string> m_mapCookies; // key -> line
    std::string m_strFile;
    uint64_t m_nGeneration = 0;
    // Writes of the file, in order: an older text never replaces a newer one.
    std::mutex m_SaveMutex;
    uint64_t m_nSavedGeneration = 0;
};

} // namespace orva
