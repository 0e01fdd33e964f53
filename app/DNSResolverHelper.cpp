/*
 * Turns a host text into one IPv4 address by trying the cache first and then a signed HTTP query,
 * with a timer bounding the wait. On a cache miss, getHostIp hands one shared Lookup to both the
 * timer and the query path. Queries run on pool threads, store their result under m_mutex and post
 * answers to the main loop, so the Lookup needs no lock of its own. The account settings, the
 * cache and the waiting lists share that mutex, while m_bStop tells pool threads to give up. Until
 * an endpoint is set, query() returns nothing and callers get their own text back.
 */
#include "app/DNSResolverHelper.h"

#include "app/ServiceHttp.h"
#include "app/ServiceSettings.h"
#include "core/JCJson.h"
#include "core/JCLog.h"
#include "host/Platform.h"
#include "host/RunLoop.h"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>
#include <random>

namespace orva::app {

namespace {

// Each digest byte becomes two lower-case digits, high half first, so 0x3f gives "3f" and the 32
// bytes of a SHA-256 give 64 characters.
std::string sha256Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
    static const char* const kHex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return out;
}

bool isIpv4(const std::string& text) {
    in_addr address{};
    return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

// Without a main loop the task is dropped, not run on the calling thread.
void postToMain(std::function<void()> task) {
    if (host::RunLoop* loop = host::platform().mainLoop) loop->post(std::move(task));
}

} // namespace

DNSResolver& DNSResolver::share() {
    static DNSResolver s_resolver;
    return s_resolver;
}

// A query that never answers holds its thread for its whole time-out, while each look-up's own
// time limit still answers on the main loop: a few threads serve any number of look-ups.
DNSResolver::DNSResolver() : m_pool(4, "dns") {}

DNSResolver::~DNSResolver() {
    // The flag goes up before the pool stops: a request in flight watches it through
    // request.abort, and the tasks test it before they post anything.
    m_bStop = true;
    m_pool.stop();
}

void DNSResolver::setAccountId(const std::string& accountId) {
    std::lock_guard lock(m_mutex);
    m_strAccountId = accountId;
}

void DNSResolver::setAccessKeyId(const std::string& accessKeyId) {
    std::lock_guard lock(m_mutex);
    m_strAccessKeyId = accessKeyId;
}

void DNSResolver::setAccesskeySecret(const std::string& secret) {
    std::lock_guard lock(m_mutex);
    m_strAccessKeySecret = secret;
}

void DNSResolver::setEndpoint(const std::string& endpoint) {
    std::lock_guard lock(m_mutex);
    m_strEndpoint = endpoint;
}

void DNSResolver::clearCache() {
    std::lock_guard lock(m_mutex);
    m_cache.clear();
}

void DNSResolver::waitIdle() {
    m_pool.waitIdle();
}

void DNSResolver::cancelQueries() {
    m_bStop = true;
    // The flag stays up until the waiting lists are cleared, so a task ending meanwhile returns
    // without touching them. m_mutex must not be held here: a running query takes it to store its
    // answer, and joining that thread under the lock would deadlock.
    m_pool.reset();
    {
        std::lock_guard lock(m_mutex);
        // A list left behind would make the next look-up of its domain believe a query is still
        // running, and no new one would be sent.
        m_waiting.clear();
    }
    m_bStop = false;
}

std::vector<std::string> DNSResolver::getIpv4ByCacheWithDomain(const std::string& domain,
                                                               bool expiredIPEnabled) {
    std::lock_guard lock(m_mutex);
    auto it = m_cache.find(domain);
    if (it == m_cache.end()) return {};
    // An entry is expired from the exact instant in `expires` on. It is not erased, so a later
    // call with expiredIPEnabled set can still return its addresses.
    if (!expiredIPEnabled && it->second.expires <= std::chrono::steady_clock::now()) return {};
    return it->second.ips;
}

std::vector<std::string> DNSResolver::query(const std::string& domain) {
    // The settings are copied under the lock and the request runs without it; otherwise one slow
    // server would block setters and cache reads for up to ten seconds.
    std::string accountId, accessKeyId, secret, endpoint;
    {
        std::lock_guard lock(m_mutex);
        accountId = m_strAccountId;
        accessKeyId = m_strAccessKeyId;
        secret = m_strAccessKeySecret;
        endpoint = m_strEndpoint;
    }
    if (endpoint.empty()) return {};
    // The same string must go into the digest and the ts parameter. The digest joins account,
    // secret, time, domain and key id in that order without separators. A domain coming from
    // getHostIp holds only letters, digits, '-' and '.', so it needs no escaping in the URL.
    const std::string ts = std::to_string(std::time(nullptr));
    ServiceHttpRequest request;
    request.url = endpoint + "?name=" + domain + "&type=1&uid=" + accountId + "&ak=" + accessKeyId +
                  "&key=" + sha256Hex(accountId + secret + ts + domain + accessKeyId) + "&ts=" + ts;
    request.timeoutSeconds = 10;
    request.abort = &m_bStop;
    const ServiceHttpResponse response = performServiceHttp(request);
    if (!response.transferred() || response.status != 200) {
        logInfo(">>> dns query to %s failed: curl %d, status %ld", urlForLog(endpoint).c_str(),
                response.curlCode, response.status);
        return {};
    }
    const nlohmann::json answer = parseJsonText(response.body);
    // A missing Status reads as null, which is unequal to 0, so such an answer is refused just
    // like one with an error status.
    if (!answer.is_object() || answer.value("Status", nlohmann::json()) != 0 || !answer.contains("Answer") ||
        !answer["Answer"].is_array())
        return {};
    std::vector<std::string> ips;
    // The smallest TTL of the accepted records counts for the whole entry: 600 and 60 give 60
    // seconds, no TTL at all gives 86400, and 0 or less is raised to 1 below.
    int64_t ttl = 86400;
    for (const nlohmann::json& record : answer["Answer"]) {
        // Type 1 is an address record. Other records, such as the aliases that may come before the
        // addresses, are skipped without failing the answer.
        if (!record.is_object() || record.value("type", nlohmann::json()) != 1 || !record.contains("data") ||
            !record["data"].is_string())
            continue;
        const std::string ip = record["data"].get<std::string>();
        if (!isIpv4(ip)) continue;
        ips.push_back(ip);
        if (record.contains("TTL") && record["TTL"].is_number_integer())
            ttl = std::min<int64_t>(ttl, record["TTL"].get<int64_t>());
    }
    // An empty result is not cached: the next look-up asks again, and an older entry for the
    // domain stays as it was.
    if (ips.empty()) return ips;
    ttl = std::clamp<int64_t>(ttl, 1, 86400);
    std::lock_guard lock(m_mutex);
    m_cache[domain] = {ips, std::chrono::steady_clock::now() + std::chrono::seconds(ttl)};
    return ips;
}

// One task fetches the domains in turn, so a preload occupies a single pool thread. The completion
// is posted even when queries failed, but not after a cancel.
void DNSResolver::preloadDomains(const std::vector<std::string>& domains, std::function<void()> complete) {
    m_pool.post([this, domains, complete = std::move(complete)]() mutable {
        for (const std::string& domain : domains)
            if (!m_bStop) query(domain);
        if (!m_bStop) postToMain(std::move(complete));
    });
}

void DNSResolver::getRandomIpv4DataWithDomain(const std::string& domain,
                                              std::function<void(const std::string&)> complete) {
    {
        std::lock_guard lock(m_mutex);
        // The lock covers both the push and the size test, so of several simultaneous callers
        // exactly one sees a size of 1 and posts the query. Three overlapping look-ups of a domain
        // thus cost one query and get three answers.
        auto& waiting = m_waiting[domain];
        waiting.push_back(std::move(complete));
        if (waiting.size() > 1) return; // its query is on its way
    }
    const bool posted = m_pool.post([this, domain] {
        const std::vector<std::string> ips = query(domain);
        // Cancelled: the waiting look-ups are dropped with the rest.
        if (m_bStop) return;
        // Answers are gathered under the lock and posted after it is released, so posting never
        // happens with m_mutex held.
        std::vector<std::pair<std::function<void(const std::string&)>, std::string>> answers;
        {
            std::lock_guard lock(m_mutex);
            // The generator is shared by the pool threads and has no lock of its own; it may be
            // used only while m_mutex is held.
            static std::mt19937 s_random{std::random_device{}()};
            auto it = m_waiting.find(domain);
            if (it == m_waiting.end()) return;
            for (auto& waiter : it->second) {
                std::string ip;
                // Each waiter draws its own address. Both bounds are inclusive, and the empty test
                // is needed because size() - 1 would wrap around for an empty list.
                if (!ips.empty()) ip = ips[std::uniform_int_distribution<size_t>(0, ips.size() - 1)(s_random)];
                answers.emplace_back(std::move(waiter), std::move(ip));
            }
            // Once the list is gone, the next look-up of this domain starts a new query.
            m_waiting.erase(it);
        }
        for (auto& [waiter, ip] : answers)
            postToMain([done = std::move(waiter), ip = std::move(ip)] { done(ip); });
    });
    // Refused while cancelling: a later look-up of the domain must ask again.
    if (!posted) {
        // The dropped completions are not called from here; a look-up made through getHostIp is
        // still answered by its timer.
        std::lock_guard lock(m_mutex);
        m_waiting.erase(domain);
    }
}

DNSResolverHelper& DNSResolverHelper::sharedInstance() {
    static DNSResolverHelper s_instance;
    return s_instance;
}

// The settings must be in place before the preload is posted, because query() reads them on a pool
// thread. An empty login host skips only the preload.
void DNSResolverHelper::initResolver() {
    DNSResolver& resolver = DNSResolver::share();
    resolver.setAccountId(serviceSetting("dnsAccountId"));
    resolver.setAccessKeyId(serviceSetting("dnsAccessKeyId"));
    resolver.setAccesskeySecret(serviceSetting("dnsAccessKeySecret"));
    resolver.setEndpoint(serviceSetting("dnsEndpoint"));
    const std::string loginHost = serviceSetting("dnsLoginHost");
    if (loginHost.empty()) return;
    resolver.preloadDomains({loginHost}, [] { logInfo(">>> preload domains complete."); });
}

std::string DNSResolverHelper::checkHost(const std::string& text) {
    if (text.empty()) return {};
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    // A scheme, not any name that happens to begin with "http".
    std::string rest = text;
    if (lower.rfind("http://", 0) == 0) {
        rest = text.substr(7);
    } else if (lower.rfind("https://", 0) == 0) {
        rest = text.substr(8);
    }
    std::string authority = rest.substr(0, rest.find_first_of("/?#"));
    // The user part must go before the port is cut, since it may contain a ':' itself.
    const size_t at = authority.rfind('@');
    if (at != std::string::npos) authority = authority.substr(at + 1);
    if (!authority.empty() && authority[0] == '[') return {}; // IPv6 literals are no IPv4 question
    std::string host = authority.substr(0, authority.find(':'));
    // 253 characters is the longest a DNS name can be in text form.
    if (host.empty() || host.size() > 253) return {};
    for (char& c : host) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) && c != '-' && c != '.') return {};
        c = char(std::tolower(u));
    }
    return host;
}

std::string DNSResolverHelper::getIpFromCache(const std::string& host) {
    const std::vector<std::string> ips = DNSResolver::share().getIpv4ByCacheWithDomain(host, false);
    return ips.empty() ? std::string() : ips.front();
}

// The completion can run before this returns (unusable text, cache hit, no main loop) or later on
// the main loop, so callers must be ready for both.
void DNSResolverHelper::getHostIp(const std::string& hostText, double timeoutSeconds,
                                  std::function<void(const std::string&)> completion) {
    if (!completion) return;
    const std::string host = checkHost(hostText);
    if (host.empty()) {
        completion(hostText);
        return;
    }
    const std::string cached = getIpFromCache(host);
    if (!cached.empty()) {
        logInfo(">>> ip from cache: %s", cached.c_str());
        completion(cached);
        return;
    }
    host::RunLoop* loop = host::platform().mainLoop;
    if (!loop) {
        completion(hostText);
        return;
    }
    // Each look-up keeps its own state, so overlapping look-ups never answer for each other;
    // whichever of the timer and the server answer comes first answers, the other is dropped.
    struct Lookup {
        std::string originalHost;
        std::function<void(const std::string&)> completion;
        bool answered = false;
        // The flag is set and the completion moved out before the call, so a nested event cannot
        // answer twice. What the completion holds is released right after it ran, although the
        // pending timer may keep the Lookup alive longer.
        void answer(const std::string& text) {
            answered = true;
            auto done = std::move(completion);
            done(text);
        }
    };
    auto lookup = std::make_shared<Lookup>(Lookup{hostText, std::move(completion)});
    // NaN, infinite and negative limits become 0, and long ones stop at an hour, which keeps the
    // conversion to clock ticks below from overflowing.
    const double limit = std::isfinite(timeoutSeconds) ? std::clamp(timeoutSeconds, 0.0, 3600.0) : 0.0;
    loop->postDelayed(
        [lookup] {
            if (lookup->answered) return;
            logInfo(">>> get ip timeout.");
            lookup->answer(lookup->originalHost);
        },
        std::chrono::duration_cast<host::RunLoop::Clock::duration>(std::chrono::duration<double>(limit)));
    DNSResolver::share().getRandomIpv4DataWithDomain(host, [lookup](const std::string& ip) {
        if (lookup->answered) return;
        logInfo(">>> ip from server:%s", ip.c_str());
        // A failed query answers at once with the original text and does not wait for the timer.
        lookup->answer(ip.empty() ? lookup->originalHost : ip);
    });
}

} // namespace orva::app
