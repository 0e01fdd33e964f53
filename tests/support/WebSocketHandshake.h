// The server's half of a WebSocket handshake, for the test servers and fuzz targets that stand
// in for a game server.
#pragma once

#include <openssl/evp.h>

#include <string>

namespace orva::test {

// Sec-WebSocket-Accept for a client's Sec-WebSocket-Key.
inline std::string webSocketAcceptKey(const std::string& key) {
    const std::string text = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha1(), nullptr);
    unsigned char out[64] = {};
    const int n = EVP_EncodeBlock(out, digest, int(length));
    return std::string(reinterpret_cast<char*>(out), size_t(n));
}

} // namespace orva::test
