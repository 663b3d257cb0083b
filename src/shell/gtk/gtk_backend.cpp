// GTK 3 + WebKitGTK 4.1 implementation of the shell's backend.
//
// Security of the page:
//  - the embedded files are served under app://localhost, registered as a
//    secure and CORS-enabled scheme (crypto.subtle, randomUUID, clipboard);
//  - the bridge answers only pages whose address is on that scheme;
//  - no window navigates away from it: links to the web, mail and telephone
//    go to the system's handler, everything else is refused.
// When the environment carries WEBKIT_INSPECTOR_SERVER (a WebDriver session
// started us) automation is allowed and the session drives our own views.
#include "shell/gtk/gtk_backend.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <set>
#include <thread>

#include "common/library.h"
#include "shell/bridge_script.h"

namespace vimra::shell {
namespace {

// Declared ahead because the two classes refer to each other: a window keeps a pointer to its
// backend, and the backend keeps a list of its windows.
class GtkBackend;

// One top-level GTK window with one web view in it. The object can outlive its GTK window: when
// GTK destroys that, on_destroy clears window_ and view_, and later calls answer with an error or
// do nothing. GTK and WebKit call the static handlers with the object as `self`, so the destructor
// has to take the handlers away before the object goes.
class GtkShellWindow final : public Window {
 public:
  // Only stores its arguments. The GTK work, which can fail, is in build(), and the object has no
  // window until that has run.
  GtkShellWindow(GtkBackend* backend, const WindowConfig& config) : backend_(backend), config_(config) {}
  ~GtkShellWindow() override;

  Status build(WebKitWebContext* context, bool automation, const std::string& init_script,
               const Icon* icon);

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
  Status set_size(LogicalSize size) override;
  Result<LogicalSize> inner_size() const override;
  Result<double> scale_factor() const override;
  Result<bool> is_focused() const override;
  Result<std::string> title() const override;
  Result<Theme> theme() const override;
  Result<bool> is_visible() const override;
  Result<bool> is_minimized() const override;
  Result<PhysicalSize> outer_size() const override;
  Result<Monitor> current_monitor() const override;
  std::string url() const override;
  void deliver_event(const std::string& event, const Json& payload) override;
  void hold_keys() override;
  void release_keys() override;

  WebKitWebView* view() const { return view_; }
  GtkWidget* widget() const { return window_; }
  // Null once the window has been destroyed, so a dialog asked for by a closed window simply opens
  // without an owner.
  GtkWindow* gtk_window() const { return window_ ? GTK_WINDOW(window_) : nullptr; }
  // True while no theme of the window's own is set. system_theme_changed() asks this before it
  // sends ThemeChanged.
  bool follows_system_theme() const { return !explicit_theme_; }

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer self);
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                        gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                 gpointer self);
  static void on_view_close(WebKitWebView*, gpointer self);
  // The test that the public methods make before they touch GTK. on_destroy clears window_ and
  // view_ together, so a live window that was fully built has its view too.
  bool alive() const { return window_ != nullptr; }

  // Not owned. It is used right up to the destructor, which calls forget(), so the backend has to
  // outlive its windows.
  GtkBackend* backend_;
  WindowConfig config_;
  // GTK owns the toplevel. This pointer is cleared in on_destroy, whoever started the destruction.
  GtkWidget* window_ = nullptr;
  // Owned by window_ as its child, and cleared together with it.
  WebKitWebView* view_ = nullptr;
  // A reference of our own, released in the destructor. It carries the page's scripts and the
  // bridge's message handler.
  WebKitUserContentManager* content_ = nullptr;
  // Stays null for a window without decorations. set_title and set_title_bar_colors both test for
  // that.
  GtkWidget* header_ = nullptr;
  // Made at the first set_title_bar_colors and reloaded at later ones. It is registered for the
  // whole screen, so it has to be taken off the screen again in the destructor.
  GtkCssProvider* title_css_ = nullptr;
  // Empty means that the window follows the system's theme.
  std::optional<Theme> explicit_theme_;
  // Kept by on_window_state from the window manager's reports, so is_minimized() tells the last
  // state reported and not the last one asked for.
  bool minimized_ = false;
  void hold_size(LogicalSize size);
};

// Owns the web context, the portal proxy and the tray icon, and runs the GTK loop. The order of
// use is init(), open(), create_window() and run(): open() hands the host's files to WebKit and
// create_window() needs the context that open() makes. Windows are listed here but belong to the
// caller of create_window(). What the desktop reports (theme, tray host, keys) is kept here and
// shared by the windows.
class GtkBackend final : public Backend {
 public:
  ~GtkBackend() override;

  Status init(const BackendOptions& options, WindowHost* host) override;
  Status open() override;
  Result<std::unique_ptr<Window>> create_window(const WindowConfig& config,
                                                const std::string& init_script,
                                                const Icon* icon) override;
  void post(std::function<void()> fn) override;
  void post_after(unsigned ms, std::function<void()> fn) override;
  // loop_thread_ is first set in init() and again in run(), so the answer is meaningful before the
  // loop has started as well.
  bool on_loop_thread() const override { return std::this_thread::get_id() == loop_thread_; }
  int run(std::function<void()> on_ready) override;
  void exit(int code) override;
  Status create_tray(const TrayConfig& config, std::function<void(const std::string&)> on_menu) override;
  // Needs both halves: an icon that we made, and a host on the bus that draws it. Without the
  // second the icon exists but nobody sees it.
  bool tray_icon_shown() const override { return tray_ && tray_host_; }
  void message_dialog(Window* parent, const MessageDialogOptions& options, std::function<void(bool)> done) override;
  void file_dialog(Window* parent, const FileDialogOptions& options,
                   std::function<void(std::optional<std::vector<std::string>>)> done) override;
  Status windows_on_x11() const override;
  bool screen_composited() const override {
    GdkScreen* screen = gdk_screen_get_default();
    return screen && gdk_screen_is_composited(screen);
  }
  Result<CursorPosition> cursor_position() const override;
  Result<std::optional<Monitor>> monitor_from_point(double x, double y) const override;
  std::string engine_version() const override;
  std::optional<Theme> desktop_theme() const override { return system_theme(); }

  WindowHost* host() const { return host_; }
  Theme system_theme() const;
  // Called from the window's destructor. The key hold has two pointers to windows, the one it
  // holds for and the one that moved keys belong to. If either is this window, the whole hold
  // goes, so that no later key is sent through a dead pointer. For a window whose build() failed
  // the erase finds nothing.
  void forget(GtkShellWindow* w) {
    std::erase(windows_, w);
    if (keys_for_ == w || moved_to_ == w) drop_held_keys();
  }
  // The key hold (Window::hold_keys): one window at a time holds the keys of all.
  void hold_keys_for(GtkShellWindow* w);
  // Does nothing unless `w` is the window being held for, so a late call from another window
  // cannot end the hold.
  void release_keys_of(GtkShellWindow* w);
  // True when the key was taken into the hold.
  bool take_key(GtkShellWindow* from, GdkEventKey* event);
  void remember(GtkShellWindow* w) { windows_.push_back(w); }
  // May be null even when the list has entries: a window that GTK has destroyed stays in the list
  // until its object is deleted.
  WebKitWebView* first_view() const { return windows_.empty() ? nullptr : windows_.front()->view(); }
  // A view whose window is still there, if any.
  WebKitWebView* live_view() const {
    // Skips windows that are destroyed but still listed, since their view() is null.
    for (GtkShellWindow* w : windows_)
      if (w->view()) return w->view();
    return nullptr;
  }
  const BackendOptions& options() const { return options_; }

 private:
  static void serve_scheme(WebKitURISchemeRequest* request, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self);
  static void on_portal_proxy(GObject*, GAsyncResult* result, gpointer self);
  static void on_portal_read(GObject* proxy, GAsyncResult* result, gpointer self);
  static void on_portal_signal(GDBusProxy*, gchar* sender, gchar* signal, GVariant* params, gpointer self);
  static void on_gtk_theme_name(GObject*, GParamSpec*, gpointer self);
  void watch_system_theme();
  void system_theme_changed();

  // A copy, made in init(). open(), the tray and the windows read it later, when the caller's own
  // may be gone.
  BackendOptions options_;
  // Not owned. Every window event, page message, file request and navigation question goes to it.
  WindowHost* host_ = nullptr;
  // One context for all windows; made in open(), with one reference that the destructor gives
  // back.
  WebKitWebContext* context_ = nullptr;
  std::thread::id loop_thread_;
  // Set by the first exit(). Atomic, so that of several calls just one goes on, and run() can see
  // an exit that came before the loop.
  std::atomic<bool> exiting_{false};
  int exit_code_ = 0;
  bool loop_running_ = false;
  // Not owned; in the order in which the windows were built. build() adds a window as its last
  // steps begin, and forget() removes it.
  std::vector<GtkShellWindow*> windows_;
  // Non-null exactly while a hold is on: the window whose page is not yet ready for keys.
  GtkShellWindow* keys_for_ = nullptr;
  // Copies that we own, in the order the keys came. Each is freed with gdk_event_free, after the
  // replay or when the hold is dropped.
  std::vector<GdkEvent*> held_keys_;
  // Keys pressed in another window and handed to `moved_to_`, whose releases follow them.
  GtkShellWindow* moved_to_ = nullptr;
  // Hardware key codes, not key values: the code is the same at press and release, while the value
  // can change when a modifier goes up in between.
  std::set<guint16> moved_presses_;
  // X times: the newest key seen, and the newest before the hold began.
  guint32 last_key_time_ = 0;
  guint32 hold_after_ = 0;
  // The source id of the running time limit, 0 when there is none. It has to be zeroed whenever
  // the source ends, since removing an id that is gone is an error in GLib.
  guint hold_timer_ = 0;
  // The replay goes through the same window signals as a real key, and so comes back to
  // take_key(). This flag lets it through instead of holding it again.
  bool replaying_keys_ = false;
  void drop_held_keys();
  static gboolean on_hold_timeout(gpointer self);
  // Null until the portal's proxy has arrived, and for good when no proxy could be made.
  GDBusProxy* portal_ = nullptr;
  GCancellable* cancel_ = nullptr;  // the portal's questions still on their way
  std::optional<uint32_t> color_scheme_;  // the portal's: 0 none, 1 dark, 2 light
  AppIndicator* tray_ = nullptr;
  // Called with the id of the chosen menu entry.
  std::function<void(const std::string&)> tray_handler_;
  bool tray_host_ = false;   // a StatusNotifier watcher owns its name on the session bus
  guint tray_host_watch_ = 0;
};

// GDK gives a monitor in logical units; the shell's Monitor is in physical pixels. Position and
// size are both multiplied: at scale 2, a monitor at x 1920 with width 1280 becomes x 3840 and
// width 2560. cursor_position() scales in the same way, so that a pointer and a monitor can be
// compared.
Monitor monitor_of(GdkMonitor* m) {
  GdkRectangle g;
  gdk_monitor_get_geometry(m, &g);
  int scale = gdk_monitor_get_scale_factor(m);
  Monitor out;
  out.position = {g.x * scale, g.y * scale};
  out.size = {static_cast<uint32_t>(g.width * scale), static_cast<uint32_t>(g.height * scale)};
  out.scale_factor = scale;
  return out;
}

// ---------------------------------------------------------------------------
// GtkBackend

GtkBackend::~GtkBackend() {
  // Frees the held events and ends the time limit, whose callback has this object as its data.
  drop_held_keys();
  // The watch's callbacks write to tray_host_, so they must stop before the object is gone.
  if (tray_host_watch_) g_bus_unwatch_name(tray_host_watch_);
  if (tray_) g_object_unref(tray_);
  if (cancel_) {
    // Questions still on their way now end in failure, and on_portal_proxy and on_portal_read
    // return on failure before they look at `self`. That is what lets their callbacks arrive after
    // this destructor.
    g_cancellable_cancel(cancel_);
    g_object_unref(cancel_);
  }
  if (portal_) {
    // Disconnected as well as released: others may still hold a reference to the proxy, and it
    // would then go on calling on_portal_signal with a dead pointer.
    g_signal_handlers_disconnect_by_data(portal_, this);
    g_object_unref(portal_);
  }
  if (context_) g_object_unref(context_);
}

// Only remembers what it is given; nothing is asked of the display yet. That comes in open(),
// which can fail.
Status GtkBackend::init(const BackendOptions& options, WindowHost* host) {
  options_ = options;
  host_ = host;
  loop_thread_ = std::this_thread::get_id();
  return {};
}

Status GtkBackend::open() {
  const BackendOptions& options = options_;
  // Set before GTK starts, because GTK takes the program's name, by which the desktop knows the
  // windows, from here.
  g_set_prgname(options.identifier.c_str());
  // X11 first wherever there is one (a Wayland session runs an X server for
  // older programs): the quick-entry shortcut and placing the panel under the
  // pointer need it. GDK_BACKEND, when set, still decides.
  gdk_set_allowed_backends("x11,wayland");
  if (!gtk_init_check(nullptr, nullptr))
    return err("kan inte öppna skärmen (är DISPLAY satt?)");

  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", options.data_dir.c_str(), "base-cache-directory",
      options.cache_dir.c_str(), nullptr);
  // The context keeps a reference of its own to the data manager, so ours is given back at once.
  context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // The model that caches least. The pages come from the program itself, and serve_scheme marks
  // its answers "no-store" too.
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  if (!options.languages.empty()) {
    std::vector<const gchar*> languages;
    for (const std::string& language : options.languages) languages.push_back(language.c_str());
    // WebKit reads the list until a null pointer. The entries point into the strings of options_,
    // so no text is copied here.
    languages.push_back(nullptr);
    webkit_web_context_set_preferred_languages(context_, languages.data());
  }

  std::string scheme(kAppScheme);
  // Registered with `this` as data: each request for an embedded file comes to serve_scheme, which
  // asks the host. That is why init() has to have set host_ first, and why this is done before any
  // window loads its page.
  webkit_web_context_register_uri_scheme(context_, scheme.c_str(), &GtkBackend::serve_scheme, this,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  // Pages have to count as a secure context, or WebKit withholds functions such as crypto.subtle
  // from them.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  watch_system_theme();

  // Allowed on the context here, and marked on each view in build(); a session needs both to drive
  // our windows.
  if (options.automation) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(&GtkBackend::on_automation_started), this);
  }
  return {};
}

void GtkBackend::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  auto* backend = static_cast<GtkBackend*>(self);
  WebKitApplicationInfo* info = webkit_application_info_new();
  // The name is what the session compares with the browser it asked for.
  webkit_application_info_set_name(info, backend->options_.identifier.c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(&GtkBackend::on_automation_create_view), self);
}

WebKitWebView* GtkBackend::on_automation_create_view(WebKitAutomationSession*, gpointer self) {
  // The session drives the windows we already have; it starts in the first.
  return static_cast<GtkBackend*>(self)->first_view();
}

// Answers one request for a file of the page. Each way out finishes the request once, with an
// error or with a response, as the page would otherwise wait for it. The host decides what exists;
// this method only checks the address and turns the asset into a WebKit response with its headers.
void GtkBackend::serve_scheme(WebKitURISchemeRequest* request, gpointer self) {
  auto* backend = static_cast<GtkBackend*>(self);
  const char* host = nullptr;
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!is_app_url(uri ? uri : "")) host = "okänd värd";
  if (host) {
    GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "okänd adress");
    webkit_uri_scheme_request_finish_error(request, e);
    g_error_free(e);
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto asset = backend->host_->on_asset_request(path ? path : "/");
  // Two different failures: the host could not answer, which has a text of its own, or it answered
  // that there is no such file, for which the text is made here. Both reach the page as "not
  // found".
  if (!asset || !*asset) {
    std::string msg = asset ? std::string("hittar inte ") + (path ? path : "/") : asset.error();
    GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, msg.c_str());
    webkit_uri_scheme_request_finish_error(request, e);
    g_error_free(e);
    return;
  }
  Asset& a = **asset;
  // g_bytes_new copies, so the stream can be read after `asset` has gone out of scope at the end
  // of this call.
  GBytes* bytes = g_bytes_new(a.bytes.data(), a.bytes.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(a.bytes.size()));
  webkit_uri_scheme_response_set_content_type(response, a.mime_type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", a.mime_type.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  // Holds the page to the type given above: a file is not run as script because its content looks
  // like one.
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  // An asset without a policy gets no such header, rather than an empty one.
  if (!a.content_security_policy.empty())
    soup_message_headers_append(headers, "Content-Security-Policy", a.content_security_policy.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The request keeps what it needs of the response and its stream; these three lines give back
  // the references made in this method.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

Result<std::unique_ptr<Window>> GtkBackend::create_window(const WindowConfig& config,
                                                          const std::string& init_script,
                                                          const Icon* icon) {
  auto w = std::make_unique<GtkShellWindow>(this, config);
  // When the build fails, `w` is destroyed on the way out, and its destructor takes down whatever
  // had been made. No half-built window is left in the list, since build() calls remember() after
  // its last possible failure.
  if (Status s = w->build(context_, options_.automation, init_script, icon); !s) return err(s.error());
  return std::unique_ptr<Window>(std::move(w));
}

// Runs `fn` on the loop's thread in a later round, also when called from another thread, as GLib
// allows sources to be added from anywhere. The function is boxed on the heap because GLib passes
// a single pointer.
void GtkBackend::post(std::function<void()> fn) {
  auto* boxed = new std::function<void()>(std::move(fn));
  // An idle source, but at the default priority: at the usual idle priority, posted work would
  // wait behind redrawing.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// As post(), but after at least `ms` milliseconds; a busy loop makes it later. There is no handle
// to take it back with, so `fn` has to check for itself whether its work is still wanted.
void GtkBackend::post_after(unsigned ms, std::function<void()> fn) {
  auto* boxed = new std::function<void()>(std::move(fn));
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, ms,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

int GtkBackend::run(std::function<void()> on_ready) {
  loop_thread_ = std::this_thread::get_id();
  // Before the loop's first round, not in a callback it gets to later: the
  // windows' pages start loading that much sooner.
  on_ready();
  // on_ready may already have called exit(), for instance when no window could be made. The loop
  // is then not entered at all, and the code given to exit() is returned directly.
  if (!exiting_.load()) {
    loop_running_ = true;
    gtk_main();
    loop_running_ = false;
  }
  return exit_code_;
}

void GtkBackend::exit(int code) {
  // The first call decides: after exit(2), an exit(0) that follows changes nothing.
  if (exiting_.exchange(true)) return;
  exit_code_ = code;
  post([] {
    // Posted so that it runs on the loop's own thread. The level is tested because gtk_main_quit
    // is an error when no loop runs.
    if (gtk_main_level() > 0) gtk_main_quit();
  });
}


// --- The system's light or dark preference -------------------------------
//
// The desktop's appearance setting comes from the settings portal
// (org.freedesktop.appearance color-scheme); where no portal answers, a GTK
// theme whose name says "dark" counts as dark.

namespace {
// Peels off variants inside variants until a plain value is left. Takes over the caller's
// reference and returns a new one, so the caller releases only the result. The portal's Read wraps
// its answer twice: <<uint32 1>> comes out as uint32 1. Null goes in and out unchanged.
GVariant* unwrap(GVariant* v) {
  while (v && g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(v);
    g_variant_unref(v);
    v = inner;
  }
  return v;
}
}  // namespace

void GtkBackend::watch_system_theme() {
  // Asked without waiting for the answer, so the windows are not held up: until
  // it comes, the GTK theme's name decides, and an answer that says otherwise
  // is a change of the system's theme like any other.
  cancel_ = g_cancellable_new();
  g_dbus_proxy_new_for_bus(G_BUS_TYPE_SESSION, G_DBUS_PROXY_FLAGS_DO_NOT_LOAD_PROPERTIES, nullptr,
                           "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                           "org.freedesktop.portal.Settings", cancel_, &GtkBackend::on_portal_proxy, this);
  if (GtkSettings* settings = gtk_settings_get_default())
    g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(&GtkBackend::on_gtk_theme_name), this);
}

// A failure (no portal, or the backend ended and cancelled) leaves the backend
// untouched: it may be gone.
void GtkBackend::on_portal_proxy(GObject*, GAsyncResult* result, gpointer self) {
  GError* error = nullptr;
  GDBusProxy* proxy = g_dbus_proxy_new_for_bus_finish(result, &error);
  if (!proxy) {
    g_clear_error(&error);
    return;
  }
  // Only now is `self` looked at: an answer without error means that nothing was cancelled, and so
  // that the backend is still there.
  auto* backend = static_cast<GtkBackend*>(self);
  backend->portal_ = proxy;
  // Listening starts before the question is sent, so a change made while the answer is on its way
  // is not missed.
  g_signal_connect(proxy, "g-signal", G_CALLBACK(&GtkBackend::on_portal_signal), self);
  // Does not start a portal that is not running, and gives up after 500 ms. In either case
  // color_scheme_ stays empty and the GTK theme's name goes on deciding.
  g_dbus_proxy_call(proxy, "Read", g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"),
                    G_DBUS_CALL_FLAGS_NO_AUTO_START, 500, backend->cancel_, &GtkBackend::on_portal_read, self);
}

void GtkBackend::on_portal_read(GObject* proxy, GAsyncResult* result, gpointer self) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_proxy_call_finish(G_DBUS_PROXY(proxy), result, &error);
  if (!reply) {
    g_clear_error(&error);
    return;
  }
  auto* backend = static_cast<GtkBackend*>(self);
  GVariant* value = unwrap(g_variant_get_child_value(reply, 0));
  if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) {
    // The theme is compared before and after, because the windows have already been shown with the
    // guess from the GTK theme's name. With "Adwaita-dark" and the answer 1 both are dark and
    // nobody is told; with the answer 2 the windows hear of a change to light.
    Theme before = backend->system_theme();
    backend->color_scheme_ = g_variant_get_uint32(value);
    if (backend->system_theme() != before) backend->system_theme_changed();
  }
  if (value) g_variant_unref(value);
  g_variant_unref(reply);
}

void GtkBackend::on_portal_signal(GDBusProxy*, gchar*, gchar* signal, GVariant* params, gpointer self) {
  auto* backend = static_cast<GtkBackend*>(self);
  if (g_strcmp0(signal, "SettingChanged") != 0) return;
  const gchar* ns = nullptr;
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  // The two strings are borrowed from `params` and are not freed. `value` is a reference of our
  // own, which unwrap() may exchange for another; the last line releases whichever is left.
  g_variant_get(params, "(&s&sv)", &ns, &key, &value);
  // The signal comes for every setting in the portal, so both the group and the key have to match.
  if (g_strcmp0(ns, "org.freedesktop.appearance") == 0 && g_strcmp0(key, "color-scheme") == 0) {
    value = unwrap(value);
    if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) {
      backend->color_scheme_ = g_variant_get_uint32(value);
      backend->system_theme_changed();
    }
  }
  if (value) g_variant_unref(value);
}

void GtkBackend::on_gtk_theme_name(GObject*, GParamSpec*, gpointer self) {
  auto* backend = static_cast<GtkBackend*>(self);
  // When the portal has said dark or light, the GTK theme's name has no say. It counts only when
  // the portal gave no answer or answered 0, no preference.
  if (!backend->color_scheme_ || *backend->color_scheme_ == 0) backend->system_theme_changed();
}

// The portal first, then the name. An empty color_scheme_ is equal to neither 1 nor 2, so it falls
// through to the name, as do 0 and unknown values. The name is compared in lower case:
// "Adwaita-dark" and "Yaru-Dark" both give dark, "Adwaita" gives light.
Theme GtkBackend::system_theme() const {
  if (color_scheme_ == 1u) return Theme::Dark;
  if (color_scheme_ == 2u) return Theme::Light;
  gchar* name = nullptr;
  if (GtkSettings* settings = gtk_settings_get_default()) g_object_get(settings, "gtk-theme-name", &name, nullptr);
  std::string theme = name ? name : "";
  g_free(name);
  // By way of unsigned char, since tolower is undefined for negative values, which the bytes of a
  // non-ASCII name can be.
  for (char& c : theme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return theme.find("dark") != std::string::npos ? Theme::Dark : Theme::Light;
}

void GtkBackend::system_theme_changed() {
  Theme now = system_theme();
  // Goes through a copy of the list: the host's handlers may open or close windows, which changes
  // windows_ and would break a loop over it.
  for (GtkShellWindow* w : std::vector<GtkShellWindow*>(windows_)) {
    // Sent to every window, also one with a theme of its own: it tells what the desktop has.
    // ThemeChanged, below, tells what the window itself should look like, and so goes only to
    // windows that follow the system.
    WindowEvent desktop{WindowEvent::Kind::DesktopThemeChanged};
    desktop.theme = now;
    host_->on_window_event(*w, desktop);
    if (!w->follows_system_theme()) continue;
    WindowEvent e{WindowEvent::Kind::ThemeChanged};
    e.theme = now;
    host_->on_window_event(*w, e);
  }
}

// --- The tray icon ---------------------------------------------------------

namespace {

// The icon as a PNG file where the indicator can name it; the folder is the
// application's private one under the runtime directory.
Result<std::string> write_tray_icon(const std::string& identifier, const Icon& icon) {
  std::string folder = std::string(g_get_user_runtime_dir()) + "/" + identifier + "/tray";
  // Succeeds also when the folder is already there. Mode 0700 keeps other users out of it.
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) return err("kan inte skapa " + folder);
  GBytes* px = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  // Four bytes a pixel, with alpha, and rows without padding, hence the row length of width times
  // 4: 256 bytes for an icon 64 wide.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(px, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                                static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
  // The name without ".png" has to be the icon_name that create_tray() builds, as the indicator
  // looks the icon up by name in this folder.
  std::string file = folder + "/" + identifier + "-tray.png";
  GError* error = nullptr;
  bool saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, nullptr);
  g_object_unref(pixbuf);
  g_bytes_unref(px);
  if (!saved) {
    std::string cause = error ? error->message : "okänt fel";
    g_clear_error(&error);
    return err("kan inte skriva " + file + ": " + cause);
  }
  // The folder and not the file: the indicator wants a place to search and a name.
  return folder;
}

// libayatana-appindicator, with the menu libraries it brings (dbusmenu, ido,
// indicator), is opened when the tray icon is made rather than mapped at the
// program's start, where its libraries took a few milliseconds before any
// window. Its header gives the types; null when it cannot be opened.
struct Indicator {
  AppIndicator* (*new_with_path)(const gchar*, const gchar*, AppIndicatorCategory, const gchar*);
  void (*set_title)(AppIndicator*, const gchar*);
  void (*set_icon_full)(AppIndicator*, const gchar*, const gchar*);
  void (*set_menu)(AppIndicator*, GtkMenu*);
  void (*set_secondary_activate_target)(AppIndicator*, GtkWidget*);
  void (*set_status)(AppIndicator*, AppIndicatorStatus);
};

// Opens the library at the first call and remembers the outcome, a failure too, so a missing
// library is reported once and not tried again. Either all the functions were found or null is
// returned; a caller need not test them one by one. The library stays open, as the pointers are
// used for as long as the program runs.
const Indicator* indicator() {
  static Indicator f{};
  static const Indicator* loaded = [] {
    void* library = open_library("libayatana-appindicator3.so.1");
    if (!library) {
      std::fprintf(stderr, "[varning] libayatana-appindicator3 kunde inte öppnas: %s\n", dlerror());
      return static_cast<const Indicator*>(nullptr);
    }
    // Stops at the first function that is missing; a table filled in part is never handed out.
    bool all = take_function(library, "app_indicator_new_with_path", f.new_with_path) &&
               take_function(library, "app_indicator_set_title", f.set_title) &&
               take_function(library, "app_indicator_set_icon_full", f.set_icon_full) &&
               take_function(library, "app_indicator_set_menu", f.set_menu) &&
               take_function(library, "app_indicator_set_secondary_activate_target", f.set_secondary_activate_target) &&
               take_function(library, "app_indicator_set_status", f.set_status);
    return all ? static_cast<const Indicator*>(&f) : nullptr;
  }();
  return loaded;
}

// The bus name of the tray host that shows StatusNotifier icons.
constexpr const char* kTrayHostName = "org.kde.StatusNotifierWatcher";

// Whether a tray host (a StatusNotifier watcher) runs on the session bus;
// the text says why not.
std::optional<std::string> missing_tray_host() {
  // An empty result means that all is well; a text means that no icon will show. The question is
  // asked synchronously, with a limit of 1000 ms, so the caller waits that long at most for the
  // bus's reply.
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::string cause = error ? error->message : "okänt fel";
    g_clear_error(&error);
    return "ingen sessionsbuss (" + cause + ")";
  }
  // Asks the bus itself whether the name has an owner, which does not start a host that is not
  // running.
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner",
                                                g_variant_new("(s)", kTrayHostName),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, &error);
  g_object_unref(bus);
  if (!reply) {
    std::string cause = error ? error->message : "okänt fel";
    g_clear_error(&error);
    return "sessionsbussen svarar inte (" + cause + ")";
  }
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  if (!owned) return std::string("inget program visar systemfältets ikoner");
  return std::nullopt;
}

}  // namespace

// Makes the icon file, then the menu, then the indicator, and stores the handler once the
// indicator exists. An error before that leaves tray_ null, so the call can be made again. A
// missing tray host is not an error: the icon is made all the same and appears if a host starts
// later.
Status GtkBackend::create_tray(const TrayConfig& config, std::function<void(const std::string&)> on_menu) {
  if (tray_) return err("ikonen i systemfältet finns redan");
  std::string icon_dir;
  // The desktop theme's general icon for a program, used when the configuration has none of its
  // own.
  std::string icon_name = "application-x-executable";
  if (config.icon && config.icon->width) {
    auto dir = write_tray_icon(options_.identifier, *config.icon);
    if (!dir) return err(dir.error());
    icon_dir = *dir;
    icon_name = options_.identifier + "-tray";
  }

  GtkWidget* menu = gtk_menu_new();
  GtkWidget* secondary = nullptr;
  for (const TrayMenuEntry& entry : config.menu) {
    GtkWidget* item = entry.separator ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(entry.label.c_str());
    if (!item) {
      gtk_widget_destroy(menu);
      return err("kan inte skapa menyvalet " + entry.label);
    }
    if (!entry.separator) {
      // The id goes with the menu item as a copy, which g_free releases when the item is
      // destroyed; `config` need not live on for the clicks.
      g_object_set_data_full(G_OBJECT(item), "vimra-id", g_strdup(entry.id.c_str()), g_free);
      g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* item, gpointer self) {
                         auto* backend = static_cast<GtkBackend*>(self);
                         const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "vimra-id"));
                         if (backend->tray_handler_ && id) backend->tray_handler_(id);
                       }),
                       this);
      // The indicator takes an entry of its own menu as the target of a secondary click, so it has
      // to be picked out here. Separators are never candidates.
      if (entry.id == config.secondary_activate_id) secondary = item;
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  // Menu items start out hidden, and the indicator shows just the visible ones.
  gtk_widget_show_all(menu);

  const Indicator* ind = indicator();
  // Without an icon file there is no folder to name, and the indicator searches the desktop's own
  // icon themes.
  tray_ = ind ? ind->new_with_path(config.id.c_str(), icon_name.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                   icon_dir.empty() ? nullptr : icon_dir.c_str())
              : nullptr;
  if (!tray_) {
    gtk_widget_destroy(menu);
    return err("kan inte skapa ikonen i systemfältet");
  }
  tray_handler_ = std::move(on_menu);
  ind->set_title(tray_, config.title.c_str());
  ind->set_icon_full(tray_, icon_name.c_str(), config.title.c_str());
  ind->set_menu(tray_, GTK_MENU(menu));
  if (secondary) ind->set_secondary_activate_target(tray_, secondary);
  // A new indicator is passive, which hosts do not show. It is made active last, when title, icon
  // and menu are in place.
  ind->set_status(tray_, APP_INDICATOR_STATUS_ACTIVE);

  auto why = missing_tray_host();
  // Asked at once, so that tray_icon_shown() is right as soon as this method returns; the watch
  // below gives its first report in a later round of the loop.
  tray_host_ = !why;
  if (why) std::fprintf(stderr, "[varning] ikonen i systemfältet syns inte: %s\n", why->c_str());
  // A host (a panel, a desktop extension) may start or end later; the close
  // question tells the user how to get back by what shows now.
  tray_host_watch_ = g_bus_watch_name(
      G_BUS_TYPE_SESSION, kTrayHostName, G_BUS_NAME_WATCHER_FLAGS_NONE,
      +[](GDBusConnection*, const gchar*, const gchar*, gpointer self) { static_cast<GtkBackend*>(self)->tray_host_ = true; },
      +[](GDBusConnection*, const gchar*, gpointer self) { static_cast<GtkBackend*>(self)->tray_host_ = false; }, this,
      nullptr);
  return {};
}

// --- Dialogs ---------------------------------------------------------------

void GtkBackend::message_dialog(Window* parent, const MessageDialogOptions& o, std::function<void(bool)> done) {
  // The cast relies on the parent having been made by this backend, whose windows are all
  // GtkShellWindow.
  GtkWindow* owner = parent ? static_cast<GtkShellWindow*>(parent)->gtk_window() : nullptr;
  GtkMessageType type = o.kind == "error" ? GTK_MESSAGE_ERROR : o.kind == "warning" ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO;
  // The message goes in as an argument to "%s", so a percent sign in it is shown as it is and not
  // read as a format.
  GtkWidget* dialog = gtk_message_dialog_new(owner, GTK_DIALOG_DESTROY_WITH_PARENT, type, GTK_BUTTONS_NONE, "%s",
                                             o.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), o.title.c_str());
  if (o.buttons == "yes_no") {
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "Nej", GTK_RESPONSE_NO, "Ja", GTK_RESPONSE_YES, nullptr);
  } else if (o.buttons == "ok_cancel") {
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "Avbryt", GTK_RESPONSE_CANCEL, "OK", GTK_RESPONSE_OK, nullptr);
  } else {
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "OK", GTK_RESPONSE_OK, nullptr);
  }
  // Modal only with an owner: without one there is no window of ours that it belongs to.
  gtk_window_set_modal(GTK_WINDOW(dialog), owner != nullptr);
  auto* boxed = new std::function<void(bool)>(std::move(done));
  g_signal_connect_data(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                          auto* cb = static_cast<std::function<void(bool)>*>(data);
                          // Any other response counts as no. Escape and the close button give
                          // GTK_RESPONSE_DELETE_EVENT, and so false.
                          bool yes = response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES;
                          // The dialog goes before the callback runs, so a callback that opens
                          // another dialog does not put it on top of this one. The closure, and
                          // `cb` with it, stays until the handler has returned.
                          gtk_widget_destroy(GTK_WIDGET(d));
                          if (*cb) (*cb)(yes);
                          *cb = nullptr;  // one answer; the closure itself goes with the signal
                        }),
                        boxed, +[](gpointer data, GClosure*) { delete static_cast<std::function<void(bool)>*>(data); },
                        GConnectFlags(0));
  gtk_widget_show(dialog);
}

void GtkBackend::file_dialog(Window* parent, const FileDialogOptions& o,
                             std::function<void(std::optional<std::vector<std::string>>)> done) {
  GtkWindow* owner = parent ? static_cast<GtkShellWindow*>(parent)->gtk_window() : nullptr;
  // Saving goes before choosing a folder when both are asked for.
  GtkFileChooserAction action = o.save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : o.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                              : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(o.title.c_str(), owner, action,
                                                              o.save ? "Spara" : "Öppna", "Avbryt");
  GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
  // Several files can be chosen only when opening; a save has one target.
  gtk_file_chooser_set_select_multiple(fc, o.multiple && !o.save);
  if (o.save) gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
  if (!o.default_path.empty()) {
    // The path is used in two ways. For a save its last part becomes the suggested name:
    // "/tmp/rapport.pdf" suggests "rapport.pdf", and the folder is not used. Otherwise the whole
    // path is the folder to start in.
    if (o.save) {
      gchar* name = g_path_get_basename(o.default_path.c_str());
      gtk_file_chooser_set_current_name(fc, name);
      g_free(name);
    }
    else gtk_file_chooser_set_current_folder(fc, o.default_path.c_str());
  }
  for (const FileDialogFilter& f : o.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    // Extensions are given without the dot: "png" becomes the pattern "*.png".
    for (const std::string& ext : f.extensions) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
    gtk_file_chooser_add_filter(fc, filter);
  }
  using Done = std::function<void(std::optional<std::vector<std::string>>)>;
  g_signal_connect_data(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                          auto* cb = static_cast<Done*>(data);
                          // Stays empty on cancel, which the caller can thus tell from a list
                          // without files.
                          std::optional<std::vector<std::string>> paths;
                          if (response == GTK_RESPONSE_ACCEPT) {
                            paths.emplace();
                            GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
                            for (GSList* it = files; it; it = it->next) {
                              paths->push_back(static_cast<char*>(it->data));
                              // Both the list and its strings are ours to free: each string here
                              // after it is copied, the list after the loop.
                              g_free(it->data);
                            }
                            g_slist_free(files);
                          }
                          if (*cb) (*cb)(std::move(paths));
                          *cb = nullptr;
                          // A native chooser is not a widget and no window owns it. The reference
                          // from gtk_file_chooser_native_new is the one that kept it alive while
                          // it was shown, and it is given back here, after the answer.
                          g_object_unref(d);
                        }),
                        new Done(std::move(done)), +[](gpointer data, GClosure*) { delete static_cast<Done*>(data); },
                        GConnectFlags(0));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

Status GtkBackend::windows_on_x11() const {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return err("ingen skärm är öppen");
  // By its type's name: GDK's X11 header would bring Xlib's macros along.
  GType x11 = g_type_from_name("GdkX11Display");
  // The type is 0 when GDK has not registered its X11 display, and then there is nothing to
  // compare with.
  if (x11 && G_TYPE_CHECK_INSTANCE_TYPE(display, x11)) return {};
  return err("programmet körs på Wayland utan X11, och där kan inget program ta en tangentkombination "
             "för hela skrivbordet");
}

Result<CursorPosition> GtkBackend::cursor_position() const {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return err("ingen skärm");
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return err("ingen pekare");
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  GdkMonitor* m = gdk_display_get_monitor_at_point(display, x, y);
  // Scaled by the monitor under the pointer, as monitor_of() does: at scale 2 the logical point
  // (100, 50) becomes (200, 100). With no monitor found, the scale is 1.
  int scale = m ? gdk_monitor_get_scale_factor(m) : 1;
  return CursorPosition{static_cast<double>(x) * scale, static_cast<double>(y) * scale};
}

Result<std::optional<Monitor>> GtkBackend::monitor_from_point(double x, double y) const {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return err("ingen skärm");
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    Monitor m = monitor_of(gdk_display_get_monitor(display, i));
    // Left and top edges belong to the monitor, right and bottom do not. With monitors at 0 and
    // 1920, each 1920 wide, x 1919 is in the first and x 1920 in the second, so a point on the
    // border matches one of them.
    if (x >= m.position.x && y >= m.position.y && x < m.position.x + static_cast<double>(m.size.width) &&
        y < m.position.y + static_cast<double>(m.size.height))
      return std::optional<Monitor>(m);
  }
  // A point outside every monitor is an answer, an empty one, and not an error.
  return std::optional<Monitor>{};
}

std::string GtkBackend::engine_version() const {
  // Room enough: three numbers of at most ten digits, two dots and the end make 33 characters.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%u.%u.%u", webkit_get_major_version(), webkit_get_minor_version(),
                webkit_get_micro_version());
  return buf;
}

// ---------------------------------------------------------------------------
// GtkShellWindow

GtkShellWindow::~GtkShellWindow() {
  backend_->forget(this);
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    if (view_) g_signal_handlers_disconnect_by_data(view_, this);
    if (content_) g_signal_handlers_disconnect_by_data(content_, this);
    gtk_widget_destroy(window_);
  }
  if (content_) g_object_unref(content_);
  // Outside the test for window_: the style rules belong to the screen, and would stay there after
  // the GTK window is gone.
  if (title_css_) {
    if (GdkScreen* screen = gdk_screen_get_default())
      gtk_style_context_remove_provider_for_screen(screen, GTK_STYLE_PROVIDER(title_css_));
    g_object_unref(title_css_);
  }
}

// Builds the window in an order that matters: scripts and message handler before the view, signals
// before the page is loaded, and the page's address before the window is shown. The one failure it
// reports comes before remember(), so a window that failed is never listed.
Status GtkShellWindow::build(WebKitWebContext* context, bool automation, const std::string& init_script,
                             const Icon* icon) {
  GtkWindow* win = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  window_ = GTK_WIDGET(win);
  gtk_window_set_title(win, config_.title.c_str());
  gtk_window_set_default_size(win, static_cast<int>(config_.size.width), static_cast<int>(config_.size.height));
  // Only the limits named in the mask are read by GTK, so a window can have a minimum without a
  // maximum, or the other way round.
  if (config_.min_size || config_.max_size) {
    GdkGeometry hints{};
    int mask = 0;
    if (config_.min_size) {
      hints.min_width = static_cast<int>(config_.min_size->width);
      hints.min_height = static_cast<int>(config_.min_size->height);
      mask |= GDK_HINT_MIN_SIZE;
    }
    if (config_.max_size) {
      hints.max_width = static_cast<int>(config_.max_size->width);
      hints.max_height = static_cast<int>(config_.max_size->height);
      mask |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(win, nullptr, &hints, static_cast<GdkWindowHints>(mask));
  }
  // A window the user may not resize keeps GTK's resizing (which would
  // otherwise fix it to the page's natural size) and is held to its size by
  // equal minimum and maximum hints, which set_size moves along.
  gtk_window_set_resizable(win, TRUE);
  // Replaces the hints set above, as GTK keeps one set for a window. For a window that may not be
  // resized, the configured minimum and maximum therefore have no effect.
  if (!config_.resizable) hold_size(config_.size);
  gtk_window_set_decorated(win, config_.decorations);
  gtk_window_set_deletable(win, config_.closable);
  gtk_window_set_keep_above(win, config_.always_on_top);
  gtk_window_set_keep_below(win, config_.always_on_bottom);
  gtk_window_set_skip_taskbar_hint(win, config_.skip_taskbar);
  gtk_window_set_skip_pager_hint(win, config_.skip_taskbar);
  gtk_window_set_accept_focus(win, config_.focusable);
  gtk_window_set_focus_on_map(win, config_.focus);
  if (config_.center) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
  if (config_.visible_on_all_workspaces) gtk_window_stick(win);
  if (config_.maximized) gtk_window_maximize(win);
  if (config_.fullscreen) gtk_window_fullscreen(win);
  // The pixels have to fill the picture exactly: 32 by 32 needs 4096 bytes. Fewer would have
  // GdkPixbuf read past the end. The product is counted in size_t, so it does not wrap at 32 bits.
  // An icon that does not fit is left out, and the window is built without it.
  if (icon && icon->width && icon->rgba.size() == size_t{icon->width} * icon->height * 4) {
    GBytes* px = g_bytes_new(icon->rgba.data(), icon->rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(px, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon->width),
                                                  static_cast<int>(icon->height), static_cast<int>(icon->width * 4));
    gtk_window_set_icon(win, pixbuf);
    g_object_unref(pixbuf);
    g_bytes_unref(px);
  }
  // A transparent window asks for it only where a compositor draws the
  // screen (the application decides, see App::create_window): without one the
  // transparent parts come out black, and the window is opaque instead.
  if (config_.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(window_);
    // The visual has to be chosen before the window is realized, and so before it is first shown.
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window_, rgba);
    // Keeps GTK from painting its own background, which would cover what is meant to be seen
    // through. The view's background is cleared further down for the same reason.
    gtk_widget_set_app_paintable(window_, TRUE);
  }

  content_ = webkit_user_content_manager_new();
  // Runs at document start, before the page's own scripts, and in the top document only, so frames
  // inside the page do not get it.
  WebKitUserScript* script = webkit_user_script_new(init_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, script);
  webkit_user_script_unref(script);
  // The handler lives only in the bridge's own world, where the gate alone
  // runs (see bridge_script.h): no script of a page or of a frame inside it
  // can post to it.
  WebKitUserScript* gate = webkit_user_script_new_for_world(
      bridge_gate_script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      kBridgeWorldName, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, gate);
  webkit_user_script_unref(gate);
  // Connected before the handler is registered, so that there is no moment when a message could
  // arrive without a receiver.
  g_signal_connect(content_, (std::string("script-message-with-reply-received::") + kBridgeHandlerName).c_str(),
                   G_CALLBACK(&GtkShellWindow::on_message), this);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(content_, kBridgeHandlerName,
                                                                              kBridgeWorldName))
    return err("kan inte registrera sidans brygga");

  // All pages of the application run in one web process. A process of its
  // own for the panel's small page costs about 150 MiB of resident memory
  // (50 MiB proportional); sharing costs one page thread for both pages and
  // one crash for both (each view then reloads its page).
  if (WebKitWebView* related = backend_->live_view()) {
    // No "web-context" here: a related view takes the context of the view it is related to, along
    // with its process.
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                                         content_, "is-controlled-by-automation", automation ? TRUE : FALSE,
                                         nullptr));
  } else {
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                         content_, "is-controlled-by-automation", automation ? TRUE : FALSE,
                                         nullptr));
  }
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  if (backend_->options().developer_extras) webkit_settings_set_enable_developer_extras(settings, TRUE);
  if (config_.transparent) {
    // Alpha 0: what the page does not paint lets the screen behind show through.
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  }
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));

  g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkShellWindow::on_delete), this);
  // Also reached through on_view_close and through an allowed close, so on_destroy is the one
  // place where window_ and view_ are cleared.
  g_signal_connect(window_, "destroy", G_CALLBACK(&GtkShellWindow::on_destroy), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(&GtkShellWindow::on_window_state), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(&GtkShellWindow::on_focus_in), this);
  // Press and release share a handler: take_key() has to see both, to send a release the same way
  // as its press.
  g_signal_connect(window_, "key-press-event", G_CALLBACK(&GtkShellWindow::on_key), this);
  g_signal_connect(window_, "key-release-event", G_CALLBACK(&GtkShellWindow::on_key), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkShellWindow::on_decide_policy), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&GtkShellWindow::on_web_process_terminated), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(&GtkShellWindow::on_load_failed), this);
  // A WebDriver session closes its windows through the view; the page itself
  // never closes a window of ours.
  if (automation) g_signal_connect(view_, "close", G_CALLBACK(&GtkShellWindow::on_view_close), this);

  if (config_.decorations) {
    // A header bar of our own, so the title bar can take the page's colours.
    header_ = gtk_header_bar_new();
    std::string name = "titelrad-";
    // The name is used in a style selector, where other characters would have a meaning of their
    // own or end the name: the label "quick.entry" gives "titelrad-quick-entry".
    for (char c : config_.label) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '-';
    gtk_widget_set_name(header_, name.c_str());
    gtk_header_bar_set_title(GTK_HEADER_BAR(header_), config_.title.c_str());
    gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(header_), TRUE);
    gtk_widget_show(header_);
    // Has to be set before the window is shown; GTK does not put in a title bar of one's own
    // afterwards without trouble.
    gtk_window_set_titlebar(win, header_);
  }
  if (config_.theme) (void)set_theme(config_.theme);
  // Not earlier: live_view() and the theme events should meet only windows that are complete.
  backend_->remember(this);
  // config_.url is taken relative to the application's root and has no leading slash: "index.html"
  // is loaded as the origin, a slash and "index.html".
  std::string url = std::string(kAppOrigin) + "/" + config_.url;
  webkit_web_view_load_uri(view_, url.c_str());
  if (config_.visible) gtk_widget_show(window_);
  return {};
}

// The user asks to close. The host answers by setting prevent_close in the event. TRUE tells GTK
// to stop there; FALSE lets GTK destroy the window, which leads to on_destroy.
gboolean GtkShellWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<GtkShellWindow*>(self);
  WindowEvent e{WindowEvent::Kind::CloseRequested};
  w->backend_->host()->on_window_event(*w, e);
  return e.prevent_close ? TRUE : FALSE;
}

void GtkShellWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* w = static_cast<GtkShellWindow*>(self);
  // Cleared before the host is told, so that whatever it calls on this window from its handler
  // already finds it gone. Nothing here uses `w` after the event has been sent.
  w->window_ = nullptr;
  w->view_ = nullptr;
  WindowEvent e{WindowEvent::Kind::Destroyed};
  w->backend_->host()->on_window_event(*w, e);
}

gboolean GtkShellWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  static_cast<GtkShellWindow*>(self)->minimized_ = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  // FALSE lets GTK go on with its own handling of the event; here we only listen.
  return FALSE;
}

// Connected to the toplevel, so it runs before the window hands the key to
// its focused child (the web view).
gboolean GtkShellWindow::on_key(GtkWidget*, GdkEventKey* event, gpointer self) {
  auto* w = static_cast<GtkShellWindow*>(self);
  // TRUE ends GTK's handling, and the view does not see the key now. It is delivered by
  // release_keys_of(), or has already been sent to another window.
  return w->backend_->take_key(w, event) ? TRUE : FALSE;
}

void GtkShellWindow::hold_keys() {
  if (alive()) backend_->hold_keys_for(this);
}

void GtkShellWindow::release_keys() { backend_->release_keys_of(this); }

// How long keys wait for a page that never says it is ready.
constexpr guint kKeyHoldLimitMs = 3000;

// Starts a hold, or begins it anew for the same window: the keys already held are kept and the
// limit starts over. A hold for another window is dropped first, keys and all, since those were
// meant for a different page.
void GtkBackend::hold_keys_for(GtkShellWindow* w) {
  if (keys_for_ != w) drop_held_keys();
  keys_for_ = w;
  // Keys stamped at or before this time were pressed before the hold and are let through by
  // take_key().
  hold_after_ = last_key_time_;
  if (hold_timer_) g_source_remove(hold_timer_);
  hold_timer_ = g_timeout_add(kKeyHoldLimitMs, &GtkBackend::on_hold_timeout, this);
}

gboolean GtkBackend::on_hold_timeout(gpointer self) {
  auto* b = static_cast<GtkBackend*>(self);
  // Zeroed first: this source ends by the return value below, and release_keys_of() would
  // otherwise remove it a second time.
  b->hold_timer_ = 0;
  // When the time is up, the keys are delivered and not thrown away.
  if (b->keys_for_) b->release_keys_of(b->keys_for_);
  return G_SOURCE_REMOVE;
}

// A copy of a key event of another window, made out to `to`'s own GDK window
// (the view takes keys of its own window only).
GdkEvent* key_for(GtkShellWindow* to, GdkEventKey* event) {
  GdkEvent* copy = gdk_event_copy(reinterpret_cast<GdkEvent*>(event));
  if (GdkWindow* target = gtk_widget_get_window(to->widget()); target && copy->key.window != target) {
    // An event owns a reference to its window, which gdk_event_free gives back. So the old
    // window's reference is released and a new one taken for the target.
    if (copy->key.window) g_object_unref(copy->key.window);
    copy->key.window = GDK_WINDOW(g_object_ref(target));
  }
  return copy;
}

// Decides for each key whether it goes on as usual (false) or is taken (true). In order: replayed
// keys and keys from before the hold pass; a release follows a press that was moved, held or sent
// at once; without a hold the key passes; the held window's own keys are queued; a press in
// another window is moved to the held one and queued.
bool GtkBackend::take_key(GtkShellWindow* from, GdkEventKey* event) {
  if (replaying_keys_) return false;
  // The engine hands a key its page left alone back to the toolkit, later,
  // for the window's own shortcuts, and expects it back in the view. Such a
  // key was pressed before the hold began (the shortcut's own modifiers, in
  // the window that had the keyboard): it goes where it was going. Held, it
  // left that view waiting for it, and the view then dropped the next key
  // pressed in it.
  bool before_hold = event->time != GDK_CURRENT_TIME && event->time <= hold_after_;
  if (event->time > last_key_time_) last_key_time_ = event->time;
  if (before_hold && keys_for_) return false;
  bool press = event->type == GDK_KEY_PRESS;
  // The release of a key whose press went to another window goes there too,
  // also once the hold is over: a view that never hears a key go up takes
  // it for held down, and then drops the next press of that key, wherever
  // it is pressed.
  if (!press && moved_to_ && from != moved_to_ && moved_presses_.erase(event->hardware_keycode) > 0) {
    GdkEvent* copy = key_for(moved_to_, event);
    // While the hold is still on, the press waits in the queue; the release has to join it there
    // or it would arrive before its press.
    if (keys_for_ == moved_to_) {
      held_keys_.push_back(copy);
    } else {
      if (moved_to_->widget()) gtk_widget_event(moved_to_->widget(), copy);
      gdk_event_free(copy);
    }
    return true;
  }
  // Also passes the key when the held window has no GDK window yet, as there would be nothing to
  // address the copy to.
  if (!keys_for_ || !keys_for_->widget() || !gtk_widget_get_window(keys_for_->widget())) return false;
  if (from == keys_for_) {
    held_keys_.push_back(gdk_event_copy(reinterpret_cast<GdkEvent*>(event)));
    return true;
  }
  // A key pressed in another of our windows (the one that had the keyboard
  // before this one was shown) was meant for this one. A release whose press
  // that window saw itself (the modifiers of the shortcut that opened this
  // one) stays with it.
  if (!press) return false;
  // The noted presses belong to one target. With a new target the old ones are forgotten, or their
  // releases would go to a window that never saw the press.
  if (moved_to_ != keys_for_) moved_presses_.clear();
  moved_to_ = keys_for_;
  moved_presses_.insert(event->hardware_keycode);
  held_keys_.push_back(key_for(keys_for_, event));
  return true;
}

void GtkBackend::release_keys_of(GtkShellWindow* w) {
  // A hold that has already ended, by time or by a new hold, makes this a call without effect.
  if (keys_for_ != w) return;
  if (hold_timer_) g_source_remove(hold_timer_);
  hold_timer_ = 0;
  keys_for_ = nullptr;
  std::vector<GdkEvent*> keys;
  // The queue is emptied and the hold ended before any key is delivered, so a handler that starts
  // a new hold during the replay does not change the list being walked. moved_to_ and
  // moved_presses_ stay, because keys still down have their releases to come.
  keys.swap(held_keys_);
  GtkWidget* widget = w->widget();
  replaying_keys_ = true;
  for (GdkEvent* key : keys) {
    // A window that is gone gets nothing, but its events are freed all the same.
    if (widget) gtk_widget_event(widget, key);
    gdk_event_free(key);
  }
  replaying_keys_ = false;
}

// Unlike release_keys_of(), throws the keys away, and forgets the moved presses too. Used when the
// window they were meant for disappears or another takes over the hold.
void GtkBackend::drop_held_keys() {
  if (hold_timer_) g_source_remove(hold_timer_);
  hold_timer_ = 0;
  keys_for_ = nullptr;
  moved_to_ = nullptr;
  moved_presses_.clear();
  for (GdkEvent* key : held_keys_) gdk_event_free(key);
  held_keys_.clear();
}

gboolean GtkShellWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<GtkShellWindow*>(self);
  WindowEvent e{WindowEvent::Kind::Focused};
  w->backend_->host()->on_window_event(*w, e);
  return FALSE;
}

// Unpacks the gate's message and passes it to the host with a function for the answer. A message
// of the wrong form is still passed on, with an empty origin and no text, so that the host refuses
// it and the page gets an answer.
gboolean GtkShellWindow::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer self) {
  auto* w = static_cast<GtkShellWindow*>(self);
  // The gate's message: the origin, "1" or "0" for the top document, and the
  // call, on lines of their own. Anything else comes from no document of ours
  // and is refused as such (an empty origin).
  std::string text;
  PageFrame frame{"", false};
  if (jsc_value_is_string(value)) {
    char* s = jsc_value_to_string(value);
    std::string_view message = s ? s : "";
    size_t first = message.find('\n');
    size_t second = first == std::string_view::npos ? first : message.find('\n', first + 1);
    // The middle line has to be exactly one character. In "a\n1\nb" the line breaks are at 1 and
    // 3, so it fits; "a\n10\nb" has them at 1 and 4 and is refused. Only the first two breaks are
    // looked for, so the call itself may contain more.
    if (second != std::string_view::npos && second == first + 2) {
      frame.origin = std::string(message.substr(0, first));
      frame.main_frame = message[first + 1] == '1';
      text = std::string(message.substr(second + 1));
    }
    g_free(s);
  }
  // Both references are given back inside the answer function, which therefore has to be called
  // once and once only: a second call would use what the first released. It touches neither the
  // window nor the view. As it calls into WebKit, it belongs on the loop's thread.
  webkit_script_message_reply_ref(reply);
  JSCContext* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  // The answer may come much later (a task); hold the reply and its context
  // until then. A window that closed meanwhile still gets its reply settled.
  w->backend_->host()->on_page_message(*w, frame, text, [reply, js](std::string answer) {
    JSCValue* v = jsc_value_new_string(js, answer.c_str());
    webkit_script_message_reply_return_value(reply, v);
    g_object_unref(v);
    webkit_script_message_reply_unref(reply);
    g_object_unref(js);
  });
  // Tells WebKit that the reply is taken care of, now or later.
  return TRUE;
}

gboolean GtkShellWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                          WebKitPolicyDecisionType type, gpointer self) {
  auto* w = static_cast<GtkShellWindow*>(self);
  // Here the address has already been let through; what remains is how to use the content. The
  // types below all carry a navigation, which the cast that follows depends on.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // the default: use it
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  std::string url = uri ? uri : "";
  bool gesture = webkit_navigation_action_is_user_gesture(action);
  NavigationKind kind = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? NavigationKind::NewWindow
                                                                                : NavigationKind::SameWindow;
  // The host decides; this method carries it out. Each case settles the decision with use or
  // ignore, and TRUE then tells WebKit not to apply its default.
  switch (w->backend_->host()->on_navigation(*w, url, kind, gesture)) {
    case NavigationDecision::Allow:
      webkit_policy_decision_use(decision);
      break;
    case NavigationDecision::OpenExternally:
      // The view stays where it is; the address is handed to the system instead.
      webkit_policy_decision_ignore(decision);
      w->backend_->host()->open_externally(url);
      break;
    case NavigationDecision::Refuse:
      webkit_policy_decision_ignore(decision);
      std::fprintf(stderr, "[varning] sidan får inte lämna programmet: %s\n", url.c_str());
      break;
  }
  return TRUE;
}

void GtkShellWindow::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                               gpointer self) {
  auto* w = static_cast<GtkShellWindow*>(self);
  std::fprintf(stderr, "[varning] sidan i fönstret %s avslutades oväntat (%d); laddar om\n",
               w->config_.label.c_str(), static_cast<int>(reason));
  // Windows share a web process, so one crash comes here once for each view, and each reloads its
  // own page.
  webkit_web_view_reload(view);
}

gboolean GtkShellWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                        gpointer self) {
  auto* w = static_cast<GtkShellWindow*>(self);
  // A navigation we refused in decide-policy also ends here; that is no fault.
  if (g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
    return FALSE;
  std::fprintf(stderr, "[varning] fönstret %s kunde inte ladda %s: %s\n", w->config_.label.c_str(),
               uri ? uri : "", error ? error->message : "");
  // FALSE leaves it to WebKit to show its own error page; this handler only writes the cause to
  // the log.
  return FALSE;
}

void GtkShellWindow::on_view_close(WebKitWebView*, gpointer self) {
  auto* w = static_cast<GtkShellWindow*>(self);
  // Destroys the window directly, without the delete event. The host is thus not asked with
  // CloseRequested and cannot prevent it; it hears only Destroyed, through on_destroy.
  if (w->window_) gtk_widget_destroy(w->window_);
}

Status GtkShellWindow::show() {
  if (!alive()) return err("fönstret finns inte längre");
  gtk_widget_show(window_);
  return {};
}

Status GtkShellWindow::hide() {
  if (!alive()) return err("fönstret finns inte längre");
  gtk_widget_hide(window_);
  return {};
}

Status GtkShellWindow::unminimize() {
  if (!alive()) return err("fönstret finns inte längre");
  gtk_window_deiconify(GTK_WINDOW(window_));
  return {};
}

Status GtkShellWindow::set_focus() {
  if (!alive()) return err("fönstret finns inte längre");
  gtk_window_present(GTK_WINDOW(window_));
  // Raising the window is not enough for typing: the view has to have the focus within it for keys
  // to reach the page.
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  return {};
}

Status GtkShellWindow::set_title(std::string_view title) {
  if (!alive()) return err("fönstret finns inte längre");
  std::string text(title);
  gtk_window_set_title(GTK_WINDOW(window_), text.c_str());
  // With a header bar of our own, the title on screen is the bar's; the window's title is what the
  // desktop shows in its lists. Both have to be set.
  if (header_) gtk_header_bar_set_title(GTK_HEADER_BAR(header_), text.c_str());
  return {};
}

Status GtkShellWindow::set_position(PhysicalPosition p) {
  if (!alive()) return err("fönstret finns inte längre");
  int scale = gtk_widget_get_scale_factor(window_);
  // From physical pixels to GTK's logical units, with whole-number division: at scale 2, 301
  // becomes 150.
  gtk_window_move(GTK_WINDOW(window_), p.x / scale, p.y / scale);
  return {};
}

Status GtkShellWindow::center() {
  if (!alive()) return err("fönstret finns inte längre");
  auto m = current_monitor();
  if (!m) return err(m.error());
  auto size = outer_size();
  if (!size) return err(size.error());
  // Counted in signed 64 bits, as the sizes are unsigned and a window can be larger than its
  // monitor. On a monitor at 0, 1920 wide, a window of 800 gets x 560; one of 2000 gets -40, and
  // so hangs over equally on both sides.
  int64_t x = m->position.x + (static_cast<int64_t>(m->size.width) - size->width) / 2;
  int64_t y = m->position.y + (static_cast<int64_t>(m->size.height) - size->height) / 2;
  return set_position({static_cast<int32_t>(x), static_cast<int32_t>(y)});
}

Status GtkShellWindow::set_theme(std::optional<Theme> theme) {
  if (!alive()) return err("fönstret finns inte längre");
  // Kept with the window only: it decides the window's own title bar (its
  // colours come through set_title_bar_colors). GTK's dark variant is a
  // setting of the whole process, and WebKit answers the pages'
  // prefers-color-scheme from it, so it stays the system's: a page that
  // follows the system must keep seeing the system's choice.
  explicit_theme_ = theme;
  return {};
}

void GtkShellWindow::hold_size(LogicalSize size) {
  GdkGeometry hints{};
  // Equal minimum and maximum leave one permitted size, whoever asks for a change.
  hints.min_width = hints.max_width = static_cast<int>(size.width);
  hints.min_height = hints.max_height = static_cast<int>(size.height);
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints,
                                static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

Status GtkShellWindow::set_size(LogicalSize size) {
  if (!alive()) return err("fönstret finns inte längre");
  // The hints move first: with the old ones in place, GTK would hold the window to its old size
  // and the resize below would do nothing.
  if (!config_.resizable) hold_size(size);
  gtk_window_resize(GTK_WINDOW(window_), static_cast<int>(size.width), static_cast<int>(size.height));
  return {};
}

Result<LogicalSize> GtkShellWindow::inner_size() const {
  if (!alive()) return err("fönstret finns inte längre");
  GtkAllocation a;
  // The view's area and not the window's, so the title bar is not counted. In logical units,
  // unlike outer_size().
  gtk_widget_get_allocation(GTK_WIDGET(view_), &a);
  return LogicalSize{static_cast<double>(a.width), static_cast<double>(a.height)};
}

Result<double> GtkShellWindow::scale_factor() const {
  if (!alive()) return err("fönstret finns inte längre");
  return static_cast<double>(gtk_widget_get_scale_factor(window_));
}

Result<bool> GtkShellWindow::is_focused() const {
  if (!alive()) return err("fönstret finns inte längre");
  return static_cast<bool>(gtk_window_is_active(GTK_WINDOW(window_)));
}

Result<std::string> GtkShellWindow::title() const {
  if (!alive()) return err("fönstret finns inte längre");
  const char* t = gtk_window_get_title(GTK_WINDOW(window_));
  return std::string(t ? t : "");
}

Result<Theme> GtkShellWindow::theme() const {
  if (!alive()) return err("fönstret finns inte längre");
  // The window's own choice goes before the system's.
  if (explicit_theme_) return *explicit_theme_;
  return backend_->system_theme();
}

Status GtkShellWindow::set_title_bar_colors(const TitleBarColors& c) {
  if (!alive()) return err("fönstret finns inte längre");
  if (!header_) return err("fönstret har ingen egen titelrad");
  auto hex = [](uint32_t rgb) {
    char buf[8];
    // The mask drops any alpha byte, so there are six digits at most, and with "#" and the end
    // they fill the 8 characters: 0xFF1A2B3C gives "#1A2B3C".
    std::snprintf(buf, sizeof buf, "#%06X", rgb & 0xFFFFFFu);
    return std::string(buf);
  };
  // The selector names this header bar, so the rules leave other windows alone although the
  // provider is on the whole screen.
  std::string id = std::string("#") + gtk_widget_get_name(header_);
  // Background, then text, then border, as the title bar takes them.
  std::string css = id + ", " + id + ":backdrop { background-color: " + hex(c.caption) +
                    "; background-image: none; box-shadow: none; color: " + hex(c.text) +
                    "; border-color: " + hex(c.border) + "; }\n" + id + " label, " + id + " button, " + id +
                    " image { color: " + hex(c.text) + "; }\n";
  // Added to the screen once. A later call only loads new text into the same provider, which
  // replaces the old rules instead of piling up more.
  if (!title_css_) {
    title_css_ = gtk_css_provider_new();
    gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(window_), GTK_STYLE_PROVIDER(title_css_),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  GError* error = nullptr;
  if (!gtk_css_provider_load_from_data(title_css_, css.c_str(), -1, &error)) {
    std::string cause = error ? error->message : "okänt fel";
    g_clear_error(&error);
    return err(cause);
  }
  return {};
}

Result<bool> GtkShellWindow::is_visible() const {
  if (!alive()) return err("fönstret finns inte längre");
  // Tells whether the window has been shown, not whether it can be seen: a minimized or covered
  // window counts as visible.
  return static_cast<bool>(gtk_widget_get_visible(window_));
}

Result<bool> GtkShellWindow::is_minimized() const {
  if (!alive()) return err("fönstret finns inte längre");
  return minimized_;
}

Result<PhysicalSize> GtkShellWindow::outer_size() const {
  if (!alive()) return err("fönstret finns inte längre");
  int scale = gtk_widget_get_scale_factor(window_);
  int w = 0, h = 0;
  if (GdkWindow* gdk = gtk_widget_get_window(window_)) {
    GdkRectangle frame;
    // The extents include the window manager's frame. Before the window is realized there is no
    // GDK window to ask, and GTK's own idea of the size is used instead.
    gdk_window_get_frame_extents(gdk, &frame);
    w = frame.width;
    h = frame.height;
  } else {
    gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
  }
  // To physical pixels, as center() needs: it takes this from a monitor's size, which is physical
  // too.
  return PhysicalSize{static_cast<uint32_t>(w * scale), static_cast<uint32_t>(h * scale)};
}

Result<Monitor> GtkShellWindow::current_monitor() const {
  if (!alive()) return err("fönstret finns inte längre");
  GdkDisplay* display = gtk_widget_get_display(window_);
  GdkMonitor* m = nullptr;
  // Three tries: the monitor that the window is on, the primary one, and the first in the list. A
  // window not yet shown has no place of its own, and a display need not have a primary monitor,
  // as on Wayland.
  if (GdkWindow* gdk = gtk_widget_get_window(window_)) m = gdk_display_get_monitor_at_window(display, gdk);
  if (!m) m = gdk_display_get_primary_monitor(display);
  if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
  if (!m) return err("ingen skärm");
  return monitor_of(m);
}

std::string GtkShellWindow::url() const {
  if (!view_) return {};
  const char* u = webkit_web_view_get_uri(view_);
  return u ? u : "";
}

void GtkShellWindow::deliver_event(const std::string& event, const Json& payload) {
  // An event for a closed window is dropped without a word.
  if (!view_) return;
  // Name and payload are both written as JSON before they go into the script, so quotes and line
  // breaks in them stay data and do not end a string.
  std::string script = event_dispatch_script(dump_json(Json(event)), dump_json(payload));
  // Sent without waiting: no callback is given, so an error in the page's own listener does not
  // come back here. The length -1 means up to the terminating zero. No world is named, so the
  // script runs in the page's own and not in the bridge's.
  webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

// The one way in from outside: both classes are in an unnamed namespace, and callers see only the
// Backend interface. init() and open() are still to be called on the result.
std::unique_ptr<Backend> make_gtk_backend() { return std::make_unique<GtkBackend>(); }

}  // namespace vimra::shell
