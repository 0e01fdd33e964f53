// The README's "Writing a game" section, run as printed: its ```js snippets, taken from the
// README itself, each run with the stand-ins it needs (the game's own functions, the files it
// names, a WebSocket opponent) and checks of what the section says about it, in a package laid
// out as the section says, by the host program, from the package and from a page on a server,
// in both thread modes. A snippet without a harness here, or a harness whose snippet is gone,
// fails the test, so the two can't drift apart.
#include "media/ImageFixtures.h"
#include "media/VideoFixtures.h"
#include "support/HostProgramRun.h"
#include "support/HttpTestServer.h"
#include "support/ScriptText.h"
#include "support/TempDir.h"
#include "support/WebSocketTestServer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <csignal>
#include <map>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

using orva::test::appearsInOrder;
using orva::test::countOf;
using orva::test::HttpResponse;
using orva::test::HttpTestServer;
using orva::test::LiveHostProgram;
using orva::test::TempDir;
using orva::test::WebSocketTestServer;

namespace {

// The ```js blocks of the README's "Writing a game" section, in order.
std::vector<std::string> sectionSnippets() {
    const std::string readme = orva::test::sourceFile("README.md");
    const size_t start = readme.find("\n## Writing a game\n");
    if (start == std::string::npos) return {};
    const size_t end = readme.find("\n## ", start + 1);
    const std::string section =
        readme.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::vector<std::string> snippets;
    for (size_t at = section.find("\n```js\n"); at != std::string::npos; at = section.find("\n```js\n", at)) {
        at += 7;
        const size_t close = section.find("\n```", at);
        if (close == std::string::npos) break;
        snippets.push_back(section.substr(at, close + 1 - at));
        at = close + 4;
    }
    return snippets;
}

// What one snippet needs: the snippet is the one holding `marker`; `before` runs ahead of it
// (the game's own functions it calls), `after` behind it, and reports pass(name) once what the
// section says of it has happened, or fail(name, why).
struct Harness {
    const char* name;
    const char* marker;
    const char* before;
    const char* after;
};

const Harness kHarnesses[] = {
    {"assets", "function asset(", R"JS(
var shown = [];
function show(image) { shown.push(image); }
)JS",
     R"JS(
ace.onerror = function (code) { fail('assets', 'the card did not load: ' + code); };
once(function () { return shown.indexOf(ace) >= 0; }, function () {
  if (ace.width === 8 && ace.height === 8) pass('assets');
  else fail('assets', 'the card is ' + ace.width + 'x' + ace.height);
});
)JS"},
    {"deck", "deck.json", R"JS(
var dealt = null;
function deal(deck) { dealt = deck; }
)JS",
     R"JS(
deckRequest.onerror = function () { fail('deck', 'the request failed'); };
once(function () { return dealt !== null; }, function () {
  if (JSON.stringify(dealt) === '{"cards":["ace","king","queen"]}') pass('deck');
  else fail('deck', 'dealt ' + JSON.stringify(dealt));
});
)JS"},
    {"saves", "scores.json", "", R"JS(
// A fresh cache folder: no save before this one.
if (readFileSync(saveFile, 'utf8') === '[120]' && fs_exists(saveFile)) pass('saves');
else fail('saves', 'saved ' + JSON.stringify(readFileSync(saveFile, 'utf8')));
)JS"},
    {"label", "_quarnTextCanvas", "", R"JS(
var labelPixels = new Uint8Array(bitmap.data), labelRed = false;
for (var i = 0; i < labelPixels.length; i += 4)
  if (labelPixels[i + 3] > 200 && labelPixels[i] > 200 && labelPixels[i + 2] < 60) labelRed = true;
once(function () { return shown.indexOf(label) >= 0; }, function () {
  if (labelRed && label.width === bitmap.width) pass('label');
  else fail('label', 'red ' + labelRed + ', ' + label.width + ' wide');
});
)JS"},
    {"sounds", "new QuarnAudio", "", R"JS(
// The click plays once, though looped; then a missing file meets the snippet's error handler.
var clickEnded = false, musicHighest = 0;
click.loop = true;
click.addEventListener('ended', function () {
  if (clickEnded) return fail('sounds', 'a looped effect played again');
  clickEnded = true;
  if (click.currentTime !== 0) fail('sounds', 'an effect at ' + click.currentTime);
  click.src = asset('sfx/missing.ogg');
});
click.play();
music.addEventListener('ended', function () { fail('sounds', 'the looping music ended'); });
once(function () {
  var t = music.currentTime;
  if (t < musicHighest - 0.3) return true;
  musicHighest = Math.max(musicHighest, t);
  return false;
}, function () { once(function () { return clickEnded; }, function () { pass('sounds'); }); });
)JS"},
    {"video", "new QuarnVideo", R"JS(
var roundStarted = false;
function startRound() { roundStarted = true; }
)JS",
     R"JS(
once(function () { return roundStarted; }, function () {
  if (intro.readyState === 4 && intro.currentTime > 0.5) pass('video');
  else fail('video', 'readyState ' + intro.readyState + ' at ' + intro.currentTime);
});
)JS"},
    {"websocket", "new WebSocket(", R"JS(
var moves = [];
function play(move) { moves.push(move.move); console.log('opponent move ' + move.move); }
)JS",
     R"JS(
if (!pageServed) {
  try {
    new WebSocket('/opponent');
    fail('websocket', 'a relative URL from the package');
  } catch (e) {
    if (e.name !== 'SyntaxError' || e.message.indexOf("'file' is not allowed") < 0) fail('websocket', String(e));
  }
}
connect(WS_URL);
once(function () { return moves.length >= 2; }, function () {
  if (moves.join() === '1,2') pass('websocket');
  else fail('websocket', 'moves ' + moves);
});
)JS"},
    {"lifecycle", "initShell:", "", R"JS(
var gameCallBack = quarn.platCallBack;
quarn.platCallBack = function (reply) {
  gameCallBack(reply);
  if (reply.mName !== 'oTj_TabSys') return;
  console.log('game paused: ' + paused);
  pass('lifecycle');
};
)JS"},
};

// The game script: the snippets in the README's order, each between its harness's parts, every
// part evaluated in the global scope as a game's own script is.
std::string harnessGame(const std::vector<std::string>& snippets, const std::string& wsUrl) {
    nlohmann::json parts = nlohmann::json::array();
    for (const std::string& snippet : snippets)
        for (const Harness& h : kHarnesses)
            if (snippet.find(h.marker) != std::string::npos)
                parts.push_back(
                    {{"name", h.name}, {"before", h.before}, {"code", snippet}, {"after", h.after}});
    return "var WS_URL = " + nlohmann::json(wsUrl).dump() + ";\n" + R"JS(
var pageServed = /^https?:/i.test(quarn.presetUrl);
function pass(name) { if (!pass[name]) console.log('snippet ' + name + ' ok'); pass[name] = true; }
function fail(name, why) { console.log('snippet ' + name + ' FAILED: ' + why); }
// then() once test() holds, looked at every 20 ms.
function once(test, then) { (function look() { if (test()) then(); else setTimeout(look, 20); })(); }
var SNIPPETS = )JS" +
           parts.dump() +
           R"JS(;
SNIPPETS.forEach(function (s) {
  try {
    (0, eval)(s.before);
    (0, eval)(s.code);
    (0, eval)(s.after);
  } catch (e) {
    fail(s.name, 'threw ' + e);
  }
});
)JS";
}

std::string redPng(int side) {
    orva::test::Bytes pixels;
    for (int i = 0; i < side * side; ++i)
        pixels.insert(pixels.end(), {255, 0, 0, 255});
    const orva::test::Bytes png = orva::test::pngRgba(side, side, pixels);
    return std::string(png.begin(), png.end());
}

// The game's own files, by their path from the game's folder.
std::map<std::string, std::string> gameFiles(const TempDir& media) {
    using namespace orva::test;
    std::map<std::string, std::string> files{{"deck.json", "{\"cards\":[\"ace\",\"king\",\"queen\"]}"},
                                             {"cards/ace.png", redPng(8)}};
    const std::map<std::string, std::string> made{
        {"sfx/click.ogg", makeToneClip(media.file("click.ogg"), {}, {441}, "libvorbis", 1)},
        {"sfx/theme.mp3", makeToneClip(media.file("theme.mp3"), {}, {441}, "libmp3lame", 1)},
        {"intro.mp4", makeColourClip(media.file("intro.mp4"), {"blue"})}};
    for (const auto& [name, path] : made)
        files[name] = path.empty() ? std::string() : fileBytes(path);
    return files;
}

class ReadmeSnippetsTest : public ::testing::TestWithParam<std::tuple<int, bool>> {
protected:
    int threadMode() const { return std::get<0>(GetParam()); }
    bool served() const { return std::get<1>(GetParam()); }

    TempDir package, caches, data, media;
};

} // namespace

TEST(ReadmeSnippets, EverySnippetOfTheSectionHasItsHarness) {
    const std::vector<std::string> snippets = sectionSnippets();
    ASSERT_FALSE(snippets.empty()) << "no ```js block under \"## Writing a game\" in README.md";
    for (const std::string& snippet : snippets) {
        size_t matches = 0;
        for (const Harness& h : kHarnesses)
            matches += snippet.find(h.marker) != std::string::npos;
        EXPECT_EQ(matches, 1u) << "this snippet needs exactly one harness:\n" << snippet;
    }
    for (const Harness& h : kHarnesses) {
        size_t matches = 0;
        for (const std::string& snippet : snippets)
            matches += snippet.find(h.marker) != std::string::npos;
        EXPECT_EQ(matches, 1u) << "the harness " << h.name << " has no snippet of its own";
    }
}

TEST_P(ReadmeSnippetsTest, RunAsPrinted) {
    SKIP_WITHOUT_FFMPEG();
    const std::vector<std::string> snippets = sectionSnippets();
    ASSERT_FALSE(snippets.empty());

    // The opponent: a move for each join. Its server restarts after the first, so the game
    // must come back for the second.
    std::atomic<int> joins{0};
    auto startOpponent = [&](WebSocketTestServer& server, uint16_t port) {
        server.route("/opponent", [&](WebSocketTestServer::Connection& c) {
            int opcode = 0;
            std::string message;
            if (!c.receive(opcode, message) || message != R"({"join":"table-1"})") return;
            c.sendText("{\"move\":" + std::to_string(++joins) + "}");
            c.waitForClientClose();
        });
        return server.start(port);
    };
    WebSocketTestServer opponent, restarted;
    ASSERT_TRUE(startOpponent(opponent, 0));

    // The package as the section lays it out; the game's files in it, or beside its page on the
    // server, whose URL's query and fragment hold a '/'.
    orva::test::writeStartScripts(package);
    package.write("config.ini", "ThreadMode=" + std::to_string(threadMode()) + "\n");
    package.write("lang/en.ini", orva::test::sourceFile("package/lang/en.ini"));
    std::map<std::string, std::string> files = gameFiles(media);
    for (const auto& [name, bytes] : files)
        ASSERT_FALSE(bytes.empty()) << name << " could not be made";
    files["index.js"] = harnessGame(snippets, opponent.url("/opponent"));
    HttpTestServer server;
    std::vector<std::string> args = {"--frames", "1000000",     "--package", package.path(),
                                     "--cache",  caches.path(), "--data",    data.path()};
    if (served()) {
        ASSERT_TRUE(server.start());
        for (const auto& [name, bytes] : files)
            server.route("/game/" + name, HttpResponse::text(200, bytes));
        args.push_back("--url");
        args.push_back(server.url("/game/index.js?music=sfx/a.wav#seat/2"));
    } else {
        for (const auto& [name, bytes] : files)
            package.write("game/" + name, bytes);
    }

    LiveHostProgram quarn(args);
    ASSERT_TRUE(quarn.waitFor("opponent move 1")) << quarn.output();
    opponent.stop();
    ASSERT_TRUE(startOpponent(restarted, uint16_t(opponent.port())));
    auto allReported = [](const std::string& out) {
        if (out.find(" FAILED: ") != std::string::npos) return true;
        for (const Harness& h : kHarnesses)
            if (out.find(std::string("snippet ") + h.name + " ok") == std::string::npos) return false;
        return true;
    };
    ASSERT_TRUE(quarn.waitFor(allReported)) << quarn.output();
    const std::string& out = quarn.output();
    ASSERT_EQ(out.find(" FAILED: "), std::string::npos) << out;
    // Nothing threw, no call had too few arguments, no engine class was given a path.
    for (const char* text : {"exception info", "arguments number err", "JCUrl::parse error"})
        EXPECT_EQ(out.find(text), std::string::npos) << text << "\n" << out;
    // The snippet's own error handler, given a code.
    ASSERT_TRUE(quarn.waitFor([](const std::string& o) {
        return std::regex_search(o, std::regex("no click sound: [0-9]+\n"));
    })) << quarn.output();

    // Paused in the background and playing on its return: one signal per state change, each
    // taken (its reply on the way) before the next.
    ASSERT_TRUE(quarn.waitFor("game paused: false")) << quarn.output();
    quarn.signal(SIGUSR2);
    ASSERT_TRUE(quarn.waitFor([](const std::string& o) {
        return appearsInOrder(o, "[lifecycle] background", ">>> Call method: [oTj_TabSys]");
    })) << quarn.output();
    quarn.signal(SIGUSR2);
    ASSERT_TRUE(quarn.waitFor([](const std::string& o) {
        return appearsInOrder(o, "game paused: true", "game paused: false");
    })) << quarn.output();
    EXPECT_EQ(countOf(quarn.output(), "game paused: "), 3u) << quarn.output();
}

INSTANTIATE_TEST_SUITE_P(BothThreadModes, ReadmeSnippetsTest,
                         ::testing::Combine(::testing::Values(1, 2), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<int, bool>>& param) {
                             return "ThreadMode" + std::to_string(std::get<0>(param.param)) +
                                    (std::get<1>(param.param) ? "ServedPage" : "PackagePage");
                         });
