/*
 * Signs object-storage requests, sends them over HTTP and runs them on a small thread pool. An
 * upload, delete or copy takes the current client pointer and bucket on the calling thread and
 * posts a task; the task ends in send(), which builds URL, signature and headers and loops over
 * the retries. A client does not change once built, so switching accounts swaps the pointer and
 * leaves requests already posted on the old one. The stop flag is shared by the tasks: it is the
 * abort flag of their requests and also silences an upload's callbacks. Without a client, an
 * upload reports failure, and deletes and copies do nothing.
 */
#include "app/OSSHelper.h"

#include "app/ServiceHttp.h"
#include "app/ServiceSettings.h"
#include "core/JCBase64.h"
#include "core/JCLog.h"
#include "host/Platform.h"
#include "host/RunLoop.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <vector>

namespace orva::app {

namespace {

// Atomic because requests on the pool's threads may read it while the main thread switches it. It
// guards no other data, so a relaxed read is enough.
std::atomic<bool> s_bLogEnabled{false};

// Four characters for every three bytes begun, plus one spare for a terminator, then cut to the
// length the encoder returns. A 20-byte digest needs 4 * (22 / 3) = 28 characters.
std::string toBase64(const void* bytes, size_t length) {
    std::string out(4 * ((length + 2) / 3) + 1, '\0');
    out.resize(size_t(base64Encode(out.data(), static_cast<const uint8_t*>(bytes), length)));
    return out;
}

// The header wants the 16 raw digest bytes in Base64 (24 characters), not the usual hexadecimal
// text.
std::string contentMd5(const std::string& body) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(body.data(), body.size(), digest, &length, EVP_md5(), nullptr);
    return toBase64(digest, length);
}

// The names come from fixed tables because HTTP dates are English whatever the locale, and
// gmtime_r is used because several pool threads may get here at once. The text takes 29
// characters, so the buffer has room to spare.
std::string httpDate() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday], tm.tm_mday,
                  kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

// Every byte but the unreserved ones and '/' as %XX.
std::string encodeKey(const std::string& key) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    // The byte must be unsigned: a negative char would give a wrong index into the hex digits. '/'
    // stays as it is so that the key's folders remain path segments: "a b/c" becomes "a%20b/c".
    for (unsigned char c : key) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// Digits and dots alone count as an IPv4 address, a leading '[' as an IPv6 one, and an empty host
// as neither. An address cannot take a bucket in front of it as a sub-domain, which is why the
// client asks.
bool isAddressOrLocal(const std::string& host) {
    if (host == "localhost" || (!host.empty() && host[0] == '[')) return true;
    for (char c : host)
        if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.') return false;
    return !host.empty();
}

// With no main loop the task runs at once, on the thread that called.
void postToMain(std::function<void()> task) {
    if (host::RunLoop* loop = host::platform().mainLoop) {
        loop->post(std::move(task));
    } else {
        task();
    }
}

} // namespace

void OSSLog::enableLog(bool on) {
    s_bLogEnabled = on;
}

bool OSSLog::isLogEnabled() {
    return s_bLogEnabled.load(std::memory_order_relaxed);
}

// Splits the endpoint into scheme and host[:port]: "host:8080/path" gives the default https and
// "host:8080". An endpoint that is refused raises no error here; the host stays empty, objectUrl()
// then returns "" and send() fails before any network traffic.
OSSClient::OSSClient(std::string accessKeyId, std::string accessKeySecret, std::string endpoint,
                     OSSClientConfiguration configuration)
    : m_strAccessKeyId(std::move(accessKeyId)), m_strAccessKeySecret(std::move(accessKeySecret)),
      m_configuration(configuration) {
    std::string rest = endpoint;
    const size_t scheme = rest.find("://");
    m_strScheme = "https";
    if (scheme != std::string::npos) {
        m_strScheme = rest.substr(0, scheme);
        for (char& c : m_strScheme)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        rest = rest.substr(scheme + 3);
    }
    // Path, query and fragment are dropped, since the object's own path is appended to the host
    // later.
    rest = rest.substr(0, rest.find_first_of("/?#"));
    // Blanks, controls, user info: not an endpoint.
    bool valid = (m_strScheme == "https" || m_strScheme == "http") && !rest.empty();
    for (unsigned char c : rest)
        if (c <= ' ' || c >= 0x7f || c == '@' || c == '\\') valid = false;
    if (!valid) return;
    m_strHost = rest;
    // The port is cut off before the test. A bracketed IPv6 address has colons of its own, so it
    // ends at ']' instead of at the first ':'.
    const std::string hostOnly =
        rest[0] == '[' ? rest.substr(0, rest.find(']') + 1) : rest.substr(0, rest.find(':'));
    m_bPathStyle = isAddressOrLocal(hostOnly);
}

// The name becomes a DNS label or a path segment, so only lower-case letters, digits and inner
// hyphens pass. Refusing dots and slashes keeps a bucket from changing the host or the path of the
// URL.
bool OSSClient::isValidBucketName(const std::string& bucket) {
    if (bucket.size() < 3 || bucket.size() > 63 || bucket.front() == '-' || bucket.back() == '-')
        return false;
    for (unsigned char c : bucket)
        if (!(std::islower(c) || std::isdigit(c) || c == '-')) return false;
    return true;
}

// The limit counts bytes, not characters, so a key with non-ASCII text reaches 1023 sooner.
bool OSSClient::isValidObjectKey(const std::string& key) {
    // An empty key would address the bucket itself.
    return !key.empty() && key.size() <= 1023 && key[0] != '/' && key[0] != '\\';
}

// Bucket "icons" and key "a b.png" give host/icons/a%20b.png in path style and
// icons.host/a%20b.png otherwise.
std::string OSSClient::objectUrl(const std::string& bucket, const std::string& key) const {
    if (m_strHost.empty() || !isValidBucketName(bucket) || !isValidObjectKey(key)) return {};
    if (m_bPathStyle) return m_strScheme + "://" + m_strHost + "/" + bucket + "/" + encodeKey(key);
    return m_strScheme + "://" + bucket + "." + m_strHost + "/" + encodeKey(key);
}

std::string OSSClient::sign(const std::string& secret, const std::string& stringToSign) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha1(), secret.data(), int(secret.size()),
         reinterpret_cast<const unsigned char*>(stringToSign.data()), stringToSign.size(), mac, &length);
    return toBase64(mac, length);
}

// Calls can be chained: the complement on entry undoes the one on exit, so passing the first
// part's result as crc with the second part gives the checksum of both together. Empty input
// returns crc unchanged.
uint64_t OSSClient::crc64(const void* bytes, size_t length, uint64_t crc) {
    // Each entry holds the effect of eight single-bit steps on one byte value. The table is built
    // once, and initialisation of a local static is safe between threads.
    static const auto kTable = [] {
        std::vector<uint64_t> table(256);
        for (uint64_t i = 0; i < 256; ++i) {
            uint64_t v = i;
            for (int k = 0; k < 8; ++k)
                v = (v & 1) ? (v >> 1) ^ 0xC96C5795D7870F42ull : v >> 1;
            table[i] = v;
        }
        return table;
    }();
    crc = ~crc;
    const auto* p = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < length; ++i)
        crc = kTable[(crc ^ p[i]) & 0xff] ^ (crc >> 8);
    return ~crc;
}

// Sends one request and blocks until it succeeds, fails for good or is aborted. A copy is also a
// PUT, told from an upload by its non-empty copySource.
bool OSSClient::send(const std::string& method, const std::string& bucket, const std::string& key,
                     const std::string& body, const std::string& copySource,
                     const std::atomic<bool>* abort) const {
    const std::string url = objectUrl(bucket, key);
    if (url.empty()) {
        logInfo("[OSS] %s refused: no usable endpoint, bucket or object key", method.c_str());
        return false;
    }
    // A copy has no body, so its MD5 and type stay empty; their lines in the signed text are then
    // blank but must still be there.
    const bool hasBody = method == "PUT" && copySource.empty();
    const std::string md5 = hasBody ? contentMd5(body) : "";
    const std::string type = hasBody ? "application/octet-stream" : "";
    // Attempts count from 0, so a maxRetryCount of 3 allows four requests in all. They follow each
    // other without a pause.
    for (int attempt = 0;; ++attempt) {
        if (abort && abort->load()) return false;
        // The date is part of the signed text, so date and signature are made anew for each
        // attempt and must match the Date header sent.
        const std::string date = httpDate();
        std::string canonicalHeaders;
        if (!copySource.empty()) canonicalHeaders += "x-oss-copy-source:" + copySource + "\n";
        // The order is fixed by the service: method, MD5, type, date, the x-oss headers, then the
        // resource. The key goes in unencoded here although the URL carries it encoded, and the
        // copy source must be exactly the text sent in its header below.
        const std::string stringToSign = method + "\n" + md5 + "\n" + type + "\n" + date + "\n" +
                                         canonicalHeaders + "/" + bucket + "/" + key;
        ServiceHttpRequest request;
        request.method = method;
        request.url = url;
        request.timeoutSeconds = m_configuration.timeoutIntervalForRequest;
        request.abort = abort;
        request.headers.emplace_back("Date", date);
        if (hasBody) {
            request.headers.emplace_back("Content-Type", type);
            request.headers.emplace_back("Content-MD5", md5);
            request.body = body;
            request.onUploadProgress = [](int64_t sent, int64_t total) {
                if (OSSLog::isLogEnabled()) logInfo("上传文件进度: %f", double(float(sent) / float(total)));
            };
        }
        if (!copySource.empty()) request.headers.emplace_back("x-oss-copy-source", copySource);
        request.headers.emplace_back("Authorization", "OSS " + m_strAccessKeyId + ":" +
                                                          sign(m_strAccessKeySecret, stringToSign));
        const ServiceHttpResponse response = performServiceHttp(request);
        // Only transport failures and 5xx answers are worth repeating; a 4xx, such as a bad
        // signature, ends the request at once.
        const bool retriable = !response.transferred() || response.status >= 500;
        if (response.transferred() && response.status >= 200 && response.status < 300) {
            if (hasBody && m_configuration.crc64Verifiable) {
                const std::string reported = response.header("x-oss-hash-crc64ecma");
                // The service reports the checksum as decimal text, so the two are compared as
                // strings. A missing header is accepted; a mismatch fails the upload without
                // another attempt.
                if (!reported.empty() && reported != std::to_string(crc64(body.data(), body.size()))) {
                    logInfo("[OSS] %s %s: the stored data's checksum does not match", method.c_str(),
                            urlForLog(url).c_str());
                    return false;
                }
            }
            return true;
        }
        logInfo("[OSS] %s %s failed: curl %d, status %ld", method.c_str(), urlForLog(url).c_str(),
                response.curlCode, response.status);
        if (!retriable || attempt >= m_configuration.maxRetryCount || (abort && abort->load())) return false;
    }
}

bool OSSClient::putObject(const std::string& bucket, const std::string& key, const std::string& data,
                          const std::atomic<bool>* abort) const {
    return send("PUT", bucket, key, data, "", abort);
}

bool OSSClient::deleteObject(const std::string& bucket, const std::string& key,
                             const std::atomic<bool>* abort) const {
    return send("DELETE", bucket, key, "", "", abort);
}

// send() checks only the destination, so the source is checked here. Its path is encoded because
// it travels in a header, as in "/icons/a%20b.png".
bool OSSClient::copyObject(const std::string& sourceBucket, const std::string& sourceKey,
                           const std::string& bucket, const std::string& key,
                           const std::atomic<bool>* abort) const {
    if (!isValidBucketName(sourceBucket) || !isValidObjectKey(sourceKey)) return false;
    return send("PUT", bucket, key, "", "/" + sourceBucket + "/" + encodeKey(sourceKey), abort);
}

OSSHelper& OSSHelper::sharedInstance() {
    static OSSHelper s_instance;
    return s_instance;
}

// Each request may wait its whole time-out on an endpoint that never answers.
OSSHelper::OSSHelper() : m_pool(4, "oss") {}

// The flag goes up first so that requests in flight give up early instead of running to their
// time-outs. Tasks use this object's flag, so none may outlive it.
OSSHelper::~OSSHelper() {
    m_bStop = true;
    m_pool.stop();
}

void OSSHelper::waitIdle() {
    m_pool.waitIdle();
}

// The flag comes down only after reset() has joined the threads. Lowered earlier, a task still
// running could miss it and deliver its outcome after all.
void OSSHelper::cancelRequests() {
    m_bStop = true;
    m_pool.reset();
    m_bStop = false;
}

std::shared_ptr<const OSSClient> OSSHelper::createOss(const std::string& keyId, const std::string& secret,
                                                      const std::string& endpoint) {
    return std::make_shared<OSSClient>(keyId, secret, endpoint, OSSClientConfiguration{});
}

// Settings that make no usable endpoint are not reported here; they show up as the first request
// that fails.
void OSSHelper::initOSS() {
    m_pDefaultClient = createOss(serviceSetting("ossAccessKeyId"), serviceSetting("ossAccessKeySecret"),
                                 serviceSetting("ossEndpoint"));
    m_strBucket = serviceSetting("ossBucket");
}

void OSSHelper::switchOss(const std::string& keyId, const std::string& secret, const std::string& endpoint,
                          const std::string& bucket) {
    m_pDefaultClient = createOss(keyId, secret, endpoint);
    m_strBucket = bucket;
}

// "data:image/png;base64,QUJD" and plain "QUJD" both give the bytes "ABC". The decoder's array
// belongs to the caller and is released with delete[] once copied.
std::optional<std::string> OSSHelper::contentBytes(const std::string& content) {
    const size_t comma = content.find(',');
    const std::string text = comma == std::string::npos ? content : content.substr(comma + 1);
    size_t length = 0;
    uint8_t* bytes = base64Decode(text.data(), text.size(), &length);
    if (!bytes) return std::nullopt;
    std::string out(reinterpret_cast<const char*>(bytes), length);
    delete[] bytes;
    return out;
}

// Decodes on the calling thread and leaves the network to the pool. Unless the request is
// cancelled, one of the two callbacks is due on the main loop, and an empty callback is skipped.
void OSSHelper::uploadObject(const std::string& key, const std::string& content,
                             std::function<void()> success, std::function<void()> failure) {
    // The client and bucket of the moment of the request, whatever the script switches to later.
    std::shared_ptr<const OSSClient> client = m_pDefaultClient;
    const std::string bucket = m_strBucket;
    std::optional<std::string> data = contentBytes(content);
    // The lambda is mutable so that the callbacks can be moved on into the main-loop task; in a
    // const lambda they would be copied.
    m_pool.post([this, client, bucket, key, data = std::move(data), success = std::move(success),
             failure = std::move(failure)]() mutable {
        // Text that is no Base64 has nothing to store: failed, as the service's client reports it.
        const bool ok = client && data && client->putObject(bucket, key, *data, &m_bStop);
        if (m_bStop) return; // cancelled: nobody waits for the outcome
        postToMain([ok, success = std::move(success), failure = std::move(failure)] {
            if (ok) {
                if (success) success();
            } else if (failure) {
                failure();
            }
        });
    });
}

// The caller gets no outcome: a failure shows only in the log.
void OSSHelper::deleteObject(const std::string& key) {
    std::shared_ptr<const OSSClient> client = m_pDefaultClient;
    const std::string bucket = m_strBucket;
    m_pool.post([this, client, bucket, key] {
        if (client) client->deleteObject(bucket, key, &m_bStop);
    });
}

// Source and destination are both in the bucket current at the call, and the outcome is not
// reported to the caller.
void OSSHelper::copyObject(const std::string& sourceKey, const std::string& destKey) {
    std::shared_ptr<const OSSClient> client = m_pDefaultClient;
    const std::string bucket = m_strBucket;
    m_pool.post([this, client, bucket, sourceKey, destKey] {
        if (client) client->copyObject(bucket, sourceKey, bucket, destKey, &m_bStop);
    });
}

} // namespace orva::app
