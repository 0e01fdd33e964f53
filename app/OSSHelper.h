// OSSHelper: the game's object storage. Uploads (Base64 text, a data URL's header dropped),
// deletes and copies in the current bucket, spoken as the storage service's REST protocol
// over HTTPS: each request signed with the access key pair (HMAC-SHA1 of the canonical
// request, the "OSS keyId:signature" authorization), retried on transport failures and server
// errors, and an upload's checksum (CRC-64/ECMA) checked against the one the service reports.
// Requests run side by side on a few threads of the helper's; an upload's outcome comes back
// on the main loop. The keys are settings and never reach the log. Entry points: main thread.
#pragma once

#include "app/AppServices.h"
#include "app/TaskPool.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orva::app {

// The storage client's own log: off until switched on, and its debug lines reach the system
// log only while it is on. Any thread.
class OSSLog {
public:
    static void enableLog(bool on);
    static bool isLogEnabled();
};

struct OSSClientConfiguration {
    int maxRetryCount = 3;
    long timeoutIntervalForRequest = 15; // seconds, per request
    bool isHttpdnsEnable = false;
    bool crc64Verifiable = true;
};

class OSSClient {
public:
    OSSClient(std::string accessKeyId, std::string accessKeySecret, std::string endpoint,
              OSSClientConfiguration configuration);

    // Blocking; true when the service accepted the request (and, for a put, the checksum it
    // reports matches the data). An abort flag raised ends the request as failed.
    bool putObject(const std::string& bucket, const std::string& key, const std::string& data,
                   const std::atomic<bool>* abort) const;
    bool deleteObject(const std::string& bucket, const std::string& key,
                      const std::atomic<bool>* abort) const;
    bool copyObject(const std::string& sourceBucket, const std::string& sourceKey, const std::string& bucket,
                    const std::string& key, const std::atomic<bool>* abort) const;

    // The object's URL: path style for an address or localhost, the bucket as a sub-domain
    // otherwise; "" for an endpoint, bucket or key the service would not take.
    std::string objectUrl(const std::string& bucket, const std::string& key) const;
    const OSSClientConfiguration& configuration() const { return m_configuration; }

    // Base64 of HMAC-SHA1(secret, text).
    static std::string sign(const std::string& secret, const std::string& stringToSign);
    // CRC-64/ECMA-182 as the service reports it (reflected, all ones in and out).
    static uint64_t crc64(const void* bytes, size_t length, uint64_t crc = 0);
    static bool isValidBucketName(const std::string& bucket);
    static bool isValidObjectKey(const std::string& key);

private:
    bool send(const std::string& method, const std::string& bucket, const std::string& key,
              const std::string& body, const std::string& copySource, const std::atomic<bool>* abort) const;

    std::string m_strAccessKeyId;
    std::string m_strAccessKeySecret;
    std::string m_strScheme;
    std::string m_strHost; // host[:port]
    bool m_bPathStyle = false;
    OSSClientConfiguration m_configuration;
};

class OSSHelper final : public ObjectStorageService {
public:
    static OSSHelper& sharedInstance();
    ~OSSHelper() override;

    void initOSS() override;
    void switchOss(const std::string& keyId, const std::string& secret, const std::string& endpoint,
                   const std::string& bucket) override;
    void setBucket(const std::string& bucket) override { m_strBucket = bucket; }
    void uploadObject(const std::string& key, const std::string& content, std::function<void()> success,
                      std::function<void()> failure) override;
    void deleteObject(const std::string& key) override;
    void copyObject(const std::string& sourceKey, const std::string& destKey) override;

    static std::shared_ptr<const OSSClient> createOss(const std::string& keyId, const std::string& secret,
                                                      const std::string& endpoint);
    std::shared_ptr<const OSSClient> defaultClient() const { return m_pDefaultClient; }
    const std::string& bucket() const { return m_strBucket; }
    // Waits until every request handed to the helper's threads has ended (tests, shutdown).
    void waitIdle();
    // Aborts the requests in flight, drops the queued ones and joins the threads: no outcome
    // reaches the main loop afterwards. Requests are taken again after it.
    void cancelRequests();

    // The object's bytes from the text: what follows the first comma when there is one,
    // decoded as Base64 with characters outside the alphabet skipped; nothing when it is not
    // Base64 at all.
    static std::optional<std::string> contentBytes(const std::string& content);

private:
    OSSHelper();

    std::shared_ptr<const OSSClient> m_pDefaultClient;
    std::string m_strBucket;
    std::atomic<bool> m_bStop{false};
    TaskPool m_pool;
};

} // namespace orva::app
