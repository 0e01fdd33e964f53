// parseUri: the fields of the WebSocket URL forms, and agreement with the three regular
// expressions that define it on many generated texts; texts too long for a regex engine's
// recursion parse as well.
#include "resource/ParsedUri.h"
#include "host/test/CapturingSystemLog.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>

using namespace orva;

namespace {

// The definition, word for word, with the standard library's ECMAScript regex engine.
ParsedUri byTheRegexes(const std::string& input, bool& r_portOverflow) {
    // The groups are scheme, everything up to ? or #, query and fragment. The dot does not match a
    // line break, so one in the fragment fails the whole text, while the negated classes let it
    // through in the other parts.
    static const std::regex uri("([a-zA-Z][a-zA-Z0-9+.-]*):([^?#]*)(?:\\?([^#]*))?(?:#(.*))?");
    // A line break in the path fails this match, and the caller then keeps the whole rest as the
    // path.
    static const std::regex hier("//([^/]*)(/.*)?");
    // The user part stops at the first @, but the host may contain one: a@b@c gives user a and
    // host b@c. An opening bracket must be closed, or nothing matches.
    static const std::regex auth("(?:([^@:]*)(?::([^@]*))?@)?(\\[[^\\]]*\\]|[^\\[:]*)(?::(\\d*))?");
    r_portOverflow = false;
    ParsedUri r;
    if (input.empty()) return r;
    const bool hasScheme = input.find("://") != std::string::npos;
    const std::string text = hasScheme ? input : "abc://" + input;
    std::smatch m;
    if (!std::regex_match(text, m, uri)) return r;
    if (hasScheme) {
        r.m_strScheme = m[1].str();
        for (char& c : r.m_strScheme)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        r.m_bSecure = r.m_strScheme == "wss" || r.m_strScheme == "https";
    }
    const std::string h = m[2].str();
    std::smatch hm;
    if (std::regex_match(h, hm, hier)) {
        const std::string a = hm[1].str();
        r.m_strPath = hm[2].str();
        std::smatch am;
        // A fresh result is returned because the scheme and path are already filled in and a
        // refused text must carry no fields.
        if (!std::regex_match(a, am, auth)) return ParsedUri();
        r.m_strUser = am[1].str();
        r.m_strPassword = am[2].str();
        r.m_strHost = am[3].str();
        unsigned long port = 0;
        // The flag goes up at the first step past 65535 and stays up however many digits follow.
        // Without it 65616 would be cut to 16 bits and come out as port 80. No digits at all leave
        // 0.
        for (char c : am[4].str()) {
            port = port * 10 + unsigned(c - '0');
            if (port > 65535) r_portOverflow = true;
        }
        r.m_nPort = uint16_t(port);
        r.m_bHasAuthority = true;
    } else {
        // No authority: the path keeps its leading slashes, as in //h/p with a line break after
        // it.
        r.m_strPath = h;
    }
    r.m_strQuery = m[3].str();
    r.m_strFragment = m[4].str();
    r.m_bValid = true;
    return r;
}

// Compares the fields that byTheRegexes fills. Host name, authority and request target are not
// among them; the table in ReadsTheWebSocketURLForms covers those.
void expectSameFields(const ParsedUri& a, const ParsedUri& b) {
    EXPECT_EQ(a.m_bValid, b.m_bValid);
    EXPECT_EQ(a.m_bSecure, b.m_bSecure);
    EXPECT_EQ(a.m_strScheme, b.m_strScheme);
    EXPECT_EQ(a.m_strUser, b.m_strUser);
    EXPECT_EQ(a.m_strPassword, b.m_strPassword);
    EXPECT_EQ(a.m_strHost, b.m_strHost);
    EXPECT_EQ(a.m_bHasAuthority, b.m_bHasAuthority);
    EXPECT_EQ(a.m_nPort, b.m_nPort);
    EXPECT_EQ(a.m_strPath, b.m_strPath);
    EXPECT_EQ(a.m_strQuery, b.m_strQuery);
    EXPECT_EQ(a.m_strFragment, b.m_strFragment);
}

} // namespace

TEST(ParsedUriTest, ReadsTheWebSocketURLForms) {
    host::CapturingSystemLog log;
    // hostName is the host without its brackets, and port 0 means that none was given. The target
    // joins path, query and fragment, leaving out the mark of an empty part: /?# becomes /. In the
    // same way the authority h: becomes h. Refused texts leave these fields empty.
    struct Case {
        const char* text;
        bool valid, secure;
        const char *scheme, *host, *hostName;
        int port;
        const char *authority, *target;
    };
    const Case cases[] = {
        {"wss://h:8443/p?q=1#f", true, true, "wss", "h", "h", 8443, "h:8443", "/p?q=1#f"},
        {"ws://h", true, false, "ws", "h", "h", 0, "h", ""},
        {"WSS://Host.Example", true, true, "wss", "Host.Example", "Host.Example", 0, "Host.Example", ""},
        {"h:9000/chat", true, false, "", "h", "h", 9000, "h:9000", "/chat"},
        {"wss://[::1]/", true, true, "wss", "[::1]", "::1", 0, "[::1]", "/"},
        {"ws://[::1]:7/x", true, false, "ws", "[::1]", "::1", 7, "[::1]:7", "/x"},
        {"ws://u:pw@h:81/", true, false, "ws", "h", "h", 81, "u:pw@h:81", "/"},
        {"ws://u@h/", true, false, "ws", "h", "h", 0, "u@h", "/"},
        {"ws://:pw@h/", true, false, "ws", "h", "h", 0, ":pw@h", "/"},
        {"ws://a@b@c/", true, false, "ws", "b@c", "b@c", 0, "a@b@c", "/"},
        {"ws://h:/p", true, false, "ws", "h", "h", 0, "h", "/p"},
        {"https://h/?#", true, true, "https", "h", "h", 0, "h", "/"},
        // A line break in the path: no authority, the whole rest is the path.
        {"ws://h/p\nq", true, false, "ws", "", "", 0, "", "//h/p\nq"},
        {"ws://h:65535", true, false, "ws", "h", "h", 65535, "h:65535", ""},
        // Not URIs at all, or with an authority that cannot be one.
        {"", false, false, "", "", "", 0, "", ""},
        {"1ws://h/", false, false, "", "", "", 0, "", ""},
        {"ws://h/#f\nx", false, false, "", "", "", 0, "", ""},
        {"ws://[::1/", false, false, "", "", "", 0, "", ""},
        {"ws://h:8o/", false, false, "", "", "", 0, "", ""},
        {"ws://h:1:2/", false, false, "", "", "", 0, "", ""},
        // A port past 65535 is refused rather than wrapped to another port.
        {"ws://h:65616/", false, false, "", "", "", 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ParsedUri u = parseUri(c.text);
        EXPECT_EQ(u.m_bValid, c.valid);
        EXPECT_EQ(u.m_bSecure, c.secure);
        EXPECT_EQ(u.m_strScheme, c.scheme);
        EXPECT_EQ(u.m_strHost, c.host);
        EXPECT_EQ(u.m_strHostName, c.hostName);
        EXPECT_EQ(u.m_nPort, c.port);
        EXPECT_EQ(u.m_strAuthority, c.authority);
        EXPECT_EQ(u.m_strRequestTarget, c.target);
    }
    // The table has no columns for user, password, path, query and fragment, so one full URL
    // checks them here.
    const ParsedUri u = parseUri("ws://u:pw@h:81/a/b?c=d#e");
    EXPECT_EQ(u.m_strUser, "u");
    EXPECT_EQ(u.m_strPassword, "pw");
    EXPECT_EQ(u.m_strPath, "/a/b");
    EXPECT_EQ(u.m_strQuery, "c=d");
    EXPECT_EQ(u.m_strFragment, "e");
    EXPECT_TRUE(u.m_bHasAuthority);
}

TEST(ParsedUriTest, AgreesWithTheDefiningExpressions) {
    host::CapturingSystemLog log;
    // The seed is fixed and the standard defines the output of mt19937, so a failing text comes
    // back on the next run.
    std::mt19937 random(20240611);
    // A character that stands here more than once is drawn more often: the slash fills 3 of the 23
    // places.
    const std::string alphabet = "ws:/@[]?#\n\r1:a.9%-+[]//";
    std::vector<std::string> texts = {"ws://h/p\nx", "ws://h\n/p", "//h/p", "abc",
                                      "a:b",         "mailto:x@y", "ws://"};
    for (int i = 0; i < 20000; ++i) {
        std::string s(random() % 14, ' ');
        for (char& c : s)
            c = alphabet[random() % alphabet.size()];
        // Half of them start like a URL, so the later parts get exercised.
        if (i % 2) s = (i % 4 == 1 ? "ws://" : "wss://u:p@") + s;
        texts.push_back(s);
    }
    int compared = 0;
    for (const std::string& text : texts) {
        bool overflow = false;
        const ParsedUri want = byTheRegexes(text, overflow);
        // The expressions accept any number of port digits while parseUri refuses a port past
        // 65535, so the two differ here by design.
        if (overflow) continue;
        SCOPED_TRACE(::testing::PrintToString(text));
        expectSameFields(parseUri(text), want);
        ++compared;
        // The first difference ends the loop; thousands more would bury it.
        if (::testing::Test::HasFailure()) break;
    }
    // There are 7 + 20000 texts. The lower bound keeps the test from passing with nearly all of
    // them skipped.
    EXPECT_GT(compared, 15000);
}

TEST(ParsedUriTest, ALongTextParsesWithoutARegexEngine) {
    // The standard library's regex engine recurses per character and overflows the stack on
    // texts of a few ten thousand characters; a script may hand over any length.
    host::CapturingSystemLog log;
    const std::string host(2000000, 'a');
    // Long runs stand both in the host and in the path, and the port and query after them show
    // that parsing reached the end.
    const ParsedUri u = parseUri("ws://" + host + ":81/" + std::string(500000, 'p') + "?q");
    EXPECT_TRUE(u.m_bValid);
    EXPECT_EQ(u.m_strHostName.size(), host.size());
    EXPECT_EQ(u.m_nPort, 81);
    EXPECT_EQ(u.m_strQuery, "q");
}

TEST(ParsedUriTest, LogsNoCredentialsOrQueriesOfBadURIs) {
    host::CapturingSystemLog log;
    parseUri("");
    // The scheme begins with a digit, so the text fails as a URI before its authority is looked
    // at.
    parseUri("1ws://user9:secret7@h/?token=hidden5");
    // This one has the form of a URI but an unclosed bracket in the host, which brings up the
    // authority message instead.
    parseUri("ws://user9:secret7@[::1/?token=hidden5");
    EXPECT_TRUE(log.contains("Empty URI is invalid!"));
    EXPECT_TRUE(log.contains("Invalid URI: "));
    EXPECT_TRUE(log.contains("Invalid URI authority: "));
    // The password and the query value stood in both refused texts, so neither message may quote
    // its input whole.
    EXPECT_FALSE(log.contains("secret7"));
    EXPECT_FALSE(log.contains("hidden5"));
}
