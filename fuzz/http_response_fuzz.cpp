// What a server sends, as the engine's transfer worker receives it: a loopback server in this
// process answers each connection with the input's bytes as the raw response (status line,
// header lines, body, cut anywhere), and a real Curl transfer (the one JCDownloadMgr runs on
// its threads) fetches into memory, header-only, into a file (fresh or resumed) or as a POST.
// The input's first byte picks the kind; the rest is split on "|next|" into the answers of
// successive connections (the HEAD before a file download, redirect hops), the last one
// repeating. Every transfer goes through a proxy that is the same server, so a redirect to any
// host or scheme comes back here and no name is ever resolved. The header text the engine
// gets is also parsed by JCHttpHeader, whose tokens must stay inside it.
#include "resource/Curl.h"
#include "resource/JCHttpHeader.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <sanitizer/asan_interface.h>

namespace {

// A request's header block is read up to this many bytes; a peer that goes quiet for this long
// is given up on (the client is in this process, so that only happens on a fault).
constexpr size_t kMaxRequest = 64 * 1024;
constexpr int kQuietMs = 2000;
constexpr int kRequestQuietMs = 100;

class LoopbackServer {
public:
    LoopbackServer() {
        m_nListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        const int on = 1;
        ::setsockopt(m_nListen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (m_nListen < 0 || ::bind(m_nListen, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(m_nListen, 64) != 0 ||
            ::getsockname(m_nListen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            std::abort();
        m_nPort = ntohs(address.sin_port);
        m_Thread = std::thread([this] { serve(); });
        m_Thread.detach(); // lives as long as the process
    }

    int port() const { return m_nPort; }

    void setAnswers(std::vector<std::string> answers) {
        std::lock_guard lock(m_Mutex);
        m_vAnswers = std::move(answers);
        m_nServed = 0;
    }

private:
    // A connection that has had its answer stays open until the client closes it or goes
    // quiet, so the close does not reset it under bytes it has not taken yet. It is drained
    // beside the next connections: the client may keep it open while it makes the next one.
    struct Draining {
        int fd;
        std::chrono::steady_clock::time_point quietSince;
    };

    void serve() {
        std::vector<Draining> draining;
        std::vector<pollfd> fds;
        for (;;) {
            fds.assign(1, pollfd{m_nListen, POLLIN, 0});
            for (const Draining& d : draining)
                fds.push_back(pollfd{d.fd, POLLIN, 0});
            ::poll(fds.data(), fds.size(), draining.empty() ? -1 : 100);
            const auto now = std::chrono::steady_clock::now();
            for (size_t i = draining.size(); i-- > 0;) {
                char sink[4096];
                const bool readable = fds[i + 1].revents != 0;
                const bool ended = readable && ::recv(draining[i].fd, sink, sizeof sink, MSG_DONTWAIT) <= 0;
                if (readable && !ended) draining[i].quietSince = now;
                if (ended || now - draining[i].quietSince > std::chrono::milliseconds(kQuietMs)) {
                    ::close(draining[i].fd);
                    draining.erase(draining.begin() + std::ptrdiff_t(i));
                }
            }
            if (!(fds[0].revents & POLLIN)) continue;
            const int fd = ::accept4(m_nListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::string answer;
            {
                std::lock_guard lock(m_Mutex);
                if (!m_vAnswers.empty()) answer = m_vAnswers[std::min(m_nServed, m_vAnswers.size() - 1)];
                ++m_nServed;
            }
            // One at a time: a thread per connection costs more than the transfer under the
            // sanitizers.
            respond(fd, answer);
            draining.push_back({fd, std::chrono::steady_clock::now()});
        }
    }

    static void respond(int fd, const std::string& answer) {
        readRequest(fd);
        for (size_t sent = 0; sent < answer.size();) {
            const ssize_t k = ::send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
            if (k <= 0) break;
            sent += size_t(k);
        }
        ::shutdown(fd, SHUT_WR); // the end of the answer
    }

    static void readRequest(int fd) {
        std::string request;
        char buffer[4096];
        pollfd p{fd, POLLIN, 0};
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < kMaxRequest) {
            // A request that has begun and stops short of its blank line is answered soon:
            // libcurl sends one without it when a redirect's URL has grown past about 8 KiB
            // with cookies set, and would wait for the answer until its time limit.
            if (::poll(&p, 1, request.empty() ? kQuietMs : kRequestQuietMs) <= 0) return;
            const ssize_t k = ::recv(fd, buffer, sizeof buffer, 0);
            if (k <= 0) return;
            request.append(buffer, size_t(k));
        }
    }

    int m_nListen = -1;
    int m_nPort = 0;
    std::thread m_Thread;
    std::mutex m_Mutex;
    std::vector<std::string> m_vAnswers;
    size_t m_nServed = 0;
};

// libcurl's receive block (512 KiB, the engine's buffer size) is made and freed at every
// transfer. Under the sanitizers each is a new mapping with its shadow, and unmapping it flushes
// every core's TLB: most of an input's time. Blocks that large are kept for the next transfer
// instead, poisoned while they wait, so a use after free is still caught.
namespace pool {

constexpr size_t kLarge = 256 * 1024;
constexpr size_t kKept = 8;
// Never destroyed: an idle block is named only here, and the leak check at exit runs after the
// static destructors.
std::mutex& s_mutex = *new std::mutex;
std::unordered_map<void*, size_t>& s_live = *new std::unordered_map<void*, size_t>; // handed out, by size
std::multimap<size_t, void*>& s_idle = *new std::multimap<size_t, void*>;

void* allocate(size_t size) {
    if (size < kLarge) return std::malloc(size);
    std::lock_guard lock(s_mutex);
    void* block = nullptr;
    if (auto it = s_idle.find(size); it != s_idle.end()) {
        block = it->second;
        s_idle.erase(it);
        ASAN_UNPOISON_MEMORY_REGION(block, size);
    } else if (!(block = std::malloc(size))) {
        return nullptr;
    }
    s_live[block] = size;
    return block;
}

void release(void* block) {
    if (!block) return;
    std::unique_lock lock(s_mutex);
    auto it = s_live.find(block);
    if (it == s_live.end()) {
        lock.unlock();
        std::free(block);
        return;
    }
    const size_t size = it->second;
    s_live.erase(it);
    if (s_idle.size() >= kKept) {
        lock.unlock();
        std::free(block);
        return;
    }
    ASAN_POISON_MEMORY_REGION(block, size);
    s_idle.emplace(size, block);
}

size_t largeSize(void* block) {
    std::lock_guard lock(s_mutex);
    auto it = s_live.find(block);
    return it == s_live.end() ? 0 : it->second;
}

void* reallocate(void* block, size_t size) {
    if (!block) return allocate(size);
    const size_t old = largeSize(block);
    if (old == 0 && size < kLarge) return std::realloc(block, size);
    void* fresh = allocate(size);
    if (!fresh) return nullptr;
    // A small block's length is known to the allocator only.
    std::memcpy(fresh, block, std::min(size, old ? old : malloc_usable_size(block)));
    release(block);
    return fresh;
}

void* zeroed(size_t count, size_t each) {
    if (each != 0 && count > SIZE_MAX / each) return nullptr;
    if (count * each < kLarge) return std::calloc(count, each);
    void* block = allocate(count * each);
    if (block) std::memset(block, 0, count * each);
    return block;
}

// Before the engine's first transfer initialises libcurl (a later global init keeps these).
void install() {
    void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    auto init =
        library ? reinterpret_cast<decltype(&curl_global_init_mem)>(dlsym(library, "curl_global_init_mem"))
                : nullptr;
    if (init) init(CURL_GLOBAL_DEFAULT, &allocate, &release, &reallocate, &strdup, &zeroed);
}

} // namespace pool

struct Harness {
    Harness() {
        pool::install();
        for (const char* name :
             {"no_proxy", "NO_PROXY", "http_proxy", "https_proxy", "all_proxy", "HTTPS_PROXY", "ALL_PROXY"})
            unsetenv(name);
        char root[] = "/tmp/quarn-http-response-fuzz-XXXXXX";
        if (!mkdtemp(root)) std::abort();
        folder = root;
        orva::setCurlProxyText("http://127.0.0.1:" + std::to_string(server.port()));
        orva::gDownloadNoResponseTimeout = kQuietMs;
        if (!curl.init()) std::abort();
        base = "http://127.0.0.1:" + std::to_string(server.port());
    }

    LoopbackServer server;
    orva::Curl curl;
    std::string folder;
    std::string base;
};

// The parser keeps pointers into the text: every token must lie inside it.
void checkHeaderTokens(const std::string& text) {
    const orva::JCHttpHeader header(text.c_str());
    const char* begin = text.c_str();
    const char* end = begin + text.size() + 1;
    auto check = [&](const orva::JCHttpHeader::Token& token) {
        if (!token.m_pStr) return;
        if (token.m_nLen < 0 || token.m_pStr < begin || token.m_pStr + token.m_nLen > end) __builtin_trap();
    };
    check(header.m_Tokens[0]);
    check(header.m_Tokens[1]);
    // A start line without a version takes a built-in "HTTP/1.0".
    const auto& version = header.m_Tokens[2];
    if (!(version.m_nLen == 8 && version.m_pStr && std::memcmp(version.m_pStr, "HTTP/1.0", 8) == 0))
        check(version);
    if (header.m_nHeaderCount < 0 || header.m_nHeaderCount > orva::JCHttpHeader::kMaxHeaders)
        __builtin_trap();
    for (int32_t i = 0; i < header.m_nHeaderCount; ++i) {
        check(header.m_Headers[i].m_Name);
        check(header.m_Headers[i].m_Value);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Harness* s_pHarness = new Harness();
    Harness& h = *s_pHarness;
    if (size == 0) return 0;
    const uint8_t kind = data[0];
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::vector<std::string> answers;
    static const std::string kNext = "|next|";
    for (size_t at = 0;;) {
        const size_t next = rest.find(kNext, at);
        answers.push_back(rest.substr(at, next == std::string::npos ? std::string::npos : next - at));
        if (next == std::string::npos || answers.size() >= 16) break;
        at = next + kNext.size();
    }
    h.server.setAnswers(std::move(answers));

    // A small body limit now and then, so that the limit's paths are reached by short inputs.
    // Otherwise 1 MiB: a body block is sized by the announced length, and blocks of a GiB
    // would make the sanitizers' bookkeeping, not the engine, the work of each input.
    orva::gMaxDownloadBodySize = (kind & 0x80) ? 100 : 1 << 20;
    const std::string file = h.folder + "/f.bin";
    char* received = nullptr;
    int64_t length = 0;
    std::vector<std::string> headers = {"X-Fuzz: 1"};
    static const char kPost[] = "a=1&b=2";
    switch (kind % 5) {
    case 0:
        h.curl.download(h.base + "/get", received, length, nullptr, 0, false, 5, 2, headers, nullptr);
        break;
    case 1:
        h.curl.download(h.base + "/head", received, length, nullptr, 0, true, 5, 2, headers, nullptr);
        break;
    case 2:
    case 3: {
        std::error_code error;
        std::filesystem::remove(file, error);
        if (kind % 5 == 3) {
            FILE* partial = std::fopen(file.c_str(), "wb");
            if (partial) {
                std::fputs("partial", partial);
                std::fclose(partial);
            }
        }
        h.curl.download(h.base + "/file", received, length, nullptr, 0, false, 5, 2, headers, file.c_str());
        std::filesystem::remove(file, error);
        break;
    }
    default:
        h.curl.download(h.base + "/post", received, length, kPost, int32_t(sizeof kPost - 1), false, 5, 2,
                        headers, nullptr);
        break;
    }
    if ((received == nullptr) != (length == 0) || length < 0) std::abort();
    // The block the caller takes is the received length, whole.
    if (received && length > 0) {
        volatile char touch = received[0];
        touch = received[length - 1];
        (void)touch;
    }
    delete[] received;
    checkHeaderTokens(h.curl.m_sResponseHeaders);
    // No file or part is left behind in the folder.
    size_t left = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(h.folder, error)) {
        (void)entry;
        ++left;
    }
    if (left != 0) {
        std::fprintf(stderr, "http_response fuzz: a file was left in the download folder\n");
        std::abort();
    }
    return 0;
}
