// Curl: the transfer worker of one download thread. It owns one libcurl easy handle reused for
// every query of its thread (connections and TLS sessions persist per thread; cookies come from
// the manager's one jar) and runs one request at a time: GET, POST, header-only, or a resumable
// download into a file. It applies the timeouts, the speed cap and the no-data watchdog, collects
// headers and body, and judges the result. JCDownloadMgr creates one per thread and hands it its queries.
#pragma once

#include "resource/JCResponseBudget.h"

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace orva {

class JCCookieJar;

// Process-wide network settings written by the configuration objects, read per transfer.
extern std::atomic<int32_t> gDownloadNoResponseTimeout; // ms without data before abort; < 1 = off
extern std::atomic<bool> gEncodeURI;
extern std::atomic<int32_t> gMaxRecvSpeed; // KiB/s, 0 = no cap
// Kept for the configuration object; TLS peers and hosts are verified whatever it holds.
extern std::atomic<bool> gVerifyTlsPeers;
// Largest body a transfer into memory accepts (the buffer's 30-bit length).
extern std::atomic<int64_t> gMaxDownloadBodySize;
// Redirects followed per request.
constexpr long kMaxRedirects = 10;
// Bytes a download into a file leaves free on its disk; past it the download fails.
extern std::atomic<int64_t> gMinFreeDiskBytes;

// The proxy for download threads started from now on, in any form libcurl takes (host,
// host:port or scheme://host:port, each with or without user:password@); false (and
// unchanged) for a text with blanks or control bytes or an unknown scheme. An empty text
// clears it.
bool setCurlProxyText(const std::string& proxy);
std::string getCurlProxyText();
bool isValidProxyText(const std::string& proxy);
// A proxy text as logs may show it: its scheme and host:port, never the credentials; a text
// that is not a valid proxy shows as "(invalid)".
std::string proxyForLog(const std::string& proxy);
// An extra CA bundle to trust (the package's CA file, a test CA); empty = the system store.
void setCurlCaFile(const std::string& path);
std::string getCurlCaFile();

class Curl {
public:
    // Returns non-zero to abort the transfer.
    using ProgressFunc = int32_t (*)(void* context, int64_t total, int64_t received, float speed);

    Curl() = default;
    ~Curl();
    Curl(const Curl&) = delete;
    Curl& operator=(const Curl&) = delete;

    // Makes the handle (loading libcurl at the process's first); false when it can't. A proxy
    // set before is applied to it.
    bool init();
    void release();
    // The jar whose cookies every transfer sends and updates; none: no cookies.
    void setCookieJar(JCCookieJar* jar) { m_pCookieJar = jar; }
    void setProxy(const std::string& proxy);
    void setMaxRecvSpeed(int32_t kibPerSecond);
    void setProgressFunc(ProgressFunc func, void* context) {
        m_fProgress = func;
        m_pProgressContext = context;
    }
    void setStopFlag(const std::atomic<bool>* stop) { m_pStopFlag = stop; }
    // The running request's own stop (its caller abandoned it): no socket opens once it is set.
    void setCancelFlag(const std::atomic<bool>* cancel) { m_pCancelFlag = cancel; }
    // From another thread, after raising the stop flag: shuts the sockets the handle has open
    // so a transfer waiting on a silent peer ends now, not at libcurl's next progress call
    // (up to a second later).
    void interruptTransfer();

    // Runs one request. The received bytes (body, or the header text of a header-only request)
    // are handed out in r_data/r_length (delete[]; null when none), with one spare byte past
    // them so that a receiver can end a text without a copy; r_lease (when given) takes the
    // block's share of the response budget. Results stay in the fields.
    void download(const std::string& url, char*& r_data, int64_t& r_length, const char* postBody,
                  int32_t postLength, bool headerOnly, int32_t optTimeout, int32_t connTimeout,
                  std::vector<std::string> headerLines, const char* localFile,
                  JCResponseBudget::Lease* r_lease = nullptr);

    // Percent-encodes the bytes a URL may not carry as they are.
    static std::string encodeDownloadUrl(const std::string& url);
    // The cookies the last transfer's handle was given, as libcurl holds them.
    const std::vector<std::string>& cookiesGiven() const { return m_vCookiesAtStart; }

    int64_t m_nResumeOffset = 0;
    std::string m_sServerIP;
    std::string m_sLocalIP;
    int32_t m_nCurlCode = 0;
    int64_t m_nHttpStatus = 0;
    std::string m_sResponseHeaders;

private:
    static size_t onHeader(char* data, size_t size, size_t count, void* user);
    static size_t onWriteMemory(char* data, size_t size, size_t count, void* user);
    static size_t onWriteFile(char* data, size_t size, size_t count, void* user);
    static size_t onDiscard(char* data, size_t size, size_t count, void* user);
    static int onProgress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t);
    static int onPrerequest(void* user, char*, char*, int, int);
    void setCommonOptions();
    // Around each perform: the jar's cookies for the URL's host into the handle (and, as each
    // request of a redirect goes out, those of its host), then what the response changed back
    // to the jar.
    void takeJarCookies(const std::string& url);
    void addHostCookies(const std::string& host);
    void returnJarCookies();
    std::vector<std::string> handleCookies();
    int64_t remoteSize(const std::string& url);
    bool judgeResult(const std::string& url);
    void freeReceiveBuffer();
    bool openTempFile(const char* localFile, int64_t resumeFrom);
    static void removeStaleParts(const std::string& folder, const std::string& name);
    void finishFile(const char* localFile, bool ok);

    // The system libcurl keeps a pointer to the last response header it stored across the
    // performs of a handle, and unfolds a folded header line of the next response onto it
    // after it was freed: each perform gets a fresh copy of the handle (same options; the
    // connections, TLS sessions and DNS are in the share).
    void renewHandle();

    CURL* m_pCurl = nullptr;
    CURLSH* m_pShare = nullptr;
    int32_t m_nOptTimeout = 1800;
    char* m_pRecvBuf = nullptr;
    int64_t m_nRecvLen = 0;
    int64_t m_nRecvCap = 0;
    bool m_bRecvOverflow = false;
    // The receive block's share of the process's response budget (its capacity and spare byte).
    JCResponseBudget::Lease m_RecvLease;
    bool m_bBudgetRefused = false;
    bool allocateReceiveBlock(int64_t capacity);
    double m_tmStart = 0;
    double m_tmLastData = 0;
    int64_t m_nCountAtChange = 0;
    int64_t m_nLastReported = 0;
    bool m_bWatchdogFired = false;
    std::vector<std::string> m_vHeaderLines;
    curl_slist* m_pHeaderList = nullptr;
    std::string m_sProxy;
    JCCookieJar* m_pCookieJar = nullptr;
    std::vector<std::string> m_vCookiesAtStart;
    std::vector<std::string> m_vCookieHosts; // the hosts whose cookies the handle was given
    ProgressFunc m_fProgress = nullptr;
    void* m_pProgressContext = nullptr;
    const std::atomic<bool>* m_pStopFlag = nullptr;
    const std::atomic<bool>* m_pCancelFlag = nullptr;
    bool stopRequested() const {
        return (m_pStopFlag && m_pStopFlag->load()) || (m_pCancelFlag && m_pCancelFlag->load());
    }
    // The handle's open sockets, so interruptTransfer never touches a descriptor libcurl has
    // already closed (and the system may have given to someone else).
    std::mutex m_SocketMutex;
    std::vector<curl_socket_t> m_vSockets;
    static curl_socket_t onOpenSocket(void* user, curlsocktype purpose, struct curl_sockaddr* address);
    static int onCloseSocket(void* user, curl_socket_t socket);
    // File download state: the open temporary file beside the target (renamed onto it only
    // when the transfer succeeded), whether the first body chunk was checked.
    FILE* m_pFile = nullptr;
    std::string m_sTempFile;
    bool m_bFileChecked = false;
    bool m_bFileDiscard = false;
    bool m_bDiskFloorReached = false;
};

} // namespace orva
