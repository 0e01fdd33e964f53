/*
 * Converts bytes to Base64 text and back through 24-bit groups: three bytes on one side, four
 * 6-bit characters on the other. The encoder fills the caller's buffer and pads the last group,
 * while the decoder allocates its result and can finish a short group without padding.
 */
#include "core/JCBase64.h"

namespace orva {

namespace {
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int decodeChar(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}
} // namespace

int base64Encode(char* out, const uint8_t* bytes, size_t length) {
    size_t o = 0;
    size_t i = 0;
    // Written as i + 2 < length because length is unsigned: length - 2 would wrap around for 0 or
    // 1.
    for (; i + 2 < length; i += 3) {
        const uint32_t v = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
        out[o++] = kAlphabet[(v >> 18) & 63];
        out[o++] = kAlphabet[(v >> 12) & 63];
        out[o++] = kAlphabet[(v >> 6) & 63];
        out[o++] = kAlphabet[v & 63];
    }
    // One byte left: its 8 bits fill two characters, the second ending in four zero bits. 0x4D
    // gives the indexes 19 and 16, so "TQ==".
    if (length - i == 1) {
        const uint32_t v = uint32_t(bytes[i]) << 16;
        out[o++] = kAlphabet[(v >> 18) & 63];
        out[o++] = kAlphabet[(v >> 12) & 63];
        out[o++] = '=';
        out[o++] = '=';
    } else if (length - i == 2) {
        const uint32_t v = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8);
        out[o++] = kAlphabet[(v >> 18) & 63];
        out[o++] = kAlphabet[(v >> 12) & 63];
        out[o++] = kAlphabet[(v >> 6) & 63];
        out[o++] = '=';
    }
    out[o] = '\0';
    return int(o);
}

uint8_t* base64Decode(const char* text, size_t length, size_t* r_decodedLength) {
    if (r_decodedLength) *r_decodedLength = 0;
    if (!text) return nullptr;
    // A decoded byte takes more than one character, so length bytes plus the closing zero are
    // enough.
    auto* out = new uint8_t[length + 1];
    size_t o = 0;
    uint32_t group = 0;
    int inGroup = 0;
    for (size_t i = 0; text[i] != '\0'; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (i >= length && c != '=') break;
        if (c == '=') {
            // '=' right after a group's first character, not followed by another '=': broken.
            if (inGroup == 1 && text[i + 1] != '=') {
                delete[] out;
                return nullptr;
            }
            continue;
        }
        const int v = decodeChar(c);
        // The group stays as it is, so a line break in the middle of four characters does no harm.
        if (v < 0) continue;
        group = (group << 6) | uint32_t(v);
        if (++inGroup == 4) {
            out[o++] = uint8_t(group >> 16);
            out[o++] = uint8_t(group >> 8);
            out[o++] = uint8_t(group);
            group = 0;
            inGroup = 0;
        }
    }
    // A partial group yields its whole bytes: 2 characters give 1, 3 give 2.
    if (inGroup == 2) {
        // Two characters hold 12 bits, of which the low four are filler: "TQ" is 19 * 64 + 16 =
        // 1232, and 1232 >> 4 is 0x4D again.
        out[o++] = uint8_t(group >> 4);
    } else if (inGroup == 3) {
        out[o++] = uint8_t(group >> 10);
        out[o++] = uint8_t(group >> 2);
    }
    out[o] = '\0';
    if (r_decodedLength) *r_decodedLength = o;
    return out;
}

} // namespace orva
