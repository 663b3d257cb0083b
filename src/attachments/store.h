// The attachment store: one flat, private folder of files named by the
// SHA-256 of their content and their lower-cased extension, so the same
// content saved twice is stored once. The store keeps no index; the page's
// attachment rows hold the paths.
//
// Every write goes to a temporary file in the same folder that is renamed into
// place, so a crash never leaves a half-written file that a later save would
// trust for ever. Reads and existence checks answer only for paths inside the
// store, and only regular files are read. A purge spares files touched in the
// last ten minutes, and a save of content already present touches its file
// (the touch is its existence test, and a purge never removes a file between
// its own look at the file and that touch), so a purge that races a new
// attachment never removes its only copy.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace vimra::attachments {

inline constexpr uint64_t kAttachmentLimit = 26'214'400;  // 25 MiB, inclusive
inline constexpr uint64_t kPreviewLimit = 4'194'304;      // 4 MiB, inclusive
inline constexpr const char* kDefaultExtension = "bin";
inline constexpr const char* kDefaultFileName = "bilaga";
// Longer extensions are no extension ("bin"): the stored name must fit the
// file system's limit, and no real one comes near it.
inline constexpr size_t kMaxExtensionBytes = 32;

struct StoredAttachment {
  std::string path;
  std::string sha256;
  uint64_t byte_size = 0;
  std::string filename;
  std::optional<std::string> mime_type;
  bool deduplicated = false;
};

// The lower-cased extension of a file name's last component ("/" and "\"
// both separate), or "bin" when it has none or one over kMaxExtensionBytes.
std::string file_extension(std::string_view name);
std::optional<std::string> mime_for_extension(std::string_view extension);
// The last component of a path, or none (a root, "..", text that is not UTF-8).
std::optional<std::string> file_name_of(std::string_view path);
// "Filen är {n} MB. Gränsen är 25 MB."
std::string too_large_error(uint64_t size);
// For a file whose size is not known, only that it passed the limit (an
// answer that declared no length and was cut off there).
std::string larger_than_limit_error();

class AttachmentStore {
 public:
  // The store lies in the application's per-user folder for `identifier`.
  explicit AttachmentStore(std::string identifier) : identifier_(std::move(identifier)) {}

  // The folder, created when missing.
  Result<std::filesystem::path> attachments_dir() const;

  // Control characters (NUL included) in the file name become "-" in the
  // record's name and in the extension.
  Result<StoredAttachment> store(std::string_view bytes, const std::string& filename) const;
  // Reads `source` only when it is a regular file.
  Result<StoredAttachment> save_path(const std::string& source) const;
  Result<StoredAttachment> save_bytes(std::string_view base64, const std::string& filename) const;
  // Null for a path outside the store, a missing file or one over 4 MiB.
  Result<std::optional<std::string>> read_base64(const std::string& path) const;
  // False for a path outside the store and on any failure.
  bool exists(const std::string& path) const;
  // Deletes every file whose name no keep path ends in; the number deleted.
  Result<uint64_t> purge(const std::vector<std::string>& keep) const;

 private:
  bool inside_store(const std::string& path) const;
  std::string identifier_;
};

}  // namespace vimra::attachments
