// Hands an address to the program the desktop has registered for it.
#pragma once

#include <string_view>

#include "common/result.h"

namespace vimra::platform {

// Opens `uri` with the desktop's default handler (GIO). Never runs a shell.
Status open_uri(std::string_view uri);

}  // namespace vimra::platform
