// JSCUtil: value conversion between script values and native arguments and results, the
// per-call pool of UTF-8 texts handed to natives, ArrayBuffer helpers and the framework's
// exception helper. Used by the thunks of JSCClass and JSCGlobal and by every binding.
// JS thread only; everything works on the thread's current context unless a context is
// given. No conversion raises a script exception: the engine's exceptions are discarded.
#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <cstdint>
#include <string>

namespace orva {

// Numbers: ToNumber (exceptions discarded give NaN), truncated toward zero, saturated;
// NaN and a missing value give 0.
int32_t jsValueToInt(JSValueRef value);
uint32_t jsValueToUInt(JSValueRef value);
int64_t jsValueToLong(JSValueRef value);
uint64_t jsValueToULong(JSValueRef value);
float jsValueToFloat(JSValueRef value);
double jsValueToDouble(JSValueRef value);
bool jsValueToBool(JSValueRef value);
int32_t jsValueToInt(JSContextRef ctx, JSValueRef value);
uint32_t jsValueToUInt(JSContextRef ctx, JSValueRef value);
int64_t jsValueToLong(JSContextRef ctx, JSValueRef value);
uint64_t jsValueToULong(JSContextRef ctx, JSValueRef value);
float jsValueToFloat(JSContextRef ctx, JSValueRef value);
double jsValueToDouble(JSContextRef ctx, JSValueRef value);
bool jsValueToBool(JSContextRef ctx, JSValueRef value);

// Texts. The pooled texts stay valid until the native call that took them returns (see
// resetCStringPool); an empty string gives an empty text; a failed conversion gives null.
// Embedded NULs are kept (the text's length is then given by the pool entry).
char* nextCStringBuffer(int32_t capacity);
char* jsStringToCString(JSStringRef string);
char* jsValueToCString(JSValueRef value);
char* jsValueToCString(JSContextRef ctx, JSValueRef value);
// Bytes written into the last text handed out by the pool (without the terminating zero).
int32_t lastCStringLength();
// The pool's in-use count, to note before conversions and restore after.
int32_t cStringPoolInUse();
void resetCStringPool(int32_t count);
// A new[]-allocated copy the caller delete[]s; null when the conversion fails.
char* jsValueToNewCString(JSContextRef ctx, JSValueRef value);
// UTF-8 text of a script value as a standard string (embedded NULs kept).
std::string jsValueToStdString(JSContextRef ctx, JSValueRef value);
std::string jsStringToStdString(JSStringRef string);

// Results.
JSValueRef intToJSValue(int32_t value);
JSValueRef uintToJSValue(uint32_t value);
JSValueRef longToJSValue(int64_t value);
JSValueRef ulongToJSValue(uint64_t value);
JSValueRef floatToJSValue(float value);
JSValueRef doubleToJSValue(double value);
JSValueRef boolToJSValue(bool value);
// Null or invalid UTF-8 gives the empty string.
JSValueRef cstrToJSValue(const char* text);
JSValueRef cstrToJSValue(JSContextRef ctx, const char* text, size_t length);
JSValueRef stdStringToJSValue(const std::string& text);
JSValueRef nullOrUndefinedToJSValue(bool isNull);
JSValueRef msToJSDate(double milliseconds);
bool jsValueIsString(JSValueRef value);

// The private pointer of a callback object, null for anything else. Unchecked as to class:
// natives that cast it use JSCClass<T>::toNative instead.
void* jsValueToPrivate(JSValueRef value);

// ArrayBuffers own a copy of the bytes; a negative length counts as 0.
JSValueRef createJSArrayBuffer(const void* bytes, int32_t length);
JSValueRef createJSArrayBufferAligned4(const void* bytes, int32_t length);
// An ArrayBuffer's bytes, or a typed array's bytes from its view's offset; false (null, 0)
// for anything else, DataView included. Valid while the value is reachable and no script runs.
bool getJSArrayBufferData(JSValueRef value, char** r_bytes, int32_t* r_length);

// A native's ArrayBuffer or typed-array argument. It keeps the value only: the bytes are read
// by take() where they are used. Converting any argument (a valueOf, a toString, a
// Symbol.toPrimitive) runs script that can shrink, grow or detach the buffer, after which a
// pointer taken earlier reads released memory. So every native converts all its other
// arguments first, then takes the bytes, and takes them again after anything that can run
// script (a callback, a conversion). The value must stay reachable meanwhile: an argument of
// the running call, or protected.
class JSBufferArg {
public:
    JSBufferArg() = default;
    explicit JSBufferArg(JSValueRef value) : m_pValue(value) {}
    JSValueRef value() const { return m_pValue; }
    // The bytes as they are now (a detached buffer gives null, 0 and true); false (null, 0)
    // when the value is no ArrayBuffer or typed array.
    bool take(char** r_bytes, int32_t* r_length) const {
        return getJSArrayBufferData(m_pValue, r_bytes, r_length);
    }
    bool take(uint8_t** r_bytes, int32_t* r_length) const {
        return getJSArrayBufferData(m_pValue, reinterpret_cast<char**>(r_bytes), r_length);
    }

private:
    JSValueRef m_pValue = nullptr;
};

// Stores the message as a plain string exception ("unknown error" for none); nothing when
// the out-parameter is missing.
void setJSException(JSContextRef ctx, JSValueRef* exception, const char* message);

} // namespace orva
