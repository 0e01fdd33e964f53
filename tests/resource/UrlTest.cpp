// URL parsing, normalisation and resolution.
#include "host/test/CapturingSystemLog.h"
#include "resource/JCUrl.h"

#include <gtest/gtest.h>

namespace orva {
namespace {

using Segments = std::vector<std::string>;

TEST(JCUrlTest, ParsesByTable) {
    struct Case {
        const char* text;
        int32_t scheme;
        const char* base;
        const char* host;
        Segments segments;
        const char* dirUrl;
        // Includes its "?"; a slash after that no longer splits the path.
        const char* query;
        bool drive;
    } cases[] = {
        {"/var/a/b.txt", JCUrl::FILE, "file://", "", {"var", "a", "b.txt"}, "file:///var/a", "", false},
        {"C:/a/b.txt", JCUrl::FILE, "file://", "", {"C:", "a", "b.txt"}, "file:///C:/a", "", true},
        {"http://example.com",
         JCUrl::HTTP,
         "http://example.com",
         "example.com",
         {},
         "http://example.com",
         "",
         false},
        {"https://h/dir/", JCUrl::HTTPS, "https://h", "h", {"dir", ""}, "https://h/dir", "", false},
        {"http://h/a/./b/../c", JCUrl::HTTP, "http://h", "h", {"a", "c"}, "http://h/a", "", false},
        {"http://h/a//b//c", JCUrl::HTTP, "http://h", "h", {"a", "b", "", "c"}, "http://h/a/b/", "", false},
        {"http://h\\a\\b.png?x=1&y=/z",
         JCUrl::HTTP,
         "http://h",
         "h",
         {"a", "b.png"},
         "http://h/a",
         "?x=1&y=/z",
         false},
        {"FILE:///x/y", JCUrl::FILE, "FILE://", "", {"x", "y"}, "FILE:///x", "", false},
        {"  \tFtp://h/f", JCUrl::FTP, "Ftp://h", "h", {"f"}, "Ftp://h", "", false},
        {"http://u:p@h:81/a.js", JCUrl::HTTP, "http://u:p@h:81", "h", {"a.js"}, "http://u:p@h:81", "", false},
        {"http://h/../../x", JCUrl::HTTP, "http://h", "h", {"x"}, "http://h", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        JCUrl url;
        // An ASSERT, since the parts mean nothing after a failed parse; it also ends the test, so
        // later rows do not run.
        ASSERT_TRUE(url.parse(c.text));
        EXPECT_EQ(url.m_nScheme, c.scheme);
        EXPECT_EQ(url.m_strBase, c.base);
        EXPECT_EQ(url.m_strHost, c.host);
        EXPECT_EQ(url.m_vPath, c.segments);
        EXPECT_EQ(url.m_strDirUrl, c.dirUrl);
        EXPECT_EQ(url.m_strQuery, c.query);
        EXPECT_EQ(url.m_bDrive, c.drive);
    }
}

TEST(JCUrlTest, AuthorityParts) {
    JCUrl a("http://user:pw@host:8080/x");
    EXPECT_EQ(a.m_strUser, "user");
    EXPECT_EQ(a.m_strPassword, "pw");
    EXPECT_EQ(a.m_strHost, "host");
    EXPECT_EQ(a.m_strPort, "8080");
    // Without a user part the port stays in the host.
    JCUrl b("http://host:8080/x");
    EXPECT_EQ(b.m_strHost, "host:8080");
    EXPECT_EQ(b.m_strPort, "");
}

TEST(JCUrlTest, BadSchemesFailWithTheirCodes) {
    host::CapturingSystemLog log;
    JCUrl url("http://h/old/x");
    EXPECT_FALSE(url.parse("ws://h/a?secret=1"));
    EXPECT_TRUE(log.contains("JCUrl::parse error [11]:ws://h/a"));
    // A query may carry credentials, so the logged URL must stop before it.
    EXPECT_FALSE(log.contains("secret"));
    EXPECT_FALSE(url.parse("http:h/a"));
    EXPECT_TRUE(log.contains("JCUrl::parse error [12]:http:h/a"));
    // Failed parses leave the earlier result in place: this is still the directory of the
    // constructor's URL.
    EXPECT_EQ(url.m_strDirUrl, "http://h/old");
    EXPECT_FALSE(url.parse(nullptr));
}

// Relative text goes after the page's directory, text with a leading slash after its base. A ".."
// cancels only a segment within the text itself, so "../up.js" keeps its dots. Empty text gives
// the base alone.
TEST(JCUrlTest, ResolvesRelativeAndAbsolute) {
    JCUrl page("http://h/game/sub/index.html?x=1");
    const std::pair<const char*, const char*> cases[] = {
        {"x.js", "http://h/game/sub/x.js"},
        {"/x.js", "http://h/x.js"},
        {"./a/../b/c.png?v=2", "http://h/game/sub/b/c.png?v=2"},
        {"../up.js", "http://h/game/sub/../up.js"},
        {"http://o/a/b/c.js?q", "http://o/a/b/c.js?q"},
        {"file:///root.txt", "file:///root.txt"},
        {"", "http://h"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(page.resolve(text), expected) << text;
    // A kept ".." goes away when the result is parsed again.
    EXPECT_EQ(JCUrl(page.resolve("../up.js").c_str()).m_strDirUrl, "http://h/game");
    // On a drive page the root is the drive, so "/x.js" stays on C: unless the text names its own
    // drive.
    JCUrl drive("C:/games/a/index.html");
    EXPECT_EQ(drive.resolve("/x.js"), "file:///C:/x.js");
    EXPECT_EQ(drive.resolve("D:/y.js"), "file:///D:/y.js");
}

TEST(JCUrlTest, LogFormDropsQueryAndUserInfo) {
    EXPECT_EQ(urlForLog("https://user:pw@h:1/a/b?token=x#f"), "https://h:1/a/b");
    // An "@" past the host's slash belongs to the path and must not be cut as user info.
    EXPECT_EQ(urlForLog("http://h/a@b/c"), "http://h/a@b/c");
    EXPECT_EQ(urlForLog("/plain/path?q"), "/plain/path");
}

} // namespace
} // namespace orva
