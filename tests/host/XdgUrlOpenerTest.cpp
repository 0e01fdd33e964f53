// The windowed host's URL opener runs a real handler program: a script in a temp folder that
// writes the arguments it got, one per line.
#include "host/linux/XdgUrlOpener.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

using namespace orva;

namespace {

std::string readWhenWritten(const std::string& path) {
    // The handler runs in its own process: wait for the file it renames into place.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    struct stat st {};
    while (::stat(path.c_str(), &st) != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST(XdgUrlOpenerTest, TheUrlReachesTheHandlerAsOneArgumentUntouchedByAShell) {
    test::TempDir dir;
    const std::string handler = dir.path() + "/handler";
    dir.write("handler", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0.out\"\n");
    ASSERT_EQ(::chmod(handler.c_str(), 0700), 0);
    host::XdgUrlOpener opener(handler);
    const std::string url = "https://example.com/a b?q='1';$(id)&r=`id`#top";
    ASSERT_TRUE(opener.canOpen(url));
    opener.open(url);
    EXPECT_EQ(readWhenWritten(handler + ".out"), "1\n" + url + "\n");

    EXPECT_FALSE(host::XdgUrlOpener(dir.path() + "/missing").canOpen(url));
    EXPECT_FALSE(host::XdgUrlOpener("quarn-no-such-handler").canOpen(url));
}
