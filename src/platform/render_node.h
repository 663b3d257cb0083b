// Whether the machine offers a GPU render node (/dev/dri/renderD*) that this
// user may open. Without one, GPU drawing falls back to software.
#pragma once

#include <filesystem>

namespace vimra::platform {

// True when an entry of `dri` named renderD<n> opens for reading and writing.
bool has_render_node(const std::filesystem::path& dri = "/dev/dri");

}  // namespace vimra::platform
