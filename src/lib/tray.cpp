#include "lib/tray.h"

#include "lib/run.h"
#include "lib/windows.h"

namespace vimra::lib {

shell::TrayConfig tray_config(const shell::App& app, const std::string& title) {
  shell::TrayConfig t;
  t.id = app.context().config.identifier;
  t.title = title;
  t.icon = &app.context().default_icon;
  t.menu = {
      {"ny_inkorg", "Ny uppgift i Inkorgen"},
      {"ny_idag", "Ny uppgift idag"},
      {"", "", true},
      {"show", "Visa Vimra"},
      {"quit", "Avsluta"},
  };
  // The indicator has no click of its own on the icon; a middle click
  // chooses "Visa Vimra", as a left click on the icon does elsewhere.
  t.secondary_activate_id = "show";
  return t;
}

void on_tray_menu_event(shell::App& app, const std::string& id) {
  if (id == "show") show_main_window_helper(app);
  else if (id == "quit") quit_app(app);
  else if (id == "ny_idag") show_quick_entry(app, "today");
  else if (id == "ny_inkorg") show_quick_entry(app, "inbox");
}

}  // namespace vimra::lib
