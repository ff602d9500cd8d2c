#include "shell/bridge.h"

#include <algorithm>

namespace ferrant::shell {

namespace {

// A JSON string literal is also a valid JavaScript string literal; invalid UTF-8 is replaced
// rather than failing the answer.
std::string js_string(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

constexpr const char* kBridge = R"JS((function () {
  'use strict';
  if (window.__ferrantShellInternals) return;
  var pending = new Map();
  var listeners = new Map();
  var nextCall = 1;
  var nextListener = 1;

  function invoke(command, args) {
    return new Promise(function (resolve, reject) {
      var id = String(nextCall++);
      pending.set(id, { resolve: resolve, reject: reject });
      try {
        var message = JSON.stringify({ id: id, command: String(command), args: args == null ? {} : args });
        window.webkit.messageHandlers.ferrant.postMessage(message);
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

  function fixed(name, value) {
    Object.defineProperty(window, name, { value: value, writable: false, enumerable: false, configurable: false });
  }
  fixed('__ferrantShellSettle', settle);
  fixed('__ferrantShellDeliver', deliver);
  fixed('__ferrantShellInternals', Object.freeze({ invoke: invoke }));
  fixed('ferrantShell', Object.freeze({ invoke: invoke, listen: listen }));
})();
)JS";

constexpr std::string_view kPageResources = "/com/stock/velmora/ui";

// A request path the page files can answer: absolute, with no empty, "." or ".." segment.
bool plain_path(std::string_view path) {
  if (path.size() < 2 || path.front() != '/') return false;
  for (std::size_t start = 1; start <= path.size();) {
    std::size_t end = std::min(path.find('/', start), path.size());
    std::string_view segment = path.substr(start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    start = end + 1;
  }
  return true;
}

bool is_text(std::string_view mime) {
  return mime.starts_with("text/") || mime == "application/json" || mime == "image/svg+xml";
}

}  // namespace

// WebKit hands a notification's texts to the shell as C strings, so a NUL in them would cut the
// rest off before notification_text sees it: control characters (a line break of the body kept)
// and the bidirectional controls that could reorder the summary become blanks or go.
constexpr const char* kNotificationTexts = R"JS((function () {
  'use strict';
  var Native = window.Notification;
  if (typeof Native !== 'function' || Native.__ferrantClean) return;
  function clean(text, keepLines) {
    var s = text == null ? '' : String(text);
    s = s.replace(/[\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/g, '');
    return s.replace(keepLines ? /[\u0000-\u0009\u000b-\u001f\u007f-\u009f]/g : /[\u0000-\u001f\u007f-\u009f]/g, ' ');
  }
  var Clean = function Notification(title, options) {
    var o = options == null ? {} : Object.assign({}, options);
    if ('body' in o) o.body = clean(o.body, true);
    return Reflect.construct(Native, [clean(title, false), o], new.target || Clean);
  };
  Clean.prototype = Native.prototype;
  Object.setPrototypeOf(Clean, Native);
  Object.defineProperty(Clean, '__ferrantClean', { value: true });
  window.Notification = Clean;
})();
)JS";

std::string bridge_script(const std::string& auth_base) {
  std::string script = kBridge;
  script += kNotificationTexts;
  if (!auth_base.empty()) script += "window.FERRANT_AUTH_BASE = " + js_string(auth_base) + ";\n";
  return script;
}

std::optional<CommandCall> parse_call_message(std::string_view text) {
  nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
  if (message.is_discarded() || !message.is_object()) return std::nullopt;
  auto id = message.find("id");
  auto command = message.find("command");
  if (id == message.end() || !id->is_string() || command == message.end() || !command->is_string())
    return std::nullopt;
  CommandCall call{id->get<std::string>(), command->get<std::string>(), nlohmann::json::object()};
  if (auto args = message.find("args"); args != message.end() && args->is_object()) call.args = *args;
  return call;
}

std::string answer_script(const std::string& id, bool ok, const std::string& text) {
  return "window.__ferrantShellSettle(" + js_string(id) + ", " + (ok ? "true" : "false") + ", " +
         js_string(text) + ");";
}

std::string event_script(const std::string& event, const std::string& payload_json) {
  return "window.__ferrantShellDeliver(" + js_string(event) + ", " + js_string(payload_json) + ");";
}

std::string mime_type_for(std::string_view path) {
  struct Known {
    std::string_view extension;
    const char* mime;
  };
  static constexpr Known kTypes[] = {
      {".html", "text/html"},      {".css", "text/css"},         {".js", "text/javascript"},
      {".mjs", "text/javascript"}, {".json", "application/json"}, {".map", "application/json"},
      {".svg", "image/svg+xml"},   {".png", "image/png"},        {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},     {".webp", "image/webp"},      {".ico", "image/x-icon"},
      {".woff", "font/woff"},      {".woff2", "font/woff2"},     {".ttf", "font/ttf"},
      {".txt", "text/plain"},      {".wav", "audio/wav"},        {".ogg", "audio/ogg"},
  };
  std::string_view name = path.substr(path.find_last_of('/') + 1);
  std::size_t dot = name.find_last_of('.');
  if (dot != std::string_view::npos) {
    for (const Known& known : kTypes)
      if (name.substr(dot) == known.extension) return known.mime;
  }
  return "application/octet-stream";
}

Asset resolve_asset(std::string_view path, const std::function<bool(const std::string&)>& is_embedded) {
  std::string resource = std::string(kPageResources) + std::string(path);
  if (!plain_path(path) || !is_embedded(resource)) {
    path = "/index.html";
    resource = std::string(kPageResources) + "/index.html";
  }
  std::string mime = mime_type_for(path);
  std::string content_type = is_text(mime) ? mime + "; charset=utf-8" : mime;
  return {std::move(resource), std::move(mime), std::move(content_type)};
}

}  // namespace ferrant::shell
