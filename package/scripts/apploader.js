// The loader: starts the game named by the preset URL. An http(s) URL is fetched over the
// network; anything else names a script inside the package.
var url = quarn.presetUrl;
if (typeof history !== 'undefined' && history._push) history._push(url);

function startGame(source, name) {
    // Indirect eval runs the game in the global scope, outside this strict wrapper.
    (0, eval)(source + '\n//# sourceURL=' + name);
}

if (/^https?:\/\//i.test(url) && typeof XMLHttpRequest !== 'undefined') {
    var request = new XMLHttpRequest();
    request.open('GET', url, true);
    request.onload = function () {
        if (request.status >= 200 && request.status <= 300) startGame(request.responseText, url);
        else console.error('apploader: ' + url + ' answered ' + request.status);
    };
    request.onerror = function () { console.error('apploader: cannot load ' + url); };
    request.send();
} else {
    // A package page: a path inside the package, or the file: URL or rooted path that setHref
    // makes of one.
    var path = url.replace(/^file:\/\//i, '').replace(/[?#][\s\S]*$/, '').replace(/^\/+/, '');
    var source = quarn.readFileFromAsset(path, 'utf8');
    if (source === null) console.error('apploader: no game script ' + url);
    else startGame(source, url);
}
