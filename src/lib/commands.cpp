// The dispatcher of the application's own bridge commands. A name it does not
// know is declined, and the shell answers with its not-found error.
#include <string_view>

#include "config/app_context.h"
#include "lib/run.h"

namespace vimra::lib {

namespace {

void hide_main_window(shell::App& app) {
  if (shell::Window* w = app.get_window(config::kMainLabel)) (void)w->hide();
}

}  // namespace

bool invoke_handler(shell::Invoke& call) {
  shell::App& app = *call.app;
  const std::string& name = call.command;
  if (name == "show_main_window") {
    show_main_window_helper(app);
    call.responder.resolve(nullptr);
    return true;
  }
  if (name == "hide_main_window") {
    hide_main_window(app);
    call.responder.resolve(nullptr);
    return true;
  }
  return false;
}

}  // namespace vimra::lib
