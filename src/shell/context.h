// The application context: everything the shell needs to know about the
// application it runs, fixed when the program is built. The application fills
// it (see config/); the shell only reads it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/assets.h"
#include "shell/grant.h"
#include "shell/json.h"

namespace vimra::shell {

enum class Theme { Light, Dark };

enum class TitleBarStyle { Visible, Transparent, Overlay };

struct LogicalSize {
  double width = 0;
  double height = 0;
};

// One window the shell creates when the event loop is ready.
struct WindowConfig {
  std::string label;
  std::string url = "index.html";  // a page of the embedded files
  std::string title;
  LogicalSize size{800, 600};
  std::optional<LogicalSize> min_size;
  std::optional<LogicalSize> max_size;
  bool center = false;  // no position: the system places it, or centred when set
  bool create = true;
  bool visible = true;
  bool focus = true;
  bool focusable = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool shadow = true;
  bool transparent = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool skip_taskbar = false;
  bool drag_drop_enabled = true;
  bool fullscreen = false;
  bool maximized = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  std::optional<Theme> theme;  // none: follow the system
  TitleBarStyle title_bar_style = TitleBarStyle::Visible;
  bool hidden_title = false;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool incognito = false;
  bool use_https_scheme = false;
};

// A 32-bit RGBA image.
struct Icon {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;  // width * height * 4 bytes
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  std::optional<std::string> csp;        // none: pages are served as stored
  std::string frontend_dist;             // where the build took the page from
  std::string dev_url;                   // development builds only
  std::vector<std::string> bundle_icons;
  Json plugins = Json::object();         // per-service settings, by service name
};

struct SemVer {
  uint64_t major = 0, minor = 0, patch = 0;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string crate_name;  // package name of the native program
};

struct Context {
  AppConfig config;
  PackageInfo package;
  const PageFileTable* assets = nullptr;  // constant data of the executable
  std::vector<std::string> script_hashes;
  Icon default_icon;
  // What the pages may call of the shell's services; none: no check (hosts
  // and tests without pages of their own).
  std::optional<CapabilityGrant> grant;
};

}  // namespace vimra::shell
