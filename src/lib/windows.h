// Window operations of the application shell: the quick-entry panel, the
// main window, the theme, quitting, and what the command line says.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.h"

namespace vimra::lib {

// Where a task captured in the panel lands: "inbox", "today", or none.
using QuickEntryPreset = std::optional<std::string>;

// Set by set_theme; from then on a change of the system's theme no longer
// recolours the main window. Never cleared.
inline std::atomic<bool> theme_fixed_by_user{false};

inline constexpr const char* kDefaultQuickEntryShortcut = "Control+Alt+Space";

// "--ny-inkorg" anywhere gives "inbox", else "--ny-idag" gives "today".
QuickEntryPreset start_preset_of(const std::vector<std::string>& args);
// True when "--autostart" stands among the arguments.
bool started_by_system_of(const std::vector<std::string>& args);
// True when the identifier ends with ".test".
bool is_test_identifier(const std::string& identifier);

// The panel's top-left corner when centred on `monitor` (physical pixels,
// 32-bit arithmetic, halves truncated toward zero).
shell::PhysicalPosition centre_on(const shell::Monitor& monitor, shell::PhysicalSize panel);

// The quick-entry panel. It is not made with the main window, whose page
// would wait for it: the main page's request to be shown makes it, and so
// does anything that opens it earlier (made here, then). Null where the
// application has no such window or it cannot be made.
shell::Window* quick_entry_panel(shell::App& app);

// Places the panel on the monitor under the pointer, shows and focuses it and
// announces "panel-visas" with the preset. Every way of opening the panel goes
// through here; nothing in it fails towards the caller. Keys pressed from now
// on (in any window) are held for the panel until its page says its title
// field has the keyboard (`quick_entry_ready`), so that nothing typed right
// after the shortcut is lost or reaches the main window.
void show_quick_entry(shell::App& app, const QuickEntryPreset& preset);

// The panel's page: once when it has started listening for "panel-visas",
// and after every showing once its title field has the focus. A showing
// announced before the page listened is announced again; otherwise the held
// keys go to the page.
void quick_entry_ready(shell::App& app);

// A quit: sets `quitting`, then asks every page to store what is typed in it
// ("avslutas"); the process ends once every page has answered with
// `quit_ready`, or after kQuitWaitMs when one does not. Quits requested
// meanwhile change nothing.
inline constexpr unsigned kQuitWaitMs = 3000;
void quit_ready(shell::App& app, const std::string& label);

// Forgets what a previous start of an application at the same place knew
// (the setup step calls it).
void reset_window_session(const shell::App& app);

void hide_main_window(shell::App& app);
void close_panel(shell::App& app, const std::string& label);
void set_theme(shell::App& app, bool dark);
void quit_app(shell::App& app);

}  // namespace vimra::lib
