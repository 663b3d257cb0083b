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
  color_title_bar(window, event.theme == shell::Theme::Dark);
}

}  // namespace vimra::lib
