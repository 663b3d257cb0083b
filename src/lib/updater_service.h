// The updater as a shell service: the page asks it for an offer and has it
// download and install one; the page then restarts the program through the
// process service.
#pragma once

#include <filesystem>

#include "common/result.h"
#include "shell/app.h"

namespace vimra::lib {

shell::Service updater_service();

// What a start or restart of this program should run: the launcher link of a
// user-owned installation (so a restart after an update starts the new
// version), else the running executable.
Result<std::filesystem::path> program_to_start(const std::string& identifier);

}  // namespace vimra::lib
