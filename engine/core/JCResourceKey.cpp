/*
 * Derives a 32-byte XOR key from the MD5 hex of a host and a stored seed, then restores marked
 * resources in place with it. The seed has to be set before the key is built, as a later seed
 * leaves an existing key unchanged. One mutex guards both.
 */
#include "core/JCResourceKey.h"

#include "core/JCHash.h"

#include <cstring>
#include <mutex>

namespace orva {

namespace {

constexpr char kMarker[] = "!#$QUILLET";
constexpr size_t kMarkerLength = 10;

struct KeyHolder {
    std::mutex mutex;
    uint8_t key[32] = {};
    std::string seed;
};

KeyHolder& holder() {
    static KeyHolder s_holder;
    return s_holder;
}

} // namespace

void setResourceSeed(const std::string& seed) {
    std::lock_guard lock(holder().mutex);
    holder().seed = seed;
}

std::string initResourceKey(const char* host) {
    const char* text = host ? host : "";
    uint8_t digest[16];
    md5(digest, text, std::strlen(text));
    const std::string hex = md5ToHex(digest);
    KeyHolder& h = holder();
    std::lock_guard lock(h.mutex);
    // A seed shorter than 16 characters reads as padded with zero bytes.
    char seed[16] = {};
    std::memcpy(seed, h.seed.data(), std::min<size_t>(h.seed.size(), 16));
    // The 16 seed bytes repeat over the 32 hex digits: i = 17 uses seed[1].
    for (size_t i = 0; i < 32; ++i)
        h.key[i] = uint8_t(hex[i] ^ seed[i % 16]);
    return std::string(reinterpret_cast<const char*>(h.key), 32);
}

bool unscrambleResource(uint8_t* bytes, size_t length) {
    if (!bytes || length < kMarkerLength) return false;
    if (std::memcmp(bytes, kMarker, kMarkerLength) != 0) return false;
    if (length == kMarkerLength) return true;
    KeyHolder& h = holder();
    std::lock_guard lock(h.mutex);
    // Each read is 10 bytes ahead of its write, so going forward never overwrites undecoded input;
    // the last 10 bytes keep their old values.
    for (size_t i = 0; i + kMarkerLength < length; ++i)
        bytes[i] = uint8_t(bytes[kMarkerLength + i] ^ h.key[i % 32]);
    return true;
}

} // namespace orva
