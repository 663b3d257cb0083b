/* Plays the desktop's settings portal on the session bus for the end-to-end
 * tests: org.freedesktop.portal.Desktop at /org/freedesktop/portal/desktop
 * with the interface org.freedesktop.portal.Settings, holding one setting,
 * org.freedesktop.appearance color-scheme (0 no preference, 1 dark, 2 light),
 * as GNOME's dark-style switch sets it.
 *
 *   settings_portal FILE
 *
 * FILE holds the value as text; the tool reads it at start and again every
 * 50 ms, and when it changes announces it with SettingChanged, as the real
 * portal does. Read and ReadOne answer the current value; any other setting
 * is "not found". Prints "ready" once it owns the bus name.
 *
 * Exit status: 0 when the name is lost or the bus goes, 2 wrong usage.
 */
#include <gio/gio.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char *kIntrospection =
    "<node>"
    "  <interface name='org.freedesktop.portal.Settings'>"
    "    <method name='Read'><arg type='s' name='namespace' direction='in'/>"
    "      <arg type='s' name='key' direction='in'/><arg type='v' name='value' direction='out'/></method>"
    "    <method name='ReadOne'><arg type='s' name='namespace' direction='in'/>"
    "      <arg type='s' name='key' direction='in'/><arg type='v' name='value' direction='out'/></method>"
    "    <signal name='SettingChanged'><arg type='s' name='namespace'/><arg type='s' name='key'/>"
    "      <arg type='v' name='value'/></signal>"
    "    <property name='version' type='u' access='read'/>"
    "  </interface>"
    "</node>";

static const char *file;
static guint32 scheme;
static GDBusConnection *bus;
static GMainLoop *loop;

static gboolean read_scheme(guint32 *out) {
  gchar *text = NULL;
  if (!g_file_get_contents(file, &text, NULL, NULL)) return FALSE;
  char *end = NULL;
  unsigned long value = strtoul(text, &end, 10);
  gboolean ok = end != text && value <= 2;
  if (ok) *out = (guint32)value;
  g_free(text);
  return ok;
}

static gboolean is_color_scheme(const gchar *ns, const gchar *key) {
  return g_strcmp0(ns, "org.freedesktop.appearance") == 0 && g_strcmp0(key, "color-scheme") == 0;
}

static void on_call(GDBusConnection *c, const gchar *sender, const gchar *path, const gchar *iface,
                    const gchar *method, GVariant *params, GDBusMethodInvocation *call, gpointer data) {
  (void)c, (void)sender, (void)path, (void)iface, (void)data;
  const gchar *ns = NULL, *key = NULL;
  g_variant_get(params, "(&s&s)", &ns, &key);
  if (!is_color_scheme(ns, key)) {
    g_dbus_method_invocation_return_dbus_error(call, "org.freedesktop.portal.Error.NotFound", "Requested setting not found");
    return;
  }
  GVariant *value = g_variant_new_uint32(scheme);
  /* Read answers the value wrapped once more, as the portal's older method does. */
  if (g_strcmp0(method, "Read") == 0) value = g_variant_new_variant(value);
  g_dbus_method_invocation_return_value(call, g_variant_new("(v)", value));
}

static GVariant *on_property(GDBusConnection *c, const gchar *sender, const gchar *path, const gchar *iface,
                             const gchar *name, GError **error, gpointer data) {
  (void)c, (void)sender, (void)path, (void)iface, (void)name, (void)error, (void)data;
  return g_variant_new_uint32(2);
}

static gboolean poll_file(gpointer data) {
  (void)data;
  guint32 now;
  if (read_scheme(&now) && now != scheme) {
    scheme = now;
    g_dbus_connection_emit_signal(bus, NULL, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
                                  "SettingChanged",
                                  g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme",
                                                g_variant_new_uint32(scheme)),
                                  NULL);
    g_dbus_connection_flush_sync(bus, NULL, NULL);
  }
  return G_SOURCE_CONTINUE;
}

static void on_name(GDBusConnection *c, const gchar *name, gpointer data) {
  (void)c, (void)name, (void)data;
  printf("ready\n");
  fflush(stdout);
}

static void on_lost(GDBusConnection *c, const gchar *name, gpointer data) {
  (void)c, (void)name, (void)data;
  g_main_loop_quit(loop);
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: settings_portal FILE\n");
    return 2;
  }
  file = argv[1];
  if (!read_scheme(&scheme)) {
    fprintf(stderr, "settings_portal: %s holds no colour scheme (0, 1 or 2)\n", file);
    return 2;
  }
  GError *error = NULL;
  bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, &error);
  if (!bus) {
    fprintf(stderr, "settings_portal: no session bus: %s\n", error->message);
    return 0;
  }
  GDBusNodeInfo *info = g_dbus_node_info_new_for_xml(kIntrospection, NULL);
  static const GDBusInterfaceVTable vtable = {on_call, on_property, NULL, {0}};
  g_dbus_connection_register_object(bus, "/org/freedesktop/portal/desktop", info->interfaces[0], &vtable, NULL, NULL,
                                    NULL);
  loop = g_main_loop_new(NULL, FALSE);
  g_bus_own_name_on_connection(bus, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE, on_name, on_lost,
                               NULL, NULL);
  g_timeout_add(50, poll_file, NULL);
  g_main_loop_run(loop);
  return 0;
}
