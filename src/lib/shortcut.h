// The quick-entry shortcut: the one system-wide key combination that opens
// and closes the quick-entry panel, the command that chooses it and the
// global-shortcut service that holds it with the system.
//
// The shell registers nothing by itself: the main window's page registers the
// stored or default accelerator at its start and the settings pane changes or
// clears it, all through set_quick_entry_shortcut.
#pragma once

#include <optional>
#include <string>

#include "platform/hotkeys.h"
#include "shell/app.h"

namespace vimra::lib {

using Shortcut = platform::Hotkey;
using ShortcutState = platform::HotkeyState;

// The page's command. The empty text releases the current shortcut; a text
// naming the current one changes nothing; any other is registered before the
// old one is released. A failure leaves registration and memory as they were.
Status set_quick_entry_shortcut(shell::App& app, const std::string& accelerator);

// The service's handler: a press of the current shortcut hides a visible
// panel and opens a hidden one (printing how long that took); everything else
// does nothing. Event-loop thread.
void on_quick_entry_shortcut(shell::App& app, const Shortcut& shortcut, ShortcutState state);

// The shortcut registered with the system now, if any.
std::optional<Shortcut> current_quick_entry_shortcut();

// The global-shortcut service, with on_quick_entry_shortcut as its handler
// and no shortcut. `x_display` names the X server to grab on; none means the
// one in DISPLAY, which is GTK's.
shell::Service global_shortcut_service(std::optional<std::string> x_display = std::nullopt);

}  // namespace vimra::lib
