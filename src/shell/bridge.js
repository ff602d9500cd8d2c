// The shell's bridge in the page, run before any page script: window.ferrantShell (invoke, listen).
// Calls go to the shell as one JSON text {"id","command","args"}: through WebKit's message handler
// `ferrant` (GTK), or through chrome.webview (WebView2, Windows). Answers and events come back as
// calls of __ferrantShellSettle / __ferrantShellDeliver (GTK), or as web messages
// {"kind":"answer","id","ok","text"} and {"kind":"event","event","payload"} (WebView2); either way
// the answer's and the payload's JSON travel as text and are parsed here.
(function () {
  'use strict';
  if (window.__ferrantShellInternals) return;
  var pending = new Map();
  var listeners = new Map();
  var nextCall = 1;
  var nextListener = 1;
  var webview = window.chrome && window.chrome.webview;

  function post(message) {
    if (webview) webview.postMessage(message);
    else window.webkit.messageHandlers.ferrant.postMessage(message);
  }

  function invoke(command, args) {
    return new Promise(function (resolve, reject) {
      var id = String(nextCall++);
      pending.set(id, { resolve: resolve, reject: reject });
      try {
        post(JSON.stringify({ id: id, command: String(command), args: args == null ? {} : args }));
      } catch (e) {
        pending.delete(id);
        reject(String(e && e.message ? e.message : e));
      }
    });
  }

  function listen(eventName, handler) {
    var name = String(eventName);
    var key = nextListener++;
    if (!listeners.has(name)) listeners.set(name, new Map());
    listeners.get(name).set(key, handler);
    return Promise.resolve(function unlisten() {
      var forName = listeners.get(name);
      if (forName) forName.delete(key);
    });
  }

  function settle(id, ok, text) {
    var call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    if (!ok) { call.reject(text); return; }
    var value;
    try { value = JSON.parse(text); } catch (e) { call.reject('invalid answer: ' + String(e)); return; }
    call.resolve(value);
  }

  function deliver(eventName, payloadText) {
    var forName = listeners.get(eventName);
    if (!forName) return;
    var payload = null;
    try { payload = JSON.parse(payloadText); } catch (e) { return; }
    Array.from(forName.values()).forEach(function (handler) {
      try { handler({ event: eventName, payload: payload }); } catch (e) { console.error(e); }
    });
  }

  // The shell's web messages; anything else posted to the page is not the shell's and is ignored.
  function onShellMessage(event) {
    var m = event && event.data;
    if (!m || typeof m !== 'object') return;
    if (m.kind === 'answer' && typeof m.id === 'string' && typeof m.text === 'string') {
      settle(m.id, m.ok === true, m.text);
    } else if (m.kind === 'event' && typeof m.event === 'string' && typeof m.payload === 'string') {
      deliver(m.event, m.payload);
    }
  }
  if (webview) webview.addEventListener('message', onShellMessage);

  function fixed(name, value) {
    Object.defineProperty(window, name, { value: value, writable: false, enumerable: false, configurable: false });
  }
  fixed('__ferrantShellSettle', settle);
  fixed('__ferrantShellDeliver', deliver);
  fixed('__ferrantShellInternals', Object.freeze({ invoke: invoke }));
  fixed('ferrantShell', Object.freeze({ invoke: invoke, listen: listen }));
})();
