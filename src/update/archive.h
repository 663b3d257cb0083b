// Unpacking a release archive (tar, gzip-compressed) into a new, empty folder.
//
// Only regular files and folders are taken. Links of either kind, devices,
// pipes and anything else are refused, as are absolute paths, ".." anywhere,
// and an entry that appears twice. Every file and folder is made relative to
// an open descriptor of the target folder, one component at a time, never
// following a link; files are created, never opened when they exist. The
// sizes are bounded. On an error the caller removes the folder: what was
// written so far lies inside it and nowhere else.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace vimra::update {

struct ArchiveLimits {
  uint64_t max_unpacked = 512ull << 20;  // bytes of all files together
  uint32_t max_entries = 10'000;
};

Status unpack_tar_gz(std::string_view archive, const std::filesystem::path& folder, const ArchiveLimits& limits = {});

}  // namespace vimra::update
