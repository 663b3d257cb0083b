// The application's handlers: the setup step, window and menu events, the
// main-window helper and the second-start hand-over.
#include <cstdio>

#include "auth/refresh.h"
#include "auth/token_endpoint.h"
#include "config/app_context.h"
#include "lib/app_state.h"
#include "lib/installation.h"
#include "lib/run.h"
#include "lib/title_bar.h"
#include "lib/tray.h"
#include "lib/windows.h"
#include "lib/updater_service.h"
#include "platform/folders.h"
#include "shell/json.h"

namespace vimra::lib {

// Sent to the pages when the identity platform refuses the saved login that
// the sign-in status answered with until then; the payload is the new status.
inline constexpr const char* kLoginRefusedEvent = "inloggning-nekad";

void show_main_window_helper(shell::App& app) {
  shell::Window* w = app.get_window(config::kMainLabel);
  if (!w) return;
  (void)w->show();
  (void)w->unminimize();
  (void)w->set_focus();
}

void on_second_instance(shell::App& app, const std::vector<std::string>& args, const std::string& /*cwd*/) {
  // A start handed over while this one is still starting waits for the
  // windows instead of finding none.
  app.when_started([&app, args] {
    // The program's output can end up in the system journal: it says that a
    // start came and how many words it brought, never the words or the folder.
    std::fprintf(stderr, "[andra start] %zu argument\n", args.size());
    if (QuickEntryPreset preset = start_preset_of(args)) {
      show_quick_entry(app, preset);
    } else {
      show_main_window_helper(app);
    }
  });
}

// The jump list's stand-in: the desktop entry with the two quick actions, as
// the kind of installation has it (lib/installation.h).
void install_jump_list(shell::App& app) {
  const std::string identifier = app.context().config.identifier;
  auto home = platform::data_home();
  if (!home) {
    std::fprintf(stderr, "[varning] kunde inte ordna programmets skrivbordsfil: %s\n", home.error().c_str());
    return;
  }
  // Looked at and written on a worker, so the pages that are loading now
  // never wait for the disk; the folder is read here.
  app.tasks().submit([identifier, home = *home] {
    auto in = running_installation(identifier);
    if (!in) {
      std::fprintf(stderr, "[varning] kunde inte ordna programmets skrivbordsfil: %s\n", in.error().c_str());
      return;
    }
    sync_desktop_entry(*in, identifier, home);
  });
}

void on_app_menu_event(shell::App& app, const std::string& id) {
  if (id == "quit") quit_app(app);
}

void close_request_handler(shell::App& app, shell::Window& window, shell::WindowEvent& event) {
  if (event.kind != shell::WindowEvent::Kind::CloseRequested) return;
  if (window.label() == config::kQuickEntryLabel) {
    // The panel is made once and reused by the shortcut, the tray and a
    // second start; closing it (Alt+F4) only hides it.
    event.prevent_close = true;
    (void)window.hide();
    return;
  }
  if (window.label() != config::kMainLabel || quitting.load()) return;
  event.prevent_close = true;
  // The page decides: it hides the window once the user agrees, and says how
  // to bring it back, by the tray icon where a tray host shows it.
  app.emit("stang-till-systemfaltet", shell::Json{{"ikon_syns", app.backend().tray_icon_shown()}});
}

// The saved login is checked with the identity platform as the windows load:
// the page is answered from the stored user meanwhile, and hears of it when
// the platform refuses the login.
void begin_sign_in_check(shell::App& app) {
  auto auth = app.state<auth::Auth>();
  if (!auth) return;
  {
    std::lock_guard lk(auth->graph_mu);
    auth->on_login_refused = [&app] {
      app.emit(kLoginRefusedEvent, auth::auth_status_json(false, {}));
    };
  }
  auth::Handle h{app.context().config.identifier, *auth};
  app.tasks().submit([h] { auth::begin_login_check(h); });
}

Status setup_closure(shell::App& app) {
  reset_window_session(app);
  begin_sign_in_check(app);
  if (QuickEntryPreset preset = start_preset_of(app.args())) show_quick_entry(app, preset);
  install_jump_list(app);
  std::string title = app.context().config.product_name.empty() ? "Vimra" : app.context().config.product_name;
  if (shell::Window* main = app.get_window(config::kMainLabel)) {
    (void)main->set_title(title);
    auto theme = main->theme();
    color_title_bar(*main, !theme || *theme == shell::Theme::Dark);
    app.add_window_event_handler(&on_window_theme_changed);
    app.add_window_event_handler(&on_desktop_theme_changed);
  }
  if (Status s = app.create_tray(tray_config(app, title), &on_tray_menu_event); !s)
    return err("kan inte skapa ikonen i systemfältet: " + s.error());
  return {};
}

}  // namespace vimra::lib
