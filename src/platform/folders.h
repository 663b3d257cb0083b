// Per-user folders of the desktop (XDG base directories).
//
// The application keeps everything of one user in one private folder named by
// its identifier: the database, the attachment store, the token file and the
// sign-in configuration. The single-instance lock lives in a private folder
// under the runtime directory. Every folder made here is mode 0700 and must be
// owned by the current user; a folder that another user owns is refused.
#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace vimra::platform {

// $XDG_DATA_HOME, or ~/.local/share when it is unset, empty or relative.
Result<std::filesystem::path> data_home();

// $XDG_CONFIG_HOME, or ~/.config when it is unset, empty or relative.
Result<std::filesystem::path> config_home();

// $XDG_RUNTIME_DIR, or (unset, empty or relative) the cache home
// ($XDG_CACHE_HOME or ~/.cache), as GLib falls back.
Result<std::filesystem::path> runtime_dir();

// data_home() / identifier, created with mode 0700 when missing.
Result<std::filesystem::path> app_data_dir(std::string_view identifier);

// Creates `dir` (and missing parents) when needed; the last component gets mode
// 0700. Fails when it exists but is not a folder, is a symbolic link, or is
// owned by another user.
Result<std::filesystem::path> ensure_private_dir(const std::filesystem::path& dir);

}  // namespace vimra::platform
