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
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "shell/bridge_script.h"

namespace vimra::shell {
namespace {

class GtkBackend;

class GtkShellWindow final : public Window {
 public:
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
  Result<bool> is_visible() const override;
  Result<bool> is_minimized() const override;
  Result<PhysicalSize> outer_size() const override;
  Result<Monitor> current_monitor() const override;
  std::string url() const override;
  void deliver_event(const std::string& event, const Json& payload) override;

  WebKitWebView* view() const { return view_; }

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                        gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                 gpointer self);
  static void on_view_close(WebKitWebView*, gpointer self);
  bool alive() const { return window_ != nullptr; }

  GtkBackend* backend_;
  WindowConfig config_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  bool minimized_ = false;
};

class GtkBackend final : public Backend {
 public:
  ~GtkBackend() override;

  Status init(const BackendOptions& options, WindowHost* host) override;
  Status open() override;
  Result<std::unique_ptr<Window>> create_window(const WindowConfig& config,
                                                const std::string& init_script,
                                                const Icon* icon) override;
  void post(std::function<void()> fn) override;
  bool on_loop_thread() const override { return std::this_thread::get_id() == loop_thread_; }
  int run(std::function<void()> on_ready) override;
  void exit(int code) override;
  Result<CursorPosition> cursor_position() const override;
  Result<std::optional<Monitor>> monitor_from_point(double x, double y) const override;
  std::string engine_version() const override;

  WindowHost* host() const { return host_; }
  void forget(GtkShellWindow* w) { std::erase(windows_, w); }
  void remember(GtkShellWindow* w) { windows_.push_back(w); }
  WebKitWebView* first_view() const { return windows_.empty() ? nullptr : windows_.front()->view(); }
  const BackendOptions& options() const { return options_; }

 private:
  static void serve_scheme(WebKitURISchemeRequest* request, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self);

  BackendOptions options_;
  WindowHost* host_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  std::thread::id loop_thread_;
  std::atomic<bool> exiting_{false};
  int exit_code_ = 0;
  bool loop_running_ = false;
  std::vector<GtkShellWindow*> windows_;
};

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
  if (context_) g_object_unref(context_);
}

Status GtkBackend::init(const BackendOptions& options, WindowHost* host) {
  options_ = options;
  host_ = host;
  loop_thread_ = std::this_thread::get_id();
  return {};
}

Status GtkBackend::open() {
  const BackendOptions& options = options_;
  g_set_prgname(options.identifier.c_str());
  if (!gtk_init_check(nullptr, nullptr))
    return err("kan inte öppna skärmen (är DISPLAY satt?)");

  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", options.data_dir.c_str(), "base-cache-directory",
      options.cache_dir.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  std::string scheme(kAppScheme);
  webkit_web_context_register_uri_scheme(context_, scheme.c_str(), &GtkBackend::serve_scheme, this,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  if (options.automation) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(&GtkBackend::on_automation_started), this);
  }
  return {};
}

void GtkBackend::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  auto* backend = static_cast<GtkBackend*>(self);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, backend->options_.identifier.c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(&GtkBackend::on_automation_create_view), self);
}

WebKitWebView* GtkBackend::on_automation_create_view(WebKitAutomationSession*, gpointer self) {
  // The session drives the windows we already have; it starts in the first.
  return static_cast<GtkBackend*>(self)->first_view();
}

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
  if (!asset || !*asset) {
    std::string msg = asset ? std::string("hittar inte ") + (path ? path : "/") : asset.error();
    GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, msg.c_str());
    webkit_uri_scheme_request_finish_error(request, e);
    g_error_free(e);
    return;
  }
  Asset& a = **asset;
  GBytes* bytes = g_bytes_new(a.bytes.data(), a.bytes.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(a.bytes.size()));
  webkit_uri_scheme_response_set_content_type(response, a.mime_type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", a.mime_type.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

Result<std::unique_ptr<Window>> GtkBackend::create_window(const WindowConfig& config,
                                                          const std::string& init_script,
                                                          const Icon* icon) {
  auto w = std::make_unique<GtkShellWindow>(this, config);
  if (Status s = w->build(context_, options_.automation, init_script, icon); !s) return err(s.error());
  return std::unique_ptr<Window>(std::move(w));
}

void GtkBackend::post(std::function<void()> fn) {
  auto* boxed = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

int GtkBackend::run(std::function<void()> on_ready) {
  loop_thread_ = std::this_thread::get_id();
  post(std::move(on_ready));
  if (!exiting_.load()) {
    loop_running_ = true;
    gtk_main();
    loop_running_ = false;
  }
  return exit_code_;
}

void GtkBackend::exit(int code) {
  if (exiting_.exchange(true)) return;
  exit_code_ = code;
  post([] {
    if (gtk_main_level() > 0) gtk_main_quit();
  });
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
  int scale = m ? gdk_monitor_get_scale_factor(m) : 1;
  return CursorPosition{static_cast<double>(x) * scale, static_cast<double>(y) * scale};
}

Result<std::optional<Monitor>> GtkBackend::monitor_from_point(double x, double y) const {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return err("ingen skärm");
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    Monitor m = monitor_of(gdk_display_get_monitor(display, i));
    if (x >= m.position.x && y >= m.position.y && x < m.position.x + static_cast<double>(m.size.width) &&
        y < m.position.y + static_cast<double>(m.size.height))
      return std::optional<Monitor>(m);
  }
  return std::optional<Monitor>{};
}

std::string GtkBackend::engine_version() const {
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
}

Status GtkShellWindow::build(WebKitWebContext* context, bool automation, const std::string& init_script,
                             const Icon* icon) {
  GtkWindow* win = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  window_ = GTK_WIDGET(win);
  gtk_window_set_title(win, config_.title.c_str());
  gtk_window_set_default_size(win, static_cast<int>(config_.size.width), static_cast<int>(config_.size.height));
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
  gtk_window_set_resizable(win, config_.resizable);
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
  if (icon && icon->width && icon->rgba.size() == size_t{icon->width} * icon->height * 4) {
    GBytes* px = g_bytes_new(icon->rgba.data(), icon->rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(px, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon->width),
                                                  static_cast<int>(icon->height), static_cast<int>(icon->width * 4));
    gtk_window_set_icon(win, pixbuf);
    g_object_unref(pixbuf);
    g_bytes_unref(px);
  }
  if (config_.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(window_);
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window_, rgba);
    gtk_widget_set_app_paintable(window_, TRUE);
  }

  content_ = webkit_user_content_manager_new();
  WebKitUserScript* script = webkit_user_script_new(init_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, script);
  webkit_user_script_unref(script);
  g_signal_connect(content_, (std::string("script-message-with-reply-received::") + kBridgeHandlerName).c_str(),
                   G_CALLBACK(&GtkShellWindow::on_message), this);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(content_, kBridgeHandlerName,
                                                                              nullptr))
    return err("kan inte registrera sidans brygga");

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                       content_, "is-controlled-by-automation", automation ? TRUE : FALSE,
                                       nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  if (g_getenv("VIMRA_DEVTOOLS")) webkit_settings_set_enable_developer_extras(settings, TRUE);
  if (config_.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  }
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));

  g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkShellWindow::on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(&GtkShellWindow::on_destroy), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(&GtkShellWindow::on_window_state), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(&GtkShellWindow::on_focus_in), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkShellWindow::on_decide_policy), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&GtkShellWindow::on_web_process_terminated), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(&GtkShellWindow::on_load_failed), this);
  // A WebDriver session closes its windows through the view; the page itself
  // never closes a window of ours.
  if (automation) g_signal_connect(view_, "close", G_CALLBACK(&GtkShellWindow::on_view_close), this);

  if (config_.theme) (void)set_theme(config_.theme);
  backend_->remember(this);
  std::string url = std::string(kAppOrigin) + "/" + config_.url;
  webkit_web_view_load_uri(view_, url.c_str());
  if (config_.visible) gtk_widget_show(window_);
  return {};
}

gboolean GtkShellWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<GtkShellWindow*>(self);
  WindowEvent e{WindowEvent::Kind::CloseRequested};
  w->backend_->host()->on_window_event(*w, e);
  return e.prevent_close ? TRUE : FALSE;
}

void GtkShellWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* w = static_cast<GtkShellWindow*>(self);
  w->window_ = nullptr;
  w->view_ = nullptr;
  WindowEvent e{WindowEvent::Kind::Destroyed};
  w->backend_->host()->on_window_event(*w, e);
}

gboolean GtkShellWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  static_cast<GtkShellWindow*>(self)->minimized_ = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  return FALSE;
}

gboolean GtkShellWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<GtkShellWindow*>(self);
  WindowEvent e{WindowEvent::Kind::Focused};
  w->backend_->host()->on_window_event(*w, e);
  return FALSE;
}

gboolean GtkShellWindow::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer self) {
  auto* w = static_cast<GtkShellWindow*>(self);
  std::string text;
  if (jsc_value_is_string(value)) {
    char* s = jsc_value_to_string(value);
    text = s ? s : "";
    g_free(s);
  }
  webkit_script_message_reply_ref(reply);
  JSCContext* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  // The answer may come much later (a task); hold the reply and its context
  // until then. A window that closed meanwhile still gets its reply settled.
  w->backend_->host()->on_page_message(*w, text, [reply, js](std::string answer) {
    JSCValue* v = jsc_value_new_string(js, answer.c_str());
    webkit_script_message_reply_return_value(reply, v);
    g_object_unref(v);
    webkit_script_message_reply_unref(reply);
    g_object_unref(js);
  });
  return TRUE;
}

gboolean GtkShellWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                          WebKitPolicyDecisionType type, gpointer self) {
  auto* w = static_cast<GtkShellWindow*>(self);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // the default: use it
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  std::string url = uri ? uri : "";
  bool gesture = webkit_navigation_action_is_user_gesture(action);
  NavigationKind kind = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? NavigationKind::NewWindow
                                                                                : NavigationKind::SameWindow;
  switch (w->backend_->host()->on_navigation(*w, url, kind, gesture)) {
    case NavigationDecision::Allow:
      webkit_policy_decision_use(decision);
      break;
    case NavigationDecision::OpenExternally:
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
  return FALSE;
}

void GtkShellWindow::on_view_close(WebKitWebView*, gpointer self) {
  auto* w = static_cast<GtkShellWindow*>(self);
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
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  return {};
}

Status GtkShellWindow::set_title(std::string_view title) {
  if (!alive()) return err("fönstret finns inte längre");
  gtk_window_set_title(GTK_WINDOW(window_), std::string(title).c_str());
  return {};
}

Status GtkShellWindow::set_position(PhysicalPosition p) {
  if (!alive()) return err("fönstret finns inte längre");
  int scale = gtk_widget_get_scale_factor(window_);
  gtk_window_move(GTK_WINDOW(window_), p.x / scale, p.y / scale);
  return {};
}

Status GtkShellWindow::center() {
  if (!alive()) return err("fönstret finns inte längre");
  auto m = current_monitor();
  if (!m) return err(m.error());
  auto size = outer_size();
  if (!size) return err(size.error());
  int64_t x = m->position.x + (static_cast<int64_t>(m->size.width) - size->width) / 2;
  int64_t y = m->position.y + (static_cast<int64_t>(m->size.height) - size->height) / 2;
  return set_position({static_cast<int32_t>(x), static_cast<int32_t>(y)});
}

Status GtkShellWindow::set_theme(std::optional<Theme> theme) {
  if (!alive()) return err("fönstret finns inte längre");
  // GTK 3 has no per-window theme; the dark variant is a setting of the whole
  // process. Both windows follow the same mode, so that is what we want.
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return err("inga GTK-inställningar");
  if (theme) {
    g_object_set(settings, "gtk-application-prefer-dark-theme", *theme == Theme::Dark, nullptr);
  } else {
    gtk_settings_reset_property(settings, "gtk-application-prefer-dark-theme");
  }
  return {};
}

Result<bool> GtkShellWindow::is_visible() const {
  if (!alive()) return err("fönstret finns inte längre");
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
    gdk_window_get_frame_extents(gdk, &frame);
    w = frame.width;
    h = frame.height;
  } else {
    gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
  }
  return PhysicalSize{static_cast<uint32_t>(w * scale), static_cast<uint32_t>(h * scale)};
}

Result<Monitor> GtkShellWindow::current_monitor() const {
  if (!alive()) return err("fönstret finns inte längre");
  GdkDisplay* display = gtk_widget_get_display(window_);
  GdkMonitor* m = nullptr;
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
  if (!view_) return;
  std::string script = event_dispatch_script(dump_json(Json(event)), dump_json(payload));
  webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

std::unique_ptr<Backend> make_gtk_backend() { return std::make_unique<GtkBackend>(); }

}  // namespace vimra::shell
