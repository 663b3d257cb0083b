// Start at log-on, restart, and the native dialogs as shell services.
#include "lib/system_services.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/error_text.h"
#include "platform/autostart.h"
#include "platform/desktop_entry.h"
#include "lib/updater_service.h"
#include "shell/args.h"

namespace vimra::lib {

namespace {

// Both replacements call the dialog service's own "message" operation below. alert ignores the
// answer and swallows a failure; confirm turns a failure into false, so a question that could not
// be shown counts as a no. Because confirm returns a promise, a caller that tests it without await
// sees a truthy object whatever the user chose.
constexpr const char* kDialogScript = R"JS((function () {
  "use strict";
  var invoke = window.__SHELL__.invoke;
  function text(m) { return m === undefined || m === null ? "" : String(m); }
  // alert returns at once; the message box stays until the user closes it.
  window.alert = function (message) {
    invoke("dialog:message", { message: text(message), kind: "info" }).catch(function () {});
  };
  // confirm answers through a promise: await window.confirm("…").
  window.confirm = function (message) {
    return invoke("dialog:message", { message: text(message), kind: "warning", buttons: "ok_cancel" })
      .catch(function () { return false; });
  };
})();
)JS";

// Answers an operation name the handler does not know, so the page's promise settles instead of
// staying pending.
void reject_unknown(shell::Invoke& call) { call.responder.reject(shell::not_supported_error(call.command)); }

}  // namespace

// The arguments are kept inside the handler, so each "enable" passes on the same ones.
shell::Service autostart_service(std::vector<std::string> args) {
  shell::Service s;
  s.name = "autostart";
  s.handle = [args = std::move(args)](shell::App& app, shell::Invoke& call, std::string_view op) {
    const std::string& id = app.context().config.identifier;
    if (op == "is_enabled") {
      // Two levels of truth: `on` tells whether the setting could be read, `*on` what it is.
      // Autostart being off therefore resolves with false and is not an error.
      auto on = platform::autostart_enabled(id);
      return on ? call.responder.resolve(*on) : call.responder.reject(on.error());
    }
    if (op == "disable") {
      Status st = platform::disable_autostart(id);
      return st ? call.responder.resolve(nullptr) : call.responder.reject(st.error());
    }
    if (op == "enable") {
      auto exe = program_to_start(id);
      if (!exe) return call.responder.reject("ingen exe-sökväg: " + exe.error());
      Status st = platform::enable_autostart({id, app.context().config.product_name, *exe, args});
      return st ? call.responder.resolve(nullptr) : call.responder.reject(st.error());
    }
    reject_unknown(call);
  };
  return s;
}

// A restart that succeeds never answers its call, because the process is replaced while the
// handler still runs; only failures reach the responder.
shell::Service process_service() {
  shell::Service s;
  s.name = "process";
  s.handle = [](shell::App& app, shell::Invoke& call, std::string_view op) {
    if (op != "restart") return reject_unknown(call);
    // Through the launcher link of a user-owned installation, so that a
    // restart after an update starts the new version.
    auto exe = program_to_start(app.context().config.identifier);
    if (!exe) return call.responder.reject("ingen exe-sökväg: " + exe.error());
    std::vector<std::string> args = app.args();
    if (args.empty()) args.push_back(exe->string());
    // These pointers lead into the strings of `args`, which must stay unchanged until execv. The
    // closing null marks the end of the list. With no stored arguments, the program's path alone
    // becomes argv[0].
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Buffered output lives in this process's memory and would be lost when execv replaces it.
    std::fflush(stdout);
    std::fflush(stderr);
    // Every descriptor of ours is close-on-exec, the instance lock included,
    // so the new image starts as the running instance.
    execv(exe->c_str(), argv.data());
    // Reached only on failure, since a successful execv does not return; the running program then
    // carries on.
    call.responder.reject(std::string("kan inte starta om: ") + system_error_text(errno));
  };
  return s;
}

shell::Service dialog_service() {
  shell::Service s;
  s.name = "dialog";
  s.page_script = kDialogScript;
  s.handle = [](shell::App& app, shell::Invoke& call, std::string_view op) {
    shell::Args a(call);
    std::string title = a.optional_text("title").value_or(app.context().config.product_name);
    shell::Window* parent = app.get_window(call.window_label);
    if (op == "message") {
      shell::MessageDialogOptions o;
      o.title = title;
      o.message = a.text("message");
      o.kind = a.optional_text("kind").value_or("info");
      o.buttons = a.optional_text("buttons").value_or("ok");
      if (!a.ok()) return call.responder.reject(a.error());
      // Checked before the backend is called, so a misspelt word gets an error listing the
      // accepted ones.
      if (o.kind != "info" && o.kind != "warning" && o.kind != "error")
        return call.responder.reject(shell::invalid_argument_error(call.command, "kind", "info, warning eller error"));
      if (o.buttons != "ok" && o.buttons != "ok_cancel" && o.buttons != "yes_no")
        return call.responder.reject(
            shell::invalid_argument_error(call.command, "buttons", "ok, ok_cancel eller yes_no"));
      // The callback holds its own copy of the responder, since the user may answer after this
      // handler has returned.
      app.backend().message_dialog(parent, o, [r = call.responder](bool yes) { r.resolve(yes); });
      return;
    }
    if (op == "open" || op == "save") {
      shell::FileDialogOptions o;
      o.save = op == "save";
      o.title = title;
      o.multiple = a.optional_boolean("multiple").value_or(false);
      o.directory = a.optional_boolean("directory").value_or(false);
      o.default_path = a.optional_text("defaultPath").value_or("");
      if (!a.ok()) return call.responder.reject(a.error());
      if (call.args.contains("filters") && call.args["filters"].is_array()) {
        for (const auto& f : call.args["filters"]) {
          // A filter without a text name is skipped and a non-text extension dropped, without
          // failing the call: {name: "Bilder", extensions: ["png", 7]} gives one filter with just
          // "png".
          if (!f.is_object() || !f.value("name", shell::Json()).is_string()) continue;
          shell::FileDialogFilter filter{f["name"].get<std::string>(), {}};
          for (const auto& e : f.value("extensions", shell::Json::array()))
            if (e.is_string()) filter.extensions.push_back(e.get<std::string>());
          o.filters.push_back(std::move(filter));
        }
      }
      // The answer's shape follows the request, not the number of files chosen: with `many`, a
      // single choice arrives as ["/a"], otherwise as "/a". A save answers with one path even if
      // "multiple" was set, and a cancelled dialog gives null.
      bool many = o.multiple && !o.save;
      app.backend().file_dialog(parent, o, [r = call.responder, many](std::optional<std::vector<std::string>> paths) {
        if (!paths || paths->empty()) return r.resolve(nullptr);
        if (many) return r.resolve(shell::Json(*paths));
        r.resolve(paths->front());
      });
      return;
    }
    reject_unknown(call);
  };
  return s;
}

}  // namespace vimra::lib
