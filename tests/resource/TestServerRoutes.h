// Answers of the resource tests' HTTP server that more than one suite gives: what a game's
// healthy loads fetch beside hostile servers, and one host's cookie flood with a login after it.
#pragma once

#include "media/ImageFixtures.h"
#include "support/HttpTestServer.h"

#include <string>

namespace orva::test {

// /ok answers "fine", /card.png a 2x1 PNG (red, blue).
inline void routeHealthyLoads(HttpTestServer& server) {
    server.route("/ok", HttpResponse::text(200, "fine"));
    const Bytes png = pngRgba(2, 1, {255, 0, 0, 255, 0, 0, 255, 255});
    server.route("/card.png", HttpResponse::text(200, std::string(png.begin(), png.end())));
}

// The flood: a request to /flood?N sets 50 persistent cookies of 4,000 bytes (fN_0 to fN_49); one
// to /login a login's two (session, keep).
inline void addFloodCookies(const HttpRequestRecord& request, HttpResponse& r_answer) {
    if (request.path == "/flood") {
        for (int i = 0; i < 50; ++i)
            r_answer.headers.push_back({"Set-Cookie", "f" + request.query + "_" + std::to_string(i) + "=" +
                                                          std::string(4000, 'x') +
                                                          "; Path=/; Max-Age=86400"});
    } else if (request.path == "/login") {
        r_answer.headers.push_back({"Set-Cookie", "session=s; Path=/; Max-Age=3600"});
        r_answer.headers.push_back({"Set-Cookie", "keep=k; Path=/; Max-Age=3600"});
    }
}

} // namespace orva::test
