/*
 * Handles two separate theme signals, both acted on for the main window alone. ThemeChanged
 * recolours the native title bar unless the user's choice has fixed it; DesktopThemeChanged leaves
 * the bar alone and is passed to the pages as an event.
 */
#include "lib/title_bar.h"

#include <cstdio>

#include "config/app_context.h"
#include "lib/windows.h"

namespace vimra::lib {

void color_title_bar(shell::Window& window, bool dark) {
  if (Status s = window.set_title_bar_colors(dark ? kDarkTitleBar : kLightTitleBar); !s)
    std::fprintf(stderr, "[varning] kunde inte färga titelraden: %s\n", s.error().c_str());
}

void on_window_theme_changed(shell::App&, shell::Window& window, shell::WindowEvent& event) {
  if (event.kind != shell::WindowEvent::Kind::ThemeChanged || window.label() != config::kMainLabel) return;
  if (theme_fixed_by_user.load()) return;
  // An event without a theme compares unequal to Dark and so gives the light colours.
  color_title_bar(window, event.theme == shell::Theme::Dark);
}

shell::Json desktop_theme_text(shell::App& app) {
  std::optional<shell::Theme> theme = app.backend().desktop_theme();
  if (!theme) return nullptr;
  return *theme == shell::Theme::Dark ? "dark" : "light";
}

void on_desktop_theme_changed(shell::App& app, shell::Window& window, shell::WindowEvent& event) {
  // Every window hears of the change; the event is sent once, for main's.
  if (event.kind != shell::WindowEvent::Kind::DesktopThemeChanged || window.label() != config::kMainLabel) return;
  // An unreadable preference sends nothing here, whereas desktop_theme_text reports it as null.
  if (!event.theme) return;
  app.emit(kDesktopThemeEvent, *event.theme == shell::Theme::Dark ? "dark" : "light");
}

}  // namespace vimra::lib
