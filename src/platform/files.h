// Files as the rest of the program needs them:
//  - writing a file so that readers see either the old file or the whole new
//    one, never a part: the bytes go to a sibling file that is flushed to disk
//    and then renamed over the target in one step;
//  - reading a file only when it is a regular one, so that a named pipe, a
//    device or a folder handed over by the page can neither block the reader
//    nor be touched by opening it;
//  - telling whether a path, links followed, lies inside a folder.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace vimra::platform {

// Writes `bytes` to `temp` (created or truncated with `mode`, never through a
// link), flushes it and renames it to `target`; `temp` is removed on failure.
// The error is the system's description of what failed.
Status replace_file(const std::filesystem::path& target, const std::filesystem::path& temp, std::string_view bytes,
                    mode_t mode);

// A short random file name beginning with `prefix` (".tmp-3f9c…"): the same
// length whatever the target's name, so it always fits where the target fits.
std::string temporary_name(std::string_view prefix);

// The size of `path` (links followed) when it is a regular file. The error is
// the system's description, or "ingen vanlig fil" for anything else. Nothing
// is opened.
Result<uint64_t> regular_file_size(const std::string& path);

// Reads at most `limit` + 1 bytes of a regular file, so a caller can tell a
// file that is over its limit. The file is looked at before it is opened and
// opened without waiting (a pipe or device is refused, never read), and
// looked at again through the open descriptor. Errors as regular_file_size.
Result<std::string> read_regular_file(const std::string& path, uint64_t limit);

// Reads at most `limit` + 1 bytes of one of the program's own files, in its
// own folders: never through a link, never a pipe, device or folder put in
// its place (looked at before opening, opened without waiting, looked at
// again). None when the file does not exist; "ingen vanlig fil" for anything
// that is not a regular file; otherwise the system's description.
Result<std::optional<std::string>> read_own_file(const std::filesystem::path& path, uint64_t limit);

// Whether `path`, with every link followed, is `folder` or lies below it
// (`folder`'s own links followed too). False when either cannot be resolved.
bool path_inside(const std::filesystem::path& folder, const std::filesystem::path& path);

}  // namespace vimra::platform
