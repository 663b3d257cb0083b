// The application's handlers of window and menu events, the main-window
// helper and the second-start hand-over.
#include <cstdio>

#include "config/app_context.h"
#include "lib/app_state.h"
#include "lib/run.h"
#include "shell/json.h"

namespace vimra::lib {

void show_main_window_helper(shell::App& app) {
  shell::Window* w = app.get_window(config::kMainLabel);
  if (!w) return;
  (void)w->show();
  (void)w->unminimize();
  (void)w->set_focus();
}

void on_second_instance(shell::App& app, const std::vector<std::string>& args, const std::string& cwd) {
  shell::Json line = {{"args", args}, {"cwd", cwd}};
  std::printf("[andra start] %s\n", shell::dump_json(line).c_str());
  std::fflush(stdout);
  show_main_window_helper(app);
}

void on_app_menu_event(shell::App& app, const std::string& id) {
  if (id == "quit") {
    quitting.exchange(true);
    app.exit(0);
  }
}

void close_request_handler(shell::App& app, shell::Window& window, shell::WindowEvent& event) {
  if (event.kind != shell::WindowEvent::Kind::CloseRequested) return;
  if (window.label() != config::kMainLabel || quitting.load()) return;
  event.prevent_close = true;
  // The page decides: it hides the window once the user agrees.
  app.emit("stang-till-systemfaltet", nullptr);
}

Status setup_closure(shell::App& app) {
  if (shell::Window* main = app.get_window(config::kMainLabel))
    (void)main->set_title(app.context().config.product_name);
  return {};
}

}  // namespace vimra::lib
