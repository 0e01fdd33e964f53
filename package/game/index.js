// Pairs: the sample game bundled with Quarn. Twelve cards lie face down on a green table in four
// columns and three rows; tap (or click) two cards to turn them over. A matching pair stays face
// up and adds one to the score shown top left in seven-segment digits; two cards that differ turn
// back after a short pause (or at once, on the next tap). When every pair is found, a tap deals
// again. The first deal uses a fixed seed, so the layout is always the same.
//
// How it draws: each frame the game builds one list of solid-coloured triangles (x, y in pixels
// from the top left; r, g, b, a), writes render commands into the root command encoder (an
// ArrayBuffer of little-endian int32 words registered with webglPlus and orvagl; word 0 is the
// number of words in use, itself included) and draws the list with one shader program, one
// vertex buffer refilled by bufferData and one drawArrays. The engine reads the words after the
// draw handler returns and sets word 0 back to 1. Then come textured quads, blended with
// premultiplied alpha: the card faces, PNG files of the package (cards/faceN.png) decoded by
// quarnImage, and the title and score, text bitmaps of _quarnTextCanvas handed to a quarnImage
// with putBitmapData. Each texture is uploaded from its image id (texImage2D by image) once,
// and again when its image changes. Without the files or the text canvas the game draws its
// faces as shapes and its score as seven-segment digits.
(function (global) {
    'use strict';

    // ---- GL numbers and render command numbers -------------------------------------------

    var GL = {
        TRIANGLES: 0x0004,
        COLOR_BUFFER_BIT: 0x4000,
        FLOAT: 0x1406,
        ARRAY_BUFFER: 0x8892,
        DYNAMIC_DRAW: 0x88E8,
        FRAGMENT_SHADER: 0x8B30,
        VERTEX_SHADER: 0x8B31,
        CULL_FACE: 0x0B44,
        DEPTH_TEST: 0x0B71,
        BLEND: 0x0BE2,
        SCISSOR_TEST: 0x0C11,
        TEXTURE_2D: 0x0DE1,
        TEXTURE0: 0x84C0,
        TEXTURE_MAG_FILTER: 0x2800,
        TEXTURE_MIN_FILTER: 0x2801,
        TEXTURE_WRAP_S: 0x2802,
        TEXTURE_WRAP_T: 0x2803,
        LINEAR: 0x2601,
        CLAMP_TO_EDGE: 0x812F,
        RGBA: 0x1908,
        UNSIGNED_BYTE: 0x1401,
        ONE: 1,
        ONE_MINUS_SRC_ALPHA: 0x0303
    };

    var CMD = {
        activeTexture: 132,
        attachShader: 133,
        bindAttribLocation: 134,
        bindBuffer: 135,
        bindTexture: 138,
        blendFunc: 143,
        bufferData: 146,
        clear: 149,
        clearColor: 150,
        compileShader: 154,
        createBuffer: 157,
        createProgram: 159,
        createShader: 161,
        createTexture: 162,
        disable: 174,
        drawArrays: 176,
        enable: 178,
        enableVertexAttribArray: 179,
        getUniformLocation: 202,
        linkProgram: 214,
        shaderSource: 221,
        texImage2D: 228,  // from an image id
        texParameteri: 230,
        uniform1i: 234,
        uniform2f: 236,
        useProgram: 251,
        vertexAttribPointer: 261,
        viewport: 262
    };

    // Typed arrays write in the machine's byte order; the stream is little-endian.
    var littleEndian = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;

    function utf8WithNul(text) {
        var bytes = [];
        for (var i = 0; i < text.length; i++) {
            var c = text.charCodeAt(i);
            if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.length) {
                var d = text.charCodeAt(i + 1);
                if (d >= 0xDC00 && d < 0xE000) {
                    c = 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00);
                    i++;
                }
            }
            if (c < 0x80) bytes.push(c);
            else if (c < 0x800) bytes.push(0xC0 | (c >> 6), 0x80 | (c & 63));
            else if (c < 0x10000) bytes.push(0xE0 | (c >> 12), 0x80 | ((c >> 6) & 63), 0x80 | (c & 63));
            else bytes.push(0xF0 | (c >> 18), 0x80 | ((c >> 12) & 63), 0x80 | ((c >> 6) & 63), 0x80 | (c & 63));
        }
        bytes.push(0);
        return new Uint8Array(bytes);
    }

    // ---- Command encoder ------------------------------------------------------------------
    //
    // Word 0 is the write cursor. The engine may drain the encoder in the middle of a frame (a
    // synchronous query, an image handed to the renderer) and set word 0 back to 1, so every
    // command reads the cursor from word 0 instead of keeping its own copy.

    function CommandEncoder(byteLength) {
        this.buffer = new ArrayBuffer(byteLength);
        this.views();
        this.i32[0] = 1;
        this.ref = null;
        this.id = -1;
    }

    CommandEncoder.prototype.views = function () {
        this.i32 = new Int32Array(this.buffer);
        this.f32 = new Float32Array(this.buffer);
        this.u8 = new Uint8Array(this.buffer);
    };

    // Shares the buffer with the engine (no copy, so the engine reads what we write) and makes it
    // the root encoder. The ref must stay reachable: collecting it removes the registration.
    CommandEncoder.prototype.register = function () {
        this.ref = webglPlus.createArrayBufferRef(this.buffer, 1, false, 0);
        if (!this.ref) throw new Error('cannot register the command encoder');
        this.id = this.ref.id;
        orvagl.setRootCommandEncoder(this.id);
    };

    CommandEncoder.prototype.wordsUsed = function () {
        return this.i32[0];
    };

    CommandEncoder.prototype.reset = function () {
        this.i32[0] = 1;
    };

    // Room for n more words; returns where they start. Growth moves the words into a larger
    // buffer and points the engine's registration at it.
    CommandEncoder.prototype.reserve = function (n) {
        var at = this.i32[0];
        if (at < 1) at = 1;
        if (at + n > this.i32.length) this.grow(at + n);
        return at;
    };

    CommandEncoder.prototype.grow = function (minWords) {
        var words = this.i32.length;
        while (words < minWords) words *= 2;
        var used = Math.max(1, this.i32[0]);
        var next = new ArrayBuffer(words * 4);
        new Int32Array(next).set(this.i32.subarray(0, used));
        this.buffer = next;
        this.views();
        if (this.id > 0) {
            webglPlus.updateArrayBufferRef(this.id, false, next);
            orvagl.setRootCommandEncoder(this.id);
        }
    };

    CommandEncoder.prototype.commit = function (end) {
        this.i32[0] = end;
    };

    // A command of int32 words only: the number, then its arguments.
    CommandEncoder.prototype.ints = function (cmd, args) {
        var at = this.reserve(1 + args.length);
        var w = this.i32;
        w[at] = cmd;
        for (var i = 0; i < args.length; i++) w[at + 1 + i] = args[i];
        this.commit(at + 1 + args.length);
    };

    // A command of a few int32 words followed by a NUL-terminated text, padded to 4 bytes.
    CommandEncoder.prototype.withText = function (cmd, args, text) {
        var bytes = utf8WithNul(text);
        var dataWords = (bytes.length + 3) >> 2;
        var n = 1 + args.length + 1 + dataWords;
        var at = this.reserve(n);
        var w = this.i32;
        w[at] = cmd;
        for (var i = 0; i < args.length; i++) w[at + 1 + i] = args[i];
        var lengthAt = at + 1 + args.length;
        w[lengthAt] = bytes.length;
        w[lengthAt + dataWords] = 0; // clears the pad bytes of the last word
        this.u8.set(bytes, (lengthAt + 1) * 4);
        this.commit(at + n);
    };

    CommandEncoder.prototype.clearColor = function (r, g, b, a) {
        var at = this.reserve(5);
        this.i32[at] = CMD.clearColor;
        this.f32[at + 1] = r;
        this.f32[at + 2] = g;
        this.f32[at + 3] = b;
        this.f32[at + 4] = a;
        this.commit(at + 5);
    };
    CommandEncoder.prototype.clear = function (mask) { this.ints(CMD.clear, [mask]); };
    CommandEncoder.prototype.viewport = function (x, y, w, h) { this.ints(CMD.viewport, [x, y, w, h]); };
    CommandEncoder.prototype.disable = function (cap) { this.ints(CMD.disable, [cap]); };
    CommandEncoder.prototype.enable = function (cap) { this.ints(CMD.enable, [cap]); };
    CommandEncoder.prototype.blendFunc = function (src, dst) { this.ints(CMD.blendFunc, [src, dst]); };
    CommandEncoder.prototype.createTexture = function (id) { this.ints(CMD.createTexture, [id]); };
    CommandEncoder.prototype.activeTexture = function (unit) { this.ints(CMD.activeTexture, [unit]); };
    CommandEncoder.prototype.bindTexture = function (target, id) { this.ints(CMD.bindTexture, [target, id]); };
    CommandEncoder.prototype.texParameteri = function (target, name, value) {
        this.ints(CMD.texParameteri, [target, name, value]);
    };
    // The pixels of the image with this id, as the renderer holds them, into the bound texture.
    CommandEncoder.prototype.texImageFromImage = function (imageId) {
        this.ints(CMD.texImage2D, [GL.TEXTURE_2D, 0, GL.RGBA, GL.RGBA, GL.UNSIGNED_BYTE, imageId]);
    };
    CommandEncoder.prototype.uniform1i = function (locationId, value) { this.ints(CMD.uniform1i, [locationId, value]); };
    CommandEncoder.prototype.createShader = function (id, type) { this.ints(CMD.createShader, [id, type]); };
    CommandEncoder.prototype.shaderSource = function (id, source) { this.withText(CMD.shaderSource, [id], source); };
    CommandEncoder.prototype.compileShader = function (id) { this.ints(CMD.compileShader, [id]); };
    CommandEncoder.prototype.createProgram = function (id) { this.ints(CMD.createProgram, [id]); };
    CommandEncoder.prototype.attachShader = function (program, shader) { this.ints(CMD.attachShader, [program, shader]); };
    CommandEncoder.prototype.bindAttribLocation = function (program, index, name) {
        this.withText(CMD.bindAttribLocation, [program, index], name);
    };
    CommandEncoder.prototype.linkProgram = function (id) { this.ints(CMD.linkProgram, [id]); };
    CommandEncoder.prototype.useProgram = function (id) { this.ints(CMD.useProgram, [id]); };
    CommandEncoder.prototype.getUniformLocation = function (program, locationId, name) {
        this.withText(CMD.getUniformLocation, [program, locationId], name);
    };
    CommandEncoder.prototype.uniform2f = function (locationId, x, y) {
        var at = this.reserve(4);
        this.i32[at] = CMD.uniform2f;
        this.i32[at + 1] = locationId;
        this.f32[at + 2] = x;
        this.f32[at + 3] = y;
        this.commit(at + 4);
    };
    CommandEncoder.prototype.createBuffer = function (id) { this.ints(CMD.createBuffer, [id]); };
    CommandEncoder.prototype.bindBuffer = function (target, id) { this.ints(CMD.bindBuffer, [target, id]); };
    // The first `count` floats of `data` as the buffer's contents (target; usage; L; bytes).
    CommandEncoder.prototype.bufferData = function (target, usage, data, count) {
        var at = this.reserve(4 + count);
        this.i32[at] = CMD.bufferData;
        this.i32[at + 1] = target;
        this.i32[at + 2] = usage;
        this.i32[at + 3] = count * 4;
        if (count > 0) this.f32.set(data.subarray(0, count), at + 4);
        this.commit(at + 4 + count);
    };
    CommandEncoder.prototype.enableVertexAttribArray = function (index) {
        this.ints(CMD.enableVertexAttribArray, [index]);
    };
    CommandEncoder.prototype.vertexAttribPointer = function (index, size, type, normalized, stride, offset) {
        this.ints(CMD.vertexAttribPointer, [index, size, type, normalized ? 1 : 0, stride, offset]);
    };
    CommandEncoder.prototype.drawArrays = function (mode, first, count) {
        this.ints(CMD.drawArrays, [mode, first, count]);
    };

    // ---- Renderer: one program, one dynamic buffer of coloured triangles ------------------

    var VERTEX_SHADER =
        'attribute vec2 a_position;\n' +
        'attribute vec4 a_color;\n' +
        'uniform vec2 u_screen;\n' +
        'varying vec4 v_color;\n' +
        'void main() {\n' +
        '    vec2 clip = a_position / u_screen * 2.0 - 1.0;\n' +
        '    gl_Position = vec4(clip.x, -clip.y, 0.0, 1.0);\n' +
        '    v_color = a_color;\n' +
        '}\n';

    var FRAGMENT_SHADER =
        'precision mediump float;\n' +
        'varying vec4 v_color;\n' +
        'void main() {\n' +
        '    gl_FragColor = v_color;\n' +
        '}\n';

    var TEXTURED_VERTEX_SHADER =
        'attribute vec2 a_position;\n' +
        'attribute vec2 a_uv;\n' +
        'uniform vec2 u_screen;\n' +
        'varying vec2 v_uv;\n' +
        'void main() {\n' +
        '    vec2 clip = a_position / u_screen * 2.0 - 1.0;\n' +
        '    gl_Position = vec4(clip.x, -clip.y, 0.0, 1.0);\n' +
        '    v_uv = a_uv;\n' +
        '}\n';

    var TEXTURED_FRAGMENT_SHADER =
        'precision mediump float;\n' +
        'uniform sampler2D u_texture;\n' +
        'varying vec2 v_uv;\n' +
        'void main() {\n' +
        '    gl_FragColor = texture2D(u_texture, v_uv);\n' +
        '}\n';

    // Script ids of the GL objects (one id space) and of the uniform locations. Textures take
    // the ids from FIRST_TEXTURE_ID on.
    var ID = { vertexShader: 1, fragmentShader: 2, program: 3, vertexBuffer: 4,
               texturedVertexShader: 5, texturedFragmentShader: 6, texturedProgram: 7, quadBuffer: 8 };
    var FIRST_TEXTURE_ID = 100;
    var LOC_SCREEN = 1, LOC_TEXTURED_SCREEN = 2, LOC_TEXTURE = 3;
    var FLOATS_PER_VERTEX = 6;

    function Renderer(encoder) {
        this.enc = encoder;
        this.verts = new Float32Array(FLOATS_PER_VERTEX * 3 * 1024);
        this.used = 0;
    }

    Renderer.prototype.setup = function () {
        var e = this.enc;
        e.createShader(ID.vertexShader, GL.VERTEX_SHADER);
        e.shaderSource(ID.vertexShader, VERTEX_SHADER);
        e.compileShader(ID.vertexShader);
        e.createShader(ID.fragmentShader, GL.FRAGMENT_SHADER);
        e.shaderSource(ID.fragmentShader, FRAGMENT_SHADER);
        e.compileShader(ID.fragmentShader);
        e.createProgram(ID.program);
        e.attachShader(ID.program, ID.vertexShader);
        e.attachShader(ID.program, ID.fragmentShader);
        e.bindAttribLocation(ID.program, 0, 'a_position');
        e.bindAttribLocation(ID.program, 1, 'a_color');
        e.linkProgram(ID.program);
        e.getUniformLocation(ID.program, LOC_SCREEN, 'u_screen');
        e.createBuffer(ID.vertexBuffer);
        e.createShader(ID.texturedVertexShader, GL.VERTEX_SHADER);
        e.shaderSource(ID.texturedVertexShader, TEXTURED_VERTEX_SHADER);
        e.compileShader(ID.texturedVertexShader);
        e.createShader(ID.texturedFragmentShader, GL.FRAGMENT_SHADER);
        e.shaderSource(ID.texturedFragmentShader, TEXTURED_FRAGMENT_SHADER);
        e.compileShader(ID.texturedFragmentShader);
        e.createProgram(ID.texturedProgram);
        e.attachShader(ID.texturedProgram, ID.texturedVertexShader);
        e.attachShader(ID.texturedProgram, ID.texturedFragmentShader);
        e.bindAttribLocation(ID.texturedProgram, 0, 'a_position');
        e.bindAttribLocation(ID.texturedProgram, 1, 'a_uv');
        e.linkProgram(ID.texturedProgram);
        e.getUniformLocation(ID.texturedProgram, LOC_TEXTURED_SCREEN, 'u_screen');
        e.getUniformLocation(ID.texturedProgram, LOC_TEXTURE, 'u_texture');
        e.createBuffer(ID.quadBuffer);
        this.quad = new Float32Array(24);
        e.disable(GL.DEPTH_TEST);
        e.disable(GL.CULL_FACE);
        e.disable(GL.BLEND);
        e.disable(GL.SCISSOR_TEST);
    };

    Renderer.prototype.begin = function () {
        this.used = 0;
    };

    Renderer.prototype.vertex = function (x, y, c) {
        if (this.used + FLOATS_PER_VERTEX > this.verts.length) {
            var bigger = new Float32Array(this.verts.length * 2);
            bigger.set(this.verts);
            this.verts = bigger;
        }
        var v = this.verts, i = this.used;
        v[i] = x;
        v[i + 1] = y;
        v[i + 2] = c[0];
        v[i + 3] = c[1];
        v[i + 4] = c[2];
        v[i + 5] = c[3];
        this.used = i + FLOATS_PER_VERTEX;
    };

    Renderer.prototype.triangle = function (x1, y1, x2, y2, x3, y3, c) {
        this.vertex(x1, y1, c);
        this.vertex(x2, y2, c);
        this.vertex(x3, y3, c);
    };

    Renderer.prototype.rect = function (x, y, w, h, c) {
        if (w <= 0 || h <= 0) return;
        this.triangle(x, y, x + w, y, x, y + h, c);
        this.triangle(x + w, y, x + w, y + h, x, y + h, c);
    };

    // A regular polygon (or a circle, with many sides) around (cx, cy).
    Renderer.prototype.polygon = function (cx, cy, rx, ry, sides, turn, c) {
        for (var i = 0; i < sides; i++) {
            var a0 = turn + (i / sides) * Math.PI * 2, a1 = turn + ((i + 1) / sides) * Math.PI * 2;
            this.triangle(cx, cy, cx + Math.cos(a0) * rx, cy + Math.sin(a0) * ry,
                          cx + Math.cos(a1) * rx, cy + Math.sin(a1) * ry, c);
        }
    };

    Renderer.prototype.roundRect = function (x, y, w, h, r, c) {
        r = Math.min(r, w / 2, h / 2);
        if (r < 1) {
            this.rect(x, y, w, h, c);
            return;
        }
        this.rect(x + r, y, w - 2 * r, h, c);
        this.rect(x, y + r, r, h - 2 * r, c);
        this.rect(x + w - r, y + r, r, h - 2 * r, c);
        var corners = [[x + r, y + r, Math.PI], [x + w - r, y + r, Math.PI * 1.5],
                       [x + w - r, y + h - r, 0], [x + r, y + h - r, Math.PI * 0.5]];
        for (var k = 0; k < 4; k++) {
            var cx = corners[k][0], cy = corners[k][1], start = corners[k][2];
            for (var i = 0; i < 6; i++) {
                var a0 = start + (i / 6) * Math.PI / 2, a1 = start + ((i + 1) / 6) * Math.PI / 2;
                this.triangle(cx, cy, cx + Math.cos(a0) * r, cy + Math.sin(a0) * r,
                              cx + Math.cos(a1) * r, cy + Math.sin(a1) * r, c);
            }
        }
    };

    // Clears to the table colour and draws everything collected since begin().
    Renderer.prototype.finish = function (width, height, table) {
        var e = this.enc;
        e.viewport(0, 0, width, height);
        e.clearColor(table[0], table[1], table[2], table[3]);
        e.clear(GL.COLOR_BUFFER_BIT);
        e.disable(GL.BLEND);
        if (this.used === 0) return;
        e.useProgram(ID.program);
        e.uniform2f(LOC_SCREEN, width, height);
        e.bindBuffer(GL.ARRAY_BUFFER, ID.vertexBuffer);
        e.bufferData(GL.ARRAY_BUFFER, GL.DYNAMIC_DRAW, this.verts, this.used);
        e.enableVertexAttribArray(0);
        e.vertexAttribPointer(0, 2, GL.FLOAT, false, FLOATS_PER_VERTEX * 4, 0);
        e.enableVertexAttribArray(1);
        e.vertexAttribPointer(1, 4, GL.FLOAT, false, FLOATS_PER_VERTEX * 4, 8);
        e.drawArrays(GL.TRIANGLES, 0, this.used / FLOATS_PER_VERTEX);
    };

    // Textured quads after the triangles: each item is { texture, x, y, w, h } in pixels, the
    // whole texture stretched over the rectangle; premultiplied alpha over what is drawn.
    Renderer.prototype.drawTextured = function (width, height, items) {
        if (items.length === 0) return;
        var e = this.enc, q = this.quad;
        e.enable(GL.BLEND);
        e.blendFunc(GL.ONE, GL.ONE_MINUS_SRC_ALPHA);
        e.useProgram(ID.texturedProgram);
        e.uniform2f(LOC_TEXTURED_SCREEN, width, height);
        e.activeTexture(GL.TEXTURE0);
        e.uniform1i(LOC_TEXTURE, 0);
        e.bindBuffer(GL.ARRAY_BUFFER, ID.quadBuffer);
        for (var i = 0; i < items.length; i++) {
            var it = items[i], x0 = it.x, y0 = it.y, x1 = it.x + it.w, y1 = it.y + it.h;
            q.set([x0, y0, 0, 0, x1, y0, 1, 0, x0, y1, 0, 1, x1, y0, 1, 0, x1, y1, 1, 1, x0, y1, 0, 1]);
            e.bindTexture(GL.TEXTURE_2D, it.texture);
            e.bufferData(GL.ARRAY_BUFFER, GL.DYNAMIC_DRAW, q, 24);
            e.enableVertexAttribArray(0);
            e.vertexAttribPointer(0, 2, GL.FLOAT, false, 16, 0);
            e.enableVertexAttribArray(1);
            e.vertexAttribPointer(1, 2, GL.FLOAT, false, 16, 8);
            e.drawArrays(GL.TRIANGLES, 0, 6);
        }
        e.disable(GL.BLEND);
    };

    // ---- Images: a texture per image, uploaded from the image's id ------------------------

    var nextTextureId = FIRST_TEXTURE_ID;

    // A quarnImage with the texture that shows it. `dirty` marks pixels the texture lacks.
    function TexturedImage() {
        this.image = new quarnImage();
        this.texture = nextTextureId++;
        this.created = false;
        this.ready = false;
        this.dirty = false;
        this.width = 0;
        this.height = 0;
    }

    TexturedImage.prototype.loaded = function (width, height) {
        this.width = width;
        this.height = height;
        this.ready = width > 0 && height > 0;
        this.dirty = this.ready;
    };

    // Uploads the image's pixels into its texture when they changed; after a new encoder the
    // textures are made again.
    TexturedImage.prototype.upload = function (e, fresh) {
        if (fresh) this.created = false;
        if (!this.ready) return;
        if (!this.created) {
            e.createTexture(this.texture);
            this.created = true;
            this.dirty = true;
        }
        if (!this.dirty) return;
        e.bindTexture(GL.TEXTURE_2D, this.texture);
        e.texParameteri(GL.TEXTURE_2D, GL.TEXTURE_MIN_FILTER, GL.LINEAR);
        e.texParameteri(GL.TEXTURE_2D, GL.TEXTURE_MAG_FILTER, GL.LINEAR);
        e.texParameteri(GL.TEXTURE_2D, GL.TEXTURE_WRAP_S, GL.CLAMP_TO_EDGE);
        e.texParameteri(GL.TEXTURE_2D, GL.TEXTURE_WRAP_T, GL.CLAMP_TO_EDGE);
        e.texImageFromImage(this.image.quarnImgId);
        this.dirty = false;
    };

    // The card faces from the package's PNG files, decoded by quarnImage. A game fetched over
    // HTTP takes them from its own server.
    var faceImages = [];

    function gameBase() {
        var url = (typeof quarn !== 'undefined' && quarn.presetUrl) || 'game/index.js';
        // The page's folder: without its query and fragment, which may hold a '/'.
        return url.replace(/[?#][\s\S]*$/, '').replace(/[^\/]*$/, '');
    }

    function loadFaceImages(count) {
        var base = gameBase(), remote = /^https?:\/\//i.test(base);
        for (var i = 0; i < count; i++) {
            var face = new TexturedImage();
            face.image.onload = (function (f) {
                return function () { f.loaded(f.image.width, f.image.height); };
            })(face);
            face.image.onerror = (function (n) {
                return function () { console.error('pairs: card face ' + n + ' did not load; drawn as a shape'); };
            })(i);
            var name = 'cards/face' + i + '.png';
            if (remote) {
                face.image.src = base + name;
            } else {
                var bytes = quarn.readFileFromAsset(base.replace(/^(file:)?\/+/i, '') + name, 'raw');
                if (bytes) face.image.putData(bytes);
                else console.error('pairs: no card face ' + name + ' in the package; drawn as a shape');
            }
            faceImages.push(face);
        }
    }

    // ---- Text: bitmaps of _quarnTextCanvas in images ---------------------------------------

    var textCanvas = null;

    function setupText() {
        if (typeof _quarnTextCanvas === 'undefined' || typeof _quarnTextCanvas._getTextBitmapData !== 'function') {
            console.error('pairs: the engine has no text canvas; the score is drawn in digits');
            return;
        }
        // An empty path: the system font.
        if (!_quarnTextCanvas.initFreeTypeDefaultFontFromFile('')) {
            console.error('pairs: no system font; the score is drawn in digits');
            return;
        }
        textCanvas = _quarnTextCanvas;
    }

    // Colours of the text canvas: red in bits 0-7, green 8-15, blue 16-23.
    function canvasColor(c) {
        return Math.round(c[0] * 255) | (Math.round(c[1] * 255) << 8) | (Math.round(c[2] * 255) << 16);
    }

    // One line of text in an image; drawn again only when its text or font changes.
    function TextLine() {
        this.art = new TexturedImage();
        this.key = '';
    }

    TextLine.prototype.set = function (text, font, color, stroke, strokeColor) {
        var key = font + '|' + text + '|' + color + '|' + stroke + '|' + strokeColor;
        if (!textCanvas || key === this.key) return;
        this.key = key;
        textCanvas.font = font;
        var bitmap = textCanvas._getTextBitmapData(text, canvasColor(color), stroke, canvasColor(strokeColor));
        if (!bitmap || bitmap.width < 2) return;
        // data is read before the next bitmap overwrites the canvas's one buffer. The image
        // reaches the renderer when its onload runs; until then the older text stays.
        var art = this.art, width = bitmap.width, height = bitmap.height;
        art.image.onload = function () { art.loaded(width, height); };
        art.image.putBitmapData(bitmap.data, width, height);
    };

    var titleLine = null, scoreLine = null;

    // ---- Colours (8-bit values, so a screenshot reads them back exactly) -------------------

    function rgb(r, g, b) { return [r / 255, g / 255, b / 255, 1]; }

    var COLOR = {
        table: rgb(21, 101, 52),
        cardEdge: rgb(236, 236, 230),
        matchedEdge: rgb(255, 200, 40),
        back: rgb(153, 27, 43),
        backMark: rgb(214, 86, 96),
        face: rgb(250, 245, 230),
        digit: rgb(255, 224, 96),
        digitOff: rgb(30, 82, 45),
        title: rgb(255, 255, 255),
        titleStroke: rgb(10, 50, 25)
    };

    // The six faces: a shape and its colour.
    var FACES = [
        { shape: 'diamond', color: rgb(220, 30, 40) },
        { shape: 'circle', color: rgb(30, 90, 220) },
        { shape: 'triangle', color: rgb(240, 170, 0) },
        { shape: 'square', color: rgb(140, 50, 180) },
        { shape: 'cross', color: rgb(20, 150, 60) },
        { shape: 'hexagon', color: rgb(30, 30, 30) }
    ];

    // ---- Layout ---------------------------------------------------------------------------

    var COLS = 4, ROWS = 3, CARD_COUNT = COLS * ROWS;

    // Everything scales with the shorter screen side (1 at 360 pixels); rectangles are whole
    // pixels so a test can compute them.
    function computeLayout(width, height) {
        var s = Math.min(width, height) / 360;
        var pad = Math.max(4, Math.round(12 * s));
        var digitW = Math.max(6, Math.round(14 * s));
        var digitH = Math.max(10, Math.round(24 * s));
        var gap = Math.max(2, Math.round(10 * s));
        var areaTop = 2 * pad + digitH;
        var areaW = width - 2 * pad, areaH = height - areaTop - pad;
        var cellW = Math.floor((areaW - (COLS - 1) * gap) / COLS);
        var cellH = Math.floor((areaH - (ROWS - 1) * gap) / ROWS);
        var cardH = Math.max(7, Math.min(cellH, Math.floor(cellW * 7 / 5)));
        var cardW = Math.max(5, Math.floor(cardH * 5 / 7));
        var gridW = COLS * cardW + (COLS - 1) * gap, gridH = ROWS * cardH + (ROWS - 1) * gap;
        var left = pad + Math.floor((areaW - gridW) / 2);
        var top = areaTop + Math.floor((areaH - gridH) / 2);
        var cards = [];
        for (var i = 0; i < CARD_COUNT; i++) {
            var col = i % COLS, row = Math.floor(i / COLS);
            var x = left + col * (cardW + gap), y = top + row * (cardH + gap);
            cards.push({ x: x, y: y, w: cardW, h: cardH,
                         cx: x + Math.floor(cardW / 2), cy: y + Math.floor(cardH / 2) });
        }
        return {
            width: width, height: height, scale: s, pad: pad, gap: gap,
            digit: { x: pad, y: pad, w: digitW, h: digitH,
                     thickness: Math.max(2, Math.round(3 * s)), advance: Math.round(20 * s) },
            corner: Math.max(2, Math.round(5 * s)),
            inset: Math.max(2, Math.round(3 * s)),
            cards: cards
        };
    }

    // ---- Game state -----------------------------------------------------------------------

    var SEED = 20261215;
    var FLIP_FRAMES = 8;       // frames for a card to turn over
    var MISMATCH_FRAMES = 45;  // frames two different cards stay up before turning back

    // Small deterministic generator (mulberry32).
    function makeRandom(seed) {
        var a = seed >>> 0;
        return function () {
            a = (a + 0x6D2B79F5) >>> 0;
            var t = a;
            t = Math.imul(t ^ (t >>> 15), t | 1);
            t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
            return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
        };
    }

    function dealFaces(seed) {
        var faces = [];
        for (var f = 0; f < CARD_COUNT / 2; f++) faces.push(f, f);
        var random = makeRandom(seed);
        for (var i = faces.length - 1; i > 0; i--) {
            var j = Math.floor(random() * (i + 1));
            var t = faces[i];
            faces[i] = faces[j];
            faces[j] = t;
        }
        return faces;
    }

    var game = {
        round: 0,
        cards: [],
        open: [],        // indices of face-up cards not yet matched (at most two)
        hideIn: 0,       // frames until a mismatched pair turns back; 0 = none pending
        score: 0,
        frame: 0
    };

    function newRound() {
        var faces = dealFaces(SEED + game.round);
        game.round++;
        game.cards = faces.map(function (face) {
            return { face: face, up: false, matched: false, shown: 0 };
        });
        game.open = [];
        game.hideIn = 0;
        game.score = 0;
    }

    function allMatched() {
        for (var i = 0; i < game.cards.length; i++) if (!game.cards[i].matched) return false;
        return true;
    }

    function turnBackMismatch() {
        for (var i = 0; i < game.open.length; i++) game.cards[game.open[i]].up = false;
        game.open = [];
        game.hideIn = 0;
    }

    function cardAt(x, y) {
        var cards = currentLayout().cards;
        for (var i = 0; i < cards.length; i++) {
            var r = cards[i];
            if (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h) return i;
        }
        return -1;
    }

    function tapAt(x, y) {
        if (allMatched()) {
            newRound();
            return;
        }
        var i = cardAt(x, y);
        if (i < 0) return;
        if (game.open.length === 2) turnBackMismatch();
        var card = game.cards[i];
        if (card.up) return;
        card.up = true;
        game.open.push(i);
        if (game.open.length === 2) {
            var a = game.cards[game.open[0]], b = game.cards[game.open[1]];
            if (a.face === b.face) {
                a.matched = b.matched = true;
                game.open = [];
                game.score++;
            } else {
                game.hideIn = MISMATCH_FRAMES;
            }
        }
    }

    // One frame of game time.
    function step() {
        game.frame++;
        if (game.hideIn > 0 && --game.hideIn === 0) turnBackMismatch();
        var d = 1 / FLIP_FRAMES;
        for (var i = 0; i < game.cards.length; i++) {
            var c = game.cards[i];
            if (c.up) c.shown = Math.min(1, c.shown + d);
            else c.shown = Math.max(0, c.shown - d);
        }
    }

    // ---- Drawing --------------------------------------------------------------------------

    function drawShape(r, shape, cx, cy, size, color) {
        switch (shape) {
        case 'diamond':
            r.triangle(cx, cy - size * 1.15, cx + size * 0.8, cy, cx - size * 0.8, cy, color);
            r.triangle(cx - size * 0.8, cy, cx + size * 0.8, cy, cx, cy + size * 1.15, color);
            break;
        case 'circle':
            r.polygon(cx, cy, size, size, 32, 0, color);
            break;
        case 'triangle':
            r.triangle(cx, cy - size, cx + size * 0.95, cy + size * 0.7, cx - size * 0.95, cy + size * 0.7, color);
            break;
        case 'square':
            r.rect(cx - size * 0.75, cy - size * 0.75, size * 1.5, size * 1.5, color);
            break;
        case 'cross':
            r.rect(cx - size, cy - size * 0.3, size * 2, size * 0.6, color);
            r.rect(cx - size * 0.3, cy - size, size * 0.6, size * 2, color);
            break;
        case 'hexagon':
            r.polygon(cx, cy, size, size, 6, 0, color);
            break;
        }
    }

    function drawCard(r, layout, rect, card) {
        // Turning over: the card narrows to an edge and widens again, back first, face second.
        var squeeze = Math.abs(1 - 2 * card.shown);
        var w = rect.w * squeeze;
        if (w < 1) return;
        var x = rect.x + (rect.w - w) / 2, y = rect.y, h = rect.h;
        var inset = layout.inset;
        var faceUp = card.shown >= 0.5;
        var cx = rect.cx, cy = rect.cy;
        r.roundRect(x, y, w, h, layout.corner, card.matched && faceUp ? COLOR.matchedEdge : COLOR.cardEdge);
        if (!faceUp) {
            r.roundRect(x + inset, y + inset, w - 2 * inset, h - 2 * inset, layout.corner - 1, COLOR.back);
            var m = rect.w * 0.22 * squeeze, mh = rect.w * 0.22;
            r.triangle(cx, cy - mh * 1.4, cx + m, cy, cx - m, cy, COLOR.backMark);
            r.triangle(cx - m, cy, cx + m, cy, cx, cy + mh * 1.4, COLOR.backMark);
            return;
        }
        r.roundRect(x + inset, y + inset, w - 2 * inset, h - 2 * inset, layout.corner - 1, COLOR.face);
        var art = faceImages[card.face];
        if (art && art.ready) {
            texturedItems.push({ texture: art.texture, x: x + inset, y: y + inset, w: w - 2 * inset, h: h - 2 * inset });
            return;
        }
        var face = FACES[card.face];
        var size = rect.w * 0.32;
        drawShapeSqueezed(r, face.shape, cx, cy, size, squeeze, face.color);
        var pip = rect.w * 0.09;
        drawShapeSqueezed(r, face.shape, cx - (rect.w / 2 - inset - pip * 2) * squeeze,
                          y + inset + pip * 2, pip, squeeze, face.color);
        drawShapeSqueezed(r, face.shape, cx + (rect.w / 2 - inset - pip * 2) * squeeze,
                          y + h - inset - pip * 2, pip, squeeze, face.color);
    }

    // A face shape narrowed horizontally while its card turns.
    function drawShapeSqueezed(r, shape, cx, cy, size, squeeze, color) {
        if (squeeze >= 0.999) {
            drawShape(r, shape, cx, cy, size, color);
            return;
        }
        var start = r.used;
        drawShape(r, shape, cx, cy, size, color);
        for (var i = start; i < r.used; i += FLOATS_PER_VERTEX) r.verts[i] = cx + (r.verts[i] - cx) * squeeze;
    }

    // Seven-segment digits: segments a-g as bits 0-6.
    var DIGIT_SEGMENTS = [0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F];

    function drawDigit(r, d, x, y, w, h, t) {
        var bits = DIGIT_SEGMENTS[d];
        var half = Math.floor(h / 2);
        var segs = [
            [x, y, w, t],                              // a: top
            [x + w - t, y, t, half],                   // b: top right
            [x + w - t, y + half, t, h - half],        // c: bottom right
            [x, y + h - t, w, t],                      // d: bottom
            [x, y + half, t, h - half],                // e: bottom left
            [x, y, t, half],                           // f: top left
            [x, y + half - Math.floor(t / 2), w, t]    // g: middle
        ];
        // Unlit segments first, so that where segments meet the lit one is on top.
        for (var pass = 0; pass < 2; pass++) {
            for (var s = 0; s < 7; s++) {
                var lit = (bits & (1 << s)) !== 0;
                if (lit !== (pass === 1)) continue;
                var g = segs[s];
                r.rect(g[0], g[1], g[2], g[3], lit ? COLOR.digit : COLOR.digitOff);
            }
        }
    }

    function textFont(layout) {
        return 'bold ' + Math.max(10, Math.round(20 * layout.scale)) + 'px sans-serif';
    }

    // The title, centred at the top, in white with a dark stroke.
    function drawTitle(layout) {
        if (!titleLine) return;
        titleLine.set('Pairs', textFont(layout), COLOR.title, 2, COLOR.titleStroke);
        var art = titleLine.art;
        if (!art.ready) return;
        var x = Math.floor((layout.width - art.width) / 2), y = Math.max(0, layout.pad - 2);
        layout.title = { x: x, y: y, w: art.width, h: art.height };
        texturedItems.push({ texture: art.texture, x: x, y: y, w: art.width, h: art.height });
    }

    function drawScore(r, layout) {
        if (scoreLine) {
            scoreLine.set('Score ' + game.score, textFont(layout), COLOR.digit, 0, COLOR.digit);
            var art = scoreLine.art;
            if (art.ready) {
                var d0 = layout.digit;
                layout.score = { x: d0.x, y: d0.y, w: art.width, h: art.height };
                texturedItems.push({ texture: art.texture, x: d0.x, y: d0.y, w: art.width, h: art.height });
                return;
            }
        }
        var d = layout.digit, value = Math.min(99, game.score);
        drawDigit(r, Math.floor(value / 10), d.x, d.y, d.w, d.h, d.thickness);
        drawDigit(r, value % 10, d.x + d.advance, d.y, d.w, d.h, d.thickness);
    }

    // ---- Screen size and input ------------------------------------------------------------

    var resized = null;

    function screenSize() {
        var w = typeof getInnerWidth === 'function' ? getInnerWidth() : 0;
        var h = typeof getInnerHeight === 'function' ? getInnerHeight() : 0;
        if (w > 0 && h > 0) return { w: w, h: h };
        if (resized) return resized;
        return { w: 640, h: 360 };
    }

    var layoutCache = null;

    function currentLayout() {
        var size = screenSize();
        if (!layoutCache || layoutCache.width !== size.w || layoutCache.height !== size.h) {
            layoutCache = computeLayout(size.w, size.h);
        }
        return layoutCache;
    }

    // A tap is a press and release that stay within a small distance of each other.
    function tapSlop() {
        return Math.max(10, 20 * currentLayout().scale);
    }

    var presses = {};
    var lastTouchTime = -1e9;
    var MOUSE_AFTER_TOUCH_MS = 600; // a platform may send a mouse event for the same tap

    function touchKind(code, type) {
        if (type === 'touchstart' || type === 'touchmove' || type === 'touchend' || type === 'touchcancel') return type;
        // Batched touches carry the text "type"; the code tells what happened.
        if (code === 0 || code === 5) return 'touchstart';
        if (code === 2) return 'touchmove';
        if (code === 1 || code === 6) return 'touchend';
        return '';
    }

    function press(key, x, y) {
        presses[key] = { x: x, y: y, moved: false };
    }

    function move(key, x, y) {
        var p = presses[key];
        if (p && Math.abs(x - p.x) + Math.abs(y - p.y) > tapSlop()) p.moved = true;
    }

    function release(key, x, y) {
        var p = presses[key];
        delete presses[key];
        if (p && !p.moved && Math.abs(x - p.x) + Math.abs(y - p.y) <= tapSlop()) tapAt(p.x, p.y);
    }

    function onTouch(code, id, type, x, y) {
        lastTouchTime = Date.now();
        var key = 't' + id;
        switch (touchKind(code, type)) {
        case 'touchstart': press(key, x, y); break;
        case 'touchmove': move(key, x, y); break;
        case 'touchend': release(key, x, y); break;
        case 'touchcancel': delete presses[key]; break;
        }
    }

    function onMouse(code, type, x, y) {
        if (Date.now() - lastTouchTime < MOUSE_AFTER_TOUCH_MS) return;
        if (type === 'mousedown') press('mouse', x, y);
        else if (type === 'mousemove') move('mouse', x, y);
        else if (type === 'mouseup') release('mouse', x, y);
    }

    // ---- Frame ----------------------------------------------------------------------------

    // Far more than a frame needs; reached only when the engine stops reading the encoder.
    var UNDRAINED_LIMIT_WORDS = 1 << 20;

    var encoder = null, renderer = null, needSetup = true, failed = false;
    var texturedItems = [];
    var canvasW = 0, canvasH = 0;

    // The engine maps viewports on the screen through the canvas size; keep it in step with
    // the screen after a rotation.
    function tellCanvasSize(w, h) {
        if (w === canvasW && h === canvasH) return;
        canvasW = w;
        canvasH = h;
        if (typeof orvagl.setMainContextSize === 'function') orvagl.setMainContextSize(w, h);
    }

    function draw() {
        if (failed) return;
        try {
            if (encoder.wordsUsed() > UNDRAINED_LIMIT_WORDS) {
                console.error('pairs: the command encoder is not being read; starting over');
                encoder.reset();
                needSetup = true;
            }
            var fresh = needSetup;
            if (needSetup) {
                renderer.setup();
                needSetup = false;
            }
            step();
            var layout = currentLayout();
            tellCanvasSize(layout.width, layout.height);
            renderer.begin();
            texturedItems = [];
            for (var i = 0; i < game.cards.length; i++) drawCard(renderer, layout, layout.cards[i], game.cards[i]);
            drawScore(renderer, layout);
            drawTitle(layout);
            renderer.finish(layout.width, layout.height, COLOR.table);
            for (var k = 0; k < faceImages.length; k++) faceImages[k].upload(encoder, fresh);
            if (titleLine) titleLine.art.upload(encoder, fresh);
            if (scoreLine) scoreLine.art.upload(encoder, fresh);
            renderer.drawTextured(layout.width, layout.height, texturedItems);
        } catch (e) {
            failed = true;
            console.error('pairs: drawing stopped: ' + (e && e.stack ? e.stack : e));
        }
    }

    function start() {
        if (!littleEndian) {
            console.error('pairs: this machine is not little-endian; the command stream needs it');
            return;
        }
        var missing = [];
        if (typeof quarn === 'undefined') missing.push('quarn');
        if (typeof orvagl === 'undefined') missing.push('orvagl');
        if (typeof webglPlus === 'undefined') missing.push('webglPlus');
        if (missing.length) {
            console.error('pairs: the engine has no ' + missing.join(', ') + '; nothing is drawn');
            return;
        }
        encoder = new CommandEncoder(256 * 1024);
        try {
            encoder.register();
        } catch (e) {
            console.error('pairs: ' + (e && e.message ? e.message : e));
            return;
        }
        renderer = new Renderer(encoder);
        if (typeof quarnImage === 'function') {
            loadFaceImages(FACES.length);
            setupText();
            if (textCanvas) {
                titleLine = new TextLine();
                scoreLine = new TextLine();
            }
        } else {
            console.error('pairs: the engine has no quarnImage; faces and score are drawn as shapes');
        }
        newRound();
        quarn.setOnDraw(draw);
        quarn.setOnResize(function (w, h) {
            if (w > 0 && h > 0) resized = { w: w, h: h };
        });
        quarn.setTouchEvtFunction(onTouch);
        quarn.setMouseEvtFunction(onMouse);
        console.log('pairs: ' + CARD_COUNT + ' cards, seed ' + SEED);
    }

    // For tests and the debugger: the layout, the deal and the state, without touching the game.
    global.sampleGame = {
        layout: function () { return currentLayout(); },
        computeLayout: computeLayout,
        faceOf: function (i) { return game.cards[i] ? game.cards[i].face : -1; },
        faces: FACES,
        colors: COLOR,
        dealFaces: dealFaces,
        seed: SEED,
        state: function () {
            return {
                round: game.round, score: game.score, frame: game.frame, open: game.open.slice(),
                hideIn: game.hideIn,
                cards: game.cards.map(function (c) { return { face: c.face, up: c.up, matched: c.matched, shown: c.shown }; })
            };
        },
        tap: tapAt,
        flipFrames: FLIP_FRAMES,
        mismatchFrames: MISMATCH_FRAMES,
        encoder: function () { return encoder; },
        // How many card faces came from their PNG files, and whether the text is drawn.
        faceImagesReady: function () {
            var n = 0;
            for (var i = 0; i < faceImages.length; i++) if (faceImages[i].ready) n++;
            return n;
        },
        textReady: function () { return !!(titleLine && titleLine.art.ready && scoreLine && scoreLine.art.ready); }
    };

    start();
})(this);

// The app shell: the game tells it that it is ready, which takes the launch picture away,
// and notes the shell's version from its answer.
(function () {
    'use strict';
    if (typeof quarn === 'undefined' || typeof quarn.callMethod !== 'function') return;
    var previous = quarn.platCallBack;
    quarn.platCallBack = function (reply) {
        if (reply && reply.cName === 'JSBridge' && reply.mName === 'oTj_SetShell') {
            try { console.log('pairs: shell ' + JSON.parse(reply.v).ver); } catch (e) {}
        }
        if (typeof previous === 'function') previous(reply);
    };
    quarn.callMethod(-1, true, 'JSBridge', 'initShell:', JSON.stringify(['{}']));
})();
