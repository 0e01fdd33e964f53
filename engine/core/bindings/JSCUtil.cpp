/*
 * Turns script values into native numbers, texts and bytes, and native results back into script
 * values. The forms without a context fetch the thread's current one and forward to the same code.
 * Pooled texts work like a stack: each conversion takes the next entry, and putting back an
 * earlier in-use count releases the later entries for reuse without freeing their memory. The pool
 * and its counters are plain globals without a lock, so they belong to one thread. Bytes go out to
 * script as copies but come in as pointers into the script's own buffer.
 */
#include "core/bindings/JSCUtil.h"

#include "core/JCNumber.h"
#include "core/JCThreadLocals.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace orva {

namespace {

// The capacity leaves out the one extra byte allocated for the terminating zero.
struct CStringEntry {
    char* buffer = nullptr;
    int32_t capacity = 0;
    int32_t length = 0;
};

// Entries hold separately allocated buffers, so growing the list never moves a text.
struct CStringPool : std::vector<CStringEntry> {
    ~CStringPool() {
        for (CStringEntry& entry : *this)
            std::free(entry.buffer);
    }
};
CStringPool g_pool;
// Entries below this index are handed out; those from it upward are free to be overwritten.
int32_t g_inUse = 0;
int32_t g_lastLength = 0;

// A missing context or value counts as 0, while a conversion that throws gives NaN. The float and
// double forms pass that NaN on; the integer forms turn it into 0.
double toNumber(JSContextRef ctx, JSValueRef value) {
    if (!ctx || !value) return 0.0;
    JSValueRef exception = nullptr;
    double d = JSValueToNumber(ctx, value, &exception);
    return exception ? std::numeric_limits<double>::quiet_NaN() : d;
}

JSContextRef cur() {
    return tls::currentJSContext();
}

// Strict UTF-8 to UTF-16; false on any malformed, overlong or surrogate sequence.
bool utf8ToUtf16(const char* text, size_t length, std::vector<JSChar>& out) {
    out.clear();
    // One unit per input byte is always enough: a single byte gives one unit, and a four-byte
    // sequence gives two.
    out.reserve(length);
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (i < length) {
        uint32_t c = p[i];
        int extra = 0;
        uint32_t min = 0;
        if (c < 0x80) {
            out.push_back(static_cast<JSChar>(c));
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            // The mask strips the length bits from the lead byte, and min is the smallest code
            // point that needs this many bytes. The bytes C0 80 decode to 0, which is below 0x80,
            // so that overlong form is refused further down.
            extra = 1, c &= 0x1F, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, c &= 0x0F, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, c &= 0x07, min = 0x10000;
        } else {
            return false;
        }
        // The last continuation byte sits at i + extra and must lie inside the text. A two-byte
        // lead in the final position fails here before anything is read past the end.
        if (i + extra >= length) return false;
        for (int k = 1; k <= extra; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            // Each continuation byte adds its low six bits: C3 A9 starts as 3 and becomes (3 << 6)
            // | 0x29, which is 0xE9.
            c = (c << 6) | (p[i + k] & 0x3F);
        }
        if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        if (c >= 0x10000) {
            // Code points above 0xFFFF need a surrogate pair. For 0x1F600 the remainder is 0xF600;
            // its upper bits 0x3D give 0xD83D and its low ten bits 0x200 give 0xDE00.
            c -= 0x10000;
            out.push_back(static_cast<JSChar>(0xD800 + (c >> 10)));
            out.push_back(static_cast<JSChar>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<JSChar>(c));
        }
        i += extra + 1;
    }
    return true;
}

JSValueRef emptyString(JSContextRef ctx) {
    JSStringRef s = JSStringCreateWithCharacters(nullptr, 0);
    JSValueRef v = JSValueMakeString(ctx, s);
    JSStringRelease(s);
    return v;
}

} // namespace

// Truncating before the cast makes -2.7 become -2, and 3000000000 stops at 2147483647.
int32_t jsValueToInt(JSContextRef ctx, JSValueRef v) {
    return saturatingCast<int32_t>(std::trunc(toNumber(ctx, v)));
}
uint32_t jsValueToUInt(JSContextRef ctx, JSValueRef v) {
    // Negative numbers saturate at the lower end, so -5 gives 0 and does not wrap round.
    return saturatingCast<uint32_t>(std::trunc(toNumber(ctx, v)));
}
int64_t jsValueToLong(JSContextRef ctx, JSValueRef v) {
    // The value passes through a double, so integers beyond 2^53 may already have lost their low
    // bits.
    return saturatingCast<int64_t>(std::trunc(toNumber(ctx, v)));
}
uint64_t jsValueToULong(JSContextRef ctx, JSValueRef v) {
    return saturatingCast<uint64_t>(std::trunc(toNumber(ctx, v)));
}
float jsValueToFloat(JSContextRef ctx, JSValueRef v) {
    return static_cast<float>(toNumber(ctx, v));
}
double jsValueToDouble(JSContextRef ctx, JSValueRef v) {
    return toNumber(ctx, v);
}
// Truthiness needs no number conversion, so the text "0" is true; a missing context or value is
// false.
bool jsValueToBool(JSContextRef ctx, JSValueRef v) {
    return ctx && v && JSValueToBoolean(ctx, v);
}

int32_t jsValueToInt(JSValueRef v) {
    return jsValueToInt(cur(), v);
}
uint32_t jsValueToUInt(JSValueRef v) {
    return jsValueToUInt(cur(), v);
}
int64_t jsValueToLong(JSValueRef v) {
    return jsValueToLong(cur(), v);
}
uint64_t jsValueToULong(JSValueRef v) {
    return jsValueToULong(cur(), v);
}
float jsValueToFloat(JSValueRef v) {
    return jsValueToFloat(cur(), v);
}
double jsValueToDouble(JSValueRef v) {
    return jsValueToDouble(cur(), v);
}
bool jsValueToBool(JSValueRef v) {
    return jsValueToBool(cur(), v);
}

// Takes the next pool entry and returns room for capacity bytes plus a terminator. The entry
// counts as in use even when the allocation fails and null is returned.
char* nextCStringBuffer(int32_t capacity) {
    if (g_inUse >= static_cast<int32_t>(g_pool.size())) g_pool.emplace_back();
    // The reference is taken after the possible emplace_back, which can move the entries
    // themselves.
    CStringEntry& entry = g_pool[g_inUse++];
    // Small buffers are kept; a large one is replaced by an exact one on its next use.
    if (entry.capacity < capacity || entry.capacity > 1024) {
        std::free(entry.buffer);
        entry.buffer = static_cast<char*>(std::malloc(static_cast<size_t>(capacity) + 1));
        // Capacity 0 after a failed allocation makes the next request for a larger size try again.
        entry.capacity = entry.buffer ? capacity : 0;
        if (!entry.buffer) return nullptr;
    }
    entry.length = 0;
    return entry.buffer;
}

char* jsStringToCString(JSStringRef string) {
    if (!string) return nullptr;
    size_t max = JSStringGetMaximumUTF8CStringSize(string);
    // The size must fit the pool's int32_t capacity, with one value to spare for the extra byte.
    if (max < 1 || max > static_cast<size_t>(std::numeric_limits<int32_t>::max() - 1)) return nullptr;
    char* buffer = nextCStringBuffer(static_cast<int32_t>(max));
    if (!buffer) return nullptr;
    size_t written = JSStringGetUTF8CString(string, buffer, max);
    // The engine's count includes the terminator: "hello" writes 6 bytes and has length 5. A count
    // of 0 means nothing was written and gives an empty text.
    int32_t length = written > 0 ? static_cast<int32_t>(written - 1) : 0;
    buffer[length] = 0;
    // nextCStringBuffer has already advanced the counter, so the entry just filled is the one
    // before it.
    g_pool[g_inUse - 1].length = length;
    g_lastLength = length;
    return buffer;
}

char* jsValueToCString(JSContextRef ctx, JSValueRef value) {
    if (!ctx || !value) return nullptr;
    JSValueRef exception = nullptr;
    JSStringRef s = JSValueToStringCopy(ctx, value, &exception);
    // A string can come back together with an exception, so it is released before giving up.
    if (!s || exception) {
        if (s) JSStringRelease(s);
        return nullptr;
    }
    char* text = jsStringToCString(s);
    // The text now lives in the pool, so the engine string is no longer needed.
    JSStringRelease(s);
    return text;
}

char* jsValueToCString(JSValueRef value) {
    return jsValueToCString(cur(), value);
}
int32_t lastCStringLength() {
    return g_lastLength;
}
int32_t cStringPoolInUse() {
    return g_inUse;
}
// Moves only the counter. The buffers stay allocated, and later conversions overwrite the texts
// above the count.
void resetCStringPool(int32_t count) {
    g_inUse = count < 0 ? 0 : count;
}

// Works without the pool, so the text survives resetCStringPool and leaves lastCStringLength
// unchanged.
char* jsValueToNewCString(JSContextRef ctx, JSValueRef value) {
    if (!ctx || !value) return nullptr;
    JSValueRef exception = nullptr;
    JSStringRef s = JSValueToStringCopy(ctx, value, &exception);
    if (!s || exception) {
        if (s) JSStringRelease(s);
        return nullptr;
    }
    size_t max = JSStringGetMaximumUTF8CStringSize(s);
    char* text = new char[max + 1];
    size_t written = JSStringGetUTF8CString(s, text, max);
    text[written > 0 ? written - 1 : 0] = 0;
    JSStringRelease(s);
    return text;
}

std::string jsValueToStdString(JSContextRef ctx, JSValueRef value) {
    if (!ctx || !value) return {};
    JSValueRef exception = nullptr;
    JSStringRef s = JSValueToStringCopy(ctx, value, &exception);
    if (!s || exception) {
        if (s) JSStringRelease(s);
        return {};
    }
    std::string text = jsStringToStdString(s);
    JSStringRelease(s);
    return text;
}

std::string jsStringToStdString(JSStringRef string) {
    if (!string) return {};
    // Sized for the worst case including the terminator, then cut to the real text: "ab" writes 3
    // bytes and keeps 2.
    std::string text(JSStringGetMaximumUTF8CStringSize(string), '\0');
    const size_t written = JSStringGetUTF8CString(string, text.data(), text.size());
    text.resize(written > 0 ? written - 1 : 0);
    return text;
}

JSValueRef intToJSValue(int32_t v) {
    return JSValueMakeNumber(cur(), v);
}
JSValueRef uintToJSValue(uint32_t v) {
    return JSValueMakeNumber(cur(), v);
}
JSValueRef longToJSValue(int64_t v) {
    // Script numbers are doubles, exact for integers only up to 2^53: 9007199254740993 arrives as
    // 9007199254740992.
    return JSValueMakeNumber(cur(), static_cast<double>(v));
}
JSValueRef ulongToJSValue(uint64_t v) {
    return JSValueMakeNumber(cur(), static_cast<double>(v));
}
JSValueRef floatToJSValue(float v) {
    return JSValueMakeNumber(cur(), v);
}
JSValueRef doubleToJSValue(double v) {
    return JSValueMakeNumber(cur(), v);
}
JSValueRef boolToJSValue(bool v) {
    return JSValueMakeBoolean(cur(), v);
}

// The explicit length lets embedded NULs through. Malformed input gives the empty string as a
// whole, not a partly decoded text.
JSValueRef cstrToJSValue(JSContextRef ctx, const char* text, size_t length) {
    if (!text || length == 0) return emptyString(ctx);
    // Kept between calls to reuse its storage, which works because the engine string takes its own
    // copy of the units.
    thread_local std::vector<JSChar> units;
    if (!utf8ToUtf16(text, length, units)) return emptyString(ctx);
    JSStringRef s = JSStringCreateWithCharacters(units.data(), units.size());
    JSValueRef v = JSValueMakeString(ctx, s);
    JSStringRelease(s);
    return v;
}

JSValueRef cstrToJSValue(const char* text) {
    // The length comes from strlen, so text after an embedded NUL is dropped here, unlike in the
    // other forms.
    return cstrToJSValue(cur(), text, text ? std::strlen(text) : 0);
}

JSValueRef stdStringToJSValue(const std::string& text) {
    return cstrToJSValue(cur(), text.data(), text.size());
}

JSValueRef nullOrUndefinedToJSValue(bool isNull) {
    return isNull ? JSValueMakeNull(cur()) : JSValueMakeUndefined(cur());
}

// Equals calling new Date(milliseconds) in script; if that throws, the result is undefined.
JSValueRef msToJSDate(double milliseconds) {
    JSValueRef arg = JSValueMakeNumber(cur(), milliseconds);
    JSValueRef exception = nullptr;
    JSObjectRef date = JSObjectMakeDate(cur(), 1, &arg, &exception);
    return exception ? JSValueMakeUndefined(cur()) : date;
}

bool jsValueIsString(JSValueRef value) {
    return value && JSValueIsString(cur(), value);
}

void* jsValueToPrivate(JSValueRef value) {
    JSContextRef ctx = cur();
    // The object test must come first, because the cast below is valid only for objects.
    if (!ctx || !value || !JSValueIsObject(ctx, value)) return nullptr;
    return JSObjectGetPrivate(const_cast<JSObjectRef>(value));
}

namespace {
// Matches the calloc in makeBuffer; the engine calls it when it lets go of the buffer's storage.
void freeBytes(void* bytes, void*) {
    std::free(bytes);
}

// Copies length bytes into a new ArrayBuffer of size bytes. calloc clears the rest, so length 5
// with size 8 leaves bytes 5 to 7 zero.
JSValueRef makeBuffer(const void* bytes, int32_t length, int32_t size) {
    JSContextRef ctx = cur();
    if (length < 0) length = 0;
    if (size < length) size = length;
    // malloc(0) may give null; keep one byte so the buffer always has storage.
    void* copy = std::calloc(static_cast<size_t>(size) + 1, 1);
    if (!copy) return JSValueMakeUndefined(ctx);
    if (bytes && length > 0) std::memcpy(copy, bytes, static_cast<size_t>(length));
    JSValueRef exception = nullptr;
    JSObjectRef buffer = JSObjectMakeArrayBufferWithBytesNoCopy(ctx, copy, static_cast<size_t>(size),
                                                                freeBytes, nullptr, &exception);
    if (!buffer || exception) {
        // Once a buffer exists, freeBytes releases the copy, so it is freed by hand only when
        // there is none.
        if (!buffer) std::free(copy);
        return JSValueMakeUndefined(ctx);
    }
    return buffer;
}
} // namespace

JSValueRef createJSArrayBuffer(const void* bytes, int32_t length) {
    return makeBuffer(bytes, length, length);
}

JSValueRef createJSArrayBufferAligned4(const void* bytes, int32_t length) {
    // Adding 3 and clearing the two low bits rounds up to a multiple of 4: 5 becomes 8, and 4
    // stays 4. The sum is done in 64 bits so that a length near the int32_t limit cannot overflow.
    int64_t rounded = (static_cast<int64_t>(length < 0 ? 0 : length) + 3) & ~int64_t(3);
    if (rounded > std::numeric_limits<int32_t>::max()) return JSValueMakeUndefined(cur());
    return makeBuffer(bytes, length, static_cast<int32_t>(rounded));
}

bool getJSArrayBufferData(JSValueRef value, char** r_bytes, int32_t* r_length) {
    // Both results are cleared first, so each failing return below leaves null and 0. Either
    // pointer may be null.
    if (r_bytes) *r_bytes = nullptr;
    if (r_length) *r_length = 0;
    JSContextRef ctx = cur();
    if (!ctx || !value || !JSValueIsObject(ctx, value)) return false;
    JSValueRef exception = nullptr;
    JSTypedArrayType type = JSValueGetTypedArrayType(ctx, value, &exception);
    if (exception) return false;
    auto* object = const_cast<JSObjectRef>(value);
    char* bytes = nullptr;
    size_t length = 0;
    if (type == kJSTypedArrayTypeArrayBuffer) {
        bytes = static_cast<char*>(JSObjectGetArrayBufferBytesPtr(ctx, object, &exception));
        if (exception) return false;
        length = JSObjectGetArrayBufferByteLength(ctx, object, &exception);
    } else if (type != kJSTypedArrayTypeNone) {
        // The bytes pointer is the start of the backing buffer, not of the view.
        bytes = static_cast<char*>(JSObjectGetTypedArrayBytesPtr(ctx, object, &exception));
        if (exception) return false;
        size_t offset = JSObjectGetTypedArrayByteOffset(ctx, object, &exception);
        if (exception) return false;
        length = JSObjectGetTypedArrayByteLength(ctx, object, &exception);
        // A view that starts at byte 4 of its buffer gets a pointer 4 bytes in, matching the
        // view's own length.
        if (bytes) bytes += offset;
    } else {
        return false;
    }
    // Also catches an exception from the length query that ends either branch above.
    if (exception || length > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return false;
    // Null bytes with length 0 pass as an empty buffer, which is how a detached one succeeds.
    if (!bytes && length > 0) return false;
    if (r_bytes) *r_bytes = bytes;
    if (r_length) *r_length = static_cast<int32_t>(length);
    return true;
}

// Script catches a bare string, not an Error, so it carries no stack. A missing context falls back
// to the current one.
void setJSException(JSContextRef ctx, JSValueRef* exception, const char* message) {
    if (!exception) return;
    JSStringRef s = JSStringCreateWithUTF8CString(message ? message : "unknown error");
    *exception = JSValueMakeString(ctx ? ctx : cur(), s);
    JSStringRelease(s);
}

} // namespace orva
