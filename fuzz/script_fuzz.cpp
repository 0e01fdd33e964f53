// The whole script API, called the way a hostile game could call it. The engine runs in
// process as the host program runs it (package scripts, headless GL view, thread mode 1, so
// the script context lives on this thread). At each context start the harness walks, from
// script, everything a game can reach: the global functions, the global objects' methods and
// properties, each exported class's constructor, an instance of it and its prototype. The
// input is a sequence of calls: which callable, which `this`, and which arguments out of a
// hostile palette (edge numbers, odd and long strings, resizable, detached and shared buffers
// and views over them, objects whose conversions shrink, grow or detach a buffer of the same
// call, call the same native again or throw, callbacks, odd arrays). A frame runs after each
// input. Network targets are 127.0.0.1 on a port bound but never listened on, and every
// transfer goes through a proxy there; paths point into a temp folder.
//
// Built with QUARN_SCRIPT_FUZZ_THREAD_MODE 2 (script2_fuzz.cpp) the context lives on the
// engine's script thread instead, each step of the harness is posted there, and the port is a
// loopback server that answers every connection with server bytes from the input (the part
// after "|reply|", else the whole input): images, sounds, video, XHR and WebSocket (after a
// real handshake) all read what it sends.
#include "support/EngineHost.h"
#include "support/WebSocketHandshake.h"

#include "core/JCQuarn.h"
#include "core/JCSystemConfig.h"
#include "core/JCThreadLocals.h"
#include "core/bindings/JSCBindings.h"
#include "core/bindings/JSCUtil.h"
#include "core/quarnRuntime.h"
#include "host/Platform.h"

#include "core/IQuarnThreadCmdMgr.h"
#include "core/JCScriptRuntime.h"

#include <JavaScriptCore/JavaScript.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

// Exported by JavaScriptCore but not in its public headers: a full, synchronous collection.
extern "C" JS_EXPORT void JSSynchronousGarbageCollectForDebugging(JSContextRef ctx);

#ifndef QUARN_SCRIPT_FUZZ_THREAD_MODE
#define QUARN_SCRIPT_FUZZ_THREAD_MODE 1
#endif

// One engine per process: the harness of the other thread mode (both are compiled into the
// replay tests) is shut down before a new one starts.
namespace quarn_script_fuzz {
inline std::function<void()> g_endLiveHarness;
}

namespace {

constexpr int kThreadMode = QUARN_SCRIPT_FUZZ_THREAD_MODE;

// The server of thread mode 2: each connection gets the current reply bytes, after a real
// WebSocket handshake when it asks for one, then the end of the stream.
class ReplyServer {
public:
    ReplyServer() {
        m_nListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_nListen < 0 || bind(m_nListen, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(m_nListen, 64) != 0 ||
            getsockname(m_nListen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            std::abort();
        m_nPort = ntohs(address.sin_port);
        std::thread([this] { serve(); }).detach(); // lives as long as the process
    }
    int port() const { return m_nPort; }
    void setReply(std::string reply) {
        std::lock_guard lock(m_Mutex);
        m_strReply = std::move(reply);
    }

private:
    // Connections answered at once; more wait in the listen queue.
    static constexpr int kMaxLive = 16;
    static constexpr int kQuietMs = 1000;

    void serve() {
        for (;;) {
            const int fd = accept4(m_nListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::unique_lock lock(m_Mutex);
            m_LiveChanged.wait(lock, [this] { return m_nLive < kMaxLive; });
            ++m_nLive;
            std::string reply = m_strReply;
            lock.unlock();
            std::thread([this, fd, reply = std::move(reply)] {
                answer(fd, reply);
                std::lock_guard done(m_Mutex);
                --m_nLive;
                m_LiveChanged.notify_one();
            }).detach();
        }
    }


    static void answer(int fd, const std::string& reply) {
        std::string request;
        char buffer[4096];
        pollfd p{fd, POLLIN, 0};
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
            if (poll(&p, 1, kQuietMs) <= 0) break;
            const ssize_t k = recv(fd, buffer, sizeof buffer, 0);
            if (k <= 0) break;
            request.append(buffer, size_t(k));
        }
        std::string out;
        // A WebSocket client gets its handshake, then the reply bytes as the frames.
        const char* key = strcasestr(request.c_str(), "\nSec-WebSocket-Key:");
        if (key) {
            key += std::strlen("\nSec-WebSocket-Key:");
            while (*key == ' ')
                ++key;
            const char* end = std::strchr(key, '\r');
            out = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                  "Sec-WebSocket-Accept: " +
                  orva::test::webSocketAcceptKey(std::string(key, end ? size_t(end - key) : std::strlen(key))) + "\r\n\r\n";
        }
        out += reply;
        for (size_t sent = 0; sent < out.size();) {
            const ssize_t k = send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
            if (k <= 0) break;
            sent += size_t(k);
        }
        shutdown(fd, SHUT_WR);
        while (poll(&p, 1, kQuietMs) > 0 && recv(fd, buffer, sizeof buffer, 0) > 0) {
        }
        close(fd);
    }

    int m_nListen = -1;
    int m_nPort = 0;
    std::mutex m_Mutex;
    std::condition_variable m_LiveChanged;
    int m_nLive = 0;
    std::string m_strReply;
};

// Inputs between synchronous collections, and between context restarts: state a run of
// inputs leaves behind (handlers, timers, held buffers) does not grow without end.
constexpr int kCollectEvery = 32;
constexpr int kRestartEvery = 512;

// The walk, the palette and the call driver, evaluated in each new context. __fuzzSetup gives
// the names of a bare context's globals (not the engine's), the temp folders and the port.
const char* kHarness = R"JS(
(function (global) {
'use strict';
var S = global.__fuzzSetup;
delete global.__fuzzSetup;
var BUILTINS = new Set(S.builtins);
// Their job is to end or reload the context or the process, or to block.
var SKIP = new Set(['reloadJS', 'quarn.exit', 'history.back', 'history.forward', 'history.go',
                    'quarnConfig.test_sleep']);
// Render-layer classes answer property lookups from a native table script cannot list (no
// prototype, no enumeration): their names, checked against the objects below.
var LISTED = {
  webglPlus: ['uploadShaderUniforms', 'uploadShaderUniformsBuffer', 'uniformMatrix2fvEx', 'uniformMatrix3fvEx',
              'uniformMatrix4fvEx', 'createArrayBufferRef', 'updateArrayBufferRef', 'syncArrayBufferDataToRuntime',
              'evaluateClipDatasRealTime', 'updateAnimationNodeWorldMatix', 'computeSubSkinnedData', 'culling'],
  ArrayBufferRef: ['id', 'isSyncToRender'],
  quarnFloatKeyframe: ['time', 'inTangent', 'outTangent', 'value', 'clone', 'cloneTo'],
  _quarnFloatArrayKeyframe: ['setTime', 'getTime', 'setInTangent', 'setOutTangent', 'setValue', 'setData'],
  _quarnKeyframeNode: ['_indexInList', 'type', 'fullPath', 'propertyOwner', 'ownerPathCount', 'propertyCount',
                       'keyFramesCount', 'getOwnerPathCount', 'getPropertyCount', 'getKeyFramesCount',
                       '_setOwnerPathCount', '_setPropertyCount', '_setKeyframeCount', '_setOwnerPathByIndex',
                       '_setPropertyByIndex', 'getOwnerPathByIndex', 'getPropertyByIndex', '_joinOwnerPath',
                       '_joinProperty', '_setKeyframeByIndex0', '_setKeyframeByIndex1', 'getKeyframeByIndex',
                       'getDataType', 'getFloatData', 'setFloat32ArrayData'],
  _quarnKeyframeNodeList: ['setNodeByIndex', 'getNodeByIndex', 'getCount', 'setCount']
};
var HTTP = 'http://127.0.0.1:' + S.port, WS = 'ws://127.0.0.1:' + S.port;
var MB = 'x'.repeat(1 << 20);
var NUMS = [0, 1, -1, 2, 3, 4, 7, 8, 16, 33, 64, 255, 256, 1024, 4097, 65535, 65536, 2 ** 30, 2 ** 31 - 1, 2 ** 31,
            -(2 ** 31), 2 ** 32 - 1, 2 ** 32, -(2 ** 32), 2 ** 53, -(2 ** 53), 2 ** 64, 1e308, -1e308, 5e-324,
            0.5, -0.5, 1.5, NaN, Infinity, -Infinity, -0, 1e9, 0x7fff, -0x8000];
var STRS = ['', 'a', 'abc', '0', '-1', '1e400', 'NaN', '4294967296', MB, 'a'.repeat(4096), '\0', 'a\0b\0',
            '\uD800', '\uDC00', 'a\uD800b', '\uDBFF\uDFFF', '\u00e9\u2713\ud834\udd1e', '%s%n%x%p%%', '\n\r\t',
            HTTP + '/', HTTP + '/a.png', HTTP + '/a.mp3?b=1#c', 'https://127.0.0.1:' + S.port + '/x.json',
            'http://u:p@127.0.0.1:' + S.port + '/', WS + '/', 'wss://127.0.0.1:' + S.port + '/s',
            'file://' + S.data + '/f.txt', S.data, S.data + '/', S.data + '/f.txt', S.data + '/d/e/',
            S.data + '/../outside.txt', S.outside + '/x.txt', S.data + '/a.png', S.data + '/a.zip',
            'scripts/runtimeInit.js', 'game/index.js', '../../outside.txt', 'scripts/../../x', '/',
            '<a x="1"><b>t</b><c/></a>', '<?xml version="1.0"?><r><![CDATA[x]]></r>', '<a><a><a>', '<<>>&;',
            '{"a":[1,2,{"b":null}]}', '{', 'data:image/png;base64,iVBORw0KGgo=', 'data:,x',
            'utf8', 'utf-8', 'binary', 'arraybuffer', 'text', 'json', 'blob', 'document', 'GET', 'POST', 'HEAD',
            'Content-Type', 'text/plain', 'Host', '16px Arial', 'bold 300px sans-serif', 'italic 0px x',
            '#ff0000', 'rgba(1,2,3,0.5)', 'red', 'left', 'middle', 'devicemotion', 'javascript:1',
            '127.0.0.1:' + S.port, 'http://127.0.0.1:' + S.port];
// Bytes of raw strings: no URL, path or statement can be formed from them.
var RAW = ' abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-<>=&#"\'!?,%+*[]\0\u00ff\u0100\ud800';

var calls = [], homes = [], seen = new Set([global]);
var THREW = 0, BUDGET = 0, CALLS = 0;
// Calls per input: short inputs keep the executions many.
var MAX_CALLS = 32;

function add(entry) {
  if (!SKIP.has(entry.name)) calls.push(entry);
}
function protoOf(o) {
  try { return Object.getPrototypeOf(o); } catch (e) { return null; }
}
function isCtor(v) {
  if (v === null || (typeof v !== 'object' && typeof v !== 'function')) return false;
  try { Reflect.construct(Object, [], v); return true; } catch (e) { return false; }
}

function addValue(path, holder, key, value, home, depth) {
  if (typeof value === 'function') {
    add({name: path, kind: 'call', fn: value, home: home});
    if (depth === 0 && isCtor(value)) addClass(path, value);
  } else {
    add({name: path + ' get', kind: 'get', key: key, home: home});
    add({name: path + ' set', kind: 'set', key: key, home: home});
    if (depth === 0 && value !== null && typeof value === 'object') walk(path, value, value, 1);
  }
}

// Own names and accessors along the prototype chain, up to the standard prototypes.
function walk(path, obj, home, depth) {
  if (obj === null || (typeof obj !== 'object' && typeof obj !== 'function') || seen.has(obj)) return;
  seen.add(obj);
  // Plain functions are no objects a native would take for `this`.
  if (typeof obj === 'object' || protoOf(obj) !== Function.prototype) homes.push({name: path, obj: obj});
  var chain = [];
  for (var p = obj; p && p !== Object.prototype && p !== Function.prototype && chain.length < 8; p = protoOf(p))
    chain.push(p);
  chain.forEach(function (p, level) {
    var names;
    try { names = Object.getOwnPropertyNames(p).sort(); } catch (e) { return; }
    names.forEach(function (n) {
      if (typeof p === 'function' && (n === 'prototype' || n === 'length' || n === 'name' || n === 'caller' ||
                                      n === 'arguments'))
        return;
      if (n === 'constructor' && level > 0) return;
      var d;
      try { d = Object.getOwnPropertyDescriptor(p, n); } catch (e) { return; }
      if (!d) return;
      var full = path + '.' + n;
      if (d.get) add({name: full + '.get', kind: 'call', fn: d.get, home: home});
      if (d.set) add({name: full + '.set', kind: 'call', fn: d.set, home: home});
      if ('value' in d) addValue(full, p, n, d.value, home, depth);
    });
  });
  var listed = LISTED[path.replace(/#$/, '')];
  if (listed && 'jsc__cppclstypeid' in obj) {
    listed.forEach(function (n) {
      if (!(n in obj)) throw new Error('harness: ' + path + ' has no ' + n);
      var v;
      try { v = obj[n]; } catch (e) { v = undefined; }
      addValue(path + '.' + n, obj, n, v, home, 1);
    });
  }
}

// A constructor: its construction, and an instance for `this` and for its methods.
function addClass(path, C) {
  // A script function whose prototype holds nothing is no class.
  var own = C.prototype && typeof C.prototype === 'object' ? Object.getOwnPropertyNames(C.prototype) : [];
  if (typeof C === 'function' && /\{\s*\[native code\]\s*\}/.test(Function.prototype.toString.call(C)) === false &&
      own.length <= 1)
    return;
  add({name: path + ' new', kind: 'new', fn: C});
  var tries = [[], [1], ['a'], [WS + '/'], [HTTP + '/'], [1, 1]];
  for (var i = 0; i < tries.length; i++) {
    var inst = null;
    try { inst = Reflect.construct(C, tries[i]); } catch (e) {}
    // Bound instances are callable; a global object's constructor gives an empty plain object.
    if (inst !== null && (typeof inst === 'object' || typeof inst === 'function') &&
        (protoOf(inst) !== Object.prototype || Object.getOwnPropertyNames(inst).length)) {
      walk(path + '#', inst, inst, 1);
      return;
    }
  }
}

Object.getOwnPropertyNames(global).sort().forEach(function (n) {
  if (BUILTINS.has(n) || n.indexOf('__fuzz') === 0) return;
  var v;
  try { v = global[n]; } catch (e) { return; }
  if (typeof v === 'function') add({name: n, kind: 'call', fn: v, home: undefined});
  if (typeof v === 'function' || (v !== null && typeof v === 'object')) {
    if (isCtor(v)) addClass(n, v);
    // Bound global objects are callable: their methods are on their prototype.
    walk(n, v, v, 0);
  }
});
// The physics globals (ClassName_method_arity) are half the list: an index below 0x8000 picks
// among the rest only.
var physics = /^[A-Za-z0-9]+_[A-Za-z0-9_]+_\d+$/;
var ENGINE = calls.filter(function (c) { return !physics.test(c.name); });
calls = ENGINE.concat(calls.filter(function (c) { return physics.test(c.name); }));

function bufferOf(b) {
  return ArrayBuffer.isView(b) ? b.buffer : b;
}
// What a hostile conversion or callback does to the call it is part of.
function act(call, action) {
  switch (action) {
  case 0: // shrink
    call.bufs.forEach(function (b) { try { bufferOf(b).resize(0); } catch (e) {} });
    break;
  case 1: // grow
    call.bufs.forEach(function (b) { try { var a = bufferOf(b); a.resize(a.maxByteLength); } catch (e) {} });
    break;
  case 2: // detach
    call.bufs.forEach(function (b) { try { bufferOf(b).transfer(); } catch (e) {} });
    break;
  case 3: // the same native again, with the same arguments
    if (call.depth < 2 && BUDGET > 0) {
      --BUDGET;
      ++call.depth;
      try { invokeRaw(call); } catch (e) {} finally { --call.depth; }
    }
    break;
  case 4:
    throw new Error('hostile');
  case 5: // collect: wrappers the call made may go
    try { gc(); } catch (e) {}
    break;
  }
}
var RESULTS = [2 ** 53, -1, NaN, 2 ** 31, 0, 1.5];
function hostile(p, call) {
  var action = p % 6, via = ((p >> 3) & 7) % 5, always = p & 0x80, done = false;
  function fire() {
    if (!always && done) return;
    done = true;
    act(call, action);
  }
  function num() { fire(); return RESULTS[p % RESULTS.length]; }
  function str() { fire(); return STRS[p % STRS.length]; }
  switch (via) {
  case 0: return {valueOf: num, toString: str};
  case 1: return {toString: str};
  case 2: { var o = {}; o[Symbol.toPrimitive] = function (hint) { return hint === 'string' ? str() : num(); }; return o; }
  case 3: // every property read runs the action
    return new Proxy({}, {get: function (t, k) { if (k === Symbol.toPrimitive) return undefined; fire(); return k === 'length' ? 4 : num(); }});
  default: // conversion fails
    return {valueOf: function () { fire(); return {}; }, toString: function () { fire(); return {}; }};
  }
}
function makeBuffer(p, call) {
  var b, rab;
  switch (p % 17) {
  case 0: b = new ArrayBuffer(0); break;
  case 1: b = new Uint8Array([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16]).buffer; break;
  case 2: b = new ArrayBuffer(4096); break;
  case 3: b = new ArrayBuffer(64, {maxByteLength: 4096}); break;
  case 4: b = new ArrayBuffer(64); b.transfer(); break;
  case 5: b = new Uint8Array(new ArrayBuffer(64, {maxByteLength: 4096})); break;
  case 6: b = new Float32Array(new ArrayBuffer(64, {maxByteLength: 4096}), 4, 8); break;
  case 7: b = new Int32Array([0, 1, -1, 2 ** 31 - 1, -(2 ** 31), 7, 3, 16]); break;
  case 8: b = new Float32Array(64).fill(1.5); break;
  case 9: b = new DataView(new ArrayBuffer(32)); break;
  case 10: b = typeof SharedArrayBuffer === 'function' ? new SharedArrayBuffer(64) : new ArrayBuffer(64); break;
  case 11: b = typeof SharedArrayBuffer === 'function' ? new Int16Array(new SharedArrayBuffer(64)) : new Int16Array(32); break;
  case 12: b = new ArrayBuffer(1 << 20); break;
  case 13: b = new Uint8Array(new ArrayBuffer(33), 3); break;
  case 14: b = new Float32Array(16); b.buffer.transfer(); break;
  case 15: b = new Float64Array([NaN, Infinity, -Infinity, -0, 2 ** 53, 1e308]); break;
  default: rab = new ArrayBuffer(256, {maxByteLength: 1 << 16}); b = new Int32Array(rab, 8); break;
  }
  call.bufs.push(b);
  return b;
}
function makeFunction(p, call) {
  switch (p % 13) {
  case 0: return function () {};
  case 1: return function () { throw new Error('callback'); };
  case 2: return function () { act(call, 2); return 1; };
  case 3: return function () { act(call, 3); };
  case 4: return function () { return call.args[0]; };
  case 5: return Math.max;
  case 6: return call.entry.fn || function () {};
  case 7: return function () {}.bind(null, 1);
  case 8: return class {};
  case 9: return async function () {};
  case 10: return function* () {};
  case 11: return new Proxy(function () {}, {apply: function () { throw 1; }});
  default: return function () { act(call, 0); act(call, 1); return 'x'; };
  }
}
function makeArray(p, call) {
  var a;
  switch (p % 12) {
  case 0: return [];
  case 1: return [1, 2, 3, 4];
  case 2: // its own text is short: joining 2^32 - 1 holes is script's own slowness
    a = [];
    a.length = 2 ** 32 - 1;
    a.toString = function () { return 'sparse'; };
    return a;
  case 3: return [NaN, Infinity, -0, 2 ** 53, -1];
  case 4: return ['a', '', MB, '\0'];
  case 5:
    a = [1, 2, 3, 4];
    Object.defineProperty(a, 1, {get: function () { act(call, 2); return 5; }});
    return a;
  case 6: return new Array(65536).fill(1.5);
  case 7: return [[1, 2], [3, [4]], {x: 1}];
  case 8: return homes.slice(0, 16).map(function (h) { return h.obj; });
  case 9: return {length: 2 ** 31, 0: 1};
  case 10: return [{}, null, undefined, function () {}];
  default: return new Proxy([1, 2, 3], {get: function (t, k) { act(call, 0); return t[k]; }});
  }
}
function misc(p) {
  var a;
  switch (p % 20) {
  case 0: return null;
  case 1: return undefined;
  case 2: return true;
  case 3: return false;
  case 4: return Symbol('s');
  case 5: return 10n;
  case 6: return {};
  case 7: return Object.create(null);
  case 8: return new Proxy({}, {get: function () { throw new Error('trap'); }, has: function () { throw 1; },
                                 ownKeys: function () { throw 1; }, getPrototypeOf: function () { throw 1; }});
  case 9: a = Proxy.revocable({}, {}); a.revoke(); return a.proxy;
  case 10: return new Date(NaN);
  case 11: return /re/g;
  case 12: return Promise.resolve(1);
  case 13: return global;
  case 14: return {length: 2 ** 32, byteLength: 2 ** 32, width: 2 ** 31, height: 2 ** 31};
  case 15: return new Error('e');
  case 16: return new Map([[1, 2]]);
  case 17: a = {}; a.self = a; return a;
  case 18: return {x: -1, y: NaN, width: 1e9, height: -5, data: new Uint8Array(4)};
  default: return Object.freeze([1]);
  }
}

function Reader(bytes) { this.b = bytes; this.i = 0; }
Reader.prototype.left = function () { return this.i < this.b.length; };
Reader.prototype.u8 = function () { return this.i < this.b.length ? this.b[this.i++] : 0; };

function pickThis(r, call, results) {
  var t = r.u8(), home = call.entry.home;
  if (t < 0x90) return home;
  switch (t % 12) {
  case 0: return homes.length ? homes[r.u8() % homes.length].obj : {};
  case 1: return {};
  case 2: return home !== null && typeof home === 'object' ? protoOf(home) : Object.prototype;
  case 3: return null;
  case 4: return undefined;
  case 5: return 42;
  case 6: return 'this';
  case 7: return results.length ? results[r.u8() % results.length] : home;
  case 8: return global;
  case 9: return home !== null && typeof home === 'object' ? Object.create(home) : {};
  case 10: return call.entry.fn;
  default: return hostile(r.u8(), call);
  }
}
function pickArg(r, call, results) {
  var k = r.u8(), p = r.u8();
  switch (k % 12) {
  case 0: return NUMS[p % NUMS.length];
  case 1: return STRS[p % STRS.length];
  case 2: return makeBuffer(p, call);
  case 3: return hostile(p, call);
  case 4: return makeFunction(p, call);
  case 5: return makeArray(p, call);
  case 6: return misc(p);
  case 7: return results.length ? results[p % results.length] : undefined;
  case 8: return homes.length ? homes[p % homes.length].obj : undefined;
  case 9: {
    var s = '';
    for (var n = p % 64; n > 0; --n) s += RAW[r.u8() % RAW.length];
    return s;
  }
  case 10: return p & 0x80 ? p - 256 : p;
  default: {
    var f = new Float32Array(p % 40);
    for (var i = 0; i < f.length; i++) f[i] = (i * 37 % 11) - 3;
    call.bufs.push(f);
    return f;
  }
  }
}
function invokeRaw(call) {
  var e = call.entry;
  switch (e.kind) {
  case 'call': return Reflect.apply(e.fn, call.thisv, call.args);
  case 'new': return Reflect.construct(e.fn, call.args);
  case 'get': return call.thisv[e.key];
  default: call.thisv[e.key] = call.args[0]; return undefined;
  }
}
function oneCall(r, results) {
  var b0 = r.u8(), index = ((b0 & 0x7f) << 8) | r.u8();
  var entry = b0 < 0x80 ? ENGINE[index % ENGINE.length] : calls[index % calls.length];
  var call = {entry: entry, bufs: [], thisv: undefined, args: [], depth: 0};
  call.thisv = pickThis(r, call, results);
  var c = r.u8();
  // Mostly up to 4 arguments; now and then more than any native declares.
  var argc = c < 0xc0 ? c % 5 : c < 0xf0 ? 5 + c % 4 : 9 + (c & 15);
  for (var i = 0; i < argc; i++)
    call.args.push(pickArg(r, call, results));
  ++CALLS;
  try {
    var v = invokeRaw(call);
    if (v !== undefined && v !== null && results.length < 64) results.push(v);
  } catch (e) {
    ++THREW;
  }
}

global.__fuzzCount = calls.length;
global.__fuzzNames = function () { return calls.map(function (c) { return c.name; }); };
global.__fuzzRun = function (buffer) {
  var r = new Reader(new Uint8Array(buffer)), results = [];
  BUDGET = 64;
  for (var n = 0; r.left() && n < MAX_CALLS; n++)
    oneCall(r, results);
};
global.__fuzzStats = function () { return CALLS + ' calls, ' + THREW + ' threw'; };
})(this);
)JS";

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

std::string evalToString(JSContextRef ctx, const char* script) {
    JSStringRef source = JSStringCreateWithUTF8CString(script);
    JSValueRef exception = nullptr;
    JSValueRef value = JSEvaluateScript(ctx, source, nullptr, nullptr, 1, &exception);
    JSStringRelease(source);
    char* text = orva::jsValueToNewCString(ctx, exception ? exception : value);
    std::string out = text ? text : "";
    delete[] text;
    if (exception) {
        std::fprintf(stderr, "script fuzz: harness script failed: %s\n", out.c_str());
        std::abort();
    }
    return out;
}

class Harness;

struct ExitHook {
    Harness* m_pHarness;
    ~ExitHook();
};

class Harness {
public:
    Harness() {
        if (quarn_script_fuzz::g_endLiveHarness) quarn_script_fuzz::g_endLiveHarness();
        quarn_script_fuzz::g_endLiveHarness = [this] { shutdown(); };
        // Every temp folder of the engine host lands inside this one, next to an "outside"
        // folder that no script path may reach.
        char root[] = "/tmp/quarn-script-fuzz-XXXXXX";
        if (!mkdtemp(root)) std::abort();
        m_strRoot = root;
        std::filesystem::create_directories(m_strRoot + "/outside");
        setenv("TMPDIR", root, 1);
        if (kThreadMode == 2) {
            static ReplyServer* s_pServer = new ReplyServer();
            m_pServer = s_pServer;
            m_nPort = m_pServer->port();
        } else {
            // Bound and never listening: connections are refused at once.
            m_nSocket = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t length = sizeof address;
            if (m_nSocket < 0 || bind(m_nSocket, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
                getsockname(m_nSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
                std::abort();
            m_nPort = ntohs(address.sin_port);
        }
        // Any host a transfer names (a download path rule can rewrite it) goes to that port:
        // no name is ever resolved.
        const std::string proxy = "http://127.0.0.1:" + std::to_string(m_nPort);
        for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTPS_PROXY", "ALL_PROXY"})
            setenv(name, proxy.c_str(), 1);
        // No sound card is played through.
        setenv("QUARN_AUDIO_OUTPUT", "null", 0);
        unsetenv("no_proxy");
        unsetenv("NO_PROXY");
        orva::host::platform().exitProcess = [](int status) {
            std::fprintf(stderr, "script fuzz: the process was asked to exit (%d)\n", status);
            std::abort();
        };

        orva::test::EngineHost::Options options;
        options.threadMode = kThreadMode;
        options.files = {{"game/index.js", "var game = {started: true};\n"}};
        m_pHost = std::make_unique<orva::test::EngineHost>(options);
        m_strBuiltins = builtinNames();
        if (kThreadMode == 2 &&
            !m_pHost->runUntil([] { return orva::JCScriptRuntime::s_JSRT != nullptr; }, 20000))
            std::abort();
        onJS([this] { startContext(); });
        // The script thread makes its context after the runtime: frames until it is there.
        for (int i = 0; kThreadMode == 2 && !m_pRun && i < 600; ++i) {
            m_pHost->runFrames(1);
            onJS([this] { startContext(); });
        }
        if (kThreadMode == 2 && !m_pRun) {
            std::fprintf(stderr, "script fuzz: the script thread made no context\n");
            std::abort();
        }
        // Torn down at exit while the engine's per-thread state (the script context's thread is
        // this one) and its process-wide objects still exist: thread-local objects end first,
        // the latest made first.
        static thread_local ExitHook s_hook{this};
    }

    int run(const uint8_t* data, size_t size) {
        if (!m_pHost) return 0;
        const uint8_t* calls = data;
        size_t callsSize = size;
        if (m_pServer) {
            static const char kReply[] = "|reply|";
            const std::string text(reinterpret_cast<const char*>(data), size);
            const size_t at = text.find(kReply);
            if (at == std::string::npos) {
                m_pServer->setReply(text);
            } else {
                m_pServer->setReply(text.substr(at + sizeof kReply - 1));
                callsSize = at;
            }
        }
        // No pacing sleeps between frames (a script may have asked for a low frame rate).
        orva::systemConfig().m_nPacingMode = 1;
        onJS([&] {
            // A reload by the engine itself starts a new context without the harness.
            if (orva::tls::currentJSContext() != m_ctx) startContext();
            if (!m_ctx || !m_pRun) return;
            JSValueRef input = orva::createJSArrayBuffer(calls, int32_t(callsSize));
            JSValueRef exception = nullptr;
            JSObjectCallAsFunction(m_ctx, m_pRun, nullptr, 1, &input, &exception);
            orva::JSCBindings::drainPendingUnprotects();
        });
        // One frame: the script's frame handlers, queued tasks and the render commands.
        m_pHost->runtime().renderFrame();
        drainMainLoop();
        m_pHost->log().clear();
        if (++m_nInputs % kCollectEvery == 0)
            onJS([&] {
                if (orva::tls::currentJSContext() != m_ctx) return;
                JSSynchronousGarbageCollectForDebugging(m_ctx);
                orva::JSCBindings::drainPendingUnprotects();
            });
        // The script thread's own restart is not driven from here: its collections bound it.
        if (kThreadMode == 1 && m_nInputs % kRestartEvery == 0) restart();
        return 0;
    }

private:
    // Runs the step where the script context lives: here in thread mode 1, posted to the script
    // thread in mode 2 while this (the main) thread goes on rendering and running its loop.
    void onJS(const std::function<void()>& step) {
        if (kThreadMode == 1) {
            step();
            return;
        }
        struct Done {
            std::mutex mutex;
            std::condition_variable changed;
            std::atomic<bool> claimed{false};
            bool done = false;
        };
        auto done = std::make_shared<Done>();
        // A post before the script thread's loop is up is dropped: it is posted again until
        // one copy runs, and only the first copy that runs does the step.
        auto post = [&] {
            orva::JCScriptRuntime* runtime = orva::JCScriptRuntime::s_JSRT;
            if (!runtime || !runtime->m_pPoster) return;
            runtime->m_pPoster->postToJS([done, &step] {
                if (done->claimed.exchange(true)) return;
                step();
                std::lock_guard lock(done->mutex);
                done->done = true;
                done->changed.notify_all();
            });
        };
        post();
        const auto start = std::chrono::steady_clock::now();
        auto repost = start + std::chrono::milliseconds(500);
        std::unique_lock lock(done->mutex);
        auto render = start + std::chrono::milliseconds(20);
        while (!done->done) {
            lock.unlock();
            drainMainLoop();
            const auto now = std::chrono::steady_clock::now();
            // A step may wait for the render side (GL calls made synchronous): a step that
            // takes long gets frames.
            if (now > render) {
                m_pHost->runtime().renderFrame();
                render = now + std::chrono::milliseconds(5);
            }
            if (!done->claimed && now > repost) {
                post();
                repost = now + std::chrono::milliseconds(500);
            }
            lock.lock();
            done->changed.wait_for(lock, std::chrono::milliseconds(2), [&] { return done->done; });
            if (!done->done && now - start > std::chrono::seconds(60)) {
                std::fprintf(stderr, "script fuzz: the script thread did not end a step for a minute (%s)\n",
                             done->claimed ? "running" : "never started");
                std::abort();
            }
        }
    }

    // The names a context has before the engine exports anything.
    static std::string builtinNames() {
        JSGlobalContextRef bare = JSGlobalContextCreate(nullptr);
        std::string names = evalToString(bare, "JSON.stringify(Object.getOwnPropertyNames(this))");
        JSGlobalContextRelease(bare);
        return names;
    }

    void startContext() {
        m_ctx = orva::tls::currentJSContext();
        m_pRun = nullptr;
        if (!m_ctx) return;
        const std::string data = orva::host::platform().cachesPath;
        const std::string setup = "this.__fuzzSetup = {builtins: " + m_strBuiltins +
                                  ", port: " + std::to_string(m_nPort) + ", data: " + jsonString(data) +
                                  ", outside: " + jsonString(m_strRoot + "/outside") + "};";
        evalToString(m_ctx, setup.c_str());
        evalToString(m_ctx, kHarness);
        JSStringRef name = JSStringCreateWithUTF8CString("__fuzzRun");
        JSValueRef run = JSObjectGetProperty(m_ctx, JSContextGetGlobalObject(m_ctx), name, nullptr);
        JSStringRelease(name);
        if (const char* probe = std::getenv("QUARN_SCRIPT_FUZZ_EVAL"))
            std::fprintf(stderr, "%s\n", evalToString(m_ctx, probe).c_str());
        // QUARN_SCRIPT_FUZZ_LIST=1 prints the callables by index (to write seeds by).
        if (std::getenv("QUARN_SCRIPT_FUZZ_LIST"))
            std::fprintf(
                stderr, "%s\n",
                evalToString(m_ctx, "__fuzzNames().map(function (n, i) { return i + ' ' + n; }).join('\\n')")
                    .c_str());
        if (run && JSValueIsObject(m_ctx, run)) {
            m_pRun = JSValueToObject(m_ctx, run, nullptr);
            JSValueProtect(m_ctx, m_pRun);
        }
    }

    // The calls of this context so far, added to the totals.
    void endContext() {
        if (!m_ctx || orva::tls::currentJSContext() != m_ctx) return;
        const std::string stats = evalToString(m_ctx, "__fuzzStats()");
        long calls = 0, threw = 0;
        if (std::sscanf(stats.c_str(), "%ld calls, %ld threw", &calls, &threw) == 2) {
            m_nCalls += calls;
            m_nThrew += threw;
        }
        if (m_pRun) JSValueUnprotect(m_ctx, m_pRun);
        m_pRun = nullptr;
    }

    // Runs the main loop's queued work (alerts, reloads, render clean-up) without waiting.
    void drainMainLoop() {
        orva::host::RunLoop& loop = m_pHost->mainLoop();
        loop.post([&loop] { loop.stop(); });
        loop.run();
    }

    // The engine's own reload: the context ends and the package scripts start a new one.
    void restart() {
        endContext();
        if (orva::JCQuarn* quarn = orva::JCQuarn::instance()) quarn->reload();
        drainMainLoop();
        startContext();
    }

public:
    void shutdown() {
        if (!m_pHost) return;
        onJS([this] { endContext(); });
        std::fprintf(stderr, "script fuzz: %lld inputs, %lld calls, %lld threw\n", (long long)m_nInputs,
                     (long long)m_nCalls, (long long)m_nThrew);
        m_pHost.reset();
        if (m_nSocket >= 0) close(m_nSocket);
        m_nSocket = -1;
        std::error_code error;
        std::filesystem::remove_all(m_strRoot, error);
    }

private:
    std::unique_ptr<orva::test::EngineHost> m_pHost;
    ReplyServer* m_pServer = nullptr;
    std::string m_strRoot;
    std::string m_strBuiltins;
    int m_nSocket = -1;
    int m_nPort = 0;
    JSGlobalContextRef m_ctx = nullptr;
    JSObjectRef m_pRun = nullptr;
    int64_t m_nInputs = 0;
    int64_t m_nCalls = 0;
    int64_t m_nThrew = 0;
};

ExitHook::~ExitHook() {
    m_pHarness->shutdown();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Harness* s_pHarness = new Harness();
    return s_pHarness->run(data, size);
}
