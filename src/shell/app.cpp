// The shell's core: assembly, the window registry, the bridge router, events
// and the local scheme. Nothing here knows a toolkit.
#include "shell/app.h"

#include <cstdio>
#include <utility>

#include "common/url.h"
#include "shell/bridge_script.h"
#include "shell/builtin_ops.h"
#include "shell/page_policy.h"

namespace vimra::shell {

// ---------------------------------------------------------------------------
// Error texts of the bridge

std::string command_not_found_error(const std::string& command) {
  return "kommandot " + command + " finns inte";
}

// The text names the full command, so a refusal of "group:op" reads "group:op stöds inte ...".
// invoke() uses it for an operation that passed the grant but that neither a service nor a
// built-in took.
std::string not_supported_error(const std::string& operation) {
  return operation + " stöds inte på den här plattformen";
}

std::string missing_argument_error(const std::string& command, const std::string& key) {
  return "ogiltigt anrop av " + command + ": argumentet " + key + " saknas";
}

// `expected` is a finished phrase from the reader of the argument: Args::text passes "en text",
// which gives "... argumentet key ska vara en text".
std::string invalid_argument_error(const std::string& command, const std::string& key,
                                   const std::string& expected) {
  return "ogiltigt anrop av " + command + ": argumentet " + key + " ska vara " + expected;
}

bool is_app_url(std::string_view url) {
  // The slash belongs to the prefix: without it, a longer host name that begins with the same
  // characters would match too. The bare origin with no slash after it does not match.
  std::string prefix = std::string(kAppOrigin) + "/";
  return url.substr(0, prefix.size()) == prefix;
}

namespace {

// Builds the reply envelope with a single key, {"ok":value} or {"err":value}. The raw path in
// on_page_message() writes the same "ok" form by hand, so the two must change together.
std::string encode_reply(bool ok, const Json& value) {
  Json reply = Json::object();
  reply[ok ? "ok" : "err"] = value;
  return dump_json(reply);
}

}  // namespace

// ---------------------------------------------------------------------------
// App

App::~App() {
  // Pages go before the services and state they may still be calling into.
  windows_.clear();
  // The explicit reset matters because members are destroyed in reverse order of declaration: left
  // to that, services_ and state_ would go before the pool. backend_ is declared earlier and still
  // exists here.
  tasks_.reset();
}

int App::run() {
  if (Status s = backend_->open(); !s) {
    std::fprintf(stderr, "fel vid start av %s: %s\n", context_.config.product_name.c_str(), s.error().c_str());
    return 101;
  }
  // start() runs inside the loop, so its failure cannot be returned directly. exit(101) asks the
  // backend to end the loop, and the code comes back as the result of this call.
  return backend_->run([this] {
    if (Status s = start(); !s) {
      std::fprintf(stderr, "%s\n", s.error().c_str());
      exit(101);
    }
  });
}

// An error from either step returns before started_ is set, so queued work stays queued and is not
// run against a half-built application.
Status App::start() {
  if (Status s = create_windows(); !s)
    return err("fel vid start av " + context_.config.product_name + ": " + s.error());
  if (setup_) {
    if (Status s = setup_(*this); !s) return err("startsteget misslyckades: " + s.error());
  }
  // Set before the queue is drained: when_started() called from a queued function now runs its
  // work at once, ahead of the entries still waiting. Calls made during the setup step were still
  // queued.
  started_ = true;
  // By index: work run here may ask for more.
  for (size_t i = 0; i < after_start_.size(); ++i) {
    // Moved into a local so that the running function does not live in a vector that could
    // reallocate under it.
    std::function<void()> fn = std::move(after_start_[i]);
    fn();
  }
  after_start_.clear();
  return {};
}

// A call from another thread posts itself to the loop and starts over there, so started_ and
// after_start_ are read and changed here on one thread and need no lock.
void App::when_started(std::function<void()> fn) {
  if (!backend_->on_loop_thread()) {
    backend_->post([this, fn = std::move(fn)]() mutable { when_started(std::move(fn)); });
    return;
  }
  if (started_) fn();
  else after_start_.push_back(std::move(fn));
}

// The window as the screen can show it: a transparent one only where a
// compositor draws the screen.
WindowConfig App::as_shown(const WindowConfig& config) const {
  // Works on a copy and leaves the configuration as declared. With transparent = true and no
  // compositor the copy says false, and callers give that same copy to both the window and
  // page_init_script(), so the two agree.
  WindowConfig shown = config;
  shown.transparent = config.transparent && backend_->screen_composited();
  return shown;
}

// Asking again for a window that exists returns it and creates nothing. The `create` flag is not
// consulted here, unlike in create_windows().
Result<Window*> App::create_window(std::string_view label) {
  if (Window* w = get_window(label)) return w;
  for (const WindowConfig& declared : context_.config.windows) {
    if (declared.label != label) continue;
    WindowConfig cfg = as_shown(declared);
    auto w = backend_->create_window(cfg, page_init_script(cfg), &context_.default_icon);
    if (!w) return err("kan inte skapa fönstret " + cfg.label + ": " + w.error());
    windows_.push_back(std::move(*w));
    // windows_ keeps ownership. The pointer survives growth of the vector, since the elements are
    // unique_ptrs, but ends when on_window_event() erases the destroyed window.
    return windows_.back().get();
  }
  return err("fönstret " + std::string(label) + " finns inte i konfigurationen");
}

Status App::create_windows() {
  for (const WindowConfig& declared : context_.config.windows) {
    if (!declared.create) continue;
    // Labels are the key for lookup and removal, so a second declaration with the same label fails
    // the start. Windows made before a failure stay in windows_.
    if (get_window(declared.label)) return err("fönstret " + declared.label + " finns redan");
    WindowConfig cfg = as_shown(declared);
    auto w = backend_->create_window(cfg, page_init_script(cfg), &context_.default_icon);
    if (!w) return err("kan inte skapa fönstret " + cfg.label + ": " + w.error());
    windows_.push_back(std::move(*w));
  }
  return {};
}

std::string App::page_init_script(const WindowConfig& config) const {
  std::string script = bridge_script(config.label, config.transparent);
  for (const Service& s : services_) {
    if (s.page_script.empty()) continue;
    // The newline ends a line comment that may close the preceding script, and the semicolon ends
    // a statement left open, so neither swallows the start of the next script.
    script += "\n;";
    script += s.page_script;
  }
  return script;
}

Window* App::get_window(std::string_view label) const {
  for (const auto& w : windows_)
    if (w->label() == label) return w.get();
  return nullptr;
}

// A snapshot of non-owning pointers in creation order; it does not follow windows that are added
// or removed later.
std::vector<Window*> App::windows() const {
  std::vector<Window*> out;
  for (const auto& w : windows_) out.push_back(w.get());
  return out;
}

void App::emit(const std::string& event, const Json& payload) {
  if (!backend_->on_loop_thread()) {
    // Event and payload are captured by copy, because the caller's references may be gone when the
    // loop gets to this. A caller on another thread therefore returns before delivery.
    backend_->post([this, event, payload] { emit(event, payload); });
    return;
  }
  for (const auto& w : windows_) w->deliver_event(event, payload);
}

void App::exit(int code) { backend_->exit(code); }

void App::dispatch_menu_event(const std::string& id) {
  for (const auto& h : menu_handlers_) h(*this, id);
}

Status App::create_tray(const TrayConfig& config, std::function<void(App&, const std::string&)> on_menu) {
  // The application's handlers run first, then the tray's own callback, which may be empty. The
  // closure holds `this`, so the tray must not report a choice after the App is gone.
  return backend_->create_tray(config, [this, on_menu = std::move(on_menu)](const std::string& id) {
    dispatch_menu_event(id);
    if (on_menu) on_menu(*this, id);
  });
}

void App::invoke(Invoke call) {
  call.app = this;
  // The first colon decides the route. A name without one goes to the application's handler and
  // never reaches the grant check; "a:b:c" splits into group "a" and operation "b:c".
  size_t colon = call.command.find(':');
  if (colon == std::string::npos) {
    // True from the handler means it has taken the call and its responder. False leaves the
    // responder untouched for the rejection below.
    if (invoke_handler_ && invoke_handler_(call)) return;
    call.responder.reject(command_not_found_error(call.command));
    return;
  }

  // A service operation: checked against the grant before any service sees it.
  if (context_.grant) {
    AccessDecision d = check_access(*context_.grant, call.command, call.window_label, /*local_page=*/true);
    if (!d.allowed) {
      call.responder.reject(d.refusal);
      return;
    }
    // The scopes found by the check travel with the call, so the operation can narrow what it does
    // to them.
    call.scopes = std::move(d.scopes);
  }
  std::string group = call.command.substr(0, colon);
  std::string op = call.command.substr(colon + 1);
  for (const Service& s : services_) {
    // The first registered service with this name and a handler takes the call for good, even for
    // an operation it does not know. Services come before the built-in operations, so one can take
    // over a built-in group; one without a handler is passed over.
    if (s.name == group && s.handle) {
      s.handle(*this, call, op);
      return;
    }
  }
  if (handle_builtin_operation(*this, call, group, op)) return;
  // Granted, but nothing on this platform carries it out.
  if (context_.grant) call.responder.reject(not_supported_error(call.command));
  else call.responder.reject(command_not_found_error(call.command));
}

void App::on_page_message(Window& from, const PageFrame& frame, std::string_view text,
                          std::function<void(std::string)> reply) {
  // A page from anywhere but our own files gets no access to the program: the
  // window must show one of them, and the call must come from that document
  // itself, not from a frame inside it, whatever its origin.
  if (!is_app_url(from.url()) || frame.origin != kAppOrigin) {
    reply(encode_reply(false, "sidan är inte programmets egen och får inte anropa det"));
    return;
  }
  if (!frame.main_frame) {
    reply(encode_reply(false, "en ram inuti sidan får inte anropa programmet"));
    return;
  }
  bool too_deep = false;
  Json message = parse_outside_json(text, too_deep);
  if (too_deep) {
    reply(encode_reply(false, "ogiltigt meddelande från sidan: " + too_deep_error()));
    return;
  }
  // The tests run left to right: the key is looked up only once the message is known to be an
  // object, and its type is read only once it is known to exist.
  if (message.is_discarded() || !message.is_object() || !message.contains("cmd") ||
      !message["cmd"].is_string()) {
    reply(encode_reply(false, "ogiltigt meddelande från sidan"));
    return;
  }
  // {"cmd":"x"} counts as a call with no arguments, but {"cmd":"x","args":null} is refused below,
  // since null is present and is not an object.
  Json args = message.contains("args") ? message["args"] : Json::object();
  if (!args.is_object()) {
    reply(encode_reply(false, "ogiltigt anrop av " + message["cmd"].get<std::string>() +
                                  ": argumenten ska vara ett objekt"));
    return;
  }

  Backend* backend = backend_.get();
  // Commands may answer from a worker thread; this brings the reply back to the loop thread. The
  // closure holds a plain pointer to the backend, so no answer may come after the App has gone.
  auto deliver = [backend, reply = std::move(reply)](std::string text) {
    if (backend->on_loop_thread()) {
      reply(std::move(text));
    } else {
      backend->post([reply, text = std::move(text)]() mutable { reply(std::move(text)); });
    }
  };
  auto sink = [deliver](bool ok, Json value) { deliver(encode_reply(ok, value)); };
  // A value that is JSON text already goes into the reply as it is, framed in
  // place (within the text's spare room, when it has some).
  auto raw = [deliver](std::string json_text) {
    // The text [1,2] becomes {"ok":[1,2]} without being parsed and dumped again. Nothing checks it
    // here, so the command must supply valid JSON.
    json_text.insert(0, R"({"ok":)");
    json_text += '}';
    deliver(std::move(json_text));
  };

  Invoke call;
  call.command = message["cmd"].get<std::string>();
  call.args = std::move(args);
  // The label comes from the window that received the message, not from the message itself, so a
  // page cannot have its access judged under another window's label.
  call.window_label = from.label();
  call.responder = Responder(std::move(sink), std::move(raw));
  invoke(std::move(call));
}

void App::on_window_event(Window& window, WindowEvent& event) {
  // By index: a handler may add another one.
  for (size_t i = 0; i < window_handlers_.size(); ++i) {
    // The handler is copied because adding another may reallocate the vector while this one runs.
    // The size is read anew each round, so a handler added now also sees this event, and changes
    // to `event` reach the later ones.
    WindowEventHandler h = window_handlers_[i];
    h(*this, window, event);
  }
  if (event.kind == WindowEvent::Kind::Destroyed) {
    // The toolkit has let go of the window; forget it once the signal is over.
    std::string label = window.label();
    // The label is captured by value, since the reference to the window may be dead when the task
    // runs. Removing the last window ends the program with 0, unless an earlier exit() has already
    // set the code.
    backend_->post([this, label] {
      std::erase_if(windows_, [&](const auto& w) { return w->label() == label; });
      if (windows_.empty()) exit(0);
    });
  }
}

Result<std::optional<Asset>> App::on_asset_request(std::string_view path) {
  if (!context_.assets) return std::optional<Asset>{};
  auto asset = load_asset(*context_.assets, path);
  // An error, an unknown path and a configuration without a policy pass through unchanged. The
  // order matters: the result must hold a value before the optional inside it is examined.
  if (!asset || !*asset || !context_.config.csp) return asset;
  // Every document gets the policy, with a nonce of its own.
  auto nonce = make_nonce();
  // Without a nonce the request fails rather than serving the page without its policy.
  if (!nonce) return err(nonce.error());
  apply_page_policy(**asset, *context_.config.csp, context_.script_hashes, *nonce);
  return asset;
}

// An https link in the same window opens externally after a user gesture and is refused without
// one; as a new window it opens externally either way. A URL without a scheme, or with one outside
// the four listed, is refused unless the first test allowed it.
NavigationDecision App::on_navigation(Window& window, std::string_view url, NavigationKind kind,
                                      bool user_gesture) {
  if (kind == NavigationKind::SameWindow && is_app_url(url)) return NavigationDecision::Allow;
  std::string scheme = url_scheme(url).value_or("");
  bool external = scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
  if (external && (user_gesture || kind == NavigationKind::NewWindow))
    return NavigationDecision::OpenExternally;
  return NavigationDecision::Refuse;
}

void App::open_externally(std::string_view url) {
  if (external_opener_) {
    external_opener_(url);
  } else {
    // A string_view need not end in a zero byte, so the length is passed along with the pointer.
    std::fprintf(stderr, "[varning] ingen öppnare för %.*s\n", static_cast<int>(url.size()), url.data());
  }
}

// ---------------------------------------------------------------------------
// Builder

Builder::Builder() : app_(new App()) {}

// Registration order counts three times: for starting, for the order of page scripts and for which
// service answers a name.
Builder& Builder::service(Service s) {
  app_->services_.push_back(std::move(s));
  return *this;
}

// A later call replaces the handler, as setup() does, while menu and window handlers accumulate
// and run in the order added.
Builder& Builder::invoke_handler(InvokeHandler h) {
  app_->invoke_handler_ = std::move(h);
  return *this;
}

Builder& Builder::on_menu_event(MenuEventHandler h) {
  app_->menu_handlers_.push_back(std::move(h));
  return *this;
}

Builder& Builder::on_window_event(WindowEventHandler h) {
  app_->window_handlers_.push_back(std::move(h));
  return *this;
}

Builder& Builder::setup(SetupHandler h) {
  app_->setup_ = std::move(h);
  return *this;
}

Result<Assembled> Builder::build(Context context, std::unique_ptr<Backend> backend,
                                 std::vector<std::string> args, BackendOptions options) {
  App& app = *app_;
  // Everything is in place before init() and the services' start functions run, since both are
  // handed the App. `backend` must not be null: it is used without a test.
  app.context_ = std::move(context);
  app.args_ = std::move(args);
  app.backend_ = std::move(backend);
  app.tasks_ = std::make_unique<TaskPool>();

  if (Status s = app.backend_->init(options, &app); !s) return err(s.error());

  for (Service& s : app.services_) {
    if (!s.start) continue;
    auto started = s.start(app);
    if (!started) return err("tjänsten " + s.name + " startade inte: " + started.error());
    // An exit code ends assembly at once and later services are not started. A service answering 0
    // gives {nullptr, 0}, and the App stays with the Builder, as it does after an error.
    if (*started) return Assembled{nullptr, **started};
  }
  // Ownership leaves the Builder here, so it must not be used again after a successful build.
  return Assembled{std::move(app_), std::nullopt};
}

}  // namespace vimra::shell
