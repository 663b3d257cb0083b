#include "platform/opener.h"

#include <gio/gio.h>

#include <string>

namespace vimra::platform {

Status open_uri(std::string_view uri) {
  std::string text(uri);
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error)) {
    std::string cause = error ? error->message : "okänt fel";
    if (error) g_error_free(error);
    return err("kan inte öppna " + text + ": " + cause);
  }
  return {};
}

}  // namespace vimra::platform
