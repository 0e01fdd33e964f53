// The download manager's cookie jar: its bounds per host and in all, the bounded reading of
// its file, and what a transfer's handle is given of it.
#include "support/HttpTestServer.h"
#include "support/ProcessMemory.h"
#include "support/TempDir.h"

#include "host/test/CapturingSystemLog.h"
#include "resource/Curl.h"
#include "resource/JCCookieJar.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>

namespace orva::test {
namespace {

// A persistent cookie as libcurl writes it; a domain starting with '.' also reaches subdomains.
std::string cookieLine(const std::string& domain, const std::string& name, const std::string& value = "v") {
    const bool subdomains = !domain.empty() && domain[0] == '.';
    return domain + (subdomains ? "\tTRUE" : "\tFALSE") + "\t/\tFALSE\t4102444800\t" + name + "\t" + value;
}

std::set<std::string> namesOf(const std::vector<std::string>& lines) {
    std::set<std::string> names;
    for (const std::string& line : lines) {
        const size_t valueTab = line.rfind('\t');
        const size_t nameTab = line.rfind('\t', valueTab - 1);
        names.insert(line.substr(nameTab + 1, valueTab - nameTab - 1));
    }
    return names;
}

std::string name(const char* prefix, size_t i) {
    return prefix + std::to_string(i);
}

// A host that sets far more cookies than its bound only crowds out its own oldest ones; once the
// jar is full, a new cookie takes the place of the least recently used one of all, and the
// cookies a host's requests use are kept over those that sat unused.
TEST(CookieJar, ANewCookieEvictsTheLeastRecentlyUsedOneInsteadOfBeingRefused) {
    constexpr size_t kPerHost = JCCookieJar::kMaxCookiesPerHost;
    JCCookieJar jar;
    jar.update({}, {cookieLine("old.test", "old")});
    for (size_t i = 0; i < kPerHost + 50; ++i)
        jar.update({}, {cookieLine("flood.test", name("f", i))});
    const std::set<std::string> flood = namesOf(jar.linesFor("flood.test"));
    EXPECT_EQ(flood.size(), kPerHost);
    EXPECT_EQ(flood.count("f49"), 0u);
    EXPECT_EQ(flood.count("f50"), 1u);
    EXPECT_EQ(namesOf(jar.linesFor("old.test")), std::set<std::string>{"old"});

    // Enough hosts to fill the jar: h0's cookies are used meanwhile, h1's never.
    const size_t hosts = JCCookieJar::kMaxCookies / kPerHost + 1;
    for (size_t h = 0; h < hosts; ++h) {
        const std::string host = name("h", h) + ".test";
        std::vector<std::string> lines;
        for (size_t i = 0; i < kPerHost; ++i)
            lines.push_back(cookieLine(host, name("c", i)));
        jar.update({}, lines);
        jar.linesFor("h0.test");
    }
    EXPECT_EQ(jar.size(), JCCookieJar::kMaxCookies);
    EXPECT_EQ(jar.linesFor("h0.test").size(), kPerHost);
    EXPECT_EQ(jar.linesFor(name("h", hosts - 1) + ".test").size(), kPerHost);
    jar.update({}, {cookieLine("login.test", "session"), cookieLine("login.test", "keep")});
    EXPECT_EQ(namesOf(jar.linesFor("login.test")), (std::set<std::string>{"keep", "session"}));
    EXPECT_EQ(jar.size(), JCCookieJar::kMaxCookies);
}

// A file far past the jar's bounds (lines of 50 MB, as a hostile or broken writer leaves them)
// is read no further than a full jar's length, its overlong lines skipped as they go by; the
// file rewritten is the jar's own.
TEST(CookieJar, AJarFileIsReadOnlyWithinItsBounds) {
    TempDir dir;
    const std::string path = dir.file("jar.txt");
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        // The long values are holes of the file: zeros that cost no disk.
        const auto text = [&](const std::string& s) {
            ASSERT_EQ(::write(fd, s.data(), s.size()), ssize_t(s.size()));
        };
        const auto hole = [&](off_t bytes) { ASSERT_GE(::lseek(fd, bytes, SEEK_CUR), 0); };
        text("# Netscape HTTP Cookie File\n" + cookieLine("127.0.0.1", "a") + "\n");
        text(cookieLine("127.0.0.1", "long", std::string(JCCookieJar::kMaxLineBytes, 'x')) + "\n");
        text(cookieLine("127.0.0.1", "c") + "\n" + cookieLine("127.0.0.1", "big1", ""));
        hole(50 << 20);
        text("\n" + cookieLine("127.0.0.1", "d") + "\n" + cookieLine("127.0.0.1", "big2", ""));
        hole(50 << 20);
        text("\n");
        ::close(fd);
    }
    host::CapturingSystemLog log;
    resetPeakResident();
    const long peakBefore = peakResidentKiB();
    JCCookieJar jar;
    jar.setFile(path);
    const long peak = peakResidentKiB() - peakBefore;
    EXPECT_EQ(namesOf(jar.linesFor("127.0.0.1")), (std::set<std::string>{"a", "c"}));
    EXPECT_TRUE(log.contains("lines over 8192 bytes skipped in " + path));
    EXPECT_TRUE(log.contains("cookie jar: " + path + " is over"));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_LT(st.st_size, 4096);
    if (kResidentSizeMeaningful) {
        EXPECT_LT(peak, long(JCCookieJar::kMaxFileBytes >> 10)) << "peak " << peak << " KiB";
    }
}

class CookieHandleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_server.start());
        // Each request answers with the cookies it carried; /hop sends it on to other.org.
        m_server.setHandler([](const HttpRequestRecord& r) -> std::optional<HttpResponse> {
            if (r.path == "/hop") return HttpResponse::redirect("http://other.org/echo");
            HttpResponse answer = HttpResponse::text(200, r.header("Cookie"));
            if (r.absoluteUrl.rfind("http://other.org/", 0) == 0)
                answer.headers.push_back({"Set-Cookie", "fresh=1; Max-Age=3600"});
            return answer;
        });
        for (const char* domain : {"127.0.0.1", "localhost", ".example.com", "a.example.com", "b.example.com",
                                   "other.org", ".other.org"})
            m_jar.update({}, {cookieLine(domain, std::string("k_") + domain)});
        ASSERT_TRUE(m_curl.init());
        m_curl.setCookieJar(&m_jar);
    }
    void TearDown() override {
        m_curl.release();
        m_server.stop();
    }
    // Runs a GET and returns the body (the Cookie header the server saw).
    std::string get(const std::string& url) {
        char* data = nullptr;
        int64_t length = 0;
        m_curl.download(url, data, length, nullptr, 0, false, 10, 5, {}, nullptr);
        std::string body = data ? std::string(data, size_t(length)) : "";
        delete[] data;
        EXPECT_EQ(m_curl.m_nCurlCode, 0) << url;
        return body;
    }

    HttpTestServer m_server;
    JCCookieJar m_jar;
    Curl m_curl;
};

// A transfer's handle holds only the cookies its host may receive, domain cookies included;
// each request of a redirect takes its own host's along; what a response sets joins the jar
// beside every other host's.
TEST_F(CookieHandleTest, ATransferHoldsOnlyTheCookiesItsHostMayReceive) {
    EXPECT_EQ(get(m_server.url("/echo")), "k_127.0.0.1=v");
    EXPECT_EQ(namesOf(m_curl.cookiesGiven()), std::set<std::string>{"k_127.0.0.1"});

    // Names that are not the loopback's reach the server as a proxy's requests.
    m_curl.setProxy(m_server.url(""));
    const std::string sent = get("http://a.example.com/echo");
    EXPECT_NE(sent.find("k_a.example.com=v"), std::string::npos) << sent;
    EXPECT_NE(sent.find("k_.example.com=v"), std::string::npos) << sent;
    EXPECT_EQ(namesOf(m_curl.cookiesGiven()), (std::set<std::string>{"k_.example.com", "k_a.example.com"}));

    const std::string hopped = get("http://a.example.com/hop");
    EXPECT_NE(hopped.find("k_other.org=v"), std::string::npos) << hopped;
    EXPECT_NE(hopped.find("k_.other.org=v"), std::string::npos) << hopped;
    EXPECT_EQ(hopped.find("example.com"), std::string::npos) << hopped;
    EXPECT_EQ(namesOf(m_curl.cookiesGiven()),
              (std::set<std::string>{"k_.example.com", "k_a.example.com", "k_.other.org", "k_other.org"}));
    EXPECT_EQ(namesOf(m_jar.linesFor("other.org")),
              (std::set<std::string>{"k_.other.org", "k_other.org", "fresh"}));
    EXPECT_EQ(m_jar.size(), 8u);
}

} // namespace
} // namespace orva::test
