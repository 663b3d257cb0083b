// An application for the shortcut tests: the headless shell with both windows,
// the command dispatcher and the real global-shortcut service, pointed at the
// X server the test names. The grabber's events come through the default GLib
// main context, which these tests iterate themselves (pump_until), together
// with the headless loop's queue.
#pragma once

#include <gtest/gtest.h>
#include <glib.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/app_context.h"
#include "lib/run.h"
#include "lib/shortcut.h"
#include "shell/headless/headless_backend.h"

namespace vimra::lib::testing {

// Runs the GLib default context (and the headless queue, when given) until
// `done` holds; false when `timeout_ms` passed first. A ticking source bounds
// each blocking iteration.
inline bool pump_until(const std::function<bool()>& done, int timeout_ms = 5000,
                       shell::HeadlessBackend* backend = nullptr) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  guint tick = g_timeout_add(5, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool ok = false;
  for (;;) {
    if (backend) backend->run_pending();
    if (done()) {
      ok = true;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_remove(tick);
  return ok;
}

struct ShortcutApp {
  shell::HeadlessBackend* backend = nullptr;
  std::unique_ptr<shell::App> app;

  explicit ShortcutApp(std::optional<std::string> x_display) {
    shell::Builder b;
    b.service(global_shortcut_service(std::move(x_display)));
    b.invoke_handler(&invoke_handler);
    shell::Context ctx;
    ctx.config.product_name = "Vimra";
    ctx.config.identifier = "se.vardekora.vimra";
    ctx.config.windows = {config::main_window_config(), config::quick_entry_window_config()};
    auto owner = std::make_unique<shell::HeadlessBackend>();
    backend = owner.get();
    auto assembled = b.build(std::move(ctx), std::move(owner), {"vimra"}, {});
    EXPECT_TRUE(assembled.ok()) << (assembled.ok() ? "" : assembled.error());
    app = std::move(assembled->app);
    EXPECT_TRUE(app->start().ok());
    EXPECT_TRUE(app->create_window("quickentry").ok());  // as once main has asked to be shown
  }

  // The page's call, answered as the page sees it: {"ok":null} or {"err":…}.
  shell::Json set_shortcut(const std::string& accelerator) {
    auto reply = backend->call("main", shell::dump_json({{"cmd", "set_quick_entry_shortcut"},
                                                          {"args", {{"accelerator", accelerator}}}}));
    return reply ? shell::Json::parse(*reply) : shell::Json("(inget svar)");
  }

  shell::HeadlessWindow* panel() { return backend->window("quickentry"); }

  bool pump_until(const std::function<bool()>& done, int timeout_ms = 5000) {
    return testing::pump_until(done, timeout_ms, backend);
  }

  // Handles whatever is already there, without waiting.
  void pump_ready() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    backend->run_pending();
  }
};

inline shell::Json refused(const std::string& text) { return shell::Json{{"err", text}}; }
inline const shell::Json kAccepted = shell::Json{{"ok", nullptr}};

inline std::string unparsable(const std::string& accelerator) {
  return "«" + accelerator + "» är ingen tangentkombination som går att tolka.";
}
inline std::string not_taken(const std::string& cause) {
  return "Kombinationen gick inte att ta över — troligen upptagen av en annan app. (" + cause + ")";
}

// Sets or unsets environment variables and restores them when it goes.
class EnvGuard {
 public:
  ~EnvGuard() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) setenv(it->first.c_str(), it->second->c_str(), 1);
      else unsetenv(it->first.c_str());
    }
  }
  void set(const std::string& name, const char* value) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) setenv(name.c_str(), value, 1);
    else unsetenv(name.c_str());
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace vimra::lib::testing
