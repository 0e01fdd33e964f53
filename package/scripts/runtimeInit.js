// The browser-like globals a game expects, built on the engine's own objects. Evaluated once
// per script context, before the loader.
var window = this;
window.window = window;
window.self = window;

(function () {
    function text(args) {
        var parts = [];
        for (var i = 0; i < args.length; i++) {
            var a = args[i];
            if (typeof a === 'object' && a !== null) {
                try { a = JSON.stringify(a); } catch (e) { a = String(a); }
            }
            parts.push(String(a));
        }
        return parts.join(' ');
    }
    window.console = {
        log: function () { _console.log(3, text(arguments)); },
        info: function () { _console.log(3, text(arguments)); },
        debug: function () { _console.log(3, text(arguments)); },
        warn: function () { _console.log(2, text(arguments)); },
        error: function () { _console.log(1, text(arguments)); }
    };

    // Timers and animation frames run from the engine's frame handler.
    var timers = {}, nextTimer = 1, frameCallbacks = [], nextFrameId = 1;
    function now() { return Date.now(); }
    window.setTimeout = function (fn, ms) {
        var id = nextTimer++;
        timers[id] = { fn: fn, at: now() + (ms || 0), every: 0, args: Array.prototype.slice.call(arguments, 2) };
        return id;
    };
    window.setInterval = function (fn, ms) {
        var id = window.setTimeout.apply(null, arguments);
        timers[id].every = Math.max(ms || 0, 1);
        return id;
    };
    window.clearTimeout = window.clearInterval = function (id) { delete timers[id]; };
    window.requestAnimationFrame = function (fn) {
        frameCallbacks.push({ id: nextFrameId, fn: fn });
        return nextFrameId++;
    };
    window.cancelAnimationFrame = function (id) {
        frameCallbacks = frameCallbacks.filter(function (c) { return c.id !== id; });
    };
    quarn.setOnFrame(function () {
        var t = now();
        for (var id in timers) {
            var timer = timers[id];
            if (!timer || timer.at > t) continue;
            if (timer.every) timer.at = t + timer.every; else delete timers[id];
            timer.fn.apply(null, timer.args);
        }
        var calls = frameCallbacks;
        frameCallbacks = [];
        for (var i = 0; i < calls.length; i++) calls[i].fn(t);
    });
})();

// The browser-like network objects: XMLHttpRequest over the engine's _XMLHttpRequest and
// WebSocket over its QuarnWebSocket. The browser-side states, events and checks live here; the
// native halves fetch, connect and report. Relative URLs resolve against the page's location
// (quarn.presetUrl, which quarn.setHref keeps), as a browser resolves them against the document.
(function () {
    // ---- URLs ---------------------------------------------------------------------------------

    var URL_PARTS = /^(?:([A-Za-z][A-Za-z0-9+.-]*):)?(?:\/\/([^\/?#]*))?([^?#]*)(?:\?([^#]*))?(?:#([\s\S]*))?$/;
    function parseUrl(text) {
        var m = URL_PARTS.exec(text);
        return { scheme: m[1], authority: m[2], path: m[3], query: m[4], fragment: m[5] };
    }
    function joinUrl(u) {
        var text = u.scheme + ':';
        if (u.authority !== undefined) text += '//' + u.authority;
        text += u.path;
        if (u.query !== undefined) text += '?' + u.query;
        if (u.fragment !== undefined) text += '#' + u.fragment;
        return text;
    }
    // "." and ".." segments go; ".." never climbs above the root.
    function removeDots(path) {
        var out = [], segments = path.split('/');
        for (var i = 0; i < segments.length; i++) {
            var s = segments[i];
            if (s === '.' || s === '..') {
                if (s === '..' && out.length > 1) out.pop();
                if (i === segments.length - 1) out.push('');
            } else {
                out.push(s);
            }
        }
        return out.join('/');
    }
    // The page's location as an absolute URL: a game started from the package has a path inside
    // it there, which stands for file:///path.
    function pageUrl() {
        var page = String(quarn.presetUrl || '');
        if (parseUrl(page).scheme === undefined) page = 'file:///' + page.replace(/^\/+/, '');
        return parseUrl(page);
    }
    function resolveUrl(text) {
        var r = parseUrl(String(text).replace(/^[\s\u0000-\u001f]+|[\s\u0000-\u001f]+$/g, ''));
        if (r.scheme !== undefined) {
            r.path = removeDots(r.path);
            return joinUrl(r);
        }
        var base = pageUrl(), t = { scheme: base.scheme, fragment: r.fragment };
        if (r.authority !== undefined) {
            t.authority = r.authority;
            t.path = removeDots(r.path);
            t.query = r.query;
        } else if (r.path === '') {
            t.authority = base.authority;
            t.path = base.path;
            t.query = r.query !== undefined ? r.query : base.query;
        } else {
            t.authority = base.authority;
            var merged = r.path.charAt(0) === '/' ? r.path
                : (base.authority !== undefined && base.path === '' ? '/' : base.path.slice(0, base.path.lastIndexOf('/') + 1)) + r.path;
            t.path = removeDots(merged);
            t.query = r.query;
        }
        return joinUrl(t);
    }
    // What a request goes to: the resolved URL without its fragment, which a browser keeps
    // to itself.
    function requestUrl(text) {
        var u = parseUrl(resolveUrl(text));
        u.fragment = undefined;
        return u;
    }
    // The package file a file: URL names; null for other URLs.
    function packagePath(url) {
        var u = parseUrl(url);
        if (!u.scheme || u.scheme.toLowerCase() !== 'file') return null;
        try { return decodeURIComponent(u.path.replace(/^\/+/, '')); } catch (e) { return u.path.replace(/^\/+/, ''); }
    }

    // ---- Events -------------------------------------------------------------------------------

    function eventTarget(p) {
        p.addEventListener = function (type, fn) {
            var list = this._listeners[type] || (this._listeners[type] = []);
            if (typeof fn === 'function' && list.indexOf(fn) < 0) list.push(fn);
        };
        p.removeEventListener = function (type, fn) {
            var list = this._listeners[type];
            var i = list ? list.indexOf(fn) : -1;
            if (i >= 0) list.splice(i, 1);
        };
        // The on<type> handler first, then the listeners as they were when the event began.
        p._fire = function (type, fields) {
            var event = { type: type, target: this, currentTarget: this, timeStamp: Date.now() };
            for (var k in fields) event[k] = fields[k];
            if (typeof this['on' + type] === 'function') this['on' + type].call(this, event);
            var list = (this._listeners[type] || []).slice();
            for (var i = 0; i < list.length; i++) list[i].call(this, event);
        };
    }
    function domError(name, message) {
        var e = new Error(message);
        e.name = name;
        return e;
    }
    function constants(cls, names) {
        names.forEach(function (name, n) {
            cls[name] = n;
            cls.prototype[name] = n;
        });
    }

    // ---- XMLHttpRequest -----------------------------------------------------------------------

    // Every request is asynchronous; the native side reports success without its HTTP status and
    // without response headers. A file: URL (what a relative one is in a game started from the
    // package) reads the package's file.
    var typeCodes = { '': 0, text: 1, json: 2, document: 3, arraybuffer: 4, blob: 5 };
    var events = ['readystatechange', 'loadstart', 'progress', 'load', 'error', 'abort', 'timeout', 'loadend'];

    function XMLHttpRequest() {
        this._native = new _XMLHttpRequest();
        this._listeners = {};
        this._method = 'GET';
        this._url = '';
        this._send = 0; // numbers the sends: the answer of an aborted one is ignored
        this._sending = false;
        this._timer = 0;
        this.readyState = 0;
        this.status = 0;
        this.statusText = '';
        this.response = null;
        this.responseText = '';
        this.responseType = '';
        this.responseURL = '';
        this.timeout = 0;
        this.withCredentials = false;
        this.upload = { addEventListener: function () {}, removeEventListener: function () {} };
        for (var i = 0; i < events.length; i++) this['on' + events[i]] = null;
    }
    var p = XMLHttpRequest.prototype;
    constants(XMLHttpRequest, ['UNSENT', 'OPENED', 'HEADERS_RECEIVED', 'LOADING', 'DONE']);

    eventTarget(p);
    var progress = { loaded: 0, total: 0, lengthComputable: false };
    // The native object holds its handlers protected; held past the end they would keep this
    // object alive for good, so they are set per request and dropped at its end.
    p._hook = function () {
        var self = this;
        this._native.set_onreadystatechange(function (n) {
            self.readyState = n;
            self._fire('readystatechange', progress);
        });
    };
    p._unhook = function () {
        this._native.set_onreadystatechange(null);
        this._native.setPostCB(null, null);
    };

    p.open = function (method, url, async) {
        // A send in flight is abandoned, its transfer with it.
        if (this._sending) this._native.abort();
        this._send++;
        this._sending = false;
        this._clearTimer();
        this._method = String(method);
        this._url = joinUrl(requestUrl(url));
        this.status = 0;
        this.statusText = '';
        this.response = null;
        this.responseText = '';
        this.responseURL = '';
        this._hook();
        // Fires readystatechange with 1 unless already opened; a method other than GET or
        // POST leaves readyState 0.
        this._native._open(this._method, this._url, async !== false);
        this.readyState = this._native.get_readyState();
        if (this.readyState !== 1) {
            this._unhook();
            throw new Error('NotSupportedError: method ' + this._method);
        }
    };
    p.setRequestHeader = function (name, value) {
        if (this.readyState !== 1 || this._sending) throw new Error('InvalidStateError: setRequestHeader');
        // Names and values with separators, control characters or non-ASCII are dropped.
        this._native.setRequestHeader(String(name), String(value));
    };
    p.overrideMimeType = function () {};
    p.getResponseHeader = function () { return null; };
    p.getAllResponseHeaders = function () { return ''; };

    p.send = function (body) {
        if (this.readyState !== 1 || this._sending) throw new Error('InvalidStateError: send');
        var self = this, x = this._native, id = ++this._send;
        this._sending = true;
        // setPostCB reads the code: set it first.
        x.responseTypeCode = typeCodes.hasOwnProperty(this.responseType) ? typeCodes[this.responseType] : 0;
        x.setPostCB(function (data, text) { if (id === self._send) self._onResult(data, text); },
                    function (code, status) { if (id === self._send) self._onError(code, status); });
        this._fire('loadstart', progress);
        if (this.timeout > 0)
            this._timer = setTimeout(function () {
                if (id !== self._send) return;
                self._native.abort();
                self._finish('timeout');
            }, this.timeout);
        var path = packagePath(this._url);
        if (path !== null) {
            setTimeout(function () {
                if (id !== self._send) return;
                var binary = self.responseType === 'arraybuffer' || self.responseType === 'blob';
                var data = self._method.toLowerCase() === 'get' ? quarn.readFileFromAsset(path, binary ? 'raw' : 'utf8') : null;
                if (data === null) self._finish('error');
                else self._onResult(binary ? data : data.replace(/^\uFEFF/, ''));
            }, 0);
        } else if (this._method.toLowerCase() === 'post' && body !== null && body !== undefined) {
            if (body instanceof DataView) body = new Uint8Array(body.buffer, body.byteOffset, body.byteLength);
            else if (typeof body !== 'string' && !(body instanceof ArrayBuffer) && !ArrayBuffer.isView(body))
                body = String(body);
            // An empty body sends nothing natively; it goes as a GET with the headers.
            if (body.length === 0 || body.byteLength === 0) x.getData(this._url);
            else x.postData(this._url, body);
        } else {
            x.getData(this._url);
        }
    };

    p._onResult = function (data) {
        var type = this.responseType;
        this.status = 200; // some status from 200 to 300: the native side does not say which
        this.statusText = 'OK';
        this.responseURL = this._url;
        if (type === 'arraybuffer') this.response = data;
        else if (type === 'blob') this.response = typeof Blob === 'function' ? new Blob([data]) : data;
        else if (type === 'json') {
            try { this.response = JSON.parse(data); } catch (e) { this.response = null; }
        } else {
            this.responseText = data;
            this.response = data;
        }
        this._native._changeState(2);
        this._native._changeState(3);
        this._finish('load');
    };
    p._onError = function (code, status) {
        if (code === 0 && status > 0) {
            // An HTTP answer outside 200..300 is a load, not an error; its body is not delivered.
            this.status = status;
            this.responseURL = this._url;
            this.response = this.responseType === '' || this.responseType === 'text' ? '' : null;
            this._native._changeState(2);
            this._native._changeState(3);
            this._finish('load');
        } else {
            this._finish(code === 28 ? 'timeout' : 'error');
        }
    };
    p._finish = function (type) {
        this._send++;
        this._sending = false;
        this._clearTimer();
        this._native._changeState(4);
        this._unhook();
        this._fire(type, progress);
        this._fire('loadend', progress);
    };
    p._clearTimer = function () {
        if (this._timer) clearTimeout(this._timer);
        this._timer = 0;
    };
    p.abort = function () {
        this._send++;
        this._clearTimer();
        this._native.abort();
        if (this._sending || this.readyState === 2 || this.readyState === 3) {
            this._sending = false;
            this.status = 0;
            this._native._changeState(4);
            this._fire('abort', progress);
            this._fire('loadend', progress);
        }
        this._unhook();
        // Back to unsent without an event.
        this._native._changeState(0);
        this.readyState = 0;
    };

    // ---- WebSocket ----------------------------------------------------------------------------

    // Binary messages arrive as ArrayBuffer whatever binaryType says, as the native class hands
    // them over. The native class tells no close code: a close from the server or the network
    // reports 1005, a failed connection 1006, the game's own close the code it gave. Protocols are
    // checked as a browser checks them but not sent, so `protocol` stays empty.
    var TOKEN = /^[!#$%&'*+\-.^_`|~0-9A-Za-z]+$/;
    // Sockets not yet closed: one the game reaches only through its handlers must not be
    // collected, closing its connection, while it is open, as a browser keeps it.
    var liveSockets = [];

    function utf8Length(text) {
        var n = 0;
        for (var i = 0; i < text.length; i++) {
            var c = text.charCodeAt(i);
            if (c < 0x80) n += 1;
            else if (c < 0x800) n += 2;
            else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.length && (text.charCodeAt(i + 1) & 0xFC00) === 0xDC00) { n += 4; i++; }
            else n += 3;
        }
        return n;
    }

    function WebSocket(url, protocols) {
        if (!(this instanceof WebSocket)) throw new TypeError("Failed to construct 'WebSocket': Please use the 'new' operator.");
        if (arguments.length < 1) throw new TypeError("Failed to construct 'WebSocket': 1 argument required, but only 0 present.");
        var target = requestUrl(url), scheme = String(target.scheme).toLowerCase();
        if (scheme === 'http' || scheme === 'https') scheme = scheme === 'http' ? 'ws' : 'wss';
        if (scheme !== 'ws' && scheme !== 'wss')
            throw domError('SyntaxError', "Failed to construct 'WebSocket': The URL's scheme must be either 'http', 'https', 'ws', or 'wss'. '" + target.scheme + "' is not allowed.");
        if (!target.authority) throw domError('SyntaxError', "Failed to construct 'WebSocket': The URL '" + url + "' is invalid.");
        target.scheme = scheme;
        if (target.path === '') target.path = '/';
        var list = protocols === undefined ? [] : typeof protocols === 'string' ? [protocols] : Array.prototype.slice.call(protocols);
        for (var i = 0; i < list.length; i++) {
            list[i] = String(list[i]);
            if (!TOKEN.test(list[i]) || list.indexOf(list[i]) !== i)
                throw domError('SyntaxError', "Failed to construct 'WebSocket': The subprotocol '" + list[i] + "' is invalid.");
        }
        this.url = joinUrl(target);
        this.protocol = '';
        this.extensions = '';
        this.onopen = this.onmessage = this.onerror = this.onclose = null;
        this._listeners = {};
        this._state = 0;
        this._binaryType = 'arraybuffer';
        var self = this, origin = scheme + '://' + target.authority;
        var native = this._native = new QuarnWebSocket(this.url);
        native.onopen = function () {
            if (self._state !== 0) return;
            self._state = 1;
            self._fire('open');
        };
        native._onmessage = function (data) {
            if (self._state === 1) self._fire('message', { data: data, origin: origin, lastEventId: '', ports: [] });
        };
        native.onerror = function () { self._fail(); };
        native.onclose = function () { self._closed({ code: 1005, reason: '', wasClean: true }); };
        liveSockets.push(this);
    }
    var w = WebSocket.prototype;
    constants(WebSocket, ['CONNECTING', 'OPEN', 'CLOSING', 'CLOSED']);
    eventTarget(w);
    Object.defineProperty(w, 'readyState', { get: function () { return this._state; } });
    Object.defineProperty(w, 'bufferedAmount', { get: function () { return this._native.bufferedAmount; } });
    Object.defineProperty(w, 'binaryType', {
        get: function () { return this._binaryType; },
        set: function (type) { if (type === 'blob' || type === 'arraybuffer') this._binaryType = type; }
    });

    w.send = function (data) {
        if (this._state === 0) throw domError('InvalidStateError', "Failed to execute 'send' on 'WebSocket': Still in CONNECTING state.");
        if (data instanceof DataView) data = new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
        else if (!(data instanceof ArrayBuffer) && !ArrayBuffer.isView(data)) data = String(data);
        // Once closing the native side only counts it in bufferedAmount, as a browser does.
        this._native.send(data);
    };
    w.close = function (code, reason) {
        if (code !== undefined) {
            code = Number(code);
            if (code !== 1000 && !(code >= 3000 && code <= 4999 && code === Math.floor(code)))
                throw domError('InvalidAccessError', "Failed to execute 'close' on 'WebSocket': The close code must be either 1000, or between 3000 and 4999. " + code + ' is neither.');
        }
        reason = reason === undefined ? '' : String(reason);
        if (utf8Length(reason) > 123)
            throw domError('SyntaxError', "Failed to execute 'close' on 'WebSocket': The close reason must not be greater than 123 UTF-8 bytes.");
        if (this._state >= 2) return;
        var self = this, wasOpen = this._state === 1;
        this._state = 2;
        this._native.close();
        // The native class reports nothing for a close of its own: the events come a turn later,
        // as a browser's do. A connection not yet open fails.
        setTimeout(function () {
            if (wasOpen) self._closed({ code: code === undefined ? 1005 : code, reason: reason, wasClean: true });
            else self._fail();
        }, 0);
    };
    w._fail = function () {
        if (this._end()) {
            this._fire('error');
            this._fire('close', { code: 1006, reason: '', wasClean: false });
        }
    };
    w._closed = function (fields) {
        if (this._end()) this._fire('close', fields);
    };
    // Once: the socket is closed, and the native one hears nothing more.
    w._end = function () {
        if (this._state === 3) return false;
        this._state = 3;
        var n = this._native;
        n.onopen = n._onmessage = n.onerror = n.onclose = null;
        var i = liveSockets.indexOf(this);
        if (i >= 0) liveSockets.splice(i, 1);
        return true;
    };

    window.XMLHttpRequest = XMLHttpRequest;
    window.WebSocket = WebSocket;
})();
