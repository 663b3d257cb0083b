// Start at log-on: an XDG autostart entry, $XDG_CONFIG_HOME/autostart/
// <identifier>.desktop, that starts the executable with the given arguments.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"

namespace vimra::platform {

struct AutostartEntry {
  std::string identifier;
  std::string name;
  std::filesystem::path executable;
  std::vector<std::string> args;  // e.g. {"--autostart"}
};

Result<std::filesystem::path> autostart_path(const std::string& identifier);
Status enable_autostart(const AutostartEntry& entry);
Status disable_autostart(const std::string& identifier);
Result<bool> autostart_enabled(const std::string& identifier);

}  // namespace vimra::platform
