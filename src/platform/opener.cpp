/*
 * Starts default applications for addresses and paths, and shows a file in its folder. Showing a
 * file is a chain of callbacks: get the session bus, call the file manager, and open the parent
 * folder if either step fails. One heap-allocated Reveal travels along the chain, and whichever
 * step reports the outcome through done also deletes it.
 */
#include "platform/opener.h"

#include <gio/gio.h>

#include <string>

namespace vimra::platform {

namespace {
// Takes ownership of the GError and frees it, so callers must not touch it afterwards.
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

bool has_default_handler(const std::string& scheme) {
  GAppInfo* app = g_app_info_get_default_for_uri_scheme(scheme.c_str());
  if (!app) return false;
  // The lookup returns a reference of our own; only its existence matters here.
  g_object_unref(app);
  return true;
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

namespace {

struct Reveal {
  std::string path;
  std::function<void(Status)> done;
};

// No file manager showed the file: its folder is opened instead.
void open_folder_of(Reveal* job) {
  GFile* file = g_file_new_for_path(job->path.c_str());
  GFile* parent = g_file_get_parent(file);
  g_object_unref(file);
  // The root directory has no parent, so the job ends here with an error.
  if (!parent) {
    job->done(err("kan inte visa " + job->path + ": ingen mapp"));
    delete job;
    return;
  }
  gchar* uri = g_file_get_uri(parent);
  gchar* folder = g_file_get_path(parent);
  g_object_unref(parent);
  // Keeps the folder's name for the error text, since the callback runs after this function has
  // returned.
  struct Opening {
    Reveal* job;
    std::string folder;
  };
  auto* opening = new Opening{job, folder ? folder : "/"};
  g_free(folder);
  g_app_info_launch_default_for_uri_async(
      uri, nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        auto* o = static_cast<Opening*>(data);
        GError* error = nullptr;
        if (g_app_info_launch_default_for_uri_finish(result, &error)) o->job->done({});
        else o->job->done(from(error, o->folder));
        delete o->job;
        delete o;
      },
      opening);
  g_free(uri);
}

void on_shown(GObject* bus, GAsyncResult* result, gpointer data) {
  auto* job = static_cast<Reveal*>(data);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  // The cause is dropped because every failure leads to the same fallback, opening the folder.
  g_clear_error(&error);
  if (!reply) return open_folder_of(job);
  g_variant_unref(reply);
  job->done({});
  delete job;
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
  auto* job = static_cast<Reveal*>(data);
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  g_clear_error(&error);
  if (!bus) return open_folder_of(job);
  GFile* file = g_file_new_for_path(job->path.c_str());
  gchar* uri = g_file_get_uri(file);
  g_object_unref(file);
  const gchar* uris[] = {uri, nullptr};
  // ShowItems takes a list of URIs and a string. After 3000 ms without a reply the call fails and
  // on_shown opens the folder. The job now belongs to on_shown.
  g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &on_shown, job);
  g_free(uri);
  g_object_unref(bus);
}

}  // namespace

void reveal_in_folder(std::string path, std::function<void(Status)> done) {
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, &on_bus, new Reveal{std::move(path), std::move(done)});
}

}  // namespace vimra::platform
