/* The bare WebKitGTK program that start-up is measured against: one window,
 * made hidden, with one web view on a custom scheme; a page that makes one
 * bridge call, whose answer maps the window (the program maps it as it
 * replies) and which marks itself ready when the answer comes (and marks
 * the moments of the answer, "svar", of its first showing, "synlig", and of
 * the first frame drawn visible after the answer, "ruta", asked for as the
 * answer comes, for the benchmark's clock); WebDriver
 * automation set up the way Vimra's shell does it, and the renderer chosen as
 * Vimra chooses it (the older one where no GPU render node can be opened).
 * Nothing else: no tray, no database, no page bundle. The page's one line of
 * text gives the window a first contentful paint once it is shown.
 *
 * With --second-view it also makes, when its page asks after that first
 * frame, a second hidden window whose view is related to the first (same web
 * process) and loads a one-line page, as Vimra makes its quick-entry panel
 * once its main window's first frame is drawn: the floor for the memory of
 * the whole process tree.
 *
 * With --page=FILE its page is FILE's document instead of the one line, with
 * the same script put before its </body>: bench/startup.mjs gives it a still
 * copy of Vimra's first picture (its document and styles, no script of its
 * own), to measure what the engine takes to lay out and paint that picture.
 *
 *   bare_webview [--second-view] [--page=FILE]   (started by bench/startup.mjs through WebKitWebDriver)
 */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static const char kPage[] =
    "<!doctype html><html lang=\"sv\"><head><meta charset=\"utf-8\"><title>Bar</title></head>"
    "<body><p>Vimra</p><script type=\"module\">"
    "const shown = () => document.visibilityState === \"visible\" && performance.mark(\"synlig\");"
    "if (!shown()) document.addEventListener(\"visibilitychange\", shown, {once: true});"
    "const frame = () => requestAnimationFrame(() => {"
    "  if (document.visibilityState !== \"visible\") return frame();"
    "  performance.mark(\"ruta\");"
    "  setTimeout(() => window.webkit.messageHandlers.shell.postMessage("
    "    JSON.stringify({cmd: \"prepare_second_view\", args: {}})));"
    "});"
    "const reply = await window.webkit.messageHandlers.shell.postMessage("
    "JSON.stringify({cmd: \"show_main_window\", args: {}}));"
    "performance.mark(\"svar\"); frame();"
    "if (JSON.parse(reply).ok === null) document.documentElement.dataset.ready = \"true\";"
    "</script></body></html>";

static const char kSecondPage[] =
    "<!doctype html><html lang=\"sv\"><head><meta charset=\"utf-8\"><title>Bar 2</title></head>"
    "<body><p>Vimra</p></body></html>";

static char* page_document; /* --page: the document with the script in, or NULL */
static gsize page_size;

static GtkWidget* window;
static WebKitWebView* view;
static WebKitUserContentManager* content;
static gboolean second_view_wanted;
static GtkWidget* second_window;

static void serve(WebKitURISchemeRequest* request, gpointer data) {
  (void)data;
  const char* path = webkit_uri_scheme_request_get_path(request);
  gboolean second = path && strcmp(path, "/second.html") == 0;
  const char* page = second ? kSecondPage : page_document ? page_document : kPage;
  gsize size = second ? sizeof kSecondPage - 1 : page_document ? page_size : sizeof kPage - 1;
  GInputStream* stream = g_memory_input_stream_new_from_data(page, (gssize)size, NULL);
  webkit_uri_scheme_request_finish(request, stream, (gint64)size, "text/html");
  g_object_unref(stream);
}

/* The second window: hidden, its view in the first view's web process. */
static gboolean make_second_view(gpointer data) {
  (void)data;
  second_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(second_window), 640, 200);
  WebKitWebView* related = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", view, "user-content-manager", content, NULL));
  gtk_container_add(GTK_CONTAINER(second_window), GTK_WIDGET(related));
  gtk_widget_show(GTK_WIDGET(related));
  webkit_web_view_load_uri(related, "app://localhost/second.html");
  return G_SOURCE_REMOVE;
}

/* The bridge: the first call maps the window as it replies, as Vimra's main
 * page asks to be shown; the next, which the page sends after its first frame,
 * makes the second view, as Vimra's main page asks for its quick-entry panel
 * then. */
static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
  (void)manager;
  (void)data;
  static int calls;
  if (calls++ == 0) gtk_widget_show(window);
  else if (second_view_wanted && !second_window) g_idle_add(make_second_view, NULL);
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), "{\"ok\":null}");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

static WebKitWebView* on_create_view(WebKitAutomationSession* session, gpointer data) {
  (void)session;
  (void)data;
  return view;
}

static void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session, gpointer data) {
  (void)context;
  (void)data;
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "bare-webview");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_view), NULL);
}

/* FILE's document with the one-line page's script put before its </body>. */
static char* read_page(const char* file, gsize* size) {
  gchar* text = NULL;
  GError* error = NULL;
  if (!g_file_get_contents(file, &text, NULL, &error)) g_error("--page: %s", error->message);
  const char* script = strstr(kPage, "<script");
  const char* end = g_strrstr(text, "</body>");
  if (!script || !end) g_error("--page: %s has no </body>", file);
  char* out = g_strdup_printf("%.*s%.*s%s", (int)(end - text), text, (int)(strstr(kPage, "</body>") - script), script, end);
  g_free(text);
  *size = strlen(out);
  return out;
}

/* True when some /dev/dri/renderD* can be opened for reading and writing. */
static gboolean has_render_node(void) {
  DIR* dri = opendir("/dev/dri");
  if (!dri) return FALSE;
  gboolean found = FALSE;
  for (struct dirent* e; !found && (e = readdir(dri)) != NULL;) {
    if (strncmp(e->d_name, "renderD", 7) != 0) continue;
    char path[300];
    snprintf(path, sizeof path, "/dev/dri/%s", e->d_name);
    int fd = open(path, O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0) {
      close(fd);
      found = TRUE;
    }
  }
  closedir(dri);
  return found;
}

int main(int argc, char** argv) {
  if (!g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER") && !has_render_node())
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  gtk_init(&argc, &argv);
  for (int i = 1; i < argc; i++)
    if (strcmp(argv[i], "--second-view") == 0) second_view_wanted = TRUE;
    else if (strncmp(argv[i], "--page=", 7) == 0) page_document = read_page(argv[i] + 7, &page_size);
  gboolean automation = g_getenv("WEBKIT_INSPECTOR_SERVER") != NULL;

  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "app", serve, NULL, NULL);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "app");
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), NULL);
  }

  content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-with-reply-received::shell", G_CALLBACK(on_message), NULL);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "shell", NULL);

  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Bar");
  gtk_window_set_default_size(GTK_WINDOW(window), 1100, 780);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                      "is-controlled-by-automation", automation, NULL));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));
  webkit_web_view_load_uri(view, "app://localhost/index.html");

  gtk_main();
  return 0;
}
