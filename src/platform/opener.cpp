#include "platform/opener.h"

#include <gio/gio.h>

#include <string>

namespace vimra::platform {

namespace {
Error from(GError* error, const std::string& what) {
  std::string cause = error ? error->message : "okänt fel";
  if (error) g_error_free(error);
  return err("kan inte öppna " + what + ": " + cause);
}
}  // namespace

Status open_uri(std::string_view uri) {
  std::string text(uri);
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error)) return from(error, text);
  return {};
}

Status open_path(std::string_view path) {
  std::string text(path);
  GFile* file = g_file_new_for_path(text.c_str());
  gchar* uri = g_file_get_uri(file);
  g_object_unref(file);
  GError* error = nullptr;
  bool ok = g_app_info_launch_default_for_uri(uri, nullptr, &error);
  g_free(uri);
  if (!ok) return from(error, text);
  return {};
}

Status reveal_in_folder(std::string_view path) {
  std::string text(path);
  GFile* file = g_file_new_for_path(text.c_str());
  gchar* uri = g_file_get_uri(file);
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  bool shown = false;
  if (bus) {
    const gchar* uris[] = {uri, nullptr};
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &error);
    if (reply) {
      shown = true;
      g_variant_unref(reply);
    }
    g_object_unref(bus);
  }
  g_clear_error(&error);
  g_free(uri);
  if (shown) {
    g_object_unref(file);
    return {};
  }
  GFile* parent = g_file_get_parent(file);
  g_object_unref(file);
  if (!parent) return err("kan inte visa " + text + ": ingen mapp");
  gchar* folder = g_file_get_path(parent);
  g_object_unref(parent);
  Status s = open_path(folder ? folder : "/");
  g_free(folder);
  return s;
}

}  // namespace vimra::platform
