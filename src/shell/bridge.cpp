#include "shell/bridge.h"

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

}  // namespace

std::string bridge_script(const std::string& auth_base) {
  std::string script = kBridge;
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

Asset resolve_asset(std::string_view path) {
  struct Known {
    std::string_view path;
    const char* mime;
  };
  static constexpr Known kAssets[] = {
      {"/index.html", "text/html"},
      {"/styles.css", "text/css"},
      {"/config.js", "text/javascript"},
      {"/renderer.js", "text/javascript"},
  };
  for (const Known& known : kAssets)
    if (path == known.path) return {"/com/stock/velmora/ui" + std::string(known.path), known.mime};
  return {"/com/stock/velmora/ui/index.html", "text/html"};
}

}  // namespace ferrant::shell
