/*
 * Pins the exact results of the small helpers for text, UTF-8, colours, Base64, hashes, pixel rows
 * and scrambled resources, including the odd ones that callers may have come to rely on. The
 * helpers are called directly, without an engine, and a log capture is added where a warning is
 * part of the result. Several of them change the buffer they are given, so those inputs are
 * writable arrays and not literals.
 */
#include "core/JCBase64.h"
#include "core/JCColor.h"
#include "core/JCHash.h"
#include "core/JCLog.h"
#include "core/JCPixels.h"
#include "core/JCResourceKey.h"
#include "core/JCStringUtil.h"
#include "core/JCUtf8.h"
#include "host/test/CapturingSystemLog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace orva;

TEST(StringUtil, NumberParsing) {
    EXPECT_EQ(hexStrToInt("1a2b"), 0x1A2Bu);
    EXPECT_EQ(hexStrToInt(" ff"), 0xFFu);
    EXPECT_EQ(hexStrToInt("FfFfFfFf"), 0xFFFFFFFFu);
    // Eight digits are the limit, and a ninth makes the result 0 instead of wrapping. Unreadable
    // text gives 0 as well, so callers cannot tell it from a real zero.
    EXPECT_EQ(hexStrToInt("123456789"), 0u);
    EXPECT_EQ(hexStrToInt("xyz"), 0u);
    EXPECT_EQ(hexStrToInt(""), 0u);
    // A "#" or "0x" prefix selects base 16. A leading zero does not mean octal: "012" is 12.
    // Parsing stops at the first character that is not a digit.
    EXPECT_EQ(strToInt("#ff"), 255);
    EXPECT_EQ(strToInt("0x10"), 16);
    EXPECT_EQ(strToInt("012"), 12);
    EXPECT_EQ(strToInt("  -42abc"), -42);
    EXPECT_EQ(strToInt(nullptr), 0);
}

TEST(StringUtil, SplittingAndSuffixesWorkInPlace) {
    char text[] = "a,,b,";
    std::vector<char*> pieces;
    splitString(text, ',', pieces);
    // The empty piece between two separators is kept, but a separator at the end opens no further
    // piece: "a,,b," gives three, not four.
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_STREQ(pieces[0], "a");
    EXPECT_STREQ(pieces[1], "");
    EXPECT_STREQ(pieces[2], "b");
    char empty[] = "";
    // Empty text still gives one piece. The three pieces from the call before are gone, so the
    // vector is refilled and not appended to.
    EXPECT_EQ(splitString(empty, ',', pieces).size(), 1u);

    char sound[] = "sound.mp3";
    EXPECT_STREQ(getFileSuffix(sound), "mp3");
    char plain[] = "readme";
    // Without a dot the whole name is returned, so a result does not prove that there was a
    // suffix.
    EXPECT_STREQ(getFileSuffix(plain), "readme");

    char mixed[] = "AbC-Z";
    toLowerAscii(mixed);
    EXPECT_STREQ(mixed, "abc-z");
}

TEST(StringUtil, UrlExtension) {
    // The result keeps its dot, is in lower case and ends before the query.
    EXPECT_EQ(getUrlExtension("dir/file.PNG?v=3"), ".png");
    EXPECT_EQ(getUrlExtension("noext"), "");
    EXPECT_EQ(getUrlExtension(".hidden"), ""); // the first byte is never looked at
    // A slash does not end the search, so a dot in a folder name counts. An overlong extension,
    // here 64 letters, gives an empty result.
    EXPECT_EQ(getUrlExtension("a.b/c"), ".b/c");
    EXPECT_EQ(getUrlExtension(("x." + std::string(64, 'a')).c_str()), "");
    EXPECT_EQ(getUrlExtension(nullptr), "");
}

TEST(StringUtil, UrlEncodingKeepsItsExactOutputs) {
    host::CapturingSystemLog log;
    struct Case {
        const char* in;
        const char* encoded;
    };
    // "/" and "?" are escaped while "=" and "&" pass, so a query keeps its structure. A space
    // becomes "+", which is why a real plus must become %2B. A percent sign passes unchanged, so
    // text that is already encoded is not encoded twice.
    const Case cases[] = {
        {"a b/c?d=1&e", "a+b%2Fc%3Fd=1&e"},
        {"%-.:=_~|", "%-.:=_~|"},
        {"\xC3\xA9", "%C3%A9"},
        {"+", "%2B"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UrlEncode(c.in), c.encoded) << c.in;
    EXPECT_EQ(UrlDecode("a+b%2Fc%3Fd=1&e"), "a b/c?d=1&e");
    EXPECT_EQ(UrlDecode("%C3%A9"), "\xC3\xA9");
    // A percent sign without two digits behind it is dropped and what follows is kept: "5%4" gives
    // "54".
    EXPECT_EQ(UrlDecode("50%"), "50");
    EXPECT_TRUE(log.contains("UrlDecode length error:50%"));
    EXPECT_EQ(UrlDecode("5%4"), "54");
    log.clear();
    // Letters beyond f simply count on: 'g' is 10 + 6 = 16 and 'Z' is 10 + 25 = 35, with no
    // warning. Only '!' is logged, hence the count of one.
    EXPECT_EQ(_FromHex('g'), 16);
    EXPECT_EQ(_FromHex('Z'), 35);
    EXPECT_EQ(_FromHex('!'), 0);
    EXPECT_EQ(log.count("_FromHex error:"), 1u);
}

TEST(Utf8, DecodeNeverReadsPastTheTerminatingZero) {
    uint32_t cp = 0;
    // Returns the number of bytes used. C3 A9 gives 3 * 64 + 0x29 = 0xE9.
    EXPECT_EQ(utf8Decode("\xC3\xA9", &cp), 2);
    EXPECT_EQ(cp, 0xE9u);
    EXPECT_EQ(utf8Decode("\xE4\xB8\xAD", &cp), 3);
    EXPECT_EQ(cp, 0x4E2Du);
    // A stray continuation byte is taken as a character of its own value, so a caller stepping
    // through the text still moves forward.
    EXPECT_EQ(utf8Decode("\x80", &cp), 1);
    EXPECT_EQ(cp, 0x80u);
    // A lead byte promising three bytes, cut by the terminator after one.
    auto cut = std::make_unique<char[]>(2);
    // The heap block is exactly two bytes long, so a memory checker would catch a read of the
    // third.
    cut[0] = '\xE4';
    cut[1] = '\0';
    EXPECT_EQ(utf8Decode(cut.get(), &cp), 1);
    EXPECT_EQ(utf8Decode(nullptr, &cp), 0);
}

TEST(Utf8, ToUnicodeRespectsTheCapacity) {
    uint16_t buf[8];
    EXPECT_EQ(utf8ToUnicode("\xC3\xA9", buf, 4), 1);
    EXPECT_EQ(buf[0], 0xE9);
    EXPECT_EQ(buf[1], 0);
    buf[0] = 0x1234;
    // With no capacity nothing is written, not even the terminator.
    EXPECT_EQ(utf8ToUnicode("\xC3\xA9", buf, 0), 1);
    EXPECT_EQ(buf[0], 0x1234);
    // Text that does not fit returns the capacity plus one, here 4, and not the six units it would
    // need. A result above the capacity is thus the sign of truncation. The capacity leaves out
    // the terminating zero.
    EXPECT_EQ(utf8ToUnicode("abcdef", buf, 3), 4);
    EXPECT_EQ(utf8ToUnicode("", buf, 3), 0);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(utf8ToUnicode("\xF0\x9F\x98\x80", buf, 3), 1); // U+1F600 keeps its low 16 bits
    EXPECT_EQ(buf[0], 0xF600);
    // A text ending inside a sequence stops at its zero byte.
    char cut[] = {'a', '\xE4', '\0', 'Z', 'Z', '\0'};
    // 'a' and the lone lead byte count as one unit each. The zero ends the text, so the bytes
    // behind it are never reached.
    EXPECT_EQ(utf8ToUnicode(cut, buf, 7), 2);
}

TEST(Utf8, SplitCharsStopsAtMalformedOrCutCharacters) {
    std::vector<std::string> chars;
    // The length is in bytes, 1 + 2 + 3. Each call replaces the list, and characters found before
    // a bad one are kept.
    splitUtf8Chars("a\xC3\xA9\xE4\xB8\xAD", 6, chars);
    EXPECT_EQ(chars, (std::vector<std::string>{"a", "\xC3\xA9", "\xE4\xB8\xAD"}));
    splitUtf8Chars("ab\xE4\xB8", 4, chars); // cut by the length
    EXPECT_EQ(chars, (std::vector<std::string>{"a", "b"}));
    splitUtf8Chars("a\xC3x", 3, chars); // wrong continuation byte
    EXPECT_EQ(chars, (std::vector<std::string>{"a"}));
    // The literal is split because "\x80b" would be read as one long hex escape.
    splitUtf8Chars("a\x80"
                   "b",
                   3, chars); // stray continuation byte
    EXPECT_EQ(chars, (std::vector<std::string>{"a"}));
}

TEST(Color, ParsingAndPacking) {
    EXPECT_EQ(parseColorString("#ff0000"), 0xFFFF0000u);
    EXPECT_EQ(parseColorString("#80ff0000"), 0x80FF0000u);
    // Three digits are not expanded to six: the value 0xFFF is used as it is, with full alpha
    // added.
    EXPECT_EQ(parseColorString("#fff"), 0xFF000FFFu);
    EXPECT_EQ(parseColorString("red"), 0u);
    JCColor c;
    colorFromRGBA(c, 1.0f, 0.5f, 0.0f, 1.0f);
    // 0.5 * 255 is 127.5 and is cut to 127, or 7F. Unpacking divides by 255, so half values do not
    // survive a round trip exactly.
    EXPECT_EQ(c.argb, 0xFFFF7F00u);
    colorFromARGB(0x80FF0000u, c);
    EXPECT_FLOAT_EQ(c.r, 1.0f);
    EXPECT_FLOAT_EQ(c.a, 128.0f / 255.0f);
}

TEST(Base64, KnownVectorsAndDecodingRules) {
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},        {"f", "Zg=="},          {"fo", "Zm8="},
        {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe", "//4="}};
    for (auto& [plain, encoded] : vectors) {
        char out[32];
        EXPECT_EQ(base64Encode(out, reinterpret_cast<const uint8_t*>(plain.data()), plain.size()),
                  int(encoded.size()));
        EXPECT_EQ(std::string(out), encoded);
        // The odd starting value shows that the length is written even for empty input, where the
        // result is still a valid buffer and not null.
        size_t len = 99;
        std::unique_ptr<uint8_t[]> back(base64Decode(encoded.c_str(), encoded.size(), &len));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(back.get()), len), plain);
        // One zero byte follows the data beyond the reported length, so decoded text can be used
        // as a C string.
        EXPECT_EQ(back[len], 0);
    }
    size_t len = 0;
    // The line break is skipped, so nine input characters still decode as two full groups.
    std::unique_ptr<uint8_t[]> spaced(base64Decode("Zm9v\nYmFy", 9, &len));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(spaced.get()), len), "foobar");
    EXPECT_EQ(base64Decode("Z=m9", 4, &len), nullptr); // '=' after a group's first character
}

TEST(Hash, Md5VectorsAndBkdr) {
    const std::pair<std::string, std::string> vectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"}};
    for (auto& [text, hex] : vectors) {
        uint8_t digest[16];
        md5(digest, text.data(), text.size());
        EXPECT_EQ(md5ToHex(digest), hex) << text.size();
    }
    EXPECT_EQ(bkdrHash("", 0), 0);
    EXPECT_EQ(bkdrHash("a", 1), 97);
    // Each step multiplies by 131 and adds the next byte: 97 * 131 + 98 = 12805.
    EXPECT_EQ(bkdrHash("ab", 2), 97 * 131 + 98);
    // Wraps as a signed 32-bit value and drops the sign bit.
    const std::string longText(40, '\xff');
    // The reference value uses unsigned arithmetic, where wrapping is well defined, and counts
    // 0xff as 255, not as -1.
    uint32_t h = 0;
    for (unsigned char c : longText)
        h = h * 131u + c;
    EXPECT_EQ(bkdrHash(longText.data(), int64_t(longText.size())), int32_t(h & 0x7fffffff));
}

TEST(Pixels, FlipRows) {
    uint8_t rows[] = {1, 1, 2, 2, 3, 3};
    // Rows are two bytes wide. With three of them the outer two swap and the middle one stays.
    flipRowsVertically(rows, 2, 3);
    EXPECT_EQ(std::vector<uint8_t>(rows, rows + 6), (std::vector<uint8_t>{3, 3, 2, 2, 1, 1}));
    flipRowsVertically(nullptr, 2, 3);
}

TEST(ResourceKey, UnscrambleRestoresContentWithTheHostKey) {
    // The seed must be set before the key is made, because it goes into the key.
    setResourceSeed("0123456789abcdef");
    const std::string key = initResourceKey("game.example.com");
    ASSERT_EQ(key.size(), 32u);
    uint8_t digest[16];
    md5(digest, "game.example.com", 16);
    const std::string hex = md5ToHex(digest);
    EXPECT_EQ(key[0], char(hex[0] ^ '0'));
    // The seed's 16 characters are used again for the second half of the key: position 17 takes
    // character 17 - 16 = 1.
    EXPECT_EQ(key[17], char(hex[17] ^ '1'));

    const std::string content = "var scrambled = 'content longer than the 32 byte key';";
    std::vector<uint8_t> file(10 + content.size());
    std::memcpy(file.data(), "!#$QUILLET", 10);
    for (size_t i = 0; i < content.size(); ++i)
        file[10 + i] = uint8_t(content[i] ^ key[i % 32]);
    ASSERT_TRUE(unscrambleResource(file.data(), file.size()));
    // The content is moved to the front of the buffer, over the marker. The buffer does not
    // shrink, so the caller must take 10 off the length.
    EXPECT_EQ(std::string(file.begin(), file.begin() + long(content.size())), content);

    uint8_t markerOnly[10];
    std::memcpy(markerOnly, "!#$QUILLET", 10);
    // A marker with nothing behind it is accepted, and the buffer stays as it was.
    EXPECT_TRUE(unscrambleResource(markerOnly, 10));
    EXPECT_EQ(std::memcmp(markerOnly, "!#$QUILLET", 10), 0);
    uint8_t shortBuf[4] = {'!', '#', '$', 'Q'};
    EXPECT_FALSE(unscrambleResource(shortBuf, 4)); // shorter than the marker: never compared past the end
    uint8_t plain[] = "plain text file";
    // Text without the marker is refused and left unchanged, so a caller can go on to use it as it
    // is.
    EXPECT_FALSE(unscrambleResource(plain, sizeof plain - 1));
    EXPECT_STREQ(reinterpret_cast<char*>(plain), "plain text file");
}
