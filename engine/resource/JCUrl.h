// JCUrl: the engine's parsed URL. Resource loading parses every URL it loads and rebuilds a
// normalised text from the parts; the page object resolves relative locations against the
// current page with resolve(). Accepts http, https, ftp and file URLs, turns bare local paths
// into file URLs, and keeps the URL of the folder that holds the resource.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orva {

class JCUrl {
public:
    enum Scheme : int32_t { HTTP = 0, HTTPS = 1, FTP = 2, FILE = 3, NONE = 4 };

    JCUrl() = default;
    explicit JCUrl(const char* text) { parse(text); }

    bool parse(const char* text);
    std::string resolve(const char* text) const;
    // Path text from the segments (see the .cpp); the last segment included or not.
    std::string joinPath(bool includeLast) const;
    const std::string& lastSegment() const;

    int32_t m_nScheme = NONE;
    std::string m_strUser;
    std::string m_strPassword;
    std::string m_strHost;
    std::string m_strPort;
    std::string m_strQuery;
    std::vector<std::string> m_vPath;
    std::string m_strDirUrl;
    std::string m_strBase;
    bool m_bDrive = false;

private:
    bool parseScheme(const char* text, const char*& r_rest);
    void parseAuthority(const std::string& authority);
    void parsePath(const char* text);
};

// The URL without its query, fragment and user information, for log lines.
std::string urlForLog(const std::string& url);

} // namespace orva
