// DNS look-ups through the real thing: the script's reqDnsIp: reaches the resolver, which asks
// a local DNS-over-HTTP server (checking each query's signature) and answers the script with
// oTj_OnDnsIp, racing the time limit on the main loop.
#include "app/DNSResolverHelper.h"
#include "support/HttpTestServer.h"
#include "support/ScriptReplies.h"

#include "support/ProcessMemory.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

using namespace orva;
using orva::test::AppHost;
using orva::test::HttpRequestRecord;
using orva::test::HttpResponse;

namespace {

// The account, key id and secret reach the resolver through settings.ini, and the fake server
// checks each query against them. The secret is an input to the signature, and neither it nor the
// key id may appear in the log.
constexpr const char* kAccount = "139450";
constexpr const char* kKeyId = "139450_29283829310384721";
constexpr const char* kSecret = "0123456789abcdef0123456789abcdef";

// Gives the digest as lowercase hex, 64 characters for SHA-256, the form in which the query's key
// parameter is compared.
std::string sha256Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
    // Two digits and the terminating zero that snprintf writes.
    char hex[3];
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(hex, sizeof hex, "%02x", digest[i]);
        out += hex;
    }
    return out;
}

// Splits on & and on the first = of each piece, without percent-decoding. Pieces without = are
// dropped and the last of equal names wins.
std::map<std::string, std::string> queryParams(const std::string& query) {
    std::map<std::string, std::string> out;
    size_t from = 0;
    while (from <= query.size()) {
        // find() gives npos after the last &, which min() turns into the end of the text. For
        // "a=1&b=2" the pieces are 0 to 3 and 4 to 7; then from becomes 8, past the size of 7, and
        // the loop ends.
        const size_t to = std::min(query.find('&', from), query.size());
        const std::string pair = query.substr(from, to - from);
        const size_t eq = pair.find('=');
        if (eq != std::string::npos) out[pair.substr(0, eq)] = pair.substr(eq + 1);
        from = to + 1;
    }
    return out;
}

// The public DNS service's JSON interface, with a gate that holds the answers for one name.
class FakeDns {
public:
    // Name to address. Like rawReplies and secret, it is read by the server's threads outside the
    // mutex, so tests fill it in before they cause a query.
    std::map<std::string, std::string> answers;
    std::map<std::string, std::string> rawReplies; // whole bodies, sent as they are
    // The secret the server signs with. Changing it here, and not in settings.ini, makes the
    // signatures differ.
    std::string secret = kSecret;

    // The handler keeps a pointer to this object, which therefore has to outlive its use by the
    // server.
    void attach(test::HttpTestServer& server) {
        server.setHandler([this](const HttpRequestRecord& r) { return handle(r); });
    }
    // Queries for this exact name wait in handle() until release(), which lets go of all held
    // names at once.
    void hold(const std::string& name) {
        std::lock_guard lock(m_mutex);
        m_held.insert(name);
    }
    void release() {
        std::lock_guard lock(m_mutex);
        m_held.clear();
        // Many handler threads may be waiting on this one condition, so all of them are woken.
        m_cv.notify_all();
    }
    // A copy, in order of arrival. It includes queries that are still held and those later refused
    // for a bad signature.
    std::vector<std::string> asked() {
        std::lock_guard lock(m_mutex);
        return m_asked;
    }

private:
    // Runs on the server's threads: notes the name, waits while it is held, checks the signature,
    // then answers from rawReplies or answers.
    std::optional<HttpResponse> handle(const HttpRequestRecord& r) {
        if (r.path != "/resolve") return HttpResponse::text(404, "");
        // Not const, because operator[] gives an empty string for a missing parameter, which then
        // fails the checks below.
        auto p = queryParams(r.query);
        const std::string name = p["name"];
        {
            std::unique_lock lock(m_mutex);
            // Noted before the wait, so a test can see that a query has arrived while its answer
            // is still held back.
            m_asked.push_back(name);
            // The wait gives up the mutex, so hold(), release() and asked() keep working while
            // queries are stuck here.
            m_cv.wait(lock, [&] { return !m_held.count(name); });
        }
        // The signature is the hash of uid, secret, ts, name and ak joined in that order. ts is
        // taken as sent and is not compared with a clock.
        if (p["uid"] != kAccount || p["ak"] != kKeyId || p["type"] != "1" ||
            p["key"] != sha256Hex(p["uid"] + secret + p["ts"] + name + p["ak"]))
            return HttpResponse::text(403, R"({"Status":-1})");
        if (auto raw = rawReplies.find(name); raw != rawReplies.end())
            return HttpResponse::text(200, raw->second);
        // A name that is not in answers still gets Status 0, with an empty Answer list: a
        // successful reply that holds no address.
        nlohmann::json reply = {{"Status", 0}, {"Answer", nlohmann::json::array()}};
        auto it = answers.find(name);
        if (it != answers.end())
            reply["Answer"].push_back(
                {{"name", name + "."}, {"TTL", 600}, {"type", 1}, {"data", it->second}});
        return HttpResponse::text(200, reply.dump());
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::set<std::string> m_held;
    std::vector<std::string> m_asked;
};

// Connects the app's resolver to FakeDns through settings.ini. The resolver and its cache are
// shared by the whole process, so the cache is emptied on both sides of a test.
class DnsLookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_server.start());
        m_dns.answers = {{"game.example", "203.0.113.7"},
                         {"login.example", "198.51.100.20"},
                         {"slow.example", "203.0.113.99"},
                         {"http-game.example", "203.0.113.8"}};
        m_dns.attach(m_server);
        app::DNSResolver::share().clearCache();
    }
    void TearDown() override {
        // The order matters: a held query would keep waitIdle() waiting, and an answer that came
        // in after clearCache() could fill the cache again.
        m_dns.release();
        app::DNSResolver::share().waitIdle();
        app::DNSResolver::share().clearCache();
        m_server.setHandler(nullptr);
    }
    // Needs the server to be running, as its URL goes into the settings. An empty login host means
    // no look-up at launch that would add to asked().
    AppHost::Options options(const std::string& loginHost = "") {
        AppHost::Options o;
        o.consentStored = true;
        o.files = {{"game/index.js", test::kReplyLoggingGame},
                   {"settings.ini", std::string("dnsAccountId=") + kAccount + "\ndnsAccessKeyId=" + kKeyId +
                                        "\ndnsAccessKeySecret=" + kSecret + "\ndnsEndpoint=" +
                                        m_server.url("/resolve") + "\ndnsLoginHost=" + loginHost + "\n"}};
        return o;
    }
    std::vector<std::string> answers(AppHost& host) {
        std::vector<std::string> out;
        for (const auto& r : test::scriptRepliesNamed(host, "oTj_OnDnsIp"))
            out.push_back(r.value);
        return out;
    }
    // count is the total since this host started, not the number of new answers, so tests that
    // wait repeatedly count upwards.
    bool waitAnswers(AppHost& host, size_t count) {
        return test::waitScriptReplies(host, "oTj_OnDnsIp", count);
    }

    test::AppServicesGuard m_services;
    // Outlives the server, whose connection threads may still be in its handler as the test ends.
    FakeDns m_dns;
    // Kept below m_dns: members are destroyed in reverse order of declaration, so the server goes
    // first.
    test::HttpTestServer m_server;
};

TEST(DnsHostPart, FromUrlsAndBareNames) {
    struct Case {
        const char* text;
        const char* host;
    };
    const Case cases[] = {
        {"", ""},
        {"game.example", "game.example"},
        {"game.example/login?x=1", "game.example"},
        {"http://game.example:8080/a", "game.example"},
        {"HTTPS://user:pw@Game.Example/", "game.example"},
        // A name that merely begins with "http" is a name, not a scheme.
        {"httpbin.example", "httpbin.example"},
        {"http-game.example/x", "http-game.example"},
        {"http://", ""},
        {"bad host", ""},
        {"[::1]:80", ""},
        {"ex%61mple.com", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(app::DNSResolverHelper::checkHost(c.text), c.host) << c.text;
}

TEST_F(DnsLookupTest, AnswersCarryTheAddressOrTheHostTextAsGiven) {
    AppHost host(options());
    ASSERT_TRUE(test::startReplyGame(host));
    struct Case {
        std::string call;
        std::string reply;
        std::vector<std::string> asked; // names the server was asked for
    };
    // The order counts, because the cases share one host and one cache: the last relies on the
    // fourth having looked up game.example. When nothing is found, the reply repeats the script's
    // text in full, scheme and path included, and not the host cut out of it.
    const Case cases[] = {
        {"call('reqDnsIp:', {host: '', timeout: 5000})", R"({"ip":""})", {}},
        {"call('reqDnsIp:', {timeout: 5000})", R"({"ip":""})", {}},
        {"call('reqDnsIp:', {host: 'bad host', timeout: 5000})", R"({"ip":"bad host"})", {}},
        {"call('reqDnsIp:', {host: 'game.example/login', timeout: 5000})",
         R"({"ip":"203.0.113.7"})",
         {"game.example"}},
        {"call('reqDnsIp:', {host: 'https://nowhere.example/path?q=1', timeout: 5000})",
         R"({"ip":"https://nowhere.example/path?q=1"})",
         {"nowhere.example"}},
        {"call('reqDnsIp:', {host: 'http-game.example', timeout: 5000})",
         R"({"ip":"203.0.113.8"})",
         {"http-game.example"}},
        // From the cache now: no query.
        {"call('reqDnsIp:', {host: 'http://game.example/other', timeout: 5000})",
         R"({"ip":"203.0.113.7"})",
         {}},
    };
    size_t count = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // Marks where this case's queries begin in the growing list, so the slice compared below
        // holds just the new ones.
        const size_t askedBefore = m_dns.asked().size();
        test::runScript(host, c.call);
        ASSERT_TRUE(waitAnswers(host, ++count));
        EXPECT_EQ(answers(host).back(), c.reply);
        const auto asked = m_dns.asked();
        EXPECT_EQ(std::vector<std::string>(asked.begin() + long(askedBefore), asked.end()), c.asked);
    }
    for (const std::string& e : host.log().entries()) {
        EXPECT_EQ(e.find(kSecret), std::string::npos) << e;
        EXPECT_EQ(e.find(kKeyId), std::string::npos) << e;
    }
}

TEST_F(DnsLookupTest, FieldsOfTheWrongKindResolveNothing) {
    // Status and type have to be numbers: the texts "0" and "1" do not count, and 1e300 is far
    // beyond what an integer can hold. 0.0 and 1.0 are accepted, so e.example resolves.
    m_dns.rawReplies = {
        {"a.example", R"({"Status":"0","Answer":[]})"},
        {"b.example", R"({"Status":1e300,"Answer":[]})"},
        {"c.example", R"({"Status":0,"Answer":[{"type":1e300,"data":"203.0.113.1"}]})"},
        {"d.example", R"({"Status":0,"Answer":[{"type":"1","data":"203.0.113.2"}]})"},
        {"e.example", R"({"Status":0.0,"Answer":[{"type":1.0,"data":"203.0.113.3"}]})"},
    };
    AppHost host(options());
    ASSERT_TRUE(test::startReplyGame(host));
    // The first four fall back to the name that was asked for; the last gets its address.
    const std::pair<const char*, const char*> cases[] = {
        {"a.example", R"({"ip":"a.example"})"},   {"b.example", R"({"ip":"b.example"})"},
        {"c.example", R"({"ip":"c.example"})"},   {"d.example", R"({"ip":"d.example"})"},
        {"e.example", R"({"ip":"203.0.113.3"})"},
    };
    size_t count = 0;
    for (const auto& [name, reply] : cases) {
        test::runScript(host, std::string("call('reqDnsIp:', {host: '") + name + "', timeout: 5000})");
        ASSERT_TRUE(waitAnswers(host, ++count)) << name;
        EXPECT_EQ(answers(host).back(), reply);
    }
}

TEST_F(DnsLookupTest, TheLoginHostIsPreloadedAtLaunch) {
    AppHost host(options("login.example"));
    ASSERT_TRUE(test::startReplyGame(host));
    // Waits for the preload to finish; asking sooner could find the cache still empty.
    ASSERT_TRUE(host.runUntilLogged(">>> preload domains complete."));
    EXPECT_EQ(m_dns.asked(), (std::vector<std::string>{"login.example"}));
    // A limit of 0 leaves no time for a query, so getting the address shows that it came from the
    // cache.
    test::runScript(host, "call('reqDnsIp:', {host: 'login.example', timeout: 0})");
    ASSERT_TRUE(waitAnswers(host, 1));
    EXPECT_EQ(answers(host).back(), R"({"ip":"198.51.100.20"})");
    EXPECT_EQ(m_dns.asked().size(), 1u);
    EXPECT_TRUE(host.runUntilLogged(">>> ip from cache: 198.51.100.20"));
}

TEST_F(DnsLookupTest, AWrongSecretFallsBackToTheHostText) {
    // Changed on the server's side alone, so the resolver's signature no longer matches and the
    // query gets a 403.
    m_dns.secret = "ffffffffffffffffffffffffffffffff";
    AppHost host(options());
    ASSERT_TRUE(test::startReplyGame(host));
    test::runScript(host, "call('reqDnsIp:', {host: 'game.example', timeout: 5000})");
    ASSERT_TRUE(waitAnswers(host, 1));
    EXPECT_EQ(answers(host).back(), R"({"ip":"game.example"})");
}

TEST_F(DnsLookupTest, TheTimeLimitAnswersOnceAndALateServerAnswerIsDropped) {
    // Held before the script asks, so the time limit is certain to win.
    m_dns.hold("slow.example");
    AppHost host(options());
    ASSERT_TRUE(test::startReplyGame(host));
    // The path is there to show that the timeout reply carries the text as given,
    // "slow.example/x", and not the bare host.
    test::runScript(host, "call('reqDnsIp:', {host: 'slow.example/x', timeout: 0})");
    ASSERT_TRUE(waitAnswers(host, 1));
    EXPECT_EQ(answers(host), (std::vector<std::string>{R"({"ip":"slow.example/x"})"}));
    ASSERT_TRUE(host.runUntilLogged(">>> get ip timeout."));
    // The server answers now; its answer finds the look-up answered.
    m_dns.release();
    // First the resolver finishes with the late answer, then the frames give the main loop the
    // chance to deliver it, if it wrongly would.
    app::DNSResolver::share().waitIdle();
    host.runFrames(10);
    EXPECT_EQ(answers(host).size(), 1u);
    // It went into the cache all the same.
    test::runScript(host, "call('reqDnsIp:', {host: 'slow.example', timeout: 0})");
    ASSERT_TRUE(waitAnswers(host, 2));
    EXPECT_EQ(answers(host).back(), R"({"ip":"203.0.113.99"})");
}

TEST_F(DnsLookupTest, AServerAnswerFirstIsTheOnlyAnswer) {
    AppHost host(options());
    ASSERT_TRUE(test::startReplyGame(host));
    // A limit the server's answer comes well within, also in the slower sanitizer builds.
    const int limitMs = test::scaledTimeoutMs(300);
    test::runScript(host,
                    "call('reqDnsIp:', {host: 'game.example', timeout: " + std::to_string(limitMs) + "})");
    ASSERT_TRUE(waitAnswers(host, 1));
    EXPECT_EQ(answers(host), (std::vector<std::string>{R"({"ip":"203.0.113.7"})"}));
    // Past the limit: the timer finds the look-up answered.
    host.runUntil([] { return false; }, 600);
    EXPECT_EQ(answers(host).size(), 1u);
    // A timer that finds its look-up answered must not log a timeout either.
    for (const std::string& e : host.log().entries())
        EXPECT_EQ(e.find(">>> get ip timeout."), std::string::npos);
}

// A server that never answers holds the few query threads; every look-up still answers at
// its own limit.
TEST_F(DnsLookupTest, ManyLookupsOfAServerThatNeverAnswersShareAFewThreads) {
    constexpr int kLookups = 300;
    std::string script = "for (var i = 0; i < " + std::to_string(kLookups) + "; ++i)"
                         "  call('reqDnsIp:', {host: 'stuck' + i + '.example', timeout: 100});";
    // hold() matches whole names, so each of the 300 has to be listed.
    for (int i = 0; i < kLookups; ++i)
        m_dns.hold("stuck" + std::to_string(i) + ".example");
    AppHost host(options());
    ASSERT_TRUE(test::startReplyGame(host));
    // Counted once the game runs, so the host's own start-up threads do not add to the difference.
    const int threadsBefore = test::threadCount();
    test::runScript(host, script);
    ASSERT_TRUE(waitAnswers(host, kLookups));
    // All look-ups have the same limit, so the first one made is the first to run out.
    EXPECT_EQ(answers(host).front(), R"({"ip":"stuck0.example"})");
    // The queries still wait on the server.
    EXPECT_LT(test::threadCount() - threadsBefore, 20);
}

// A limit of 0 answers with the host text on the loop's next turn, before any server answer.
TEST_F(DnsLookupTest, ALimitOfZeroAnswersWithTheHostTextInBothThreadModes) {
    for (const int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        // The first round's query still completes and fills the cache; without this the second
        // round would get the address instead of the host text.
        app::DNSResolver::share().clearCache();
        AppHost::Options o = options();
        o.threadMode = mode;
        AppHost host(o);
        ASSERT_TRUE(test::startReplyGame(host));
        test::runScript(host, "call('reqDnsIp:', {host: 'game.example', timeout: 0})");
        ASSERT_TRUE(waitAnswers(host, 1));
        EXPECT_EQ(answers(host).front(), R"({"ip":"game.example"})");
        // Lets this round's query finish while its host still exists, and before the next round
        // empties the cache.
        app::DNSResolver::share().waitIdle();
    }
}

// The app goes (and its main loop with it) while a query waits on the server: the query ends
// with the app instead of answering later into whatever main loop the process has then.
TEST_F(DnsLookupTest, AQueryInFlightWhenTheAppGoesEndsWithItAndReachesNoLaterApp) {
    m_dns.hold("slow.example");
    {
        AppHost host(options());
        ASSERT_TRUE(test::startReplyGame(host));
        test::runScript(host, "call('reqDnsIp:', {host: 'slow.example', timeout: 60000})");
        // Goes on once the server has noted the query, so it really is in flight when the block
        // ends and the host is destroyed.
        ASSERT_TRUE(host.runUntil([&] { return !m_dns.asked().empty(); }));
    }
    // Started while the old query is still held, so a stray answer would have a running app to
    // land in.
    AppHost next(options());
    ASSERT_TRUE(test::startReplyGame(next));
    m_dns.release();
    app::DNSResolver::share().waitIdle();
    // The resolver serves the next app as before; its answer is the only one that app gets.
    test::runScript(next, "call('reqDnsIp:', {host: 'game.example', timeout: 60000})");
    ASSERT_TRUE(waitAnswers(next, 1));
    next.runFrames(10);
    // The exact list matters: an answer from the first app's query would appear here as an extra
    // entry.
    EXPECT_EQ(answers(next), (std::vector<std::string>{R"({"ip":"203.0.113.7"})"}));
    // The cancelled query left nothing in the cache: the name is asked again.
    test::runScript(next, "call('reqDnsIp:', {host: 'slow.example', timeout: 60000})");
    ASSERT_TRUE(waitAnswers(next, 2));
    EXPECT_EQ(answers(next).back(), R"({"ip":"203.0.113.99"})");
    // slow.example appears twice, once for each app.
    EXPECT_EQ(m_dns.asked(), (std::vector<std::string>{"slow.example", "game.example", "slow.example"}));
}

// Both limits are far off, so each answer has to come from the server. The second call is answered
// while the first is held: answers come in order of completion, not of asking, and each keeps to
// its own look-up.
TEST_F(DnsLookupTest, OverlappingLookupsEachGetTheirOwnAnswer) {
    m_dns.hold("slow.example");
    AppHost host(options());
    ASSERT_TRUE(test::startReplyGame(host));
    test::runScript(host, "call('reqDnsIp:', {host: 'slow.example', timeout: 60000});"
                          "call('reqDnsIp:', {host: 'nowhere.example', timeout: 60000})");
    ASSERT_TRUE(waitAnswers(host, 1));
    EXPECT_EQ(answers(host), (std::vector<std::string>{R"({"ip":"nowhere.example"})"}));
    m_dns.release();
    ASSERT_TRUE(waitAnswers(host, 2));
    EXPECT_EQ(answers(host).back(), R"({"ip":"203.0.113.99"})");
}

} // namespace
