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
