// ParsedUri: the record parseUri fills from a URI text, for the WebSocket transport, which
// takes its host, port, request target and origin from it. A text without "://" is read as
// if "abc://" stood before it (the scheme then stays empty), so "h:9000/chat" has an
// authority. parseUri reads the three parts (scheme and the rest; authority and path; user,
// password, host and port) by the grammar of the regular expressions
//   ([a-zA-Z][a-zA-Z0-9+.-]*):([^?#]*)(?:\?([^#]*))?(?:#(.*))?
//   //([^/]*)(/.*)?
//   (?:([^@:]*)(?::([^@]*))?@)?(\[[^\]]*\]|[^\[:]*)(?::(\d*))?
// each matched against the whole text, but in one pass without a regex engine: the standard
// library's recurses once per character and a long text from script would overflow the stack.
#pragma once

#include <cstdint>
#include <string>

namespace orva {

struct ParsedUri {
    bool m_bValid = false;
    bool m_bSecure = false;  // scheme "wss" or "https"
    std::string m_strScheme; // lower case
    std::string m_strUser;
    std::string m_strPassword;
    std::string m_strHost;     // an IPv6 literal keeps its brackets
    std::string m_strHostName; // without brackets
    bool m_bHasAuthority = false;
    uint16_t m_nPort = 0;           // 0 = none given
    std::string m_strAuthority;     // user:password@host:port as far as given
    std::string m_strRequestTarget; // path?query#fragment
    std::string m_strPath;
    std::string m_strQuery;
    std::string m_strFragment;
};

// A cleared record (m_bValid false) for an empty or malformed text, with an information line.
ParsedUri parseUri(const std::string& text);

} // namespace orva
