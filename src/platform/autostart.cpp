/*
 * Turns start at log-on on and off by writing, deleting or looking for one desktop file per
 * identifier. The operations get their path from autostart_path, which rejects a bad identifier
 * before the disk is touched. Nothing is kept in memory: the presence of the file is the setting.
 */
#include "platform/autostart.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/error_text.h"
#include "platform/desktop_entry.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace vimra::platform {

namespace fs = std::filesystem;

Result<fs::path> autostart_path(const std::string& identifier) {
  // The identifier becomes a file name, so a slash in it would lead the write or the unlink to
  // another folder.
  if (identifier.empty() || identifier.find('/') != std::string::npos || identifier == "." || identifier == "..")
    return err("ogiltigt program-id: \"" + identifier + "\"");
  auto home = config_home();
  if (!home) return err(home.error());
  return *home / "autostart" / (identifier + ".desktop");
}

Status enable_autostart(const AutostartEntry& entry) {
  auto path = autostart_path(entry.identifier);
  if (!path) return err(path.error());
  std::error_code ec;
  fs::create_directories(path->parent_path(), ec);
  if (ec) return err("kan inte skapa " + path->parent_path().string() + ": " + ec.message());
  std::string exec = desktop_exec_argument(entry.executable.string());
  for (const std::string& a : entry.args) exec += " " + desktop_exec_argument(a);
  std::string text = "[Desktop Entry]\nType=Application\nName=" + entry.name + "\nExec=" + exec +
                     "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
  fs::path temp = *path;
  temp += ".ny";
  if (Status s = replace_file(*path, temp, text, 0644); !s)
    return err("kan inte skriva " + path->string() + ": " + s.error());
  return {};
}

Status disable_autostart(const std::string& identifier) {
  auto path = autostart_path(identifier);
  if (!path) return err(path.error());
  // A file that is already gone counts as success, so disabling twice gives no error.
  if (unlink(path->c_str()) != 0 && errno != ENOENT)
    return err("kan inte ta bort " + path->string() + ": " + system_error_text(errno));
  return {};
}

Result<bool> autostart_enabled(const std::string& identifier) {
  auto path = autostart_path(identifier);
  if (!path) return err(path.error());
  std::error_code ec;
  // The error code only keeps this call from throwing: a missing file, or one whose status can't
  // be read, gives false.
  return fs::is_regular_file(*path, ec);
}

}  // namespace vimra::platform
