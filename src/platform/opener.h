// Hands addresses and files to the programs the desktop has registered for
// them (GIO). Nothing is ever run through a shell.
#pragma once

#include <string_view>

#include "common/result.h"

namespace vimra::platform {

Status open_uri(std::string_view uri);
Status open_path(std::string_view path);
// Shows the file selected in the file manager (org.freedesktop.FileManager1),
// or opens its folder where no file manager answers that.
Status reveal_in_folder(std::string_view path);

}  // namespace vimra::platform
