// Object storage through the real thing: the script's exUpload:, delFile:, ossCopyUser: and
// setOss: reach the storage client, which signs and sends REST requests over HTTPS to a local
// server; the server checks every signature with the key pair it knows, keeps the objects and
// answers as the service does. The script sees the outcomes as oTj_UploadResult.
#include "app/OSSHelper.h"
#include "resource/Curl.h"
#include "support/HttpTestServer.h"
#include "support/LoopbackListener.h"
#include "support/ScriptReplies.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>

using namespace orva;
using orva::test::AppHost;
using orva::test::HttpRequestRecord;
using orva::test::HttpResponse;

namespace {

// Works with OpenSSL and not with the app's own encoder, so the two sides of a signature check do
// not share this code. EVP_EncodeBlock also writes a closing zero that its result does not count:
// 20 bytes need 4 * 7 + 1 = 29 characters of room and are cut to 28.
std::string base64(const unsigned char* bytes, size_t length) {
    std::string out(4 * ((length + 2) / 3) + 1, '\0');
    out.resize(size_t(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes, int(length))));
    return out;
}

// Encodes the raw 20 bytes of the code, not their hexadecimal form, which gives the 28 characters
// that follow the colon in an Authorization header.
std::string hmacSha1Base64(const std::string& key, const std::string& text) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha1(), key.data(), int(key.size()), reinterpret_cast<const unsigned char*>(text.data()),
         text.size(), mac, &length);
    return base64(mac, length);
}

// The 16 raw bytes of the digest become 24 characters, the form the Content-MD5 header uses.
std::string md5Base64(const std::string& body) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(body.data(), body.size(), digest, &length, EVP_md5(), nullptr);
    return base64(digest, length);
}

std::string percentDecode(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A percent sign counts only with two characters after it; one too near the end is copied
        // as it is. The two must be hexadecimal digits, since std::stoi throws when it finds none.
        // In "b%20c" the 20 becomes a blank, and i skips both digits.
        if (text[i] == '%' && i + 2 < text.size()) {
            out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The storage service as far as the app uses it: signed PUT, DELETE and copy of objects.
class FakeObjectStorage {
public:
    // Secrets by access key id. The handler reads this map without the lock, so a test adds a key
    // before it starts any request.
    std::map<std::string, std::string> keys = {
        {"LTAIkeyid0000000000000001", "secretSecretSecretSecretSecret"}};
    // Makes the checksum header of an upload wrong by one, while the object is still stored and
    // answered with 200.
    bool wrongChecksum = false;

    struct Object {
        std::string data;
        std::string keyId; // who stored it
    };

    // The handler keeps a pointer to this object, so the server has to drop it before the storage
    // ends.
    void attach(test::HttpTestServer& server) {
        server.setHandler([this](const HttpRequestRecord& r) { return handle(r); });
    }
    // The name is the decoded path, such as "/game-default/one". The result is a copy made under
    // the lock, so a test can keep it while later requests change the map.
    std::optional<Object> object(const std::string& bucketAndKey) {
        std::lock_guard lock(m_mutex);
        auto it = m_objects.find(bucketAndKey);
        if (it == m_objects.end()) return std::nullopt;
        return it->second;
    }
    // Stores without a request or a signature, so what a test places here adds nothing to the
    // server's request count.
    void put(const std::string& bucketAndKey, const std::string& data) {
        std::lock_guard lock(m_mutex);
        m_objects[bucketAndKey] = {data, "seed"};
    }
    int refused() const { return m_nRefused; }

private:
    // Checks the form of the authorization, the key id, the signature, the date and the object
    // name, in that order. The objects are touched only after all of these have passed, so a
    // refused request leaves the store as it was.
    std::optional<HttpResponse> handle(const HttpRequestRecord& r) {
        // The signature covers the decoded path, and the objects are stored under it too:
        // "/game-default/icons/a%20b.png" is signed and kept as "/game-default/icons/a b.png".
        const std::string resource = percentDecode(r.path);
        const std::string authorization = r.header("Authorization");
        const size_t colon = authorization.find(':');
        // The header has to read "OSS ", the key id, a colon and the signature. The 4 in the next
        // line skips the prefix, and colon - 4 is then the length of the id.
        if (authorization.rfind("OSS ", 0) != 0 || colon == std::string::npos) return refuse("AccessDenied");
        const std::string keyId = authorization.substr(4, colon - 4);
        auto key = keys.find(keyId);
        if (key == keys.end()) return refuse("InvalidAccessKeyId");
        std::vector<std::pair<std::string, std::string>> ossHeaders;
        // Copies instead of references, because the name is changed to lower case and the recorded
        // request must stay as it was.
        for (auto [name, value] : r.headers) {
            std::transform(name.begin(), name.end(), name.begin(), ::tolower);
            if (name.rfind("x-oss-", 0) == 0) ossHeaders.emplace_back(name, value);
        }
        // Client and server have to join these headers in the same order, whatever order they
        // arrived in, or equal requests would get different signatures.
        std::sort(ossHeaders.begin(), ossHeaders.end());
        std::string canonical;
        for (const auto& [name, value] : ossHeaders)
            canonical += name + ":" + value + "\n";
        // An absent header still leaves its empty line in the text, so the number of lines before
        // the x-oss- headers does not vary.
        const std::string toSign = r.method + "\n" + r.header("Content-MD5") + "\n" +
                                   r.header("Content-Type") + "\n" + r.header("Date") + "\n" + canonical +
                                   resource;
        if (authorization.substr(colon + 1) != hmacSha1Base64(key->second, toSign))
            return refuse("SignatureDoesNotMatch");
        if (r.header("Date").empty()) return refuse("AccessDenied");
        // The search starts after the leading slash and so finds the end of the bucket name. In
        // "/game-default/" that is position 13, and 13 + 1 equals the length, so a path that names
        // only a bucket is refused.
        const size_t slash = resource.find('/', 1);
        if (slash == std::string::npos || slash + 1 == resource.size()) return refuse("InvalidObjectName");

        // Held until the answer is built. refuse() may be called under it, since it changes only
        // the atomic counter.
        std::lock_guard lock(m_mutex);
        // A copy is a PUT as well, so it must be recognised first, or the next branch would treat
        // it as an upload of its body.
        if (r.method == "PUT" && r.hasHeader("x-oss-copy-source")) {
            // The copy source is a path with its bucket, percent-encoded like the request's own,
            // so it is decoded before the lookup.
            auto source = m_objects.find(percentDecode(r.header("x-oss-copy-source")));
            // A missing source is answered with 404 and not through refuse(), so it does not raise
            // the count of refusals.
            if (source == m_objects.end())
                return HttpResponse::text(404, "<Error><Code>NoSuchKey</Code></Error>");
            // The copy belongs to the key that asked for it, not to the one that stored the
            // source. Inserting into a std::map leaves the source iterator valid.
            m_objects[resource] = {source->second.data, keyId};
            return HttpResponse::text(200, "<CopyObjectResult/>");
        }
        if (r.method == "PUT") {
            // The signature covers only the header's text. This comparison is what ties it to the
            // bytes that arrived.
            if (r.header("Content-MD5") != md5Base64(r.body)) return refuse("InvalidDigest");
            m_objects[resource] = {r.body, keyId};
            HttpResponse ok = HttpResponse::text(200, "");
            // Uses the client's own function, so agreement here alone would not prove it right.
            // The KnownAnswers test pins it to fixed values.
            const uint64_t crc =
                app::OSSClient::crc64(r.body.data(), r.body.size()) + (wrongChecksum ? 1 : 0);
            ok.headers.emplace_back("x-oss-hash-crc64ecma", std::to_string(crc));
            return ok;
        }
        if (r.method == "DELETE") {
            // Erasing an object that does not exist is answered with 204 as well, so deleting a
            // missing file counts as a success.
            m_objects.erase(resource);
            return HttpResponse::text(204, "");
        }
        return refuse("MethodNotAllowed");
    }
    // All refusals share status 403 and raise the counter, so a test can tell them from requests
    // that never arrived.
    HttpResponse refuse(const std::string& code) {
        ++m_nRefused;
        return HttpResponse::text(403, "<Error><Code>" + code + "</Code></Error>");
    }

    std::mutex m_mutex;
    std::map<std::string, Object> m_objects;
    std::atomic<int> m_nRefused{0};
};

class ObjectStorageTest : public ::testing::Test {
protected:
    // The certificate authority file can be read only after startTls(), and the old setting is
    // saved before it is replaced, because it applies to the whole process.
    void SetUp() override {
        ASSERT_TRUE(m_server.start());
        ASSERT_TRUE(m_server.startTls(m_certs.path()));
        m_storage.attach(m_server);
        m_savedCa = getCurlCaFile();
        setCurlCaFile(m_server.caFile());
    }
    // Waits first, while the server and its handler still exist, so that no request outlives them.
    // Dropping the handler then matters because m_storage, declared after m_server, is destroyed
    // before it.
    void TearDown() override {
        app::OSSHelper::sharedInstance().waitIdle();
        app::OSSLog::enableLog(false);
        m_server.setHandler(nullptr);
        setCurlCaFile(m_savedCa);
    }
    // An upload to an endpoint on the port that accepts and never answers.
    static std::string heldUpload(uint16_t port) {
        // The setOss: call stays in effect after the held upload, so a later upload needs another
        // setOss: to reach the real server.
        return "call('setOss:', {accessKeyId: 'a', accessKeySecret: 'b', endpoint: 'http://127.0.0.1:" +
               std::to_string(port) + "', bucket: 'silent'}); call('exUpload:', {name: 'held', base64: 'QUJD'})";
    }
    // The host is an address and not a name, so the bucket goes into the path. That is why stored
    // objects are looked up as "/bucket/name".
    std::string endpoint() const { return "https://127.0.0.1:" + std::to_string(m_server.tlsPort()); }
    // The default secret is the one the storage knows for this key id. Any other makes the server
    // refuse the signature.
    AppHost::Options options(const std::string& secret = "secretSecretSecretSecretSecret") {
        AppHost::Options o;
        o.consentStored = true;
        o.files = {{"game/index.js", test::kReplyLoggingGame},
                   {"settings.ini", "ossAccessKeyId=LTAIkeyid0000000000000001\nossAccessKeySecret=" + secret +
                                        "\nossEndpoint=" + endpoint() + "\nossBucket=game-default\n"}};
        return o;
    }
    // Runs the script line, then waits for the storage's thread. Its replies reach the script
    // later, after a busy machine's frames: a test reading them waits for their count.
    void runAndWait(AppHost& host, const std::string& code) {
        test::runScriptAndSettle(host, code);
        app::OSSHelper::sharedInstance().waitIdle();
        host.runFrames(6);
    }
    std::vector<std::string> uploadResults(AppHost& host) {
        std::vector<std::string> out;
        for (const auto& r : test::scriptRepliesNamed(host, "oTj_UploadResult"))
            out.push_back(r.value);
        return out;
    }

    test::AppServicesGuard m_services;
    test::TempDir m_certs;
    test::HttpTestServer m_server;
    FakeObjectStorage m_storage;
    std::string m_savedCa;
};

TEST(ObjectStorageSigning, KnownAnswers) {
    // CRC-64/XZ check value.
    EXPECT_EQ(app::OSSClient::crc64("123456789", 9), 0x995DC9BBDF1939FAull);
    EXPECT_EQ(app::OSSClient::crc64("", 0), 0u);
    // Split input gives the same value as whole input.
    EXPECT_EQ(app::OSSClient::crc64("6789", 4, app::OSSClient::crc64("12345", 5)), 0x995DC9BBDF1939FAull);
    // RFC 2202 test case 2 for HMAC-SHA1, in Base64.
    EXPECT_EQ(app::OSSClient::sign("Jefe", "what do ya want for nothing?"), "7/zfauXrL6LSdBbV8YTfnCWafHk=");
}

TEST(ObjectStorageSigning, UrlsAndNamesTheServiceTakes) {
    const app::OSSClient hosted("id", "secret", "https://oss-accelerate.example.com", {});
    // A named host gets the bucket in front of it. The slash in the key stays, and the blank is
    // encoded.
    EXPECT_EQ(hosted.objectUrl("game-bucket", "a/b c.png"),
              "https://game-bucket.oss-accelerate.example.com/a/b%20c.png");
    // With an address as host the bucket moves into the path. The port is kept, and the endpoint's
    // own path is dropped.
    const app::OSSClient local("id", "secret", "http://127.0.0.1:8080/ignored", {});
    EXPECT_EQ(local.objectUrl("game-bucket", "x/y"), "http://127.0.0.1:8080/game-bucket/x/y");
    // An endpoint without a scheme gets https.
    const app::OSSClient bare("id", "secret", "oss.example.com", {});
    EXPECT_EQ(bare.objectUrl("abc", "k"), "https://abc.oss.example.com/k");
    struct Case {
        const char* bucket;
        const char* key;
    };
    // A bucket that would change the host, an empty key that would address the bucket itself.
    for (const Case& c : {Case{"evil.com#", "k"}, Case{"UPPER", "k"}, Case{"ab", "k"}, Case{"-ab", "k"},
                          Case{"game-bucket", ""}, Case{"game-bucket", "/abs"}}) {
        SCOPED_TRACE(std::string(c.bucket) + " " + c.key);
        // An empty URL is how the client says no. The other cases are capital letters, a name of
        // two characters, a leading dash and a key that starts with a slash.
        EXPECT_EQ(hosted.objectUrl(c.bucket, c.key), "");
    }
    // Refused here are a scheme other than http and https, a user name in the address, a blank in
    // the host and an empty endpoint.
    for (const char* endpoint :
         {"ftp://oss.example.com", "https://user:pw@oss.example.com", "https://a b", ""})
        EXPECT_EQ(app::OSSClient("id", "s", endpoint, {}).objectUrl("abc", "k"), "") << endpoint;
}

TEST(ObjectStorageSigning, ContentDropsTheDataUrlHeader) {
    using app::OSSHelper;
    EXPECT_EQ(OSSHelper::contentBytes("data:image/png;base64,QUJD"), "ABC");
    EXPECT_EQ(OSSHelper::contentBytes("QUJD"), "ABC");
    // Only the first comma counts; what follows it is decoded with stray characters skipped.
    EXPECT_EQ(OSSHelper::contentBytes("x,QU,JD"), "ABC");
    EXPECT_EQ(OSSHelper::contentBytes("QU\nJD\r\n"), "ABC");
    EXPECT_EQ(OSSHelper::contentBytes(""), "");
    // Padding in the middle is an error and gives nullopt, unlike empty input, which gives empty
    // content.
    EXPECT_EQ(OSSHelper::contentBytes("Q=UJD"), std::nullopt);
}

TEST_F(ObjectStorageTest, UploadsStoreTheDecodedBytesAndReportEachOutcome) {
    AppHost host(options());
    ASSERT_TRUE(test::startReplyGame(host));
    // "\x89PNG\r\n" and a key with a blank and non-ASCII letters.
    runAndWait(host, "call('exUpload:', {name: 'icons/a b.png', base64: 'data:image/png;base64,iVBORw0K', "
                     "mime: 'image/png'});"
                     "call('exUpload:', {name: 'icons/\u00e9t\u00e9.bin', base64: 'iVBORw0K'})");
    // The two run side by side: either may answer first.
    ASSERT_TRUE(test::waitScriptReplies(host, "oTj_UploadResult", 2));
    std::vector<std::string> results = uploadResults(host);
    // Sorted, because the comparison below needs a fixed order and the replies may come in either
    // one.
    std::sort(results.begin(), results.end());
    EXPECT_EQ(results, (std::vector<std::string>{R"({"code":1,"name":"icons/a b.png"})",
                                                 "{\"code\":1,\"name\":\"icons/\xc3\xa9t\xc3\xa9.bin\"}"}));
    auto a = m_storage.object("/game-default/icons/a b.png");
    // The name arrives as UTF-8, where each accented letter takes two bytes. Finding it under this
    // path shows that encoding in the client and decoding in the server fit together.
    auto b = m_storage.object("/game-default/icons/\xc3\xa9t\xc3\xa9.bin");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->data, std::string("\x89PNG\r\n", 6));
    EXPECT_EQ(b->data, a->data);
    // No refusal also means that the signatures matched for names which needed percent-encoding.
    EXPECT_EQ(m_storage.refused(), 0);
}

TEST_F(ObjectStorageTest, FailedUploadsAreReportedAsFailed) {
    struct Case {
        const char* what;
        std::string call;
        size_t requests; // reaching the server
    };
    // All three end before a request is made, yet the script must still get a reply with code 0
    // for each of them.
    const Case cases[] = {
        {"not Base64", "call('exUpload:', {name: 'bad', base64: 'data:,Q=UJD'})", 0},
        {"no object name", "call('exUpload:', {base64: 'QUJD'})", 0},
        {"bucket no service takes", "call('exUpload:', {bucket: 'Bad.Bucket', name: 'x', base64: 'QUJD'})",
         0},
    };
    AppHost host(options());
    ASSERT_TRUE(test::startReplyGame(host));
    size_t seen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = m_server.requestCount();
        runAndWait(host, c.call);
        // The replies of earlier cases stay in the host's log, so the expected count grows by one
        // with each case.
        ASSERT_TRUE(test::waitScriptReplies(host, "oTj_UploadResult", seen + 1));
        const auto results = uploadResults(host);
        ASSERT_EQ(results.size(), seen + 1);
        EXPECT_NE(results.back().find("\"code\":0"), std::string::npos) << results.back();
        // Counted as a difference, because the server keeps its request count over the cases.
        EXPECT_EQ(m_server.requestCount() - before, c.requests);
        ++seen;
    }
    // No bucket-level request was made for the nameless upload.
    EXPECT_FALSE(m_storage.object("/game-default/"));
}

TEST_F(ObjectStorageTest, AWrongSecretFailsAtOnceAndNeverReachesTheLog) {
    const std::string secret = "wrongWrongWrongWrongWrongWrong";
    AppHost host(options(secret));
    ASSERT_TRUE(test::startReplyGame(host));
    runAndWait(host, "call('exUpload:', {name: 'x.png', base64: 'QUJD'})");
    ASSERT_TRUE(test::waitScriptReplies(host, "oTj_UploadResult", 1));
    EXPECT_EQ(uploadResults(host), (std::vector<std::string>{R"({"code":0,"name":"x.png"})"}));
    // A refusal is not retried.
    EXPECT_EQ(m_server.requestCount(), 1u);
    // One request and one refusal together show that the failure came from the server's signature
    // check and not from the connection.
    EXPECT_EQ(m_storage.refused(), 1);
    bool loggedFailure = false;
    for (const std::string& e : host.log().entries()) {
        // Each entry is searched for the secret and for the key id, not just the entry about the
        // failure.
        EXPECT_EQ(e.find(secret), std::string::npos) << e;
        EXPECT_EQ(e.find("LTAIkeyid0000000000000001"), std::string::npos) << e;
        if (e.find("[OSS]") != std::string::npos) loggedFailure = true;
    }
    // Without this, the search above would also pass if the failure had never been logged.
    EXPECT_TRUE(loggedFailure);
}

TEST_F(ObjectStorageTest, ServerErrorsAreRetriedThreeTimes) {
    AppHost host(options());
    ASSERT_TRUE(test::startReplyGame(host));
    // Atomic because the handler runs outside the test's thread. The handler refers to this local
    // variable, so it is replaced below before the test ends.
    std::atomic<int> failuresLeft{2};
    m_server.setHandler([&](const HttpRequestRecord&) -> std::optional<HttpResponse> {
        // The old value is compared: 2 and 1 give 503, 0 gives the success. That makes three
        // requests in all.
        if (failuresLeft-- > 0) return HttpResponse::text(503, "busy");
        // This answer has no checksum header, and the upload still counts as done: the client
        // compares the checksum only when the server sends one.
        return HttpResponse::text(200, "");
    });
    runAndWait(host, "call('exUpload:', {name: 'retry.png', base64: 'QUJD'})");
    ASSERT_TRUE(test::waitScriptReplies(host, "oTj_UploadResult", 1));
    EXPECT_EQ(uploadResults(host), (std::vector<std::string>{R"({"code":1,"name":"retry.png"})"}));
    EXPECT_EQ(m_server.requestCount(), 3u);

    // Starts the count again, so that the 4 below covers the second upload only.
    m_server.clearRequests();
    m_server.setHandler([](const HttpRequestRecord&) -> std::optional<HttpResponse> {
        return HttpResponse::text(500, "down");
    });
    runAndWait(host, "call('exUpload:', {name: 'down.png', base64: 'QUJD'})");
    ASSERT_TRUE(test::waitScriptReplies(host, "oTj_UploadResult", 2));
    EXPECT_EQ(uploadResults(host).back(), R"({"code":0,"name":"down.png"})");
    EXPECT_EQ(m_server.requestCount(), 4u); // the first try and three more
}

TEST_F(ObjectStorageTest, UploadProgressIsLoggedOnlyWhileTheClientsLogIsOn) {
    AppHost host(options());
    ASSERT_TRUE(test::startReplyGame(host));
    const std::string progress = "上传文件进度: ";
    size_t uploads = 0;
    // The run with the log off comes first, because the host's log is not cleared between them and
    // lines of the other run would still be found.
    for (bool on : {false, true}) {
        SCOPED_TRACE(on ? "log on" : "log off");
        app::OSSLog::enableLog(on);
        const std::string name = on ? "big-on.bin" : "big-off.bin";
        // 3 MiB of "ABC".
        runAndWait(host, "call('exUpload:', {name: '" + name + "', base64: 'QUJD'.repeat(1048576)})");
        ASSERT_TRUE(test::waitScriptReplies(host, "oTj_UploadResult", ++uploads));
        EXPECT_EQ(uploadResults(host).back(), "{\"code\":1,\"name\":\"" + name + "\"}");
        auto stored = m_storage.object("/game-default/" + name);
        ASSERT_TRUE(stored);
        // 1048576 groups of 3 bytes make 3145728.
        EXPECT_EQ(stored->data.size(), size_t(3) << 20);
        const std::vector<std::string> lines = host.log().linesFrom(progress);
        if (!on) {
            EXPECT_TRUE(lines.empty()) << lines.size() << " lines";
        } else {
            // At least two lines show that progress is reported during the transfer and not just
            // at its end. The last is the finished fraction, written with six decimals.
            ASSERT_GE(lines.size(), 2u);
            EXPECT_EQ(lines.back(), progress + "1.000000");
        }
    }
}

TEST_F(ObjectStorageTest, AChecksumThatDoesNotMatchFailsTheUpload) {
    // Set before the host starts, so no request is being handled while it changes. The server
    // still stores the object and answers 200, so code 0 can only come from the client's own
    // comparison.
    m_storage.wrongChecksum = true;
    AppHost host(options());
    ASSERT_TRUE(test::startReplyGame(host));
    runAndWait(host, "call('exUpload:', {name: 'crc.png', base64: 'QUJD'})");
    ASSERT_TRUE(test::waitScriptReplies(host, "oTj_UploadResult", 1));
    EXPECT_EQ(uploadResults(host), (std::vector<std::string>{R"({"code":0,"name":"crc.png"})"}));
}

TEST_F(ObjectStorageTest, TheBucketIsStickyAndDeleteAndCopyStaySilent) {
    AppHost host(options());
    ASSERT_TRUE(test::startReplyGame(host));
    // The first upload uses the bucket from the settings, and the second switches to its own. An
    // empty bucket keeps the current one, so the third follows the second. delFile: switches too,
    // which sends the fourth to third-bucket.
    runAndWait(host, "call('exUpload:', {name: 'one', base64: 'MQ=='});"
                     "call('exUpload:', {bucket: 'second-bucket', name: 'two', base64: 'Mg=='});"
                     "call('exUpload:', {bucket: '', name: 'three', base64: 'Mw=='});"
                     "call('delFile:', {bucket: 'third-bucket', path: 'gone'});"
                     "call('exUpload:', {name: 'four', base64: 'NA=='})");
    EXPECT_EQ(m_storage.object("/game-default/one")->data, "1");
    EXPECT_EQ(m_storage.object("/second-bucket/two")->data, "2");
    EXPECT_EQ(m_storage.object("/second-bucket/three")->data, "3");
    EXPECT_EQ(m_storage.object("/third-bucket/four")->data, "4");

    // Placed directly, because the copy needs a source in the bucket that is current by now.
    m_storage.put("/third-bucket/user/1.json", "{\"lv\":3}");
    runAndWait(host, "call('ossCopyUser:', {orgName: 'user/1.json', tarName: 'user/1-copy.json'});"
                     "call('delFile:', {path: 'four'});"
                     "call('ossCopyUser:', {orgName: 'missing', tarName: 'nowhere'})");
    ASSERT_TRUE(m_storage.object("/third-bucket/user/1-copy.json"));
    EXPECT_EQ(m_storage.object("/third-bucket/user/1-copy.json")->data, "{\"lv\":3}");
    EXPECT_FALSE(m_storage.object("/third-bucket/four"));
    // The failed copy creates nothing under the target name, and its 404 leaves the refusal count
    // below at zero.
    EXPECT_FALSE(m_storage.object("/third-bucket/nowhere"));
    EXPECT_EQ(m_storage.refused(), 0);
    // Only the four uploads answered.
    ASSERT_TRUE(test::waitScriptReplies(host, "oTj_UploadResult", 4));
    EXPECT_EQ(uploadResults(host).size(), 4u);
}

TEST_F(ObjectStorageTest, AnUploadKeepsTheClientItWasRequestedWith) {
    // The server must know the second pair before the script switches to it, or the later upload
    // would be refused.
    m_storage.keys["LTAIkeyid0000000000000002"] = "anotherSecretAnotherSecret0000";
    AppHost host(options());
    ASSERT_TRUE(test::startReplyGame(host));
    // All three calls run in one script line, so the client is replaced right after the first
    // upload was requested, without waiting for that upload to finish.
    runAndWait(host, "call('exUpload:', {name: 'before', base64: 'QUJD'});"
                     "call('setOss:', {accessKeyId: 'LTAIkeyid0000000000000002',"
                     " accessKeySecret: 'anotherSecretAnotherSecret0000', endpoint: '" +
                         endpoint() +
                         "', bucket: 'switched'});"
                         "call('exUpload:', {name: 'after', base64: 'QUJD'})");
    ASSERT_TRUE(m_storage.object("/game-default/before"));
    // The object alone would not show which client sent it. The key id taken from the signature
    // does.
    EXPECT_EQ(m_storage.object("/game-default/before")->keyId, "LTAIkeyid0000000000000001");
    ASSERT_TRUE(m_storage.object("/switched/after"));
    EXPECT_EQ(m_storage.object("/switched/after")->keyId, "LTAIkeyid0000000000000002");
    ASSERT_TRUE(test::waitScriptReplies(host, "oTj_UploadResult", 2));
    EXPECT_EQ(uploadResults(host).size(), 2u);
}

// The script may make the client with no storage settings at all.
TEST_F(ObjectStorageTest, SetOssMakesTheClientWithoutSettings) {
    AppHost::Options o = options();
    o.files.erase("settings.ini");
    AppHost host(o);
    ASSERT_TRUE(test::startReplyGame(host));
    // With no settings there is no client yet, but the upload is still answered, with code 0.
    runAndWait(host, "call('exUpload:', {name: 'before', base64: 'QUJD'})");
    ASSERT_TRUE(test::waitScriptReplies(host, "oTj_UploadResult", 1));
    EXPECT_EQ(uploadResults(host), (std::vector<std::string>{R"({"code":0,"name":"before"})"}));
    runAndWait(host, "call('setOss:', {accessKeyId: 'LTAIkeyid0000000000000001',"
                     " accessKeySecret: 'secretSecretSecretSecretSecret', endpoint: '" +
                         endpoint() + "', bucket: 'scripted'});"
                                      "call('exUpload:', {name: 'after', base64: 'QUJD'})");
    ASSERT_TRUE(m_storage.object("/scripted/after"));
    EXPECT_EQ(uploadResults(host).back(), R"({"code":1,"name":"after"})");
}

// A request waiting on an endpoint that never answers holds up no other.
TEST_F(ObjectStorageTest, AnUploadThatNeverGetsAnAnswerHoldsNoLaterOne) {
    uint16_t port = 0;
    // Nothing here accepts or answers on this socket, so a client can connect and then waits for
    // its reply.
    const int silent = test::listenOnLoopback(8, &port);
    ASSERT_GE(silent, 0);
    AppHost host(options());
    ASSERT_TRUE(test::startReplyGame(host));
    // Does not wait for the storage to be idle as runAndWait() would, since the held upload cannot
    // end before the socket is closed.
    test::runScriptAndSettle(host, heldUpload(port) + ";"
                                       "call('setOss:', {accessKeyId: 'LTAIkeyid0000000000000001',"
                                       " accessKeySecret: 'secretSecretSecretSecretSecret', endpoint: '" +
                                       endpoint() +
                                       "', bucket: 'game-default'});"
                                       "call('exUpload:', {name: 'after', base64: 'QUJD'})");
    ASSERT_TRUE(test::waitScriptReplies(host, "oTj_UploadResult", 1));
    // The held upload was requested first, so its absence here shows that the later one did not
    // queue behind it.
    EXPECT_EQ(uploadResults(host), (std::vector<std::string>{R"({"code":1,"name":"after"})"}));
    ::close(silent); // the held request fails now, and its retries at once
    app::OSSHelper::sharedInstance().waitIdle();
    ASSERT_TRUE(test::waitScriptReplies(host, "oTj_UploadResult", 2));
    // The held upload is still answered once its connection is gone, and it comes last although it
    // was requested first.
    EXPECT_EQ(uploadResults(host).back(), R"({"code":0,"name":"held"})");
}

// The app goes (and its main loop with it) while an upload waits on an endpoint that never
// answers: the upload ends with the app instead of reporting later into whatever main loop the
// process has then.
TEST_F(ObjectStorageTest, AnUploadInFlightWhenTheAppGoesEndsWithItAndReachesNoLaterApp) {
    uint16_t port = 0;
    const int silent = test::listenOnLoopback(8, &port);
    ASSERT_GE(silent, 0);
    {
        AppHost host(options());
        ASSERT_TRUE(test::startReplyGame(host));
        // Returns while the upload is still waiting, so the end of this block takes the app away
        // in the middle of a request.
        test::runScriptAndSettle(host, heldUpload(port));
    }
    // A second app in the same process. A late reply from the first one's upload would turn up
    // among its replies.
    AppHost next(options());
    ASSERT_TRUE(test::startReplyGame(next));
    ::close(silent); // an upload still waiting would fail now, and report
    app::OSSHelper::sharedInstance().waitIdle();
    runAndWait(next, "call('exUpload:', {name: 'after', base64: 'QUJD'})");
    ASSERT_TRUE(test::waitScriptReplies(next, "oTj_UploadResult", 1));
    // Gives a stray reply ten more frames to arrive before the list is compared.
    next.runFrames(10);
    // Only the new upload is listed. An entry named held would mean that the first app's request
    // had reported into this one.
    EXPECT_EQ(uploadResults(next), (std::vector<std::string>{R"({"code":1,"name":"after"})"}));
}

TEST_F(ObjectStorageTest, AnEndpointThatDoesNotAnswerFails) {
    AppHost::Options o = options();
    // Relies on nothing listening on port 1, so the connection is refused at once. Unlike the
    // silent socket above, this fails without anything having to be closed.
    o.files["settings.ini"] =
        "ossAccessKeyId=a\nossAccessKeySecret=b\nossEndpoint=https://127.0.0.1:1\nossBucket=abc\n";
    AppHost host(o);
    ASSERT_TRUE(test::startReplyGame(host));
    runAndWait(host, "call('exUpload:', {name: 'x', base64: 'QUJD'})");
    ASSERT_TRUE(test::waitScriptReplies(host, "oTj_UploadResult", 1));
    EXPECT_EQ(uploadResults(host), (std::vector<std::string>{R"({"code":0,"name":"x"})"}));
}

} // namespace
