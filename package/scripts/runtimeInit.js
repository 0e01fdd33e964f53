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

// XMLHttpRequest over the engine's _XMLHttpRequest: the browser-side states, events, response
// types, timeouts and abort live here; the native half fetches and reports.

// XMLHttpRequest on the engine's _XMLHttpRequest. Every request is asynchronous; the native
// side reports success without its HTTP status and without response headers.
(function () {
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
    ['UNSENT', 'OPENED', 'HEADERS_RECEIVED', 'LOADING', 'DONE'].forEach(function (name, n) {
        XMLHttpRequest[name] = n;
        p[name] = n;
    });

    p.addEventListener = function (type, fn) {
        var list = this._listeners[type] || (this._listeners[type] = []);
        if (typeof fn === 'function' && list.indexOf(fn) < 0) list.push(fn);
    };
    p.removeEventListener = function (type, fn) {
        var list = this._listeners[type];
        var i = list ? list.indexOf(fn) : -1;
        if (i >= 0) list.splice(i, 1);
    };
    p._fire = function (type) {
        var event = { type: type, target: this, currentTarget: this, loaded: 0, total: 0, lengthComputable: false };
        if (typeof this['on' + type] === 'function') this['on' + type].call(this, event);
        var list = (this._listeners[type] || []).slice();
        for (var i = 0; i < list.length; i++) list[i].call(this, event);
    };
    // The native object holds its handlers protected; held past the end they would keep this
    // object alive for good, so they are set per request and dropped at its end.
    p._hook = function () {
        var self = this;
        this._native.set_onreadystatechange(function (n) {
            self.readyState = n;
            self._fire('readystatechange');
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
        this._url = String(url);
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
        this._fire('loadstart');
        if (this.timeout > 0)
            this._timer = setTimeout(function () {
                if (id !== self._send) return;
                self._native.abort();
                self._finish('timeout');
            }, this.timeout);
        if (this._method.toLowerCase() === 'post' && body !== null && body !== undefined) {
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
        this._fire(type);
        this._fire('loadend');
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
            this._fire('abort');
            this._fire('loadend');
        }
        this._unhook();
        // Back to unsent without an event.
        this._native._changeState(0);
        this.readyState = 0;
    };

    window.XMLHttpRequest = XMLHttpRequest;
})();
