// The headless backend: an event loop that is a plain queue, and windows that
// only remember what was asked of them.
#include "shell/headless/headless_backend.h"

#include <algorithm>
#include <chrono>

namespace vimra::shell {

// Stands in for a desktop without drawing anything: work waits in a mutex-guarded queue, and
// windows log requests and keep the resulting state. Functions passed to post() run when run(),
// run_pending() or run_until() drains the queue, and dialog answers take the same path. Windows
// enter themselves in the backend's list, which label lookup and theme events walk. Events go
// straight to the host given to init(), so init() must come before any window is closed or themed.
HeadlessBackend::HeadlessBackend() : loop_thread_(std::this_thread::get_id()) {}
HeadlessBackend::~HeadlessBackend() = default;

Status HeadlessBackend::init(const BackendOptions&, WindowHost* host) {
  host_ = host;
  loop_thread_ = std::this_thread::get_id();
  return {};
}

Result<std::unique_ptr<Window>> HeadlessBackend::create_window(const WindowConfig& config,
                                                               const std::string& init_script,
                                                               const Icon*) {
  auto w = std::make_unique<HeadlessWindow>(this, config, init_script);
  return std::unique_ptr<Window>(std::move(w));
}

void HeadlessBackend::post(std::function<void()> fn) {
  {
    std::lock_guard lk(mu_);
    queue_.push_back(std::move(fn));
  }
  cv_.notify_all();
}

// The delay is ignored and no waiter is woken, because a timer becomes work only when
// fire_timers() moves it to the queue.
void HeadlessBackend::post_after(unsigned, std::function<void()> fn) {
  std::lock_guard lk(mu_);
  timers_.push_back(std::move(fn));
}

void HeadlessBackend::fire_timers() {
  std::vector<std::function<void()>> due;
  {
    std::lock_guard lk(mu_);
    // Taking the whole list first releases the mutex before post() locks it again. A timer set by
    // one of these callbacks waits for the next fire_timers().
    due.swap(timers_);
  }
  for (auto& fn : due) post(std::move(fn));
}

std::size_t HeadlessBackend::timers_waiting() const {
  std::lock_guard lk(mu_);
  return timers_.size();
}

bool HeadlessBackend::on_loop_thread() const { return std::this_thread::get_id() == loop_thread_; }

// Returns true once the queue is empty and false once an exit code is set. Exit is checked before
// each item, so work queued behind an exit() call stays unrun.
bool HeadlessBackend::run_pending() {
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lk(mu_);
      if (exit_code_) return false;
      if (queue_.empty()) return true;
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs with the mutex released, so the function may itself call post() or exit().
    fn();
  }
}

// The timeout bounds only the waiting; a long-running queued function is not interrupted. The
// condition is tested again only after a wake-up or at the deadline, so a change made on another
// thread needs a post() to be noticed promptly.
bool HeadlessBackend::run_until(const std::function<bool()>& done, int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (done()) return true;
    if (!run_pending()) return done();
    if (done()) return true;  // the work just run may have been what we waited for
    std::unique_lock lk(mu_);
    if (!cv_.wait_until(lk, deadline, [this] { return !queue_.empty() || exit_code_; })) return done();
  }
}

int HeadlessBackend::run(std::function<void()> on_ready) {
  loop_thread_ = std::this_thread::get_id();
  on_ready();
  for (;;) {
    if (!run_pending()) break;
    std::unique_lock lk(mu_);
    cv_.wait(lk, [this] { return !queue_.empty() || exit_code_; });
  }
  std::lock_guard lk(mu_);
  // The loop ends only when run_pending() has seen an exit code, and nothing here clears it, so
  // the optional holds a value.
  return *exit_code_;
}

void HeadlessBackend::exit(int code) {
  {
    std::lock_guard lk(mu_);
    // The first code wins: exit(3) followed by exit(0) makes run() return 3.
    if (!exit_code_) exit_code_ = code;
  }
  cv_.notify_all();
}

std::optional<int> HeadlessBackend::exit_code() const {
  std::lock_guard lk(mu_);
  return exit_code_;
}

Status HeadlessBackend::create_tray(const TrayConfig& config, std::function<void(const std::string&)> on_menu) {
  if (!tray_failure) return tray_failure;
  tray = config;
  tray_handler_ = std::move(on_menu);
  return {};
}

void HeadlessBackend::message_dialog(Window*, const MessageDialogOptions& options, std::function<void(bool)> done) {
  messages.push_back(options);
  // The answer is fixed at the time of the call, so changing message_answer afterwards affects
  // later dialogs only. The callback runs from the queue, after this method has returned.
  bool answer = message_answer;
  post([done = std::move(done), answer] { done(answer); });
}

void HeadlessBackend::file_dialog(Window*, const FileDialogOptions& options,
                                  std::function<void(std::optional<std::vector<std::string>>)> done) {
  file_dialogs.push_back(options);
  auto answer = file_answer;
  post([done = std::move(done), answer] { done(answer); });
}

void HeadlessBackend::set_system_theme(std::optional<Theme> theme) {
  system_theme_ = theme;
  if (!theme) return;
  // Walks a copy so that a handler creating a window does not disturb the iteration.
  for (HeadlessWindow* w : std::vector<HeadlessWindow*>(windows_)) {
    WindowEvent desktop{WindowEvent::Kind::DesktopThemeChanged};
    desktop.theme = theme;
    host_->on_window_event(*w, desktop);
    // A window with its own theme hears about the desktop change but keeps its look, so it gets no
    // ThemeChanged.
    if (w->explicit_theme) continue;
    WindowEvent e{WindowEvent::Kind::ThemeChanged};
    e.theme = theme;
    host_->on_window_event(*w, e);
  }
}

Result<CursorPosition> HeadlessBackend::cursor_position() const {
  if (!cursor_) return err("markörens läge går inte att läsa");
  return *cursor_;
}

Result<std::optional<Monitor>> HeadlessBackend::monitor_from_point(double x, double y) const {
  for (const Monitor& m : monitors_) {
    double left = m.position.x, top = m.position.y;
    // Right and bottom edges are exclusive: with left 0 and width 1920, x = 1920 belongs to the
    // neighbour. A point outside every monitor gives a successful but empty result.
    if (x >= left && y >= top && x < left + m.size.width && y < top + m.size.height)
      return std::optional<Monitor>(m);
  }
  return std::optional<Monitor>{};
}

std::optional<std::string> HeadlessBackend::call(const std::string& label, const std::string& message,
                                                 int timeout_ms, const PageFrame& frame) {
  HeadlessWindow* w = window(label);
  if (!w || !host_) return std::nullopt;
  // Shared with the callback because a reply may arrive after the timeout, when this call has
  // already returned.
  auto reply = std::make_shared<std::optional<std::string>>();
  host_->on_page_message(*w, frame, message, [reply](std::string text) { *reply = std::move(text); });
  run_until([&] { return reply->has_value(); }, timeout_ms);
  return *reply;
}

HeadlessWindow* HeadlessBackend::window(const std::string& label) const {
  for (HeadlessWindow* w : windows_)
    if (w->label() == label) return w;
  return nullptr;
}

// ---------------------------------------------------------------------------

HeadlessWindow::HeadlessWindow(HeadlessBackend* backend, WindowConfig config, std::string script)
    : config_(std::move(config)), init_script(std::move(script)), backend_(backend) {
  page_url = std::string(kAppOrigin) + "/" + config_.url;
  title_text = config_.title;
  logical_size = config_.size;
  visible = config_.visible;
  explicit_theme = config_.theme;
  // Logical units become pixels one to one; no scale factor is applied.
  size = {static_cast<uint32_t>(config_.size.width), static_cast<uint32_t>(config_.size.height)};
  backend_->windows_.push_back(this);
}

// Reaches into the backend's list, so the backend must outlive its windows.
HeadlessWindow::~HeadlessWindow() { std::erase(backend_->windows_, this); }

Status HeadlessWindow::show() {
  requests.push_back("show");
  visible = true;
  return {};
}
Status HeadlessWindow::hide() {
  requests.push_back("hide");
  visible = false;
  focused = false;
  return {};
}
Status HeadlessWindow::unminimize() {
  requests.push_back("unminimize");
  minimized = false;
  return {};
}
Status HeadlessWindow::set_focus() {
  requests.push_back("focus");
  focused = true;
  return {};
}
Status HeadlessWindow::set_title(std::string_view t) {
  requests.push_back("title");
  title_text = std::string(t);
  return {};
}
Status HeadlessWindow::set_position(PhysicalPosition p) {
  requests.push_back("position");
  position = p;
  return {};
}
Status HeadlessWindow::center() {
  requests.push_back("center");
  return {};
}
// Passing no theme makes the window follow the system theme again. No ThemeChanged event is raised
// from here.
Status HeadlessWindow::set_theme(std::optional<Theme> t) {
  requests.push_back("theme");
  explicit_theme = t;
  return {};
}
Status HeadlessWindow::set_size(LogicalSize s) {
  requests.push_back("size");
  logical_size = s;
  size = {static_cast<uint32_t>(s.width), static_cast<uint32_t>(s.height)};
  return {};
}

Status HeadlessWindow::set_title_bar_colors(const TitleBarColors& colors) {
  // Logged before the failure check, so a refused attempt appears in requests but not in
  // title_bar_colors.
  requests.push_back("title-bar");
  if (!title_bar_failure) return title_bar_failure;
  title_bar_colors.push_back(colors);
  return {};
}

Result<Theme> HeadlessWindow::theme_now() const {
  if (explicit_theme) return *explicit_theme;
  if (backend_->system_theme_) return *backend_->system_theme_;
  return err("temat går inte att läsa");
}

Result<Monitor> HeadlessWindow::current_monitor() const {
  if (backend_->monitors_.empty()) return err("fönstret ligger inte på någon skärm");
  return backend_->monitors_.front();
}

void HeadlessWindow::deliver_event(const std::string& event, const Json& payload) {
  events.emplace_back(event, payload);
}

bool HeadlessWindow::request_close() {
  WindowEvent e{WindowEvent::Kind::CloseRequested};
  backend_->host_->on_window_event(*this, e);
  // The host vetoes the close by setting prevent_close during the call above, which leaves the
  // window's state unchanged.
  if (e.prevent_close) return false;
  // State is updated before Destroyed is sent, so the handler sees a closed, hidden window. The
  // object stays in the backend's list until its destructor runs.
  closed = true;
  visible = false;
  WindowEvent destroyed{WindowEvent::Kind::Destroyed};
  backend_->host_->on_window_event(*this, destroyed);
  return true;
}

}  // namespace vimra::shell
