// The host program in a window on a virtual X display, the pointer driven through the X server's
// test extension as a real mouse would drive it: each touch the game gets carries the position of
// its own pointer event, also when a press, a drag and the release all come within one (busy)
// frame; in both thread modes.
#include "support/HostProgramRun.h"
#include "support/ScriptReplies.h"
#include "support/TempDir.h"
#include "support/Timeouts.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using orva::test::LiveHostProgram;
using orva::test::TempDir;

namespace {

// An X server of its own (Xvfb on the first free display), ended with the test.
class VirtualDisplay {
public:
    VirtualDisplay() {
        std::string server;
        const char* path = std::getenv("PATH");
        for (std::string dirs = path ? path : "/usr/bin"; !dirs.empty();) {
            const size_t colon = dirs.find(':');
            const std::string candidate = dirs.substr(0, colon) + "/Xvfb";
            if (::access(candidate.c_str(), X_OK) == 0) {
                server = candidate;
                break;
            }
            dirs = colon == std::string::npos ? "" : dirs.substr(colon + 1);
        }
        int fds[2];
        if (server.empty() || ::pipe(fds) != 0) return;
        std::string fd = std::to_string(fds[1]);
        std::vector<std::string> args = {server, "-displayfd", fd,          "-screen",
                                         "0",    "800x600x24", "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(fds[0]);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        // The server writes its display number once it takes connections.
        std::string number;
        const auto deadline =
            std::chrono::steady_clock::now() +
            std::chrono::milliseconds(orva::test::scaledTimeoutMs(orva::test::kStateWaitMs));
        while (m_pid > 0 && (number.empty() || number.back() != '\n') &&
               std::chrono::steady_clock::now() < deadline) {
            pollfd p{fds[0], POLLIN, 0};
            char c = 0;
            if (::poll(&p, 1, 100) > 0 && ::read(fds[0], &c, 1) != 1) break;
            if (c) number.push_back(c);
        }
        ::close(fds[0]);
        if (!number.empty() && number.back() == '\n') m_name = ":" + number.substr(0, number.size() - 1);
    }
    ~VirtualDisplay() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // ":N", empty when the server did not start.
    const std::string& name() const { return m_name; }

private:
    pid_t m_pid = -1;
    std::string m_name;
};

// The pointer of an X display moved and clicked through the test extension (XTEST FakeInput),
// its requests written by hand over libxcb (loaded at run time: the tests link no X library).
// What is queued goes to the server in one write.
class FakePointer {
public:
    explicit FakePointer(const std::string& display) {
        m_lib = ::dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!m_lib || !load(m_connect, "xcb_connect") || !load(m_disconnect, "xcb_disconnect") ||
            !load(m_hasError, "xcb_connection_has_error") || !load(m_sendRequest, "xcb_send_request") ||
            !load(m_flush, "xcb_flush") || !load(m_inputFocus, "xcb_get_input_focus") ||
            !load(m_inputFocusReply, "xcb_get_input_focus_reply"))
            return;
        m_connection = m_connect(display.c_str(), nullptr);
        if (m_hasError(m_connection)) return;
        m_bReady = true;
    }
    ~FakePointer() {
        if (m_connection && m_disconnect) m_disconnect(m_connection);
        if (m_lib) ::dlclose(m_lib);
    }
    FakePointer(const FakePointer&) = delete;
    FakePointer& operator=(const FakePointer&) = delete;

    bool ready() const { return m_bReady; }
    void moveTo(int x, int y) { fake(XCB_MOTION_NOTIFY, 0, x, y); }
    void press() { fake(XCB_BUTTON_PRESS, 1, 0, 0); }
    void release() { fake(XCB_BUTTON_RELEASE, 1, 0, 0); }
    // Sends what is queued and waits until the server has handled it (a round trip).
    bool flush() {
        if (!m_bReady || m_flush(m_connection) <= 0) return false;
        xcb_get_input_focus_reply_t* reply =
            m_inputFocusReply(m_connection, m_inputFocus(m_connection), nullptr);
        std::free(reply);
        return reply != nullptr && !m_hasError(m_connection);
    }

private:
    // FakeInput's request: the header, then the event as the server is to take it.
    struct FakeInputRequest {
        uint8_t major, minor;
        uint16_t length;
        uint8_t type, detail; // detail: the button, or for a motion 0 (absolute)
        uint16_t pad0;
        uint32_t time; // a delay in ms; 0: at once
        uint32_t root; // 0: the pointer's screen
        uint32_t pad1[2];
        int16_t rootX, rootY;
        uint32_t pad2;
        uint16_t pad3;
        uint8_t pad4, deviceId;
    };
    static_assert(sizeof(FakeInputRequest) == 36);

    void fake(uint8_t type, uint8_t detail, int x, int y) {
        if (!m_bReady) return;
        FakeInputRequest request{};
        request.type = type;
        request.detail = detail;
        request.rootX = int16_t(x);
        request.rootY = int16_t(y);
        // Two slots before the request are libxcb's own.
        iovec parts[3] = {};
        parts[2].iov_base = &request;
        parts[2].iov_len = sizeof request;
        static xcb_extension_t s_xtest = {"XTEST", 0};
        const xcb_protocol_request_t info = {1, &s_xtest, 2 /* FakeInput */, 1};
        m_sendRequest(m_connection, 0, parts + 2, &info);
    }
    template <typename F> bool load(F& r_function, const char* name) {
        r_function = reinterpret_cast<F>(::dlsym(m_lib, name));
        return r_function != nullptr;
    }

    void* m_lib = nullptr;
    decltype(&xcb_connect) m_connect = nullptr;
    decltype(&xcb_disconnect) m_disconnect = nullptr;
    decltype(&xcb_connection_has_error) m_hasError = nullptr;
    decltype(&xcb_send_request) m_sendRequest = nullptr;
    decltype(&xcb_flush) m_flush = nullptr;
    decltype(&xcb_get_input_focus) m_inputFocus = nullptr;
    decltype(&xcb_get_input_focus_reply) m_inputFocusReply = nullptr;
    xcb_connection_t* m_connection = nullptr;
    bool m_bReady = false;
};

std::vector<std::string> linesStartingWith(const std::string& output, const std::string& prefix) {
    std::vector<std::string> out;
    for (size_t at = output.find(prefix); at != std::string::npos; at = output.find(prefix, at + 1)) {
        const size_t end = output.find('\n', at);
        out.push_back(output.substr(at, end == std::string::npos ? std::string::npos : end - at));
    }
    return out;
}

class WindowInputProgramTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        orva::test::writeStartScripts(package);
        package.write("config.ini", std::string("ThreadMode=") + GetParam() + "\norientation=24\n");
        package.write("lang/en.ini", orva::test::sourceFile("package/lang/en.ini"));
        // Agreed before: in a window the privacy dialog waits for the user.
        data.write("Preferences/defaults.json", "{\"PRIVACY_AGREE_MARK\": true}\n");
    }

    TempDir package, caches, data;
};

} // namespace

// The game takes 50 ms a frame, so a press, a drag and the release given in one burst all wait
// for the same frame's read of the window's events. Should a burst ever straddle two reads, the
// positions are right all the same: the case can then only pass, never fail, by chance.
TEST_P(WindowInputProgramTest, ATapAndDragWithinOneBusyFrameStartsWhereItWasPressed) {
    VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "no Xvfb";
    package.write("game/index.js", std::string(orva::test::kReplyLoggingGame) + R"JS(
call('initShell:', {});
quarn.setTouchEvtFunction(function (code, id, type, x, y) { console.log('touch ' + [type, x, y].join(',')); });
var frames = 0;
quarn.setOnDraw(function () {
  var start = Date.now();
  while (Date.now() - start < 50) {}
  if (++frames == 3) console.log('busy frames drawn');
});
)JS");
    LiveHostProgram quarn({"--frames", "100000", "--size", "320x240", "--network", "up", "--package",
                           package.path(), "--cache", caches.path(), "--data", data.path()},
                          {0, "", display.name()});
    ASSERT_TRUE(quarn.waitFor("busy frames drawn")) << quarn.output();
    ASSERT_NE(quarn.output().find("GL view: window 320x240"), std::string::npos) << quarn.output();
    FakePointer pointer(display.name());
    ASSERT_TRUE(pointer.ready());
    // Without a window manager the window sits at the screen's origin: screen and view points agree.
    struct Drag {
        int fromX, fromY, toX, toY;
    };
    std::vector<std::string> expected;
    for (const Drag& d : {Drag{120, 160, 180, 170}, Drag{40, 50, 200, 30}}) {
        pointer.moveTo(d.fromX, d.fromY);
        pointer.press();
        pointer.moveTo(d.toX, d.toY);
        pointer.release();
        ASSERT_TRUE(pointer.flush());
        const std::string from = std::to_string(d.fromX) + "," + std::to_string(d.fromY);
        const std::string to = std::to_string(d.toX) + "," + std::to_string(d.toY);
        expected.insert(expected.end(),
                        {"touch touchstart," + from, "touch touchmove," + to, "touch touchend," + to});
        ASSERT_TRUE(quarn.waitFor([&](const std::string& out) {
            return linesStartingWith(out, "touch touchend").size() == expected.size() / 3;
        })) << quarn.output();
    }
    EXPECT_EQ(linesStartingWith(quarn.output(), "touch touch"), expected) << quarn.output();
}

INSTANTIATE_TEST_SUITE_P(BothThreadModes, WindowInputProgramTest, ::testing::Values("1", "2"),
                         [](const auto& p) { return std::string(p.param) == "1" ? "Single" : "Double"; });
