// The main window's title-bar colours, matched to the page's dark or light
// look, and following the system's theme until the page sets one.
#pragma once

#include "shell/app.h"

namespace vimra::lib {

inline constexpr shell::TitleBarColors kDarkTitleBar{0x121214, 0xE8E8EB, 0x121214};
inline constexpr shell::TitleBarColors kLightTitleBar{0xEEEEF2, 0x1C1C1E, 0xEEEEF2};

// Colours the title bar; a failure prints one warning line.
void color_title_bar(shell::Window& window, bool dark);

// Handler of the main window's events: a system theme change recolours the
// title bar while the page has not fixed a theme.
void on_window_theme_changed(shell::App& app, shell::Window& window, shell::WindowEvent& event);

// The event that tells every page the desktop's own preference, "dark" or
// "light", whenever it changes. The engine's prefers-color-scheme follows only
// GTK's theme name, not the desktop's dark-style setting, and once the page has
// chosen the title bar's colours it is the only way a page that follows the
// desktop hears of a change.
inline constexpr const char* kDesktopThemeEvent = "system-farglage";

// The desktop's preference as the event gives it: "dark", "light", or null
// when it cannot be read. Sent at each change, and each time the main page
// sets the title bar's theme (at every start and every change of mode), so a
// page that has just loaded hears it too.
shell::Json desktop_theme_text(shell::App& app);

// Handler of the main window's events: sends kDesktopThemeEvent once per change.
void on_desktop_theme_changed(shell::App& app, shell::Window& window, shell::WindowEvent& event);

}  // namespace vimra::lib
