/* Plays a tray host on the session bus for the end-to-end tests: the
 * StatusNotifier watcher (org.kde.StatusNotifierWatcher at
 * /StatusNotifierWatcher) that desktop panels run to show the icons of
 * programs, with one host registered.
 *
 *   tray_host
 *
 * Prints "ready" once it owns the bus name, and "item SERVICE" for every icon
 * a program registers with it (RegisterStatusNotifierItem). It shows nothing.
 *
 * Exit status: 0 when the name is lost or the bus goes.
 */
#include <gio/gio.h>
#include <stdio.h>

static const char *kIntrospection =
    "<node>"
    "  <interface name='org.kde.StatusNotifierWatcher'>"
    "    <method name='RegisterStatusNotifierItem'><arg type='s' name='service' direction='in'/></method>"
    "    <method name='RegisterStatusNotifierHost'><arg type='s' name='service' direction='in'/></method>"
    "    <property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
    "    <property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "    <property name='ProtocolVersion' type='i' access='read'/>"
    "    <signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
    "    <signal name='StatusNotifierItemUnregistered'><arg type='s'/></signal>"
    "    <signal name='StatusNotifierHostRegistered'/>"
    "  </interface>"
    "</node>";

static GMainLoop *loop;
static GPtrArray *items;

static void on_call(GDBusConnection *c, const gchar *sender, const gchar *path, const gchar *iface,
                    const gchar *method, GVariant *params, GDBusMethodInvocation *call, gpointer data) {
  (void)path, (void)iface, (void)data;
  const gchar *service = NULL;
  g_variant_get(params, "(&s)", &service);
  if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
    /* An item names its object path or its bus name; either way it lives at the sender. */
    gchar *item = service[0] == '/' ? g_strconcat(sender, service, NULL) : g_strdup(service);
    g_ptr_array_add(items, item);
    printf("item %s\n", item);
    fflush(stdout);
    g_dbus_connection_emit_signal(c, NULL, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                  "StatusNotifierItemRegistered", g_variant_new("(s)", item), NULL);
  }
  g_dbus_method_invocation_return_value(call, NULL);
}

static GVariant *on_property(GDBusConnection *c, const gchar *sender, const gchar *path, const gchar *iface,
                             const gchar *name, GError **error, gpointer data) {
  (void)c, (void)sender, (void)path, (void)iface, (void)error, (void)data;
  if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
  if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
  for (guint i = 0; i < items->len; i++) g_variant_builder_add(&list, "s", g_ptr_array_index(items, i));
  return g_variant_builder_end(&list);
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

int main(void) {
  GError *error = NULL;
  GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, &error);
  if (!bus) {
    fprintf(stderr, "tray_host: no session bus: %s\n", error->message);
    return 0;
  }
  items = g_ptr_array_new_with_free_func(g_free);
  GDBusNodeInfo *info = g_dbus_node_info_new_for_xml(kIntrospection, NULL);
  static const GDBusInterfaceVTable vtable = {on_call, on_property, NULL, {0}};
  g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", info->interfaces[0], &vtable, NULL, NULL, NULL);
  loop = g_main_loop_new(NULL, FALSE);
  g_bus_own_name_on_connection(bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE, on_name, on_lost,
                               NULL, NULL);
  g_main_loop_run(loop);
  return 0;
}
