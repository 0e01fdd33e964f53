// DNSResolverHelper: IPv4 look-ups through the public DNS service's HTTP interface instead of
// the system resolver. DNSResolver is the service's client: account keys, a cache of answers
// kept for their TTL, preloading, and server queries (JSON over HTTP(S), each signed with the
// account's secret) that run on a small pool of threads and answer on the main loop.
// DNSResolverHelper races each look-up against its time limit on the main loop and answers
// it exactly once: with an address, or with the host text exactly as given.
#pragma once

#include "app/AppServices.h"
#include "app/TaskPool.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orva::app {

class DNSResolver {
public:
    static DNSResolver& share();
    DNSResolver();
    ~DNSResolver();

    void setAccountId(const std::string& accountId);
    void setAccessKeyId(const std::string& accessKeyId);
    void setAccesskeySecret(const std::string& secret);
    // The service's query address, e.g. "https://dns.example.com/resolve".
    void setEndpoint(const std::string& endpoint);

    // Fetches each domain's answer into the cache; the completion runs on the main loop.
    void preloadDomains(const std::vector<std::string>& domains, std::function<void()> complete);
    // Cached IPv4 answers; expired ones only when asked for.
    std::vector<std::string> getIpv4ByCacheWithDomain(const std::string& domain, bool expiredIPEnabled);
    // One address from a server query ("" when none); the completion runs once, on the main loop.
    void getRandomIpv4DataWithDomain(const std::string& domain,
                                     std::function<void(const std::string&)> complete);

    void clearCache();
    // Waits for the queries in flight (tests, shutdown).
    void waitIdle();
    // Aborts the queries in flight, drops the queued ones with the look-ups waiting on them and
    // joins the threads: none of them posts to the main loop afterwards. Look-ups start afresh
    // after it; the cache and the account stay.
    void cancelQueries();

private:
    struct Entry {
        std::vector<std::string> ips;
        std::chrono::steady_clock::time_point expires;
    };
    std::vector<std::string> query(const std::string& domain);

    std::mutex m_mutex;
    std::string m_strAccountId;
    std::string m_strAccessKeyId;
    std::string m_strAccessKeySecret;
    std::string m_strEndpoint;
    std::map<std::string, Entry> m_cache;
    std::atomic<bool> m_bStop{false};
    // Look-ups of one domain waiting for the query in flight, which answers them all.
    std::map<std::string, std::vector<std::function<void(const std::string&)>>> m_waiting;
    TaskPool m_pool;
};

class DNSResolverHelper final : public DnsService {
public:
    static DNSResolverHelper& sharedInstance();

    void initResolver() override;
    void getHostIp(const std::string& host, double timeoutSeconds,
                   std::function<void(const std::string&)> completion) override;

    // The host part of a URL or a bare host name; "" when there is none.
    static std::string checkHost(const std::string& text);
    static std::string getIpFromCache(const std::string& host);
};

} // namespace orva::app
