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
  bool on_loop_thread() const override;
  int run(std::function<void()> on_ready) override;
  void exit(int code) override;
  Result<CursorPosition> cursor_position() const override;
  Result<std::optional<Monitor>> monitor_from_point(double x, double y) const override;
  std::string engine_version() const override { return "headless"; }

  // --- Test controls (event-loop thread unless said otherwise) ---

  // Runs posted work until the queue is empty (for tests that drive the loop
  // themselves instead of calling run()). Returns false once exit() was called.
  bool run_pending();
  // Runs posted work until `done` holds or `timeout_ms` passes.
  bool run_until(const std::function<bool()>& done, int timeout_ms);

  // A page message from window `label`, answered with the reply text (or
  // nothing when the window does not exist or no answer came in time).
  std::optional<std::string> call(const std::string& label, const std::string& message,
                                  int timeout_ms = 5000);
  void set_cursor(std::optional<CursorPosition> p) { cursor_ = p; }
  void set_monitors(std::vector<Monitor> monitors) { monitors_ = std::move(monitors); }
  HeadlessWindow* window(const std::string& label) const;
  WindowHost* host() const { return host_; }
  std::optional<int> exit_code() const;

 private:
  friend class HeadlessWindow;
  WindowHost* host_ = nullptr;
  std::thread::id loop_thread_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::optional<int> exit_code_;
  std::optional<CursorPosition> cursor_;
  std::vector<Monitor> monitors_;
  std::vector<HeadlessWindow*> windows_;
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
  Result<bool> is_visible() const override { return visible; }
  Result<bool> is_minimized() const override { return minimized; }
  Result<PhysicalSize> outer_size() const override { return size; }
  Result<Monitor> current_monitor() const override;
  std::string url() const override { return page_url; }
  void deliver_event(const std::string& event, const Json& payload) override;

  // Simulates the user asking to close the window; true when it closed.
  bool request_close();

  // Observable state.
  WindowConfig config_;
  std::string init_script;
  std::string page_url;
  std::string title;
  bool visible = false;
  bool minimized = false;
  bool focused = false;
  std::optional<Theme> theme;
  PhysicalPosition position;
  PhysicalSize size;
  std::vector<std::string> requests;  // "show", "unminimize", "focus", ... in order
  std::vector<std::pair<std::string, Json>> events;
  bool closed = false;

 private:
  HeadlessBackend* backend_;
};

}  // namespace vimra::shell
