// The quick-entry shortcut: the command body, the press handler and the
// global-shortcut service around the X11 hotkey grabber.
//
// Two process-wide values live here. The remembered shortcut sits behind a
// lock that guards only its copy and its store, never a call to the X server
// or to a window. The running service is published by its start so that the
// command, which gets only the application, can reach it.
#include "lib/shortcut.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>

#include "config/app_context.h"
#include "lib/windows.h"

namespace vimra::lib {

namespace {

std::mutex current_mu;
std::optional<Shortcut> current;  // guarded by current_mu

void remember(std::optional<Shortcut> shortcut) {
  std::lock_guard lk(current_mu);
  current = shortcut;
}

// The grabber of the application whose service started last. The service owns
// it; this only points at it while that application lives.
struct RunningService {
  const shell::App* app = nullptr;
  std::weak_ptr<platform::HotkeyGrabber> grabber;
};
std::mutex running_mu;
RunningService running;

std::shared_ptr<platform::HotkeyGrabber> grabber_of(const shell::App& app) {
  std::lock_guard lk(running_mu);
  if (running.app != &app) return nullptr;
  return running.grabber.lock();
}

std::string unparsable(const std::string& accelerator) {
  return "«" + accelerator + "» är ingen tangentkombination som går att tolka.";
}

std::string not_taken(const std::string& cause) {
  return "Kombinationen gick inte att ta över — troligen upptagen av en annan app. (" + cause + ")";
}

}  // namespace

std::optional<Shortcut> current_quick_entry_shortcut() {
  std::lock_guard lk(current_mu);
  return current;
}

Status set_quick_entry_shortcut(shell::App& app, const std::string& accelerator) {
  std::optional<Shortcut> wanted;
  if (!accelerator.empty()) {
    auto parsed = platform::parse_accelerator(accelerator);
    if (!parsed) return err(unparsable(accelerator));
    wanted = *parsed;
  }
  std::optional<Shortcut> old = current_quick_entry_shortcut();
  if (wanted == old) return {};  // the same shortcut, or none and none

  auto grabber = grabber_of(app);
  if (wanted) {
    if (!grabber) return err(not_taken("tjänsten för globala kortkommandon är inte startad"));
    // Under Wayland an X11 grab would seem to succeed through the X server
    // kept for older programs, yet fire only while one of them has the focus.
    if (Status x11 = app.backend().windows_on_x11(); !x11) return err(not_taken(x11.error()));
    if (Status taken = grabber->grab(*wanted); !taken) return err(not_taken(taken.error()));
  }
  // The new one holds before the old one goes, so a refused change leaves
  // the user with the shortcut that worked. A failed release is forgotten
  // all the same: only the remembered shortcut acts on a press.
  if (old && grabber) (void)grabber->ungrab(*old);
  remember(wanted);
  return {};
}

void on_quick_entry_shortcut(shell::App& app, const Shortcut& shortcut, ShortcutState state) {
  if (state != ShortcutState::Pressed) return;
  std::optional<Shortcut> registered = current_quick_entry_shortcut();
  if (!registered || *registered != shortcut) return;
  shell::Window* panel = quick_entry_panel(app);
  if (!panel) return;
  if (auto visible = panel->is_visible(); visible && *visible) {
    (void)panel->hide();
    return;
  }
  auto started = std::chrono::steady_clock::now();
  show_quick_entry(app, std::nullopt);
  auto took = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started);
  double ms = static_cast<double>(took.count()) / 1e9 * 1000.0;
  // to_chars, not printf: the line keeps its decimal point whatever the
  // user's locale (GTK takes LC_NUMERIC from the environment).
  char number[32];
  auto written = std::to_chars(number, number + sizeof number, ms, std::chars_format::fixed, 2);
  std::string line = "[mätning] Förskapat: " + std::string(number, written.ptr) +
                     " ms — show + set_focus på ett fönster som redan fanns\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

shell::Service global_shortcut_service(std::optional<std::string> x_display) {
  // Made at start, when the application is known; lives as long as the service.
  auto grabber = std::make_shared<std::shared_ptr<platform::HotkeyGrabber>>();
  shell::Service s;
  s.name = "global-shortcut";
  s.start = [grabber, x_display](shell::App& app) -> Result<std::optional<int>> {
    // The grabber's events come from the GLib main context, which under GTK
    // is the event loop; a host that runs that context elsewhere gets them
    // carried over.
    *grabber = std::make_shared<platform::HotkeyGrabber>(
        [&app](const Shortcut& shortcut, ShortcutState state) {
          if (app.on_main_thread()) {
            on_quick_entry_shortcut(app, shortcut, state);
          } else {
            app.run_on_main([&app, shortcut, state] { on_quick_entry_shortcut(app, shortcut, state); });
          }
        },
        x_display);
    {
      std::lock_guard lk(running_mu);
      running = RunningService{&app, *grabber};
    }
    // A new service holds nothing with the system yet.
    remember(std::nullopt);
    return std::optional<int>{};
  };
  return s;
}

}  // namespace vimra::lib
