// The one script that reads the map sites' pages. It lives beside the page
// object `app` (bridge.js), in the program's own script world of every top
// document, and does what the native side asks of it with a command: a JSON
// object that carries the site's page selectors (its rules file's "page") and
// any text to type, as data. It answers each command with a named event
// through app.report(event, json), the command's id inside:
//
//   searchTyped        the search text is in the box and the search is asked for
//   listRead           {items: [{title, phone, address, id}], hasNext, counter, total}
//   moreOpened         a "more" button was clicked and the page has not unfolded yet
//   pageTurned         the next page is there (or the document is leaving for it)
//   lastPage           no next page: none offered, or the list stayed as it was
//   noResults          the site's sign that nothing was found
//   verificationShown  the site asks for a person
//   nothing            nothing the rules know is on the page (yet): {missing}
//   codeEntryHidden, codeSubmitted   the site's code form, for the window's entry
//
// Only the browser's own querySelectorAll is used: nothing is put into the
// page, and nothing of the page's is called but the elements' own click().
(function () {
    'use strict';

    if (window.top !== window)
        return;

    var apply = Reflect.apply;
    var stringify = JSON.stringify;
    var parse = JSON.parse;
    var setTimer = window.setTimeout;
    var now = Date.now;
    var toText = String;
    var trim = String.prototype.trim;
    var indexOf = String.prototype.indexOf;
    var querySelectorAll = Element.prototype.querySelectorAll;
    var documentQuerySelectorAll = Document.prototype.querySelectorAll;
    var getAttribute = Element.prototype.getAttribute;
    var clickElement = HTMLElement.prototype.click;
    var getClientRects = Element.prototype.getClientRects;
    var dispatch = EventTarget.prototype.dispatchEvent;
    var addListener = EventTarget.prototype.addEventListener;
    var inputValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
    var areaValue = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set;
    var pollMs = 50;

    function report(command, event, data)
    {
        data = data || {};
        data.id = command.id;
        app.report(event, stringify(data));
    }

    function textOf(node)
    {
        if (!node)
            return '';
        var text = node.innerText;
        if (text === undefined || text === null)
            text = node.textContent;
        return text === undefined || text === null ? '' : toText(text);
    }

    function trimmed(text)
    {
        return apply(trim, text, []);
    }

    function kept(element, pick)
    {
        if (pick.text && trimmed(textOf(element)) !== pick.text)
            return false;
        if (pick.contains && apply(indexOf, textOf(element), [pick.contains]) < 0)
            return false;
        return true;
    }

    // Every element the pick finds in `scope` (a document or an element); a
    // pick without a selector is the scope itself. A selector the browser
    // cannot read finds nothing.
    function all(scope, pick)
    {
        if (!pick || !scope)
            return [];
        var found;
        if (!pick.css) {
            found = [scope];
        } else {
            try {
                found = apply(scope === document ? documentQuerySelectorAll : querySelectorAll, scope, [pick.css]);
            } catch (e) {
                return [];
            }
        }
        var result = [];
        for (var i = 0; i < found.length; ++i) {
            if (kept(found[i], pick))
                result[result.length] = found[i];
        }
        return result;
    }

    function first(scope, pick)
    {
        var found = all(scope, pick);
        return found.length > 0 ? found[0] : null;
    }

    function take(element, pick)
    {
        if (!element)
            return '';
        if (pick.take === 'attribute') {
            var value = apply(getAttribute, element, [pick.attribute]);
            return value === null ? '' : toText(value);
        }
        if (pick.take === 'firstChildText')
            return textOf(element.firstChild);
        return textOf(element);
    }

    function shown(element)
    {
        return apply(getClientRects, element, []).length > 0;
    }

    var fields = ['title', 'phone', 'address', 'id'];

    function items(page)
    {
        var scope = page.list ? first(document, page.list) : document;
        var found = all(scope, page.item);
        var list = [];
        for (var i = 0; i < found.length; ++i) {
            var item = {};
            for (var f = 0; f < fields.length; ++f) {
                var pick = page[fields[f]];
                if (pick)
                    item[fields[f]] = take(first(found[i], pick), pick);
            }
            list[list.length] = item;
        }
        return list;
    }

    function signature(list)
    {
        return stringify(list);
    }

    function nextLink(page)
    {
        return first(document, page.nextPage);
    }

    function verificationShown(page)
    {
        var markers = page.verification || [];
        for (var i = 0; i < markers.length; ++i) {
            if (first(document, markers[i]))
                return true;
        }
        return false;
    }

    // A "more" button that still has something to unfold.
    function foldedMore(page)
    {
        var more = first(document, page.more);
        return more && shown(more) && trimmed(textOf(more)) !== '' ? more : null;
    }

    // Looks every pollMs until `done()` holds or `patienceMs` have passed;
    // then `then(held)`.
    function waitUntil(done, patienceMs, then)
    {
        var until = now() + patienceMs;
        var look = function () {
            var held = false;
            try {
                held = done();
            } catch (e) {
                held = false;
            }
            if (held || now() >= until) {
                then(held);
                return;
            }
            apply(setTimer, window, [look, pollMs]);
        };
        look();
    }

    function click(element)
    {
        // An SVG icon, which sites draw their arrows with, has no click() of
        // its own: it gets the click event a person's click would fire.
        if (element instanceof HTMLElement)
            apply(clickElement, element, []);
        else
            apply(dispatch, element, [new MouseEvent('click', { bubbles: true, cancelable: true, view: window })]);
    }

    // Types the text as a person's typing would leave it: the value through
    // the element's own setter, so that a page which tracks its boxes (as
    // React does) sees the change, then the events a person's typing fires.
    function type(box, text)
    {
        var setter = box instanceof HTMLTextAreaElement ? areaValue : inputValue;
        apply(setter, box, [text]);
        apply(dispatch, box, [new Event('input', { bubbles: true })]);
        apply(dispatch, box, [new Event('change', { bubbles: true })]);
    }

    function submit(box)
    {
        var form = box.form;
        if (form && typeof form.requestSubmit === 'function') {
            form.requestSubmit();
            return;
        }
        var enter = { key: 'Enter', code: 'Enter', keyCode: 13, which: 13, bubbles: true };
        apply(dispatch, box, [new KeyboardEvent('keydown', enter)]);
        apply(dispatch, box, [new KeyboardEvent('keyup', enter)]);
    }

    // A command is answered once. Where the document may go away before the
    // page settles (a site that loads a new document for the next page),
    // the first of the two answers is given and the other dropped, also
    // when the document goes long after the command was answered.
    function answerer(command)
    {
        var answered = false;
        return function (event, data) {
            if (!answered) {
                answered = true;
                report(command, event, data);
            }
        };
    }

    // `then` when the document goes away for the next one.
    function onLeaving(then)
    {
        apply(addListener, window, ['pagehide', function () { then(); }, true]);
    }

    function search(command)
    {
        var page = command.page;
        var box = first(document, page.searchBox);
        if (!box) {
            report(command, 'nothing', { missing: 'searchBox' });
            return;
        }
        type(box, toText(command.text));
        var button = page.submit ? first(document, page.submit) : null;
        if (page.submit && !button) {
            report(command, 'nothing', { missing: 'submit' });
            return;
        }
        report(command, 'searchTyped');
        if (button)
            click(button);
        else
            submit(box);
    }

    function readList(page, answer)
    {
        var list = items(page);
        if (list.length > 0) {
            var counter = page.counter ? first(document, page.counter) : null;
            var total = page.total ? first(document, page.total) : null;
            answer('listRead', {
                items: list,
                hasNext: nextLink(page) !== null,
                counter: counter ? take(counter, page.counter) : '',
                total: total ? take(total, page.total) : ''
            });
            return;
        }
        if (page.noResults && first(document, page.noResults)) {
            answer('noResults');
            return;
        }
        answer('nothing', { missing: 'item' });
    }

    function read(command)
    {
        var page = command.page;
        var answer = answerer(command);
        if (verificationShown(page)) {
            answer('verificationShown');
            return;
        }
        var more = page.more ? foldedMore(page) : null;
        if (!more) {
            readList(page, answer);
            return;
        }
        var before = signature(items(page));
        onLeaving(function () { answer('moreOpened'); });
        click(more);
        // The site may ask for a person instead of unfolding.
        waitUntil(function () {
            return verificationShown(page) || !foldedMore(page) || signature(items(page)) !== before;
        }, command.patienceMs, function (unfolded) {
            if (verificationShown(page))
                answer('verificationShown');
            else if (unfolded)
                readList(page, answer);
            else
                answer('moreOpened');
        });
    }

    function turn(command)
    {
        var page = command.page;
        if (verificationShown(page)) {
            report(command, 'verificationShown');
            return;
        }
        var link = nextLink(page);
        if (!link) {
            report(command, 'lastPage', { offered: false });
            return;
        }
        var before = signature(items(page));
        var answer = answerer(command);
        onLeaving(function () { answer('pageTurned', { leaving: true }); });
        click(link);
        // The site may ask for a person instead of turning.
        waitUntil(function () {
            var list = items(page);
            return verificationShown(page) || (list.length > 0 && signature(list) !== before);
        }, command.patienceMs, function (turned) {
            if (verificationShown(page))
                answer('verificationShown');
            else if (turned)
                answer('pageTurned');
            else
                answer('lastPage', { offered: true });
        });
    }

    function hideCodeEntry(command)
    {
        var parts = [command.input, command.button];
        for (var p = 0; p < parts.length; ++p) {
            var found = all(document, parts[p]);
            for (var i = 0; i < found.length; ++i)
                found[i].style.display = 'none';
        }
        report(command, 'codeEntryHidden');
    }

    function submitCode(command)
    {
        var input = first(document, command.input);
        var button = first(document, command.button);
        if (!input || !button) {
            report(command, 'nothing', { missing: input ? 'button' : 'input' });
            return;
        }
        type(input, toText(command.text));
        report(command, 'codeSubmitted');
        click(button);
    }

    var commands = {
        search: search,
        read: read,
        turn: turn,
        hideCodeEntry: hideCodeEntry,
        submitCode: submitCode
    };

    Object.defineProperty(window, '__orvanePage', {
        value: function (json) {
            var command;
            try {
                command = parse(toText(json));
            } catch (e) {
                return;
            }
            if (!command || typeof command !== 'object' || !command.page)
                return;
            var run = commands[command.do];
            if (typeof run === 'function' && Object.prototype.hasOwnProperty.call(commands, command.do))
                run(command);
        },
        writable: false,
        enumerable: false,
        configurable: false
    });
})();
