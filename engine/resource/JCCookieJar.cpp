#include "resource/JCCookieJar.h"

#include "core/JCLog.h"
#include "host/PrivateFile.h"

#include <cstdlib>
#include <ctime>

namespace orva {

namespace {

constexpr const char* kHttpOnlyPrefix = "#HttpOnly_";
// As many as a browser keeps in all: servers cannot grow the jar, and the copy every transfer
// takes, without end.
constexpr size_t kMaxCookies = 3000;

// The tab-separated fields of a Netscape line, the HTTP-only prefix taken off the domain; the
// value (the last field) may itself hold tabs.
bool splitLine(const std::string& line, std::string (&r_fields)[7]) {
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

bool isSession(const std::string& line) {
    std::string fields[7];
    return splitLine(line, fields) && fields[4] == "0";
}

bool isExpired(const std::string& line, std::time_t now) {
    std::string fields[7];
    if (!splitLine(line, fields) || fields[4] == "0") return false;
    char* end = nullptr;
    const long long expiry = std::strtoll(fields[4].c_str(), &end, 10);
    return end && *end == '\0' && expiry > 0 && expiry < now;
}

} // namespace

std::string JCCookieJar::keyOf(const std::string& line) {
    std::string fields[7];
    if (!splitLine(line, fields)) return {};
    return fields[0] + '\t' + fields[2] + '\t' + fields[5];
}

void JCCookieJar::setFile(const std::string& path) {
    std::unique_lock lock(m_Mutex);
    m_strFile = path;
    std::erase_if(m_mapCookies, [](const auto& entry) { return isSession(entry.second); });
    if (!path.empty()) {
        if (const auto text = host::readPrivateFile(path)) {
            size_t start = 0;
            while (start < text->size()) {
                size_t end = text->find('\n', start);
                if (end == std::string::npos) end = text->size();
                std::string line = text->substr(start, end - start);
                start = end + 1;
                if (!line.empty() && line.back() == '\r') line.pop_back();
                if (line.empty() || (line[0] == '#' && line.rfind(kHttpOnlyPrefix, 0) != 0)) continue;
                const std::string key = keyOf(line);
                if (!key.empty() && (m_mapCookies.size() < kMaxCookies || m_mapCookies.count(key)))
                    m_mapCookies[key] = std::move(line);
            }
        }
    }
    ++m_nGeneration;
    saveAfterChange(lock);
}

std::vector<std::string> JCCookieJar::lines() const {
    std::lock_guard lock(m_Mutex);
    std::vector<std::string> out;
    out.reserve(m_mapCookies.size());
    for (const auto& [key, line] : m_mapCookies)
        out.push_back(line);
    return out;
}

void JCCookieJar::update(const std::vector<std::string>& before, const std::vector<std::string>& after) {
    std::map<std::string, const std::string*> started, ended;
    for (const std::string& line : before)
        if (std::string key = keyOf(line); !key.empty()) started[std::move(key)] = &line;
    for (const std::string& line : after)
        if (std::string key = keyOf(line); !key.empty()) ended[std::move(key)] = &line;
    std::unique_lock lock(m_Mutex);
    bool changed = false;
    bool refused = false;
    for (const auto& [key, line] : ended) {
        const auto was = started.find(key);
        if (was != started.end() && *was->second == *line) continue;
        const auto held = m_mapCookies.find(key);
        if (held == m_mapCookies.end() && m_mapCookies.size() >= kMaxCookies) {
            refused = true;
            continue;
        }
        if (held != m_mapCookies.end() && held->second == *line) continue;
        m_mapCookies[key] = *line;
        changed = true;
    }
    for (const auto& [key, line] : started) {
        if (ended.count(key)) continue;
        const auto held = m_mapCookies.find(key);
        if (held == m_mapCookies.end() || held->second != *line) continue;
        m_mapCookies.erase(held);
        changed = true;
    }
    if (refused) LOGW("cookie jar: full (%zu cookies), new cookies are dropped", kMaxCookies);
    if (!changed) return;
    const std::time_t now = std::time(nullptr);
    std::erase_if(m_mapCookies, [now](const auto& entry) { return isExpired(entry.second, now); });
    ++m_nGeneration;
    saveAfterChange(lock);
}

void JCCookieJar::saveAfterChange(std::unique_lock<std::mutex>& lock) {
    if (m_strFile.empty()) return;
    const std::string path = m_strFile;
    const uint64_t generation = m_nGeneration;
    std::string text = "# Netscape HTTP Cookie File\n";
    for (const auto& [key, line] : m_mapCookies) {
        text += line;
        text += '\n';
    }
    lock.unlock();
    std::lock_guard save(m_SaveMutex);
    if (generation <= m_nSavedGeneration) return;
    if (!host::writePrivateFile(path, text)) LOGW("cookie jar: can't save %s", path.c_str());
    m_nSavedGeneration = generation;
}

} // namespace orva
