// The desktop entry of the application, with its two quick actions ("Ny
// uppgift i Inkorgen", "Ny uppgift idag") that desktops show in the launcher's
// menu, as the Windows taskbar shows a jump list.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"

namespace vimra::platform {

struct DesktopAction {
  std::string id;     // "ny-inkorg"
  std::string name;   // shown to the user
  std::string switch_;  // the command-line switch the action starts with
};

struct DesktopEntry {
  std::string identifier;  // the file is <identifier>.desktop
  std::string name;
  std::string comment;
  std::filesystem::path executable;
  std::vector<DesktopAction> actions;
};

// The path of the running executable.
Result<std::filesystem::path> executable_path();

// The text of the entry.
std::string desktop_entry_text(const DesktopEntry& entry);

// Writes the entry to <data_home>/applications/<identifier>.desktop through a
// sibling file and one rename, so a reader never sees half of it. The folder
// is given (data_home() names it), so a worker can write without reading the
// environment.
Result<std::filesystem::path> install_desktop_entry(const DesktopEntry& entry, const std::filesystem::path& data_home);

// One argument of an Exec line, quoted and escaped for a desktop entry.
std::string desktop_exec_argument(const std::string& arg);

}  // namespace vimra::platform
