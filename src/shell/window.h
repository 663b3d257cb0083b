// A window of the shell with its page, as the application sees it.
//
// Every method runs on the event-loop thread. Requests report failures as
// values; callers that have nothing to do with a failure ignore it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "shell/context.h"
#include "shell/json.h"

namespace vimra::shell {

struct PhysicalPosition {
  int32_t x = 0;
  int32_t y = 0;
};

struct PhysicalSize {
  uint32_t width = 0;
  uint32_t height = 0;
};

struct Monitor {
  PhysicalPosition position;
  PhysicalSize size;
  double scale_factor = 1.0;
};

// Colours of a window's title bar, each 0xRRGGBB.
struct TitleBarColors {
  uint32_t caption = 0;
  uint32_t text = 0;
  uint32_t border = 0;
};

class Window {
 public:
  virtual ~Window() = default;

  virtual const std::string& label() const = 0;

  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status unminimize() = 0;
  virtual Status set_focus() = 0;
  virtual Status set_title(std::string_view title) = 0;
  virtual Status set_position(PhysicalPosition p) = 0;
  virtual Status center() = 0;
  // The size of the page area in logical pixels; allowed also where the user
  // may not resize the window.
  virtual Status set_size(LogicalSize size) = 0;
  virtual Result<LogicalSize> inner_size() const = 0;
  virtual Result<double> scale_factor() const = 0;
  virtual Result<bool> is_focused() const = 0;
  virtual Result<std::string> title() const = 0;
  // An explicit theme, or none to follow the system again.
  virtual Status set_theme(std::optional<Theme> theme) = 0;
  // Colours the title bar: background, then title text, then border.
  virtual Status set_title_bar_colors(const TitleBarColors& colors) = 0;

  // The window's theme: the one set explicitly, else the system's.
  virtual Result<Theme> theme() const = 0;
  virtual Result<bool> is_visible() const = 0;
  virtual Result<bool> is_minimized() const = 0;
  virtual Result<PhysicalSize> outer_size() const = 0;
  virtual Result<Monitor> current_monitor() const = 0;

  // The address of the page the window shows now.
  virtual std::string url() const = 0;

  // Hands an event to the window's page (its listeners for `event`).
  virtual void deliver_event(const std::string& event, const Json& payload) = 0;

  // Keys for a window whose page is not ready for them yet (it is being
  // shown, or still loading): from `hold_keys` on, every key pressed in any
  // of the application's windows is kept for this one, and `release_keys`
  // hands them to its page in the order they were pressed. A hold that is
  // not released lets its keys go to this window after a few seconds.
  virtual void hold_keys() = 0;
  virtual void release_keys() = 0;
};

}  // namespace vimra::shell
