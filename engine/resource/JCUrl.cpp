/*
 * Splits an absolute URL into base, path segments and query, then resolves other references
 * against it. A successful parse fills the segments and from them derives m_strDirUrl, the URL of
 * the containing directory, which resolve uses for plain relative references; so parse has to come
 * before resolve. resolve breaks the reference down in a temporary JCUrl and leaves its own object
 * unchanged. Error logging goes through urlForLog, which drops credentials and query.
 */
#include "resource/JCUrl.h"

#include "core/JCLog.h"

#include <strings.h>

#include <cstring>

namespace orva {

namespace {

// Adds a segment by the dot rules: ".." removes the previous one, "." is dropped.
void pushSegment(std::vector<std::string>& segments, const std::string& segment) {
    if (segment == "..") {
        // With nothing left to remove, ".." is ignored, so a/../../b ends as just b and cannot
        // climb above the root.
        if (!segments.empty()) segments.pop_back();
    } else if (segment != ".") {
        segments.push_back(segment);
    }
}

// Lives as long as the program, so lastSegment can return a reference even when the path is empty.
const std::string kEmpty;

} // namespace

// On success r_rest points into text just past "://", so text must outlive it. On failure r_rest
// is not touched.
bool JCUrl::parseScheme(const char* text, const char*& r_rest) {
    size_t len = 0;
    if (strncasecmp(text, "http", 4) == 0) {
        if (text[4] == 's' || text[4] == 'S') {
            m_nScheme = HTTPS;
            len = 5;
        } else {
            m_nScheme = HTTP;
            len = 4;
        }
    } else if (strncasecmp(text, "ftp", 3) == 0) {
        m_nScheme = FTP;
        len = 3;
    } else if (strncasecmp(text, "file", 4) == 0) {
        m_nScheme = FILE;
        len = 4;
    } else {
        LOGE("JCUrl::parse error [%d]:%s", 11, urlForLog(text).c_str());
        return false;
    }
    if (std::strncmp(text + len, "://", 3) != 0) {
        LOGE("JCUrl::parse error [%d]:%s", 12, urlForLog(text).c_str());
        return false;
    }
    r_rest = text + len + 3;
    return true;
}

// Splits at the first '@': u:p@h:80 gives user u, password p, host h and port 80. A colon before
// the '@' is only remembered, because until the '@' turns up it may not be a password separator;
// without an '@' the whole text becomes m_strHost.
void JCUrl::parseAuthority(const std::string& a) {
    size_t passwordStart = std::string::npos;
    size_t hostStart = 0;
    bool seenAt = false;
    for (size_t i = 0; i < a.size(); ++i) {
        const char c = a[i];
        if (c == ':' && !seenAt) {
            // Only the first colon counts, so a password may itself contain colons.
            if (passwordStart == std::string::npos) passwordStart = i;
        } else if (c == '@' && !seenAt) {
            seenAt = true;
            if (passwordStart != std::string::npos) {
                m_strUser = a.substr(0, passwordStart);
                m_strPassword = a.substr(passwordStart + 1, i - passwordStart - 1);
            } else {
                m_strUser = a.substr(0, i);
            }
            hostStart = i + 1;
        } else if (c == ':' && seenAt) {
            m_strHost = a.substr(hostStart, i - hostStart);
            m_strPort = a.substr(i + 1);
            return;
        }
    }
    m_strHost = seenAt ? a.substr(hostStart) : a;
}

bool JCUrl::parse(const char* input) {
    if (!input) return false;
    m_vPath.clear();
    m_strHost.clear();
    m_strPort.clear();
    m_strUser.clear();
    m_strPassword.clear();
    m_strQuery.clear();
    m_strBase.clear();
    m_bDrive = false;
    while (*input == ' ' || *input == '\t')
        ++input;
    std::string text;
    if (input[0] == '/') {
        text = std::string("file://") + input;
    } else if (input[0] && input[1] == ':') {
        text = std::string("file:///") + input;
    } else {
        text = input;
    }
    const char* rest = nullptr;
    if (!parseScheme(text.c_str(), rest)) return false;
    m_strBase.assign(text.c_str(), size_t(rest - text.c_str()));
    const std::string r(rest);
    std::vector<size_t> seps;
    for (size_t i = 0; i < r.size(); ++i) {
        if (r[i] == '/' || r[i] == '\\')
            seps.push_back(i);
        else if (r[i] == '?') {
            seps.push_back(i);
            // Slashes inside the query are not separators, so a '?' can only be the last entry of
            // seps.
            break;
        }
    }
    if (seps.empty()) {
        m_strBase = text;
        parseAuthority(r);
    } else {
        if (seps[0] > 0) {
            const std::string authority = r.substr(0, seps[0]);
            // The base keeps the authority whole, credentials included, and so does every URL
            // built from it.
            m_strBase += authority;
            parseAuthority(authority);
        }
        const bool endsWithQuery = r[seps.back()] == '?';
        if (endsWithQuery) m_strQuery = r.substr(seps.back());
        for (size_t k = 0; k + 1 < seps.size(); ++k) {
            const std::string segment = r.substr(seps[k] + 1, seps[k + 1] - seps[k] - 1);
            const bool firstOrLast = k == 0 || k + 2 == seps.size();
            if (segment.empty() && !firstOrLast) continue;
            pushSegment(m_vPath, segment);
        }
        if (!endsWithQuery) pushSegment(m_vPath, r.substr(seps.back() + 1));
        m_bDrive = !m_vPath.empty() && m_vPath[0].size() >= 2 && m_vPath[0][1] == ':';
    }
    const std::string dir = joinPath(false);
    if (!dir.empty()) {
        // joinPath starts with a slash when the first segment is empty; adding another would
        // double it.
        m_strDirUrl = dir[0] == '/' ? m_strBase + dir : m_strBase + "/" + dir;
    } else {
        m_strDirUrl = m_nScheme == FILE ? "file:///" : m_strBase;
    }
    return true;
}

std::string JCUrl::joinPath(bool includeLast) const {
    if (m_vPath.empty()) return {};
    size_t total = 0;
    for (const auto& s : m_vPath)
        total += s.size();
    if (total == 0) return {};
    // A lone segment is the file name, so there is no directory part.
    if (!includeLast && m_vPath.size() == 1) return {};
    const size_t end = includeLast ? m_vPath.size() : m_vPath.size() - 1;
    std::string out = m_vPath[0];
    for (size_t i = 1; i < end; ++i) {
        out += "/";
        out += m_vPath[i];
    }
    return out;
}

const std::string& JCUrl::lastSegment() const {
    return m_vPath.empty() ? kEmpty : m_vPath.back();
}

// Appends without clearing, so it expects a fresh object.
void JCUrl::parsePath(const char* t) {
    const std::string text(t);
    std::vector<size_t> seps;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '/' || text[i] == '\\')
            seps.push_back(i);
        else if (text[i] == '?') {
            seps.push_back(i);
            break;
        }
    }
    if (seps.empty()) {
        m_vPath.push_back(text);
        return;
    }
    const bool endsWithQuery = text[seps.back()] == '?';
    if (endsWithQuery) m_strQuery = text.substr(seps.back());
    const std::string first = text.substr(0, seps[0]);
    // An empty first segment is kept: it marks a reference starting with a slash, which resolve
    // tests for.
    if (first != ".") m_vPath.push_back(first);
    for (size_t k = 0; k + 1 < seps.size(); ++k) {
        const std::string piece = text.substr(seps[k] + 1, seps[k + 1] - seps[k] - 1);
        const bool firstOrLast = k == 0 || k + 2 == seps.size();
        if (piece.empty() && !firstOrLast) continue;
        pushSegment(m_vPath, piece);
    }
    if (!endsWithQuery) pushSegment(m_vPath, text.substr(seps.back() + 1));
}

std::string JCUrl::resolve(const char* text) const {
    if (!text) return m_strDirUrl;
    if (std::strstr(text, "://")) {
        JCUrl u;
        u.parse(text);
        if (u.m_vPath.size() == 1 && u.m_strHost.empty()) return u.m_strDirUrl + u.m_vPath[0] + u.m_strQuery;
        return u.m_strDirUrl + "/" + u.lastSegment() + u.m_strQuery;
    }
    JCUrl u;
    u.parsePath(text);
    if (u.m_vPath.empty()) return m_strDirUrl;
    const std::string j = u.joinPath(true);
    if (u.m_vPath[0].empty()) {
        if (!m_bDrive) return m_strBase + j + u.m_strQuery;
        return m_strBase + "/" + (m_vPath.empty() ? std::string() : m_vPath[0]) + j + u.m_strQuery;
    }
    if (u.m_vPath[0].size() >= 2 && u.m_vPath[0][1] == ':') return m_strBase + "/" + j + u.m_strQuery;
    return m_strDirUrl + "/" + j + u.m_strQuery;
}

std::string urlForLog(const std::string& url) {
    std::string out = url.substr(0, url.find_first_of("?#"));
    const size_t scheme = out.find("://");
    if (scheme != std::string::npos) {
        const size_t hostStart = scheme + 3;
        const size_t pathStart = out.find_first_of("/\\", hostStart);
        // The search runs backwards from the first slash of the path, so an '@' in the path is
        // left alone.
        const size_t at = out.rfind('@', pathStart == std::string::npos ? std::string::npos : pathStart);
        if (at != std::string::npos && at >= hostStart) out.erase(hostStart, at + 1 - hostStart);
    }
    return out;
}

} // namespace orva
