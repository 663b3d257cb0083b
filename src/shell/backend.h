// The platform under the shell: an event loop, windows with a web page, and
// the local scheme. The core (App) never includes a toolkit; gtk/ and
// headless/ implement this interface.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "shell/assets.h"
#include "shell/context.h"
#include "shell/window.h"

namespace vimra::shell {

// The scheme and host under which the embedded page files are served.
inline constexpr std::string_view kAppScheme = "app";
inline constexpr std::string_view kAppOrigin = "app://localhost";

// True when `url` is a page of the application's own local scheme.
bool is_app_url(std::string_view url);

struct CursorPosition {
  double x = 0;  // physical pixels
  double y = 0;
};

enum class NavigationKind { SameWindow, NewWindow };
enum class NavigationDecision { Allow, Refuse, OpenExternally };

struct WindowEvent {
  // ThemeChanged reaches the windows without a theme of their own;
  // DesktopThemeChanged reaches every window, whatever theme it was given.
  enum class Kind { CloseRequested, Destroyed, Focused, Unfocused, ThemeChanged, DesktopThemeChanged };
  Kind kind;
  std::optional<Theme> theme{};  // ThemeChanged: the window's new theme; DesktopThemeChanged: the desktop's
  bool prevent_close = false;  // CloseRequested: set by a handler to keep the window
};

// Where a page's message comes from, as the engine knows it (never as the
// page says): the security origin of the document that sent it, and whether
// that document is the window's own or one in a frame inside it.
struct PageFrame {
  std::string origin;
  bool main_frame = true;
};

// The frame of the window's own page from the local scheme.
inline PageFrame app_page_frame() { return PageFrame{std::string(kAppOrigin), true}; }

// What the backend asks of the core. Called on the event-loop thread.
class WindowHost {
 public:
  virtual ~WindowHost() = default;
  // One message of a page: where it came from, `text` as the page sent it;
  // `reply` takes the answer text exactly once, on the event-loop thread.
  virtual void on_page_message(Window& from, const PageFrame& frame, std::string_view text,
                               std::function<void(std::string)> reply) = 0;
  virtual void on_window_event(Window& window, WindowEvent& event) = 0;
  virtual Result<std::optional<Asset>> on_asset_request(std::string_view path) = 0;
  virtual NavigationDecision on_navigation(Window& window, std::string_view url,
                                           NavigationKind kind, bool user_gesture) = 0;
  virtual void open_externally(std::string_view url) = 0;
};

// The tray icon's menu: items in display order; a separator has no id.
struct TrayMenuEntry {
  std::string id;
  std::string label;
  bool separator = false;
};

struct TrayConfig {
  std::string id;      // names the icon towards the desktop
  std::string title;   // also the tooltip where the desktop shows one
  const Icon* icon = nullptr;
  std::vector<TrayMenuEntry> menu;
  std::string secondary_activate_id;  // the item a middle click chooses
};

struct MessageDialogOptions {
  std::string title;
  std::string message;
  std::string kind = "info";    // "info", "warning", "error"
  std::string buttons = "ok";   // "ok", "ok_cancel", "yes_no"
};

struct FileDialogFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};

struct FileDialogOptions {
  bool save = false;
  std::string title;
  bool multiple = false;
  bool directory = false;
  std::vector<FileDialogFilter> filters;
  std::string default_path;
};

struct BackendOptions {
  std::string identifier;
  std::string data_dir;   // the web view's own storage (cookies, local storage)
  std::string cache_dir;
  bool automation = false;  // let a WebDriver session drive the windows
  // The engine's developer extras (the inspector from the page's menu); off
  // unless the application turns them on.
  bool developer_extras = false;
  // The pages' languages, most preferred first (navigator.languages, and the
  // order and names of native date fields); empty: the process locale's.
  std::vector<std::string> languages;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Takes the options; touches neither the display nor the web engine, so a
  // start that ends early (a second instance) never opens them. Called once,
  // on the thread that will run the loop.
  virtual Status init(const BackendOptions& options, WindowHost* host) = 0;

  // Opens the display and the web engine. Called once before run().
  virtual Status open() = 0;

  // Creates a window with its page; `init_script` runs in the page at document
  // start, before any script of the page.
  virtual Result<std::unique_ptr<Window>> create_window(const WindowConfig& config,
                                                        const std::string& init_script,
                                                        const Icon* icon) = 0;

  // Runs `fn` on the event-loop thread, later. Safe from any thread.
  virtual void post(std::function<void()> fn) = 0;
  // Runs `fn` on the event-loop thread once `ms` milliseconds have passed.
  // Event-loop thread only.
  virtual void post_after(unsigned ms, std::function<void()> fn) = 0;
  virtual bool on_loop_thread() const = 0;

  // Runs the loop on the calling thread; `on_ready` runs once, on that
  // thread, before any other work of the loop. Returns the exit code given to
  // exit().
  virtual int run(std::function<void()> on_ready) = 0;
  // Ends the loop with `code`. Safe from any thread; the first code wins.
  virtual void exit(int code) = 0;

  // Creates the tray icon with its menu; `on_menu` gets the id of every item
  // chosen. Where no tray host runs the icon is still made (it shows once a
  // host appears) and one warning line is printed.
  virtual Status create_tray(const TrayConfig& config, std::function<void(const std::string&)> on_menu) = 0;
  // Whether a tray host shows the icon now: false before create_tray and
  // while no host runs (a stock GNOME desktop has none). It follows hosts
  // that start or end while the program runs.
  virtual bool tray_icon_shown() const = 0;

  // A native message box over `parent` (or none); `done` gets true for OK or
  // Yes, false otherwise. It returns at once; the answer comes later, on the
  // event loop.
  virtual void message_dialog(Window* parent, const MessageDialogOptions& options,
                              std::function<void(bool)> done) = 0;
  // The system's file chooser; `done` gets the chosen paths, or none when the
  // user cancelled.
  virtual void file_dialog(Window* parent, const FileDialogOptions& options,
                           std::function<void(std::optional<std::vector<std::string>>)> done) = 0;

  // Whether the windows are on an X11 display, where a program may take a
  // key combination for the whole desktop and place its own windows; the
  // error says why not (a Wayland session without X11).
  virtual Status windows_on_x11() const = 0;

  // Whether a compositor draws the screen, so that a window's transparent
  // parts show what lies behind it; without one they come out black.
  virtual bool screen_composited() const = 0;

  virtual Result<CursorPosition> cursor_position() const = 0;
  virtual Result<std::optional<Monitor>> monitor_from_point(double x, double y) const = 0;

  // A short text naming the toolkit and web engine with their versions.
  virtual std::string engine_version() const = 0;

  // The desktop's own light or dark preference, whatever theme a window was
  // given; none when it cannot be read.
  virtual std::optional<Theme> desktop_theme() const { return std::nullopt; }
};

}  // namespace vimra::shell
