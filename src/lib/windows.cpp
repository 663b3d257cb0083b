// The window operations behind the bridge commands, the tray and the
// second start.
#include "lib/windows.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <set>

#include "config/app_context.h"
#include "lib/app_state.h"
#include "lib/command_line.h"
#include "lib/run.h"
#include "lib/title_bar.h"

namespace vimra::lib {

namespace {

// What the window operations remember while an application runs. Event-loop
// thread only.
struct WindowSession {
  // The panel's page has said that it hears "panel-visas".
  bool panel_listening = false;
  // A showing announced before that, announced again when it does.
  std::optional<shell::Json> unheard_showing;
  // Pages that are still storing what is typed in them before a quit.
  std::set<std::string> quit_waiting;
};

std::map<const shell::App*, WindowSession> sessions;

WindowSession& session_of(const shell::App& app) { return sessions[&app]; }

}  // namespace

void reset_window_session(const shell::App& app) { sessions.erase(&app); }

QuickEntryPreset start_preset_of(const std::vector<std::string>& args) {
  for (const auto& a : args)
    if (a == kSwitchInbox) return "inbox";
  for (const auto& a : args)
    if (a == kSwitchToday) return "today";
  return std::nullopt;
}

bool started_by_system_of(const std::vector<std::string>& args) {
  for (const auto& a : args)
    if (a == kSwitchAutostart) return true;
  return false;
}

bool is_test_identifier(const std::string& identifier) {
  const std::string suffix = ".test";
  return identifier.size() >= suffix.size() &&
         identifier.compare(identifier.size() - suffix.size(), suffix.size(), suffix) == 0;
}

shell::PhysicalPosition centre_on(const shell::Monitor& monitor, shell::PhysicalSize panel) {
  // Differences as signed 32-bit values; division truncates toward zero and
  // the sums wrap as 32-bit integers do.
  auto half = [](uint32_t outer, uint32_t inner) {
    int32_t diff = static_cast<int32_t>(outer - inner);
    return diff / 2;
  };
  auto add = [](int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
  };
  return {add(monitor.position.x, half(monitor.size.width, panel.width)),
          add(monitor.position.y, half(monitor.size.height, panel.height))};
}

shell::Window* quick_entry_panel(shell::App& app) {
  if (shell::Window* panel = app.get_window(config::kQuickEntryLabel)) return panel;
  bool configured = false;
  for (const auto& w : app.context().config.windows) configured = configured || w.label == config::kQuickEntryLabel;
  if (!configured) return nullptr;
  auto made = app.create_window(config::kQuickEntryLabel);
  if (!made) {
    std::fprintf(stderr, "[varning] %s\n", made.error().c_str());
    return nullptr;
  }
  return *made;
}

void show_quick_entry(shell::App& app, const QuickEntryPreset& preset) {
  shell::Window* panel = quick_entry_panel(app);
  if (!panel) return;

  bool placed = false;
  auto cursor = app.backend().cursor_position();
  auto size = panel->outer_size();
  if (cursor && size) {
    auto monitor = app.backend().monitor_from_point(cursor->x, cursor->y);
    if (monitor && *monitor) placed = panel->set_position(centre_on(**monitor, *size)).ok();
  }
  if (!placed) (void)panel->center();

  panel->hold_keys();
  (void)panel->show();
  (void)panel->set_focus();
  shell::Json showing{{"nar", preset ? shell::Json(*preset) : shell::Json(nullptr)}};
  WindowSession& session = session_of(app);
  if (!session.panel_listening) session.unheard_showing = showing;
  app.emit("panel-visas", showing);
}

void quick_entry_ready(shell::App& app) {
  WindowSession& session = session_of(app);
  if (!session.panel_listening) {
    session.panel_listening = true;
    if (session.unheard_showing) {
      shell::Json showing = std::move(*session.unheard_showing);
      session.unheard_showing.reset();
      app.emit("panel-visas", showing);
      return;
    }
  }
  if (shell::Window* panel = app.get_window(config::kQuickEntryLabel)) panel->release_keys();
}

void hide_main_window(shell::App& app) {
  if (shell::Window* w = app.get_window(config::kMainLabel)) (void)w->hide();
}

void close_panel(shell::App& app, const std::string& label) {
  if (shell::Window* w = app.get_window(label)) (void)w->hide();
}

void set_theme(shell::App& app, bool dark) {
  shell::Window* main = app.get_window(config::kMainLabel);
  if (!main) return;
  (void)main->set_theme(dark ? shell::Theme::Dark : shell::Theme::Light);
  theme_fixed_by_user.exchange(true);
  color_title_bar(*main, dark);
  // The page that fixes the title bar is one that has just started or that
  // changed its mode; either way it now needs the desktop's own preference,
  // which it may have missed while it loaded.
  shell::Json desktop = desktop_theme_text(app);
  if (!desktop.is_null()) app.emit(kDesktopThemeEvent, desktop);
}

void quit_app(shell::App& app) {
  if (quitting.exchange(true)) return;
  WindowSession& session = session_of(app);
  for (shell::Window* w : app.windows()) session.quit_waiting.insert(w->label());
  if (session.quit_waiting.empty()) {
    app.exit(0);
    return;
  }
  app.emit("avslutas", nullptr);
  // A page that is stuck or gone must not keep the process alive.
  app.run_after(kQuitWaitMs, [&app] { app.exit(0); });
}

void quit_ready(shell::App& app, const std::string& label) {
  if (!quitting.load()) return;
  WindowSession& session = session_of(app);
  session.quit_waiting.erase(label);
  if (session.quit_waiting.empty()) app.exit(0);
}

}  // namespace vimra::lib
