// Scrambled resource files: a 10-byte marker "!#$QUILLET" followed by bytes XOR-ed with a
// 32-byte key built from the page's host and the resource seed. The seed is a setting of the
// package (never in code, never logged); the key lives only in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace orva {

// The 16-character seed every scrambled resource of this engine is made with.
void setResourceSeed(const std::string& seed);
// Builds and stores the key for a host; returns it.
std::string initResourceKey(const char* host);
// True when the bytes carry the marker; then bytes [0, length - 10) hold the content.
bool unscrambleResource(uint8_t* bytes, size_t length);

} // namespace orva
