// JCCookieJar: the cookies of every transfer of a download manager, as a browser's jar holds
// them. A transfer takes a copy of the cookies its host may receive before it starts and hands
// back, when its response came, the cookies it started with and those it ended with: what the
// server set, changed or deleted is applied to the jar, so every transfer started after that
// sees it, whichever thread runs it. The jar is bounded per host and in all; a new cookie past a
// bound evicts the least recently used one (the host's own when the host is at its bound), so
// no host can crowd out another's new cookies. With a jar file, each change is saved to it at
// once (a temporary file renamed into place, 0600), the least recently used cookies first so
// that the next launch reads the order back. Cookies travel as libcurl's Netscape lines
// (domain, subdomains flag, path, secure, expiry, name, value, tab-separated; "#HttpOnly_"
// before the domain of an HTTP-only one).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace orva {

class JCCookieJar {
public:
    // As a browser keeps: about 180 for one domain, 3,000 in all.
    static constexpr size_t kMaxCookiesPerHost = 180;
    static constexpr size_t kMaxCookies = 3000;
    // libcurl's longest cookie line is 5,000 bytes, its domain and path added to it: a line
    // longer than this is no cookie libcurl made. The file holds at most a full jar of them.
    static constexpr size_t kMaxLineBytes = 8192;
    static constexpr size_t kMaxFileBytes = kMaxCookies * kMaxLineBytes;

    // The jar file from now on (empty: cookies are kept in memory only). The persistent cookies
    // held go on, the session ones are dropped; the file's cookies are read over them (at most
    // kMaxFileBytes of it, lines over kMaxLineBytes skipped) and the result is saved to it.
    void setFile(const std::string& path);

    // The cookies a request to the host may be sent: the host's own and those of the domains
    // it lies in, matched as libcurl matches them (all of them for an empty host). They count
    // as used from now on.
    std::vector<std::string> linesFor(const std::string& host);
    // What one transfer did: a cookie it ended with that differs from what it started with is
    // set; one it started with and no longer has is deleted, unless another transfer changed it
    // in the meantime.
    void update(const std::vector<std::string>& before, const std::vector<std::string>& after);
    size_t size() const;

    // The key of a Netscape line (domain, path and name), empty for a line that is not one.
    static std::string keyOf(const std::string& line);

private:
    struct Cookie {
        std::string line;
        std::string domain;     // lower-case, without a leading dot
        bool tailMatch = false; // sent to the domain's subdomains too
        int64_t expiry = 0;     // 0 for a session cookie
        uint64_t lastUse = 0;
    };
    using Cookies = std::map<std::string, Cookie>; // key -> cookie
    // Sets a cookie, evicting another when a new one would pass a bound; counts evictions.
    void putLocked(const std::string& key, const std::string& line, size_t& r_evicted);
    void eraseLocked(Cookies::iterator it);
    void eraseExpiredLocked();
    void readFileLocked(const std::string& path, size_t& r_evicted);
    // Builds the file's text under the lock; the write happens outside it.
    void saveAfterChange(std::unique_lock<std::mutex>& lock);

    mutable std::mutex m_Mutex;
    Cookies m_mapCookies;
    std::map<std::string, std::set<std::string>> m_mapDomainKeys; // domain -> keys
    uint64_t m_nUseClock = 0;
    std::string m_strFile;
    uint64_t m_nGeneration = 0;
    // Writes of the file, in order: an older text never replaces a newer one.
    std::mutex m_SaveMutex;
    uint64_t m_nSavedGeneration = 0;
};

} // namespace orva
