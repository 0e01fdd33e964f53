/*
 * Splits a URI text by position searches into its parts and then rebuilds the combined forms a
 * connection needs. parseUri first separates scheme, middle, query and fragment, then cuts the
 * middle into authority and path. matchAuthority takes the authority apart with the help of
 * matchHostPort and checks the port. The helpers may leave partial values behind when they fail,
 * so parseUri answers a failure with a cleared record, and m_bValid is set only after every part
 * has matched.
 */
#include "resource/ParsedUri.h"

#include "core/JCLog.h"
#include "resource/JCUrl.h"

#include <cctype>

namespace orva {

namespace {

bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
// What "." of the ECMAScript grammar refuses.
bool hasLineBreak(const std::string& text, size_t from) {
    return text.find_first_of("\r\n", from) != std::string::npos;
}

// The authority without its user information, for log lines.
std::string authorityForLog(const std::string& authority) {
    const size_t at = authority.rfind('@');
    return at == std::string::npos ? authority : authority.substr(at + 1);
}

// (\[[^\]]*\]|[^\[:]*)(?::(\d*))? against the whole text.
bool matchHostPort(const std::string& text, std::string& r_host, std::string& r_digits) {
    // One past the host's last character. In "[::1]:9000" the bracket closes at 4, so the host is
    // the first 5 characters and the colon at 5 starts the port; the colons inside the brackets
    // are not taken for it.
    size_t end;
    if (!text.empty() && text[0] == '[') {
        end = text.find(']');
        if (end == std::string::npos) return false;
        ++end;
    } else {
        end = text.find_first_of("[:");
        if (end == std::string::npos) end = text.size();
    }
    r_host = text.substr(0, end);
    r_digits.clear();
    if (end == text.size()) return true;
    if (text[end] != ':') return false;
    // A colon with nothing behind it passes, so "h:" matches with empty digits and later gets port
    // 0.
    for (size_t i = end + 1; i < text.size(); ++i)
        if (!isDigit(text[i])) return false;
    r_digits = text.substr(end + 1);
    return true;
}

// (?:([^@:]*)(?::([^@]*))?@)? before the host: tried with the user information first, as the
// greedy group would be, then without.
bool matchAuthority(const std::string& authority, ParsedUri& r) {
    std::string host, digits;
    const size_t at = authority.find('@');
    bool matched = false;
    // "u:p@h:80" splits at the "@" into user "u", password "p" and the rest "h:80". The second
    // attempt matters for an "@" inside brackets: in "[x@y:z]:1" the rest "y:z]:1" fails, but the
    // whole text matches with port 1.
    if (at != std::string::npos && matchHostPort(authority.substr(at + 1), host, digits)) {
        const std::string info = authority.substr(0, at);
        const size_t colon = info.find(':');
        r.m_strUser = info.substr(0, colon);
        r.m_strPassword = colon == std::string::npos ? std::string() : info.substr(colon + 1);
        matched = true;
    } else if (matchHostPort(authority, host, digits)) {
        r.m_strUser.clear();
        r.m_strPassword.clear();
        matched = true;
    }
    if (!matched) return false;
    uint32_t port = 0;
    for (char c : digits) {
        // Testing after each digit also bounds the sum at 655359, so a long run of digits cannot
        // overflow the 32-bit value. "65536" is refused at its last digit.
        port = port * 10 + uint32_t(c - '0');
        // A port past 65535 would wrap to another one: refused, not guessed.
        if (port > 65535) return false;
    }
    r.m_strHost = host;
    r.m_nPort = uint16_t(port);
    return true;
}

} // namespace

ParsedUri parseUri(const std::string& input) {
    ParsedUri r;
    if (input.empty()) {
        LOGI("%s", "Empty URI is invalid!");
        return r;
    }
    const bool hasScheme = input.find("://") != std::string::npos;
    const std::string text = hasScheme ? input : "abc://" + input;

    // ([a-zA-Z][a-zA-Z0-9+.-]*):([^?#]*)(?:\?([^#]*))?(?:#(.*))?
    const size_t colon = text.find(':');
    bool ok = colon != std::string::npos && colon > 0 && isAlpha(text[0]);
    for (size_t i = 1; ok && i < colon; ++i) {
        const char c = text[i];
        ok = isAlpha(c) || isDigit(c) || c == '+' || c == '.' || c == '-';
    }
    const size_t hierEnd = ok ? text.find_first_of("?#", colon + 1) : std::string::npos;
    std::string hier, query, fragment;
    if (ok) {
        hier = text.substr(colon + 1, hierEnd == std::string::npos ? std::string::npos : hierEnd - colon - 1);
        size_t at = hierEnd;
        if (at != std::string::npos && text[at] == '?') {
            const size_t hash = text.find('#', at + 1);
            query = text.substr(at + 1, hash == std::string::npos ? std::string::npos : hash - at - 1);
            at = hash;
        }
        if (at != std::string::npos) {
            if (hasLineBreak(text, at + 1))
                ok = false;
            else
                fragment = text.substr(at + 1);
        }
    }
    if (!ok) {
        LOGI("Invalid URI: %s", urlForLog(input).c_str());
        return r;
    }
    // Guarded so that the added "abc" does not show up as the scheme.
    if (hasScheme) {
        r.m_strScheme = text.substr(0, colon);
        for (char& c : r.m_strScheme)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        r.m_bSecure = r.m_strScheme == "wss" || r.m_strScheme == "https";
    }

    // //([^/]*)(/.*)?
    const size_t slash = hier.size() >= 2 && hier[0] == '/' && hier[1] == '/' ? hier.find('/', 2) : 0;
    // Here slash is 0 when the middle does not start with "//", npos when the authority runs to
    // the end, and otherwise the start of the path. "///x" gives 2: an empty authority and the
    // path "/x". A line break in the path rules the split out, and the whole middle becomes the
    // path.
    if (slash != 0 && (slash == std::string::npos || !hasLineBreak(hier, slash))) {
        const std::string authority =
            hier.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
        r.m_strPath = slash == std::string::npos ? std::string() : hier.substr(slash);
        if (!matchAuthority(authority, r)) {
            LOGI("Invalid URI authority: %s", authorityForLog(authority).c_str());
            // A new record, because matchAuthority may already have written the user and password
            // into r before the port was refused.
            return ParsedUri();
        }
        r.m_bHasAuthority = true;
    } else {
        r.m_strPath = hier;
    }
    r.m_strQuery = query;
    r.m_strFragment = fragment;
    r.m_bValid = true;

    if (!r.m_strUser.empty() || !r.m_strPassword.empty()) {
        // Built from the parsed values, so "h:080" comes out as "h:80" and a port of 0 is left
        // out. A password without a user gives ":p@h".
        r.m_strAuthority = r.m_strUser;
        if (!r.m_strPassword.empty()) r.m_strAuthority += ":" + r.m_strPassword;
        r.m_strAuthority += "@";
    }
    r.m_strAuthority += r.m_strHost;
    if (r.m_nPort != 0) r.m_strAuthority += ":" + std::to_string(r.m_nPort);

    r.m_strRequestTarget = r.m_strPath;
    // Empty parts lose their mark: "/a?" yields the target "/a".
    if (!r.m_strQuery.empty()) r.m_strRequestTarget += "?" + r.m_strQuery;
    if (!r.m_strFragment.empty()) r.m_strRequestTarget += "#" + r.m_strFragment;

    // A host that starts with "[" also ends with "]", as matchHostPort requires, so cutting one
    // character at each end turns "[::1]" into "::1".
    r.m_strHostName = !r.m_strHost.empty() && r.m_strHost[0] == '['
                          ? r.m_strHost.substr(1, r.m_strHost.size() - 2)
                          : r.m_strHost;
    return r;
}

} // namespace orva
