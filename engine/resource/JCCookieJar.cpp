/*
 * Keeps cookies as Netscape text lines in one map by key, with a second map from domain to keys so
 * that a lookup need not scan the jar. A transfer takes lines with linesFor and reports back
 * through update, which merges only its differences. The Locked helpers expect m_Mutex to be held,
 * and putLocked and eraseLocked change both maps together. A counter stamps each store and lookup,
 * which gives the order for eviction and for the saved file. Saving builds the text under m_Mutex
 * and writes it under m_SaveMutex.
 */
#include "resource/JCCookieJar.h"

#include "core/JCLog.h"
#include "core/JCStringUtil.h"
#include "host/PrivateFile.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace orva {

namespace {

constexpr const char* kHttpOnlyPrefix = "#HttpOnly_";

// The tab-separated fields of a Netscape line, the HTTP-only prefix taken off the domain; the
// value (the last field) may itself hold tabs.
bool splitLine(const std::string& line, std::string (&r_fields)[7]) {
    // rfind from position 0 is a starts-with test, so the prefix is cut only at the very start of
    // the line.
    size_t start = line.rfind(kHttpOnlyPrefix, 0) == 0 ? std::char_traits<char>::length(kHttpOnlyPrefix) : 0;
    for (int i = 0; i < 6; ++i) {
        const size_t tab = line.find('\t', start);
        if (tab == std::string::npos) return false;
        r_fields[i] = line.substr(start, tab - start);
        start = tab + 1;
    }
    r_fields[6] = line.substr(start);
    return !r_fields[0].empty() && !r_fields[5].empty();
}

std::string lowerCase(std::string text) {
    toLowerAscii(text.data());
    return text;
}

// Text that isn't wholly a number, zero and negative numbers all give 0, a session cookie. strtoll
// saturates on overflow, so a huge expiry stays in the far future.
int64_t expiryOf(const std::string& field) {
    char* end = nullptr;
    const long long expiry = std::strtoll(field.c_str(), &end, 10);
    return end && *end == '\0' && expiry > 0 ? int64_t(expiry) : 0;
}

// Reads the file line by line, at most JCCookieJar::kMaxFileBytes of it; a line longer than
// kMaxLineBytes is skipped without being held. Links are not followed.
template <typename OnLine> void readLines(const std::string& path, OnLine onLine) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    // Asked of the open descriptor, not the path, so the file tested is the file read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return;
    }
    std::string line;
    bool skipping = false;
    size_t skipped = 0, total = 0;
    char buffer[65536];
    while (total < JCCookieJar::kMaxFileBytes) {
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, JCCookieJar::kMaxFileBytes - total));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        total += size_t(n);
        // A chunk may hold many lines or a piece of one. A piece without its newline stays in line
        // for the next read: "a\nb" followed by "c\n" gives the lines a and bc.
        for (const char* at = buffer; at < buffer + n;) {
            const char* end = static_cast<const char*>(std::memchr(at, '\n', size_t(buffer + n - at)));
            const char* stop = end ? end : buffer + n;
            // Tested before the append, so line never grows past the bound. Skipping then lasts
            // until the next newline, however many reads away that is.
            if (!skipping && line.size() + size_t(stop - at) > JCCookieJar::kMaxLineBytes) {
                skipping = true;
                ++skipped;
                line.clear();
            }
            if (!skipping) line.append(at, size_t(stop - at));
            if (!end) break;
            if (!skipping) onLine(line);
            line.clear();
            skipping = false;
            at = end + 1;
        }
    }
    char more = 0;
    // One byte more tells a file of exactly kMaxFileBytes, whose last line is whole, from a longer
    // one.
    const bool cut = total >= JCCookieJar::kMaxFileBytes && ::read(fd, &more, 1) == 1;
    // The last line counts without its newline, but not when the read stopped inside it.
    if (!skipping && !cut && !line.empty()) onLine(line);
    ::close(fd);
    if (skipped > 0)
        LOGW("cookie jar: %zu lines over %zu bytes skipped in %s", skipped, JCCookieJar::kMaxLineBytes,
             path.c_str());
    if (cut)
        LOGW("cookie jar: %s is over %zu bytes, the rest is not read", path.c_str(),
             JCCookieJar::kMaxFileBytes);
}

} // namespace

// The domain goes in as written, leading dot included, but without the HTTP-only prefix: a cookie
// named id for .a.com with path / has the key ".a.com", "/", "id", joined by tabs. Tabs can't
// occur inside these fields, so two different triples never share a key.
std::string JCCookieJar::keyOf(const std::string& line) {
    std::string fields[7];
    if (!splitLine(line, fields)) return {};
    return fields[0] + '\t' + fields[2] + '\t' + fields[5];
}

void JCCookieJar::putLocked(const std::string& key, const std::string& line, size_t& r_evicted) {
    std::string fields[7];
    if (line.size() > kMaxLineBytes || !splitLine(line, fields)) return;
    Cookie cookie;
    cookie.line = line;
    // libcurl takes a leading dot for a domain cookie whatever the flag says.
    cookie.tailMatch = fields[0][0] == '.' || strcasecmp(fields[1].c_str(), "TRUE") == 0;
    cookie.domain = lowerCase(fields[0][0] == '.' ? fields[0].substr(1) : fields[0]);
    cookie.expiry = expiryOf(fields[4]);
    cookie.lastUse = ++m_nUseClock;
    const auto held = m_mapCookies.find(key);
    // An equal key means an equal domain, so the index already lists it. Nothing is added, so
    // neither bound needs checking.
    if (held != m_mapCookies.end()) {
        held->second = std::move(cookie);
        return;
    }
    const auto hostCount = [&] {
        const auto keys = m_mapDomainKeys.find(cookie.domain);
        return keys == m_mapDomainKeys.end() ? size_t(0) : keys->second.size();
    };
    // Expired cookies are cleared before a live one is given up. The counts are taken afresh below
    // because this may already have made room.
    if (hostCount() >= kMaxCookiesPerHost || m_mapCookies.size() >= kMaxCookies) eraseExpiredLocked();
    // The least recently used one makes room, never the new one: the host's own when the host
    // is at its bound, else the jar's.
    std::string victim;
    // Use stamps come from one increasing counter, so no two cookies tie and the smallest is the
    // least recently used.
    uint64_t oldest = UINT64_MAX;
    const auto consider = [&](const std::string& k, const Cookie& c) {
        if (c.lastUse < oldest) {
            oldest = c.lastUse;
            victim = k;
        }
    };
    if (hostCount() >= kMaxCookiesPerHost) {
        for (const std::string& k : m_mapDomainKeys[cookie.domain])
            consider(k, m_mapCookies.find(k)->second);
    } else if (m_mapCookies.size() >= kMaxCookies) {
        for (const auto& [k, c] : m_mapCookies)
            consider(k, c);
    }
    if (!victim.empty()) {
        eraseLocked(m_mapCookies.find(victim));
        ++r_evicted;
    }
    // Indexed after the eviction, which may have removed the domain's whole set; operator[] makes
    // it again if so.
    m_mapDomainKeys[cookie.domain].insert(key);
    m_mapCookies.emplace(key, std::move(cookie));
}

void JCCookieJar::eraseLocked(Cookies::iterator it) {
    const auto keys = m_mapDomainKeys.find(it->second.domain);
    if (keys != m_mapDomainKeys.end()) {
        // The index entry goes first, as it->first and it->second are gone once the cookie is
        // erased. Empty sets are dropped so that the index lists only domains with cookies.
        keys->second.erase(it->first);
        if (keys->second.empty()) m_mapDomainKeys.erase(keys);
    }
    m_mapCookies.erase(it);
}

void JCCookieJar::eraseExpiredLocked() {
    const int64_t now = int64_t(std::time(nullptr));
    for (auto it = m_mapCookies.begin(); it != m_mapCookies.end();) {
        // Taken before the erase, which invalidates only the iterator to the erased element.
        const auto next = std::next(it);
        if (it->second.expiry > 0 && it->second.expiry < now) eraseLocked(it);
        it = next;
    }
}

void JCCookieJar::readFileLocked(const std::string& path, size_t& r_evicted) {
    readLines(path, [&](const std::string& line) {
        // A line starting with '#' is a comment unless it carries the HTTP-only prefix.
        if (line.empty() || (line[0] == '#' && line.rfind(kHttpOnlyPrefix, 0) != 0)) return;
        std::string text = line;
        // Files with CRLF line ends would otherwise keep the '\r' as part of the cookie's value.
        if (text.back() == '\r') text.pop_back();
        const std::string key = keyOf(text);
        if (!key.empty()) putLocked(key, text, r_evicted);
    });
}

void JCCookieJar::setFile(const std::string& path) {
    std::unique_lock lock(m_Mutex);
    m_strFile = path;
    for (auto it = m_mapCookies.begin(); it != m_mapCookies.end();) {
        const auto next = std::next(it);
        if (it->second.expiry == 0) eraseLocked(it);
        it = next;
    }
    size_t evicted = 0;
    // Read in file order, each line getting a newer use stamp than the one before; of two lines
    // with the same key the later one stays.
    if (!path.empty()) readFileLocked(path, evicted);
    eraseExpiredLocked();
    if (evicted > 0)
        LOGI("cookie jar: %zu cookies of %s left out to stay within bounds", evicted, path.c_str());
    ++m_nGeneration;
    saveAfterChange(lock);
}

std::vector<std::string> JCCookieJar::linesFor(const std::string& host) {
    std::lock_guard lock(m_Mutex);
    std::vector<std::string> out;
    const auto take = [&](Cookie& cookie) {
        cookie.lastUse = ++m_nUseClock;
        out.push_back(cookie.line);
    };
    if (host.empty()) {
        for (auto& [key, cookie] : m_mapCookies)
            take(cookie);
        return out;
    }
    // The host itself, then each domain it lies in: a.b.c, b.c, c.
    const std::string name = lowerCase(host);
    // For a.b.c, at takes the values 0, 2 and 4. Cookies of the host's own name are all taken;
    // those found under a parent domain need tailMatch.
    for (size_t at = 0; at != std::string::npos;) {
        const auto keys = m_mapDomainKeys.find(name.substr(at));
        if (keys != m_mapDomainKeys.end()) {
            for (const std::string& key : keys->second) {
                // Used without a check for end(): each key in the index has its cookie in
                // m_mapCookies.
                Cookie& cookie = m_mapCookies.find(key)->second;
                if (at == 0 || cookie.tailMatch) take(cookie);
            }
        }
        const size_t dot = name.find('.', at);
        at = dot == std::string::npos ? dot : dot + 1;
    }
    return out;
}

size_t JCCookieJar::size() const {
    std::lock_guard lock(m_Mutex);
    return m_mapCookies.size();
}

void JCCookieJar::update(const std::vector<std::string>& before, const std::vector<std::string>& after) {
    // The pointers refer to the caller's vectors, which outlive this call. For a repeated key the
    // last line counts.
    std::map<std::string, const std::string*> started, ended;
    for (const std::string& line : before)
        if (std::string key = keyOf(line); !key.empty()) started[std::move(key)] = &line;
    for (const std::string& line : after)
        if (std::string key = keyOf(line); !key.empty()) ended[std::move(key)] = &line;
    std::unique_lock lock(m_Mutex);
    bool changed = false;
    size_t evicted = 0;
    for (const auto& [key, line] : ended) {
        const auto was = started.find(key);
        // An unchanged cookie is left alone, even if the jar has moved on. Two transfers start
        // with v=1 and one sets v=2; the other, ending with v=1, must not put the old value back.
        if (was != started.end() && *was->second == *line) continue;
        const auto held = m_mapCookies.find(key);
        if (held != m_mapCookies.end() && held->second.line == *line) continue;
        putLocked(key, *line, evicted);
        changed = true;
    }
    for (const auto& [key, line] : started) {
        if (ended.count(key)) continue;
        const auto held = m_mapCookies.find(key);
        // Deleted only while the jar still holds the line this transfer started with; a newer
        // value from another transfer stays.
        if (held == m_mapCookies.end() || held->second.line != *line) continue;
        eraseLocked(held);
        changed = true;
    }
    if (evicted > 0)
        LOGI("cookie jar: %zu least recently used cookies evicted (bounds: %zu per host, %zu in all)",
             evicted, kMaxCookiesPerHost, kMaxCookies);
    if (!changed) return;
    eraseExpiredLocked();
    ++m_nGeneration;
    saveAfterChange(lock);
}

// Called with m_Mutex held through lock, and returns with it released if there is a file to write.
// Callers must not touch the jar after it.
void JCCookieJar::saveAfterChange(std::unique_lock<std::mutex>& lock) {
    if (m_strFile.empty()) return;
    const std::string path = m_strFile;
    const uint64_t generation = m_nGeneration;
    // These pointers are valid only under m_Mutex, so the whole text is built before the unlock.
    std::vector<const Cookie*> order;
    order.reserve(m_mapCookies.size());
    for (const auto& [key, cookie] : m_mapCookies)
        order.push_back(&cookie);
    std::sort(order.begin(), order.end(),
              [](const Cookie* a, const Cookie* b) { return a->lastUse < b->lastUse; });
    std::string text = "# Netscape HTTP Cookie File\n";
    for (const Cookie* cookie : order) {
        text += cookie->line;
        text += '\n';
    }
    lock.unlock();
    std::lock_guard save(m_SaveMutex);
    // Threads may arrive here out of order. If generation 6 was written first, the thread with 5
    // finds 5 <= 6 and leaves the newer file in place.
    if (generation <= m_nSavedGeneration) return;
    if (!host::writePrivateFile(path, text)) LOGW("cookie jar: can't save %s", path.c_str());
    m_nSavedGeneration = generation;
}

} // namespace orva
