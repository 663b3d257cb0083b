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

}  // namespace vimra::lib
