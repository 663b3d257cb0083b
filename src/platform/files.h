// Writing a file so that readers see either the old file or the whole new
// one, never a part: the bytes go to a sibling file that is flushed to disk and
// then renamed over the target in one step.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace vimra::platform {

// Writes `bytes` to `temp` (created or truncated with `mode`, never through a
// link), flushes it and renames it to `target`; `temp` is removed on failure.
// The error is the system's description of what failed.
Status replace_file(const std::filesystem::path& target, const std::filesystem::path& temp, std::string_view bytes,
                    mode_t mode);

}  // namespace vimra::platform
