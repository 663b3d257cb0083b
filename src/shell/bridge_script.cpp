// The page side of the bridge, as injected text.
//
// A call travels as the JSON text {"cmd": name, "args": {...}} through the
// script message handler "shell"; the answer comes back as the JSON text
// {"ok": value} or {"err": text}, and the page's Promise resolves with the
// value or rejects with the text itself. Events arrive through
// __SHELL__.__dispatch and reach the listeners registered in this page.
#include "shell/bridge_script.h"

#include "shell/json.h"

namespace vimra::shell {

namespace {
constexpr const char* kScript = R"JS((function () {
  "use strict";
  if (window.__SHELL__) return;
  var label = __LABEL__;
  var transparent = __TRANSPARENT__;
  var channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.shell;
  var listeners = new Map();

  function textOf(e) {
    if (typeof e === "string") return e;
    if (e && typeof e.message === "string") return e.message;
    return String(e);
  }

  // JSON.stringify writes a lone UTF-16 surrogate (half of a pair, which is
  // no character) as an escape such as "\ud800", and the native side refuses
  // such text whole. Every one becomes U+FFFD, in keys and values alike, as
  // the page's own text encoders would make it.
  function wellFormed(text) {
    text = text.replace(/\\(?:u(d[89a-f][0-9a-f]{2})|.)/gi, function (escape, surrogate) {
      return surrogate ? "\\ufffd" : escape;
    });
    return typeof text.toWellFormed === "function" ? text.toWellFormed() : text;
  }

  function invoke(cmd, args) {
    if (!channel) return Promise.reject("ingen förbindelse med programmet");
    var text;
    try {
      text = wellFormed(JSON.stringify({ cmd: String(cmd), args: args === undefined || args === null ? {} : args }));
    } catch (e) {
      return Promise.reject("argumenten går inte att skicka: " + textOf(e));
    }
    return Promise.resolve(channel.postMessage(text)).then(
      function (reply) {
        var answer = JSON.parse(reply);
        if (Object.prototype.hasOwnProperty.call(answer, "err")) throw answer.err;
        return answer.ok;
      },
      function (e) { throw textOf(e); });
  }

  function listen(event, handler) {
    var set = listeners.get(event);
    if (!set) { set = new Set(); listeners.set(event, set); }
    var entry = function (e) { handler(e); };
    set.add(entry);
    return function () { set.delete(entry); };
  }

  function emit(event, payload) {
    return invoke("event:emit", { event: String(event), payload: payload === undefined ? null : payload })
      .then(function () {});
  }

  function dispatch(event, payload) {
    var set = listeners.get(event);
    if (!set) return;
    Array.from(set).forEach(function (h) {
      try { h({ event: event, payload: payload }); }
      catch (e) { console.error("[bridge] lyssnaren på " + event + " kastade: " + textOf(e)); }
    });
  }

  Object.defineProperty(window, "__SHELL__", {
    value: Object.freeze({ label: label, transparent: transparent, invoke: invoke, listen: listen, emit: emit,
                           __dispatch: dispatch }),
    writable: false, configurable: false, enumerable: false
  });
})();
)JS";
}  // namespace

std::string bridge_script(std::string_view window_label, bool transparent) {
  std::string script = kScript;
  auto fill = [&script](const std::string& placeholder, const std::string& value) {
    script.replace(script.find(placeholder), placeholder.size(), value);
  };
  fill("__LABEL__", dump_json(Json(std::string(window_label))));
  fill("__TRANSPARENT__", transparent ? "true" : "false");
  return script;
}

std::string event_dispatch_script(const std::string& event_json, const std::string& payload_json) {
  return "window.__SHELL__ && window.__SHELL__.__dispatch(" + event_json + ", " + payload_json + ");";
}

}  // namespace vimra::shell
