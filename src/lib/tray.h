// The tray icon: its menu and what each item does.
#pragma once

#include "shell/app.h"

namespace vimra::lib {

// The menu in display order, with the separator between the quick-entry
// items and the rest.
shell::TrayConfig tray_config(const shell::App& app, const std::string& title);

void on_tray_menu_event(shell::App& app, const std::string& id);

}  // namespace vimra::lib
