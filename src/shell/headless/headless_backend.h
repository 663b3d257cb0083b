// A backend without a window system: windows are records of their state, the
// event loop is a queue on the calling thread, and pages are whoever calls
// `call()`. Tests use it, and so do hosts that serve the bridge over a pipe.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/backend.h"

namespace vimra::shell {

class HeadlessWindow;

class HeadlessBackend final : public Backend {
 public:
  HeadlessBackend();
  ~HeadlessBackend() override;

  Status init(const BackendOptions& options, WindowHost* host) override;
  Status open() override { return {}; }
  Result<std::unique_ptr<Window>> create_window(const WindowConfig& config,
                                                const std::string& init_script,
                                                const Icon* icon) override;
  void post(std::function<void()> fn) override;
  // Kept until the test says the time has passed (`fire_timers`).
  void post_after(unsigned ms, std::function<void()> fn) override;
  bool on_loop_thread() const override;
  int run(std::function<void()> on_ready) override;
  void exit(int code) override;
  Status create_tray(const TrayConfig& config, std::function<void(const std::string&)> on_menu) override;
  bool tray_icon_shown() const override { return tray.has_value() && tray_host; }
  void message_dialog(Window* parent, const MessageDialogOptions& options, std::function<void(bool)> done) override;
  void file_dialog(Window* parent, const FileDialogOptions& options,
                   std::function<void(std::optional<std::vector<std::string>>)> done) override;
  Status windows_on_x11() const override { return x11; }
  bool screen_composited() const override { return composited; }
  Result<CursorPosition> cursor_position() const override;
  Result<std::optional<Monitor>> monitor_from_point(double x, double y) const override;
  std::string engine_version() const override { return "headless"; }

  // --- Test controls (event-loop thread unless said otherwise) ---

  // Lets every timer set by post_after run, as if its time had passed.
  void fire_timers();
  std::size_t timers_waiting() const;

  // Runs posted work until the queue is empty (for tests that drive the loop
  // themselves instead of calling run()). Returns false once exit() was called.
  bool run_pending();
  // Runs posted work until `done` holds or `timeout_ms` passes.
  bool run_until(const std::function<bool()>& done, int timeout_ms);

  // A page message from window `label`, answered with the reply text (or
  // nothing when the window does not exist or no answer came in time); by
  // default from the window's own page on the local scheme.
  std::optional<std::string> call(const std::string& label, const std::string& message,
                                  int timeout_ms = 5000, const PageFrame& frame = app_page_frame());
  void set_cursor(std::optional<CursorPosition> p) { cursor_ = p; }
  void set_monitors(std::vector<Monitor> monitors) { monitors_ = std::move(monitors); }
  HeadlessWindow* window(const std::string& label) const;
  WindowHost* host() const { return host_; }
  std::optional<int> exit_code() const;

  // The system's theme as windows without a theme of their own report it;
  // none: it cannot be read. Changing it tells every such window.
  void set_system_theme(std::optional<Theme> theme);
  std::optional<Theme> system_theme() const { return system_theme_; }
  std::optional<Theme> desktop_theme() const override { return system_theme_; }

  // The tray, once created; choose() simulates the user picking an item.
  std::optional<TrayConfig> tray;
  void choose_tray_item(const std::string& id) { if (tray_handler_) tray_handler_(id); }
  Status tray_failure;  // a test may make the next create_tray fail
  bool tray_host = true;  // whether a tray host shows the icon once made
  Status x11;           // a test may put the windows on Wayland alone
  bool composited = true;  // a test may take the compositor away

  // Dialogs: every one shown is recorded; the answer comes from these.
  std::vector<MessageDialogOptions> messages;
  std::vector<FileDialogOptions> file_dialogs;
  bool message_answer = true;
  std::optional<std::vector<std::string>> file_answer;

 private:
  friend class HeadlessWindow;
  WindowHost* host_ = nullptr;
  std::thread::id loop_thread_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::function<void()>> timers_;  // guarded by mu_
  std::optional<int> exit_code_;
  std::optional<CursorPosition> cursor_;
  std::vector<Monitor> monitors_;
  std::vector<HeadlessWindow*> windows_;
  std::optional<Theme> system_theme_ = Theme::Light;
  std::function<void(const std::string&)> tray_handler_;
};

class HeadlessWindow final : public Window {
 public:
  HeadlessWindow(HeadlessBackend* backend, WindowConfig config, std::string init_script);
  ~HeadlessWindow() override;

  const std::string& label() const override { return config_.label; }
  Status show() override;
  Status hide() override;
  Status unminimize() override;
  Status set_focus() override;
  Status set_title(std::string_view title) override;
  Status set_position(PhysicalPosition p) override;
  Status center() override;
  Status set_theme(std::optional<Theme> theme) override;
  Status set_title_bar_colors(const TitleBarColors& colors) override;
  Status set_size(LogicalSize s) override;
  Result<LogicalSize> inner_size() const override { return logical_size; }
  Result<double> scale_factor() const override { return 1.0; }
  Result<bool> is_focused() const override { return focused; }
  Result<std::string> title() const override { return title_text; }
  Result<Theme> theme_now() const;
  Result<Theme> theme() const override { return theme_now(); }
  Result<bool> is_visible() const override { return visible; }
  Result<bool> is_minimized() const override { return minimized; }
  Result<PhysicalSize> outer_size() const override { return size; }
  Result<Monitor> current_monitor() const override;
  std::string url() const override { return page_url; }
  void hold_keys() override { keys_held = true; }
  void release_keys() override { keys_held = false; }
  void deliver_event(const std::string& event, const Json& payload) override;

  // Simulates the user asking to close the window; true when it closed.
  bool request_close();

  // Observable state.
  WindowConfig config_;
  std::string init_script;
  std::string page_url;
  std::string title_text;
  LogicalSize logical_size;
  bool visible = false;
  bool minimized = false;
  bool focused = false;
  bool keys_held = false;
  std::optional<Theme> explicit_theme;
  PhysicalPosition position;
  PhysicalSize size;
  std::vector<std::string> requests;  // "show", "unminimize", "focus", ... in order
  std::vector<std::pair<std::string, Json>> events;
  std::vector<TitleBarColors> title_bar_colors;  // every colouring, in order
  Status title_bar_failure;                      // a test may make colouring fail
  bool closed = false;

 private:
  HeadlessBackend* backend_;
};

}  // namespace vimra::shell
