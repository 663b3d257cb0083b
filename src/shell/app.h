// The application as the shell runs it: services started in registration
// order, managed state keyed by type, windows looked up by label, events to
// every page, the page bridge and the local scheme.
//
// Life of an application:
//   Builder b; b.service(...); b.manage(...); b.invoke_handler(...); b.setup(...);
//   auto assembled = b.build(context, backend, argv);   // services start here
//   if (assembled->exit_code) return *assembled->exit_code; // a service ended the start
//   return assembled->app->run();                        // windows, setup, loop
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "common/result.h"
#include "shell/backend.h"
#include "shell/context.h"
#include "shell/invoke.h"
#include "shell/json.h"
#include "shell/task_pool.h"
#include "shell/window.h"

namespace vimra::shell {

class App;

// A service of the shell. `start` runs at assembly, in registration order; it
// may end the start at once by answering an exit code (a second instance that
// handed over, say). `page_script` runs in every page at document start, after
// the bridge is defined. Calls named "<name>:<operation>" go to `handle`.
struct Service {
  std::string name;
  std::function<Result<std::optional<int>>(App&)> start{};
  std::string page_script{};
  std::function<void(App&, Invoke&, std::string_view operation)> handle{};
};

using MenuEventHandler = std::function<void(App&, const std::string& id)>;
using WindowEventHandler = std::function<void(App&, Window&, WindowEvent&)>;
using SetupHandler = std::function<Status(App&)>;

class StateRegistry {
 public:
  template <typename T>
  Status manage(std::shared_ptr<T> value) {
    std::lock_guard lk(mu_);
    auto [it, inserted] = values_.emplace(std::type_index(typeid(T)), std::move(value));
    if (!inserted)
      return err(std::string("tillstånd av typen ") + typeid(T).name() + " hanteras redan");
    return {};
  }
  template <typename T>
  std::shared_ptr<T> get() const {
    std::lock_guard lk(mu_);
    auto it = values_.find(std::type_index(typeid(T)));
    if (it == values_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex mu_;
  std::map<std::type_index, std::shared_ptr<void>> values_;
};

class App final : public WindowHost {
 public:
  ~App() override;

  // Creates the configured windows when the loop is ready, runs the setup step,
  // then serves until exit(). Returns the exit code.
  int run();

  // What run() does once the loop is up: creates the configured windows and
  // runs the setup step. The error is the report for a failed start. For hosts
  // that drive the loop themselves (tests, the bridge host).
  Status start();

  // Windows. Event-loop thread only.
  Window* get_window(std::string_view label) const;
  std::vector<Window*> windows() const;
  // Creates a configured window that start() left out (its `create` is
  // false), or finds it when it is there already. Event-loop thread only.
  Result<Window*> create_window(std::string_view label);

  // Runs `fn` on the event-loop thread once start() has made the windows and
  // run the setup step: at once when it has, else right after the setup step,
  // in the order given. Work that arrives early (a second start while this
  // one is still starting) is kept instead of finding no windows.
  void when_started(std::function<void()> fn);
  bool started() const { return started_; }

  // Sends an event to every page of every window. Safe from any thread.
  void emit(const std::string& event, const Json& payload);

  // Ends the event loop with `code`. Safe from any thread; the first wins.
  void exit(int code);

  void run_on_main(std::function<void()> fn) { backend_->post(std::move(fn)); }
  // Runs `fn` on the event-loop thread after `ms` milliseconds. Event-loop thread only.
  void run_after(unsigned ms, std::function<void()> fn) { backend_->post_after(ms, std::move(fn)); }
  bool on_main_thread() const { return backend_->on_loop_thread(); }
  TaskPool& tasks() { return *tasks_; }

  const Context& context() const { return context_; }
  const std::vector<std::string>& args() const { return args_; }
  Backend& backend() { return *backend_; }
  const StateRegistry& state() const { return state_; }
  template <typename T>
  std::shared_ptr<T> state() const { return state_.get<T>(); }

  // Set by the opener service: hands a URL to the system.
  void set_external_opener(std::function<void(std::string_view)> opener) {
    external_opener_ = std::move(opener);
  }

  // A menu item chosen anywhere in the process (the tray menu included).
  void dispatch_menu_event(const std::string& id);

  // Creates the tray icon. A chosen item reaches the application's menu
  // handlers and then `on_menu`. Event-loop thread only.
  Status create_tray(const TrayConfig& config, std::function<void(App&, const std::string&)> on_menu);

  // Adds a handler of window events while the application runs (the setup
  // step's theme follower). Event-loop thread only.
  void add_window_event_handler(WindowEventHandler h) { window_handlers_.push_back(std::move(h)); }

  // Routes one bridge call as a page would make it (used by the backends and
  // by hosts without a window system).
  void invoke(Invoke call);

  // WindowHost
  void on_page_message(Window& from, const PageFrame& frame, std::string_view text,
                       std::function<void(std::string)> reply) override;
  void on_window_event(Window& window, WindowEvent& event) override;
  Result<std::optional<Asset>> on_asset_request(std::string_view path) override;
  NavigationDecision on_navigation(Window& window, std::string_view url, NavigationKind kind,
                                   bool user_gesture) override;
  void open_externally(std::string_view url) override;

 private:
  friend class Builder;
  App() = default;

  std::string page_init_script(const WindowConfig& config) const;
  WindowConfig as_shown(const WindowConfig& config) const;
  Status create_windows();

  Context context_;
  std::vector<std::string> args_;
  std::unique_ptr<Backend> backend_;
  std::unique_ptr<TaskPool> tasks_;
  std::vector<Service> services_;
  StateRegistry state_;
  InvokeHandler invoke_handler_;
  std::vector<MenuEventHandler> menu_handlers_;
  std::vector<WindowEventHandler> window_handlers_;
  SetupHandler setup_;
  std::vector<std::unique_ptr<Window>> windows_;
  std::function<void(std::string_view)> external_opener_;
  bool started_ = false;
  std::vector<std::function<void()>> after_start_;
};

struct Assembled {
  std::unique_ptr<App> app;        // set unless a service ended the start
  std::optional<int> exit_code;    // set when a service ended the start
};

class Builder {
 public:
  Builder();

  Builder& service(Service s);
  template <typename T>
  Status manage(std::shared_ptr<T> value) {
    return app_->state_.manage<T>(std::move(value));
  }
  Builder& invoke_handler(InvokeHandler h);
  Builder& on_menu_event(MenuEventHandler h);
  Builder& on_window_event(WindowEventHandler h);
  Builder& setup(SetupHandler h);

  // Assembles the application and starts its services in registration order.
  Result<Assembled> build(Context context, std::unique_ptr<Backend> backend,
                          std::vector<std::string> args, BackendOptions options);

 private:
  std::unique_ptr<App> app_;
};

}  // namespace vimra::shell
