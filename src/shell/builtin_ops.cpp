/*
 * Answers a page's call to one of the shell's own service groups, by settling the call's responder
 * with a JSON value or an error text. handle_builtin_operation picks the function for the group;
 * that function compares the operation name step by step, returns at the first match and ends by
 * rejecting a name it does not know. State is read from App and its windows at the time of the
 * call, and nothing is kept here between calls.
 */
#include "shell/builtin_ops.h"

#include <algorithm>
#include <array>

#include "shell/app.h"
#include "shell/args.h"
#include "shell/version.h"

namespace vimra::shell {

namespace {

// Groups claimed here. Those without a function of their own, such as "tray", are still listed, so
// that their calls are rejected as not supported and not handed back to the caller as unknown.
constexpr std::array<std::string_view, 9> kGroups = {"event", "window", "webview", "app",  "path",
                                                     "menu",  "tray",   "image",   "resources"};

Json size_json(const LogicalSize& s) { return Json{{"width", s.width}, {"height", s.height}}; }
Json monitor_json(const Monitor& m) {
  return Json{{"position", {{"x", m.position.x}, {"y", m.position.y}}},
              {"size", {{"width", m.size.width}, {"height", m.size.height}}},
              {"scaleFactor", m.scale_factor}};
}

// A page may size its own window, but never beyond the monitor it is on (nor,
// where that cannot be told, beyond what any monitor has).
LogicalSize within_monitor(const Window& w, LogicalSize wanted) {
  // Used as it stands in logical pixels, without a scale factor, when the monitor can't be read.
  constexpr double kLargestMonitor = 16384;
  double max_width = kLargestMonitor, max_height = kLargestMonitor;
  // The monitor's size is divided by its scale to compare with logical sizes: 3840 x 2160 at scale
  // 2 allows at most 1920 x 1080. A scale of 0 would divide by zero, so it falls back to the
  // constant.
  if (auto m = w.current_monitor(); m && m->scale_factor > 0) {
    max_width = m->size.width / m->scale_factor;
    max_height = m->size.height / m->scale_factor;
  }
  return {std::min(wanted.width, max_width), std::min(wanted.height, max_height)};
}

// Settles the call from a Result; `encode` runs only when there is a value, since an error has
// nothing to dereference.
template <typename T>
void answer(Invoke& call, const Result<T>& r, Json (*encode)(const T&)) {
  if (r) call.responder.resolve(encode(*r));
  else call.responder.reject(r.error());
}

void event_operation(App& app, Invoke& call, std::string_view op) {
  Args a(call);
  if (op == "emit" || op == "emit_to") {
    // Only emit_to reads "target", so a plain emit without one is not an argument error. Both
    // reads come before the single a.ok() check.
    std::string target = op == "emit_to" ? a.text("target") : std::string();
    std::string event = a.text("event");
    if (!a.ok()) return call.responder.reject(a.error());
    Json payload = call.args.contains("payload") ? call.args["payload"] : Json(nullptr);
    if (op == "emit") {
      // emit goes through App, emit_to straight to one window. A target that names no window is no
      // error: the call still resolves with null.
      app.emit(event, payload);
    } else if (Window* w = app.get_window(target)) {
      w->deliver_event(event, payload);
    }
    return call.responder.resolve(nullptr);
  }
  // Listening is kept by each page; the shell has nothing to record.
  if (op == "listen" || op == "unlisten") return call.responder.resolve(nullptr);
  call.responder.reject(not_supported_error(call.command));
}

void window_operation(App& app, Invoke& call, std::string_view op) {
  Args a(call);
  // Without a "label" the operation acts on the window that made the call.
  std::string label = a.optional_text("label").value_or(call.window_label);
  if (!a.ok()) return call.responder.reject(a.error());

  // This operation and cursor_position concern no single window, so they are answered before the
  // lookup below can reject the label.
  if (op == "get_all_windows") {
    Json labels = Json::array();
    for (Window* w : app.windows()) labels.push_back(w->label());
    return call.responder.resolve(labels);
  }
  if (op == "cursor_position") {
    auto c = app.backend().cursor_position();
    if (!c) return call.responder.reject(c.error());
    return call.responder.resolve(Json{{"x", c->x}, {"y", c->y}});
  }

  Window* w = app.get_window(label);
  if (!w) return call.responder.reject("fönstret " + label + " finns inte");
  if (op == "set_size") {
    // {"width", "height"} in logical pixels.
    Json width = call.args.value("width", Json()), height = call.args.value("height", Json());
    // A missing width is null here and fails is_number(), which must be tested first because
    // reading a non-number as double throws. Zero and negative sizes are refused too.
    if (!width.is_number() || width.get<double>() <= 0)
      return call.responder.reject(invalid_argument_error(call.command, "width", "ett positivt tal"));
    if (!height.is_number() || height.get<double>() <= 0)
      return call.responder.reject(invalid_argument_error(call.command, "height", "ett positivt tal"));
    // Too large a size is cut without an error, each side by itself: 3000 x 500 on a 1920 x 1080
    // logical monitor becomes 1920 x 500.
    Status s = w->set_size(within_monitor(*w, {width.get<double>(), height.get<double>()}));
    return s ? call.responder.resolve(nullptr) : call.responder.reject(s.error());
  }
  if (op == "inner_size") return answer<LogicalSize>(call, w->inner_size(), &size_json);
  if (op == "outer_size") {
    auto s = w->outer_size();
    if (!s) return call.responder.reject(s.error());
    return call.responder.resolve(Json{{"width", s->width}, {"height", s->height}});
  }
  if (op == "scale_factor") {
    auto f = w->scale_factor();
    return f ? call.responder.resolve(*f) : call.responder.reject(f.error());
  }
  // Tests whether the Result holds a value, not the value itself: a hidden window resolves with
  // false, and only a failed query rejects.
  auto flag = [&](Result<bool> r) { return r ? call.responder.resolve(*r) : call.responder.reject(r.error()); };
  if (op == "is_visible") return flag(w->is_visible());
  if (op == "is_minimized") return flag(w->is_minimized());
  if (op == "is_focused") return flag(w->is_focused());
  if (op == "title") {
    auto t = w->title();
    return t ? call.responder.resolve(*t) : call.responder.reject(t.error());
  }
  if (op == "theme") {
    auto t = w->theme();
    if (!t) return call.responder.reject(t.error());
    return call.responder.resolve(*t == Theme::Dark ? "dark" : "light");
  }
  if (op == "current_monitor") return answer<Monitor>(call, w->current_monitor(), &monitor_json);
  call.responder.reject(not_supported_error(call.command));
}

void app_operation(App& app, Invoke& call, std::string_view op) {
  const AppConfig& c = app.context().config;
  if (op == "name") return call.responder.resolve(c.product_name);
  if (op == "version") return call.responder.resolve(c.version);
  if (op == "identifier") return call.responder.resolve(c.identifier);
  if (op == "shell_version") return call.responder.resolve(kShellVersion);
  if (op == "supports_multiple_windows") return call.responder.resolve(true);
  call.responder.reject(not_supported_error(call.command));
}

}  // namespace

// True means that the call has been answered, even if by a rejection, so the caller must not
// answer it again. On false the responder is untouched and the caller still owes the page an
// answer.
bool handle_builtin_operation(App& app, Invoke& call, std::string_view group, std::string_view operation) {
  bool ours = false;
  for (std::string_view g : kGroups) ours = ours || g == group;
  if (!ours) return false;
  if (group == "event") event_operation(app, call, operation);
  else if (group == "window") window_operation(app, call, operation);
  else if (group == "app") app_operation(app, call, operation);
  else call.responder.reject(not_supported_error(call.command));
  return true;
}

}  // namespace vimra::shell
