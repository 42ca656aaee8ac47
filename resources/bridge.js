// Installed into every document and every frame at creation, in a script world
// of the program's own, with the page script (page.js) after it: the page
// script sees `app`; the page's own scripts share the document but not this
// world, so they can neither see `app` nor the web channel, nor change the
// built-ins used here. Every call carries the origin of the document it was
// made in, which the native side weighs against the running site.
//
// Only the top document reaches the native side (the web channel transport
// exists there alone), and only it has the page object. A sub-frame relays
// its load end and its resources to the top document with postMessage; the
// top document forwards everything over the channel in the order it was made.
// The native side's commands for the page script come over the channel too,
// as data of a signal: no script is ever made of them. Any page can post to
// any window, so every relayed message carries a per-process secret that
// only this script knows. The
// secret must never reach page code: it stays in this closure, messages that
// carry it are stopped before page listeners see them, and the built-ins used
// on them are taken now, before any page script can replace them.
(function () {
    'use strict';

    var token = '@ORVANE_TOKEN@';
    var bridgeName = '@ORVANE_BRIDGE@';

    var apply = Reflect.apply;
    var defineProperty = Object.defineProperty;
        var toText = String;
    var addListener = EventTarget.prototype.addEventListener;
    var stopImmediate = Event.prototype.stopImmediatePropagation;
    var eventData = Object.getOwnPropertyDescriptor(MessageEvent.prototype, 'data').get;
    var ownOrigin = toText(location.origin);
    var postMessage = window.postMessage;
    var getRandomValues = Crypto.prototype.getRandomValues;
    var crypto = window.crypto;
    var setTimer = window.setTimeout;
    var consoleError = console.error;
    var Observer = window.PerformanceObserver;
    var Uint8 = Uint8Array;
    var numberToString = Number.prototype.toString;
    var indexOf = String.prototype.indexOf;
    var slice = String.prototype.slice;
    var firstPause = 10;
    var maxPause = 1000;

    var topWindow = window.top;
    var isTop = topWindow === window;
    var marker = 'orvane-bridge';

    function randomId()
    {
        var bytes = new Uint8(8);
        apply(getRandomValues, crypto, [bytes]);
        var id = 'f';
        for (var i = 0; i < bytes.length; ++i)
            id += (bytes[i] < 16 ? '0' : '') + apply(numberToString, bytes[i], [16]);
        return id;
    }

    // A page passes whatever it likes; the native side takes texts.
    function asText(value)
    {
        if (value === undefined || value === null)
            return '';
        try {
            return toText(value);
        } catch (e) {
            return '';
        }
    }

    function listen(target, type, handler)
    {
        apply(addListener, target, [type, handler, true]);
    }

    function ownMessage(event)
    {
        var data = apply(eventData, event, []);
        if (typeof data !== 'object' || data === null || data.m !== marker || data.t !== token)
            return null;
        // Page listeners registered after this one never see the secret.
        apply(stopImmediate, event, []);
        return data;
    }

    function postTo(target, data)
    {
        apply(postMessage, target, [data, '*']);
    }

    var frameId = isTop ? '' : randomId();
    var send; // (kind, a, b, c): kind 'call' (name, args, origin), 'load' (frameId), 'resource' (url)

    if (isTop) {
        /*@QWEBCHANNEL_JS@*/

        var pending = [];
        var bridge = null;

        // Only the resources the native side has asked for cross over; a map
        // page receives thousands of tiles it has no use for.
        var wanted = function (url) {
            var prefixes = bridge.resourcePrefixes;
            if (!prefixes)
                return false;
            var schemeEnd = apply(indexOf, url, ['://']);
            var place = schemeEnd < 0 ? url : apply(slice, url, [schemeEnd + 3]);
            for (var i = 0; i < prefixes.length; ++i) {
                var prefix = asText(prefixes[i]);
                if (prefix !== '' && apply(slice, place, [0, prefix.length]) === prefix)
                    return true;
            }
            return false;
        };

        var forward = function (item) {
            if (item[0] === 'call')
                bridge.post(item[1], item[2], item[3]);
            else if (item[0] === 'load')
                bridge.frameLoaded(item[1]);
            else if (item[0] === 'resource' && wanted(item[1]))
                bridge.resource(item[1]);
        };

        send = function (kind, a, b, c) {
            var item = [kind, a, b, c];
            if (bridge) {
                forward(item);
                return;
            }
            pending[pending.length] = item;
        };

        // The transport may come late on a slow machine; calls made until
        // then wait in `pending`, so keep looking for as long as the document
        // lives, more and more calmly.
        var connect = function (pause) {
            var transport = typeof qt === 'object' && qt !== null ? qt.webChannelTransport : undefined;
            if (!transport) {
                apply(setTimer, window, [connect, pause, pause < maxPause / 2 ? pause * 2 : maxPause]);
                return;
            }
            var opened = new QWebChannel(transport, function (channel) {
                bridge = channel.objects[bridgeName];
                bridge.command.connect(function (json) {
                    var run = window.__orvanePage;
                    if (typeof run === 'function')
                        run(json);
                });
                var queued = pending;
                pending = [];
                for (var i = 0; i < queued.length; ++i)
                    forward(queued[i]);
            });
            // The program may still answer a call of the document this one
            // replaced on the same page: that answer has no caller here.
            var answer = opened.handleResponse;
            opened.handleResponse = function (message) {
                if (typeof opened.execCallbacks[message.id] === 'function')
                    answer(message);
            };
        };
        connect(firstPause);

        listen(window, 'message', function (event) {
            var data = ownMessage(event);
            if (!data || typeof data.f !== 'string' || data.f === '')
                return;
            // A sub-frame has no page object: it relays its load end and
            // its resources, never a call.
            if (data.k === 'load') {
                send('load', data.f);
            } else if (data.k === 'resource') {
                send('resource', asText(data.u));
            }
        });

    } else {
        send = function (kind, a) {
            var data = { m: marker, t: token, k: kind, f: frameId };
            if (kind === 'resource')
                data.u = a;
            postTo(topWindow, data);
        };

        listen(window, 'load', function () {
            send('load', frameId);
        });
    }

    // The page object, in the top document only, where the page script
    // reads the page: the page script's answer to a command is an event's
    // name and its data as JSON (see page.js).
    if (isTop) {
        window.app = {
            report: function (event, json) {
                send('call', 'report', [asText(event), asText(json)], ownOrigin);
                return 'success';
            }
        };
    }

    // Resources are reported when their answer has arrived, after any app
    // call the page made before, which is what the readers of them rely on.
    try {
        var observer = new Observer(function (list) {
            var entries = list.getEntries();
            for (var i = 0; i < entries.length; ++i)
                send('resource', asText(entries[i].name));
        });
        observer.observe({ type: 'resource', buffered: true });
    } catch (e) {
        apply(consoleError, console, [e]);
    }
})();
