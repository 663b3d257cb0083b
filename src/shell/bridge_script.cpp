// The page side of the bridge, as injected text.
//
// A call travels as the JSON text {"cmd": name, "args": {...}}; the answer
// comes back as the JSON text {"ok": value} or {"err": text}, and the page's
// Promise resolves with the value or rejects with the text itself. Events
// arrive through __SHELL__.__dispatch and reach the listeners registered in
// this page.
//
// The script message handler that reaches the program exists only in a
// script world of the shell's own, where no script of any page or frame runs.
// In that world, in the window's top document only, the gate script takes the
// page's calls (a DOM event on the document carries each one), adds where the
// call comes from as the engine sees it (the document's origin, whether it is
// the top document), posts it, and hands the answer back the same way. So a
// frame inside the page never reaches the program, and the program can check
// the origin of every call itself.
#include "shell/bridge_script.h"

#include "shell/json.h"

namespace vimra::shell {

namespace {
constexpr const char* kScript = R"JS((function () {
  "use strict";
  if (window.__SHELL__) return;
  var label = __LABEL__;
  var transparent = __TRANSPARENT__;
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

  // Taken now, before any script of the page can replace them.
  var doc = document;
  var dispatchEvent = EventTarget.prototype.dispatchEvent;
  var CustomEventOf = CustomEvent;
  var waiting = new Map();
  var nextCall = 1;
  EventTarget.prototype.addEventListener.call(doc, __ANSWER__, function (e) {
    var detail = e.detail;
    if (typeof detail !== "string") return;
    var cut = detail.indexOf("\n");
    var id = Number(detail.slice(0, cut));
    var settle = waiting.get(id);
    if (!settle) return;
    waiting.delete(id);
    settle(detail.slice(cut + 1));
  });

  // Hands the call text to the gate; resolves with the answer text.
  function post(text) {
    return new Promise(function (resolve, reject) {
      var id = nextCall++;
      waiting.set(id, resolve);
      var call = new CustomEventOf(__CALL__, { detail: id + "\n" + text, cancelable: true });
      // The gate takes a call by cancelling its event.
      if (dispatchEvent.call(doc, call)) {
        waiting.delete(id);
        reject("ingen förbindelse med programmet");
      }
    });
  }

  function invoke(cmd, args) {
    var text;
    try {
      text = wellFormed(JSON.stringify({ cmd: String(cmd), args: args === undefined || args === null ? {} : args }));
    } catch (e) {
      return Promise.reject("argumenten går inte att skicka: " + textOf(e));
    }
    return post(text).then(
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

constexpr const char* kGateScript = R"JS((function () {
  "use strict";
  var channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers[__HANDLER__];
  var doc = document;
  function answer(id, text) {
    doc.dispatchEvent(new CustomEvent(__ANSWER__, { detail: id + "\n" + text }));
  }
  doc.addEventListener(__CALL__, function (e) {
    var detail = e.detail;
    var cut = typeof detail === "string" ? detail.indexOf("\n") : -1;
    if (!channel || cut < 0) return;
    e.preventDefault();
    var id = detail.slice(0, cut);
    // One text, which crosses to the program cheaper than an object: the
    // origin (which holds no line break), whether this is the top document,
    // and the call.
    var message = self.origin + "\n" + (window === window.top ? "1" : "0") + "\n" + detail.slice(cut + 1);
    channel.postMessage(message).then(
      function (reply) { answer(id, reply); },
      function (error) {
        answer(id, JSON.stringify({ err: "ingen förbindelse med programmet: " + String(error && error.message || error) }));
      });
  });
})();
)JS";

void fill(std::string& script, const std::string& placeholder, const std::string& value) {
  for (size_t at = script.find(placeholder); at != std::string::npos; at = script.find(placeholder, at + value.size()))
    script.replace(at, placeholder.size(), value);
}

void fill_events(std::string& script) {
  fill(script, "__CALL__", dump_json(Json(std::string(kBridgeCallEvent))));
  fill(script, "__ANSWER__", dump_json(Json(std::string(kBridgeAnswerEvent))));
}

}  // namespace

std::string bridge_script(std::string_view window_label, bool transparent) {
  std::string script = kScript;
  fill(script, "__LABEL__", dump_json(Json(std::string(window_label))));
  fill(script, "__TRANSPARENT__", transparent ? "true" : "false");
  fill_events(script);
  return script;
}

std::string bridge_gate_script() {
  std::string script = kGateScript;
  fill(script, "__HANDLER__", dump_json(Json(std::string(kBridgeHandlerName))));
  fill_events(script);
  return script;
}

std::string event_dispatch_script(const std::string& event_json, const std::string& payload_json) {
  return "window.__SHELL__ && window.__SHELL__.__dispatch(" + event_json + ", " + payload_json + ");";
}

}  // namespace vimra::shell
