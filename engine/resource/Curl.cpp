#include "resource/Curl.h"
#include "resource/CurlLibrary.h"

#include "core/JCLog.h"
#include "core/JCTime.h"
#include "resource/JCBuffer.h"
#include "resource/JCCookieJar.h"
#include "resource/JCFileSystem.h"
#include "resource/JCUrl.h"
#include "resource/ParsedUri.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>

namespace orva {

std::atomic<int32_t> gDownloadNoResponseTimeout{15000};
std::atomic<bool> gEncodeURI{true};
std::atomic<int32_t> gMaxRecvSpeed{0};
std::atomic<bool> gVerifyTlsPeers{true};
std::atomic<int64_t> gMaxDownloadBodySize{JCBuffer::kMaxLength};
// What file downloads leave free: room for the system, the cache and the game's saves.
std::atomic<int64_t> gMinFreeDiskBytes{int64_t(256) << 20};

namespace {

std::mutex& proxyMutex() {
    static std::mutex s_mutex;
    return s_mutex;
}
std::string& proxyText() {
    static std::string s_proxy;
    return s_proxy;
}

std::string& caFileText() {
    static std::string s_caFile;
    return s_caFile;
}

// Whether the last response of the header text (redirects come first) names a content encoding
// other than identity.
bool lastResponseIsEncoded(const std::string& headers) {
    bool encoded = false;
    size_t start = 0;
    while (start < headers.size()) {
        size_t end = headers.find('\n', start);
        if (end == std::string::npos) end = headers.size();
        std::string line = headers.substr(start, end - start);
        start = end + 1;
        if (line.rfind("HTTP/", 0) == 0) {
            encoded = false;
            continue;
        }
        const size_t colon = line.find(':');
        if (colon != 16 || strncasecmp(line.c_str(), "content-encoding", 16) != 0) continue;
        size_t from = line.find_first_not_of(" \t", colon + 1);
        size_t to = line.find_last_not_of(" \t\r");
        const std::string value =
            from == std::string::npos || to < from ? "" : line.substr(from, to - from + 1);
        if (!value.empty() && strcasecmp(value.c_str(), "identity") != 0) encoded = true;
    }
    return encoded;
}

// Whether writing this many more bytes to the open file would leave its disk with less than the
// floor free. A disk that cannot tell lets the write itself decide.
bool diskFloorReached(int fd, int64_t bytes) {
    const int64_t floor = gMinFreeDiskBytes.load();
    struct statvfs st {};
    if (floor <= 0 || ::fstatvfs(fd, &st) != 0) return false;
    const int64_t available = int64_t(std::min<uint64_t>(uint64_t(st.f_bavail) * st.f_frsize, INT64_MAX));
    return available - bytes < floor;
}

void logDiskFloor(const std::string& logUrl) {
    LOGW("download error: the file would leave less than %lld bytes free on its disk:%s",
         (long long)gMinFreeDiskBytes.load(), logUrl.c_str());
}

// The host a request to the URL goes to, lower-case, as libcurl matches cookies against it;
// empty when the text leaves any doubt (libcurl decodes and converts such names itself), so
// that the request is given every cookie rather than miss one.
std::string cookieHostOf(const std::string& url) {
    std::string host = parseUri(url).m_strHostName;
    if (!host.empty() && host.back() == '.') host.pop_back();
    for (char& c : host) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_'))
            return {};
    }
    return host;
}

// Large receive blocks are fresh mappings: huge pages fault them in 512 times less often.
void adviseLargeBlock(char* block, int64_t size) {
    constexpr uintptr_t kHuge = uintptr_t(2) << 20;
    if (size < int64_t(8 * kHuge)) return;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + uintptr_t(size)) & ~(kHuge - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

} // namespace

void setCurlCaFile(const std::string& path) {
    std::lock_guard lock(proxyMutex());
    caFileText() = path;
}

std::string getCurlCaFile() {
    std::lock_guard lock(proxyMutex());
    return caFileText();
}

bool isValidProxyText(const std::string& proxy) {
    // Any form libcurl takes: host, host:port or scheme://host:port, each with or without
    // user:password@. A blank or a control byte anywhere would let the text mean something else.
    if (proxy.empty() || proxy.size() > 2048) return false;
    for (const char ch : proxy)
        if (static_cast<unsigned char>(ch) <= 0x20 || static_cast<unsigned char>(ch) == 0x7f) return false;
    const size_t sep = proxy.find("://");
    if (sep == std::string::npos) return true;
    std::string scheme = proxy.substr(0, sep);
    for (char& c : scheme)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    const bool known = scheme == "http" || scheme == "https" || scheme == "socks4" || scheme == "socks4a" ||
                       scheme == "socks5" || scheme == "socks5h";
    return known && sep + 3 < proxy.size();
}

std::string proxyForLog(const std::string& proxy) {
    if (proxy.empty()) return {};
    if (!isValidProxyText(proxy)) return "(invalid)";
    const size_t sep = proxy.find("://");
    const std::string scheme = sep == std::string::npos ? std::string() : proxy.substr(0, sep + 3);
    std::string rest = proxy.substr(scheme.size());
    // Everything up to the last '@' may be credentials, whatever it holds; then the host part.
    const size_t at = rest.rfind('@');
    if (at != std::string::npos) rest.erase(0, at + 1);
    return scheme + rest.substr(0, rest.find_first_of("/?#"));
}

bool setCurlProxyText(const std::string& proxy) {
    if (!proxy.empty() && !isValidProxyText(proxy)) return false;
    std::lock_guard lock(proxyMutex());
    proxyText() = proxy;
    return true;
}

std::string getCurlProxyText() {
    std::lock_guard lock(proxyMutex());
    return proxyText();
}

Curl::~Curl() {
    release();
}

bool Curl::init() {
    if (m_pCurl) return true;
    if (!curlLibraryLoaded()) return false;
    m_pCurl = curl_easy_init();
    if (!m_pCurl) return false;
    // What persists per thread lives in the share, so that the handle itself can be renewed.
    m_pShare = curl_share_init();
    if (m_pShare) {
        for (const curl_lock_data data :
             {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_SSL_SESSION, CURL_LOCK_DATA_DNS})
            curl_share_setopt(m_pShare, CURLSHOPT_SHARE, data);
        curl_easy_setopt(m_pCurl, CURLOPT_SHARE, m_pShare);
    }
    curl_easy_setopt(m_pCurl, CURLOPT_OPENSOCKETFUNCTION, &Curl::onOpenSocket);
    curl_easy_setopt(m_pCurl, CURLOPT_OPENSOCKETDATA, this);
    curl_easy_setopt(m_pCurl, CURLOPT_CLOSESOCKETFUNCTION, &Curl::onCloseSocket);
    curl_easy_setopt(m_pCurl, CURLOPT_CLOSESOCKETDATA, this);
    curl_easy_setopt(m_pCurl, CURLOPT_PREREQFUNCTION, &Curl::onPrerequest);
    curl_easy_setopt(m_pCurl, CURLOPT_PREREQDATA, this);
    // The cookie engine on, reading no file; its copies (renewHandle) keep it on.
    curl_easy_setopt(m_pCurl, CURLOPT_COOKIEFILE, "");
    const std::string proxy = getCurlProxyText();
    if (!proxy.empty() && curl_easy_setopt(m_pCurl, CURLOPT_PROXY, proxy.c_str()) != CURLE_OK)
        LOGE("setcurlproxy error");
    if (!m_sProxy.empty()) setProxy(m_sProxy);
    return true;
}

void Curl::release() {
    freeReceiveBuffer();
    if (m_pHeaderList) curl_slist_free_all(m_pHeaderList);
    m_pHeaderList = nullptr;
    if (m_pCurl) curl_easy_cleanup(m_pCurl);
    m_pCurl = nullptr;
    if (m_pShare) curl_share_cleanup(m_pShare);
    m_pShare = nullptr;
}

void Curl::renewHandle() {
    CURL* fresh = curl_easy_duphandle(m_pCurl);
    if (!fresh) return;
    // A copy is not attached to the share's connection pool as a handle given the share is: it
    // would open a new connection for every transfer.
    curl_easy_setopt(fresh, CURLOPT_SHARE, nullptr);
    if (m_pShare) curl_easy_setopt(fresh, CURLOPT_SHARE, m_pShare);
    curl_easy_cleanup(m_pCurl);
    m_pCurl = fresh;
}

void Curl::freeReceiveBuffer() {
    delete[] m_pRecvBuf;
    m_pRecvBuf = nullptr;
    m_nRecvLen = m_nRecvCap = 0;
    m_RecvLease.reset();
}

bool Curl::allocateReceiveBlock(int64_t capacity) {
    // The new block is counted while the old one still exists: the copy between them is held.
    // Results the game has dropped but the collector not yet freed may hold the room: after a
    // collection it is asked for once more.
    if (!m_RecvLease.grow(capacity + 1) &&
        (!JCResponseBudget::awaitCollection([this] { return stopRequested(); }, 3000) ||
         !m_RecvLease.grow(capacity + 1))) {
        m_bBudgetRefused = true;
        return false;
    }
    char* block = new (std::nothrow) char[size_t(capacity) + 1];
    if (!block) {
        m_RecvLease.shrink(capacity + 1);
        return false;
    }
    adviseLargeBlock(block, capacity);
    if (m_nRecvLen > 0) std::memcpy(block, m_pRecvBuf, size_t(m_nRecvLen));
    delete[] m_pRecvBuf;
    if (m_nRecvCap > 0) m_RecvLease.shrink(m_nRecvCap + 1);
    m_pRecvBuf = block;
    m_nRecvCap = capacity;
    return true;
}

void Curl::setProxy(const std::string& proxy) {
    if (proxy.empty()) return;
    m_sProxy = proxy;
    if (!m_pCurl) return;
    if (!isValidProxyText(proxy) || curl_easy_setopt(m_pCurl, CURLOPT_PROXY, proxy.c_str()) != CURLE_OK)
        LOGW("setcurlproxy error");
}

void Curl::setMaxRecvSpeed(int32_t kibPerSecond) {
    if (!m_pCurl) return;
    const curl_off_t speed = kibPerSecond > 0 ? curl_off_t(kibPerSecond) * 1024 : 0;
    curl_easy_setopt(m_pCurl, CURLOPT_MAX_RECV_SPEED_LARGE, speed);
}

size_t Curl::onHeader(char* data, size_t size, size_t count, void* user) {
    auto* text = static_cast<std::string*>(user);
    const size_t n = size * count;
    // Header text is bounded like a body: a server cannot grow it without limit.
    if (text->size() + n > size_t(1) << 20) return 0;
    // A line folded onto the one before (obsolete; no server may send it) ends the transfer
    // here: the system libcurl's unfolding reads freed memory at the header after it.
    if (n > 0 && (data[0] == ' ' || data[0] == '\t')) return 0;
    text->append(data, n);
    return n;
}

size_t Curl::onWriteMemory(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<Curl*>(user);
    const int64_t n = int64_t(size * count);
    const int64_t limit = std::min<int64_t>(gMaxDownloadBodySize.load(), JCBuffer::kMaxLength);
    if (self->m_nRecvLen + n > limit) {
        self->m_bRecvOverflow = true;
        return 0; // libcurl ends the transfer with a write error
    }
    if (self->m_nRecvLen + n > self->m_nRecvCap) {
        const int64_t needed = self->m_nRecvLen + n;
        int64_t cap = 0;
        // The announced length sizes the block once, exactly: the body is then written in place
        // with no regrowth. (A Content-Length above the limit never gets here: libcurl refuses
        // it from the header.) A body of unknown or wrong length grows by doubling.
        curl_off_t expected = -1;
        if (self->m_nRecvCap == 0 &&
            curl_easy_getinfo(self->m_pCurl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected) == CURLE_OK &&
            expected >= needed && expected <= limit) {
            cap = int64_t(expected);
        } else {
            cap = self->m_nRecvCap > 0 ? self->m_nRecvCap * 2 : 16384;
            while (cap < needed)
                cap *= 2;
            cap = std::min<int64_t>(cap, limit);
        }
        if (!self->allocateReceiveBlock(cap)) return 0;
    }
    if (n > 0) std::memcpy(self->m_pRecvBuf + self->m_nRecvLen, data, size_t(n));
    self->m_nRecvLen += n;
    return size_t(n);
}

size_t Curl::onWriteFile(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<Curl*>(user);
    const size_t n = size * count;
    if (!self->m_bFileChecked) {
        self->m_bFileChecked = true;
        long status = 0;
        curl_easy_getinfo(self->m_pCurl, CURLINFO_RESPONSE_CODE, &status);
        // An error page must not land in the file; a server that ignored the range sends the
        // whole file again, which replaces the partial one instead of being appended to it.
        if (status < 200 || status > 299) {
            self->m_bFileDiscard = true;
        } else if (status != 206 && self->m_nResumeOffset > 0) {
            std::fflush(self->m_pFile);
            if (::ftruncate(fileno(self->m_pFile), 0) != 0) return 0;
            std::fseek(self->m_pFile, 0, SEEK_SET);
            self->m_nResumeOffset = 0;
        }
    }
    if (self->m_bFileDiscard) return n;
    if (diskFloorReached(fileno(self->m_pFile), int64_t(n))) {
        self->m_bDiskFloorReached = true;
        return 0; // libcurl ends the transfer with a write error
    }
    self->m_nRecvLen += int64_t(n);
    return std::fwrite(data, 1, n, self->m_pFile);
}

size_t Curl::onDiscard(char*, size_t size, size_t count, void*) {
    return size * count;
}

curl_socket_t Curl::onOpenSocket(void* user, curlsocktype, struct curl_sockaddr* address) {
    auto* self = static_cast<Curl*>(user);
    if (self->stopRequested()) return CURL_SOCKET_BAD;
    const curl_socket_t fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (fd == CURL_SOCKET_BAD) return fd;
    std::lock_guard lock(self->m_SocketMutex);
    self->m_vSockets.push_back(fd);
    return fd;
}

int Curl::onCloseSocket(void* user, curl_socket_t socket) {
    auto* self = static_cast<Curl*>(user);
    std::lock_guard lock(self->m_SocketMutex);
    std::erase(self->m_vSockets, socket);
    return ::close(socket);
}

void Curl::interruptTransfer() {
    std::lock_guard lock(m_SocketMutex);
    for (const curl_socket_t fd : m_vSockets)
        ::shutdown(fd, SHUT_RDWR);
}

int Curl::onProgress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
    auto* self = static_cast<Curl*>(user);
    if (self->stopRequested()) return 1;
    const int64_t received = std::max<int64_t>(int64_t(now), self->m_nRecvLen);
    if (received < 1) return 0;
    const double tm = getTickCountMs();
    if (self->m_nLastReported == 0) self->m_nLastReported = received;
    if (received - self->m_nCountAtChange > 1 || self->m_nCountAtChange - received > 1) {
        self->m_tmLastData = tm;
        self->m_nCountAtChange = received;
    }
    const int32_t watchdog = gDownloadNoResponseTimeout.load();
    if (watchdog >= 1 && tm - self->m_tmLastData > double(watchdog)) {
        LOGE("no received data over %d second,retry", watchdog);
        self->m_bWatchdogFired = true;
        return 1;
    }
    self->m_nLastReported = received;
    if (now < 1 || !self->m_fProgress) return 0;
    const double elapsed = double(int64_t(tm - self->m_tmStart));
    const float speed = elapsed > 0 ? float(double(now) / 1.024 / elapsed) : 0.0f;
    // A body of unknown length is reported too, with -1 for its total: the caller can still
    // watch it grow, and stop it.
    const int64_t whole = total >= 1 ? self->m_nResumeOffset + int64_t(total) : -1;
    return self->m_fProgress(self->m_pProgressContext, whole, self->m_nResumeOffset + int64_t(now), speed);
}

void Curl::setCommonOptions() {
    CURL* c = m_pCurl;
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 512L * 1024);
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(c, CURLOPT_HTTP_CONTENT_DECODING, 1L);
    // Peers are always verified; no setting turns this off.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    const std::string caFile = getCurlCaFile();
    if (!caFile.empty()) {
        curl_easy_setopt(c, CURLOPT_CAINFO, caFile.c_str());
    } else {
        // Back to the library's own bundle after a transfer that used another one.
        const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
        curl_easy_setopt(c, CURLOPT_CAINFO, info->cainfo);
    }
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &Curl::onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &m_sResponseHeaders);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Curl::onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, this);
    m_nHttpStatus = 0;
    m_nResumeOffset = 0;
    m_sResponseHeaders.clear();
    m_nRecvLen = 0;
    m_bRecvOverflow = false;
    m_bBudgetRefused = false;
    m_tmStart = m_tmLastData = getTickCountMs();
    m_nCountAtChange = m_nLastReported = 0;
    m_bWatchdogFired = false;
    m_bFileChecked = m_bFileDiscard = m_bDiskFloorReached = false;
}

std::vector<std::string> Curl::handleCookies() {
    std::vector<std::string> lines;
    curl_slist* held = nullptr;
    if (curl_easy_getinfo(m_pCurl, CURLINFO_COOKIELIST, &held) != CURLE_OK) return lines;
    for (const curl_slist* it = held; it; it = it->next)
        lines.emplace_back(it->data);
    curl_slist_free_all(held);
    return lines;
}

void Curl::takeJarCookies(const std::string& url) {
    m_vCookiesAtStart.clear();
    m_vCookieHosts.clear();
    if (!m_pCookieJar) return;
    curl_easy_setopt(m_pCurl, CURLOPT_COOKIELIST, "ALL");
    addHostCookies(cookieHostOf(url));
}

void Curl::addHostCookies(const std::string& host) {
    if (std::find(m_vCookieHosts.begin(), m_vCookieHosts.end(), host) != m_vCookieHosts.end()) return;
    const bool first = m_vCookieHosts.empty();
    m_vCookieHosts.push_back(host);
    // A cookie the handle holds already is the same or newer (a redirect's response set it).
    std::set<std::string> held, added;
    if (!first)
        for (const std::string& line : handleCookies())
            held.insert(JCCookieJar::keyOf(line));
    for (const std::string& line : m_pCookieJar->linesFor(host)) {
        std::string key = JCCookieJar::keyOf(line);
        if (held.count(key) || !added.insert(std::move(key)).second) continue;
        curl_easy_setopt(m_pCurl, CURLOPT_COOKIELIST, line.c_str());
    }
    if (added.empty()) return;
    // As libcurl holds them, so that what comes back compares line by line.
    for (std::string& line : handleCookies())
        if (added.count(JCCookieJar::keyOf(line))) m_vCookiesAtStart.push_back(std::move(line));
}

// Before each request goes out, the first and those of its redirects: a redirect to another
// host takes that host's cookies along, as a browser sends them.
int Curl::onPrerequest(void* user, char*, char*, int, int) {
    auto* self = static_cast<Curl*>(user);
    char* url = nullptr;
    if (self->m_pCookieJar && curl_easy_getinfo(self->m_pCurl, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK &&
        url)
        self->addHostCookies(cookieHostOf(url));
    return CURL_PREREQFUNC_OK;
}

void Curl::returnJarCookies() {
    if (!m_pCookieJar) return;
    // A response's cookies count once it came, as a browser applies them, whatever became of
    // the transfer after.
    long status = 0;
    if (curl_easy_getinfo(m_pCurl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status <= 0) return;
    m_pCookieJar->update(m_vCookiesAtStart, handleCookies());
}

// The parts of this target that killed engine processes left: the target may lie in any of the
// game's folders, which the start-up sweep does not walk.
void Curl::removeStaleParts(const std::string& folder, const std::string& name) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return;
    const std::string prefix = "." + name + ".";
    while (dirent* entry = ::readdir(dir)) {
        long pid = 0;
        const char* found = entry->d_name;
        if (std::strncmp(found, prefix.c_str(), prefix.size()) != 0 || !parseEngineTempName(found, pid) ||
            std::strchr(found + prefix.size(), '.') != std::strrchr(found, '.') || isTempOwnerAlive(pid))
            continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), found, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            ::unlinkat(::dirfd(dir), found, 0);
    }
    ::closedir(dir);
}

bool Curl::openTempFile(const char* localFile, int64_t resumeFrom) {
    // Beside the target, so that the final rename stays within one file system.
    const std::string target = localFile;
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (name.size() > 180) name.resize(180); // room for the suffix within a name's length limit
    removeStaleParts(folder, name);
    static std::atomic<uint32_t> s_nCounter{0};
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, ".%d-%u.part", int(::getpid()),
                      unsigned(s_nCounter.fetch_add(1)));
        m_sTempFile = folder + "." + name + suffix;
        fd = ::open(m_sTempFile.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        m_sTempFile.clear();
        return false;
    }
    // The bytes already present come first, so the transfer only adds the rest.
    int64_t copied = 0;
    if (resumeFrom > 0 && diskFloorReached(fd, resumeFrom)) {
        m_bDiskFloorReached = true;
        ::close(fd);
        ::unlink(m_sTempFile.c_str());
        m_sTempFile.clear();
        return false;
    }
    if (resumeFrom > 0) {
        const int src = ::open(localFile, O_RDONLY | O_CLOEXEC);
        if (src >= 0) {
            struct stat st {};
            if (::fstat(src, &st) == 0) ::fchmod(fd, st.st_mode & 0777);
            while (copied < resumeFrom) {
                const ssize_t k =
                    ::copy_file_range(src, nullptr, fd, nullptr, size_t(resumeFrom - copied), 0);
                if (k <= 0) break;
                copied += k;
            }
            char chunk[65536];
            while (copied < resumeFrom) {
                const ssize_t k = ::pread(
                    src, chunk, size_t(std::min<int64_t>(resumeFrom - copied, sizeof chunk)), off_t(copied));
                if (k <= 0 || ::write(fd, chunk, size_t(k)) != k) break;
                copied += k;
            }
            ::close(src);
        }
        if (copied < resumeFrom) {
            // What could not be copied is fetched again, from the start.
            copied = 0;
            if (::ftruncate(fd, 0) != 0) {
                ::close(fd);
                ::unlink(m_sTempFile.c_str());
                m_sTempFile.clear();
                return false;
            }
        }
        ::lseek(fd, off_t(copied), SEEK_SET);
    }
    m_pFile = ::fdopen(fd, "wb");
    if (!m_pFile) {
        ::close(fd);
        ::unlink(m_sTempFile.c_str());
        m_sTempFile.clear();
        return false;
    }
    m_nResumeOffset = copied;
    return true;
}

void Curl::finishFile(const char* localFile, bool ok) {
    if (!m_pFile) return;
    // Buffered bytes that cannot be written make the download a failure, like a short write.
    if (std::fclose(m_pFile) != 0 && ok) {
        LOGW("download error: can't write the file:%s", localFile);
        m_nCurlCode = CURLE_WRITE_ERROR;
        ok = false;
    }
    m_pFile = nullptr;
    if (ok && ::rename(m_sTempFile.c_str(), localFile) != 0) {
        LOGW("download error: can't put the file in place:%s", localFile);
        m_nCurlCode = CURLE_WRITE_ERROR;
        ok = false;
    }
    if (!ok) ::unlink(m_sTempFile.c_str());
    m_sTempFile.clear();
}

int64_t Curl::remoteSize(const std::string& url) {
    CURL* c = m_pCurl;
    std::string headers;
    const std::string target = gEncodeURI.load() ? encodeDownloadUrl(url) : url;
    curl_easy_setopt(c, CURLOPT_URL, target.c_str());
    curl_easy_setopt(c, CURLOPT_HEADER, 1L);
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &headers);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Curl::onDiscard);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, long(m_nOptTimeout));
    int64_t size = 0;
    takeJarCookies(target);
    const CURLcode code = curl_easy_perform(c);
    returnJarCookies();
    if (code == CURLE_OK) {
        long status = 0;
        curl_off_t length = -1;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
        if (curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) {
            LOGW("curl_easy_getinfo failed!\n");
        } else if (status >= 200 && status <= 299 && length > 0 && !lastResponseIsEncoded(headers)) {
            // Only a successful answer describes the file; an error page's length does not, nor
            // the length of an encoded body.
            size = int64_t(length);
        }
    }
    curl_easy_setopt(c, CURLOPT_HEADER, 0L);
    curl_easy_setopt(c, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &m_sResponseHeaders);
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    renewHandle();
    return size;
}

bool Curl::judgeResult(const std::string& url) {
    const std::string logUrl = urlForLog(url);
    bool read = false;
    switch (m_nCurlCode) {
    case CURLE_OK:
        read = true;
        break;
    case CURLE_COULDNT_CONNECT:
        LOGW("download error: can't connect the server:%s", logUrl.c_str());
        break;
    case CURLE_PARTIAL_FILE:
        LOGW("download error:PARTIAL_FILE");
        read = true;
        break;
    case CURLE_OPERATION_TIMEDOUT:
        LOGW("download error: timeout, dt=%d,opttimeout=%d",
             int32_t(int64_t(getTickCountMs() - m_tmStart) / 1000), m_nOptTimeout - 2);
        read = true;
        break;
    case CURLE_ABORTED_BY_CALLBACK:
        m_bWatchdogFired = false;
        read = true;
        break;
    case CURLE_GOT_NOTHING:
        LOGW("download error: the server has nothing responce %s", logUrl.c_str());
        read = true;
        break;
    default:
        if (m_bDiskFloorReached) logDiskFloor(logUrl);
        if (m_bBudgetRefused)
            LOGW("download error: the responses held would pass %lld bytes:%s",
                 (long long)gMaxResponseBytesHeld.load(), logUrl.c_str());
        if (m_bRecvOverflow)
            LOGW("download error: body over %lld bytes:%s", (long long)gMaxDownloadBodySize.load(),
                 logUrl.c_str());
        LOGW("curl_easy_perform failed, code=%d\nsrc=%s", m_nCurlCode, logUrl.c_str());
        break;
    }
    if (!read) return false;
    long status = 0;
    if (curl_easy_getinfo(m_pCurl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) return false;
    m_nHttpStatus = status;
    char* ip = nullptr;
    m_sServerIP = (curl_easy_getinfo(m_pCurl, CURLINFO_PRIMARY_IP, &ip) == CURLE_OK && ip) ? ip : "";
    ip = nullptr;
    m_sLocalIP = (curl_easy_getinfo(m_pCurl, CURLINFO_LOCAL_IP, &ip) == CURLE_OK && ip) ? ip : "";
    return m_nHttpStatus >= 200 && m_nHttpStatus <= 299;
}

void Curl::download(const std::string& url, char*& r_data, int64_t& r_length, const char* postBody,
                    int32_t postLength, bool headerOnly, int32_t optTimeout, int32_t connTimeout,
                    std::vector<std::string> headerLines, const char* localFile,
                    JCResponseBudget::Lease* r_lease) {
    r_data = nullptr;
    r_length = 0;
    if (!m_pCurl) {
        m_nCurlCode = CURLE_FAILED_INIT;
        return;
    }
    CURL* c = m_pCurl;
    setCommonOptions();
    m_nOptTimeout = optTimeout > 0 ? optTimeout : 1800;
    const long connect = connTimeout > 0 ? long(connTimeout) : 8L;
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, connect);
    bool transfer = true;
    const bool toFile = localFile && *localFile;
    if (toFile) {
        int64_t offset = 0;
        struct stat st {};
        if (::stat(localFile, &st) == 0 && S_ISREG(st.st_mode)) offset = int64_t(st.st_size);
        // What reaches the disk is what came over the wire: a body the server encoded anyway
        // stays encoded instead of inflating without bound.
        curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, nullptr);
        curl_easy_setopt(c, CURLOPT_HTTP_CONTENT_DECODING, 0L);
        const int64_t remote = remoteSize(url);
        c = m_pCurl; // renewed after the size request
        if (offset >= 1 && offset == remote) {
            m_nCurlCode = CURLE_OK;
            m_nHttpStatus = 200;
            transfer = false;
        } else if (!openTempFile(localFile, offset)) {
            if (m_bDiskFloorReached) {
                logDiskFloor(urlForLog(url));
                m_nCurlCode = CURLE_WRITE_ERROR;
            } else {
                LOGW("Open file error:%s", localFile);
                m_nCurlCode = CURLE_GOT_NOTHING;
            }
            transfer = false;
        } else {
            // Until the transfer succeeds the bytes go to the temporary file; the path keeps
            // what it had.
            curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Curl::onWriteFile);
            curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
            curl_easy_setopt(c, CURLOPT_RESUME_FROM_LARGE, curl_off_t(m_nResumeOffset));
            curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(0));
        }
    } else {
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Curl::onWriteMemory);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(c, CURLOPT_RESUME_FROM_LARGE, curl_off_t(0));
        curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(gMaxDownloadBodySize.load()));
    }
    if (transfer) {
        const std::string target = gEncodeURI.load() ? encodeDownloadUrl(url) : url;
        curl_easy_setopt(c, CURLOPT_URL, target.c_str());
        m_vHeaderLines = std::move(headerLines);
        for (const std::string& line : m_vHeaderLines) {
            curl_slist* next = curl_slist_append(m_pHeaderList, line.c_str());
            if (next) m_pHeaderList = next;
        }
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, m_pHeaderList);
        m_vHeaderLines.clear();
        if (postBody && postLength >= 1) {
            curl_easy_setopt(c, CURLOPT_POSTFIELDS, postBody);
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, long(postLength));
            curl_easy_setopt(c, CURLOPT_POST, 1L);
        } else {
            curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
        }
        curl_easy_setopt(c, CURLOPT_HEADER, headerOnly ? 1L : 0L);
        curl_easy_setopt(c, CURLOPT_NOBODY, headerOnly ? 1L : 0L);
        // Header-only requests keep their progress ticks too: they carry no data for the
        // watchdog, but a stop must still be able to abort them.
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_TIMEOUT, long(m_nOptTimeout));
        takeJarCookies(target);
        m_nCurlCode = int32_t(curl_easy_perform(c));
        returnJarCookies();
        const bool ok = judgeResult(url);
        if (toFile) {
            // Only a complete answer replaces the file; anything else leaves it as it was.
            finishFile(localFile, ok && m_nCurlCode == CURLE_OK && !m_bFileDiscard);
        } else if (ok && headerOnly) {
            // The header text, in a block of its own size (the Content-Length it announces is
            // the resource's, not the text's).
            freeReceiveBuffer();
            const int64_t limit = std::min<int64_t>(gMaxDownloadBodySize.load(), JCBuffer::kMaxLength);
            const int64_t size = int64_t(m_sResponseHeaders.size());
            if (size > 0 && size <= limit) {
                if (allocateReceiveBlock(size)) {
                    std::memcpy(m_pRecvBuf, m_sResponseHeaders.data(), size_t(size));
                    m_nRecvLen = size;
                } else {
                    m_nCurlCode = CURLE_WRITE_ERROR; // a success carries the whole text
                }
            }
        }
        if (!toFile && ok && m_nRecvLen > 0) {
            // The caller takes the block as it is: no copy.
            r_data = m_pRecvBuf;
            r_length = m_nRecvLen;
            if (r_lease) *r_lease = std::move(m_RecvLease);
            m_pRecvBuf = nullptr;
            m_nRecvLen = m_nRecvCap = 0;
        }
    }
    // Bytes not handed out are not kept for the next transfer.
    freeReceiveBuffer();
    if (m_pHeaderList) curl_slist_free_all(m_pHeaderList);
    m_pHeaderList = nullptr;
    finishFile(localFile, false);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, nullptr);
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, 0L);
    curl_easy_setopt(c, CURLOPT_POST, 0L);
    renewHandle();
}

std::string Curl::encodeDownloadUrl(const std::string& url) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(url.size() + 16);
    bool inQuery = false;
    for (unsigned char ch : url) {
        if (ch == '?') inQuery = true;
        bool keep = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                    std::strchr("!$&*+,-./:;=?@_~%()[]", ch) != nullptr;
        if (ch == 0) keep = false;
        if (ch == '\'') keep = !inQuery;
        if (ch == '|' || ch == '^') keep = inQuery;
        if (keep) {
            out.push_back(char(ch));
        } else {
            out.push_back('%');
            out.push_back(kHex[ch >> 4]);
            out.push_back(kHex[ch & 15]);
        }
    }
    return out;
}

} // namespace orva
