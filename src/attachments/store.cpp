// The attachment store on disk.
#include "attachments/store.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

#include "common/digest.h"
#include "common/error_text.h"
#include "common/base64.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace vimra::attachments {

namespace fs = std::filesystem;

namespace {

// How long purge spares a file that nobody names, counted from its modification time: touched 9
// minutes ago it stays, 11 minutes ago it may go.
constexpr auto kPurgeGrace = std::chrono::minutes(10);


// Two lower-case digits per byte, high half first: 0xAF gives "af". Stored files are named this
// way, so another letter case would no longer find the existing ones.
std::string hex(const unsigned char* digest, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out += digits[digest[i] >> 4];
    out += digits[digest[i] & 15];
  }
  return out;
}

// The path as text; bytes that are not UTF-8 become U+FFFD.
std::string path_text(const fs::path& p) {
  const std::string& raw = p.native();
  if (g_utf8_validate(raw.data(), static_cast<gssize>(raw.size()), nullptr)) return raw;
  gchar* fixed = g_utf8_make_valid(raw.data(), static_cast<gssize>(raw.size()));
  std::string out = fixed;
  g_free(fixed);
  return out;
}

// Folds letters outside ASCII too, which can change the length in bytes; file_extension therefore
// measures the result, not the input.
std::string lower(std::string_view text) {
  gchar* l = g_utf8_strdown(text.data(), static_cast<gssize>(text.size()));
  std::string out = l ? l : "";
  g_free(l);
  return out;
}

// Serialises a save's touch of an existing file with a purge's look at the
// same file and its removal: a purge either sees the file fresh and spares
// it, or removes it before the touch, which then fails and the save writes.
std::mutex touch_or_remove;

// Writes `bytes` under a short temporary name of its own beside `target` and
// renames it into place, so `target` is either absent or complete.
Status write_whole(const fs::path& target, std::string_view bytes) {
  // The same folder means the same file system, without which a rename cannot swap the file in as
  // one step.
  fs::path temp = target.parent_path() / platform::temporary_name(".tmp-");
  return platform::replace_file(target, temp, bytes, 0600);
}

// The name with every control character (U+0000 to U+001F, U+007F, and
// U+0080 to U+009F written as UTF-8) replaced by "-", as a drive name has
// them: a name is shown and its extension names the stored file, and neither
// may hold a line break, a tab or a NUL.
std::string without_control_characters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Plain char may be signed, and then bytes from 0x80 up would be negative and pass the test
    // for being below 0x20.
    auto u = static_cast<unsigned char>(text[i]);
    if (u < 0x20 || u == 0x7F) {
      out += '-';
    } else if (u == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // The two bytes become one "-", and the second is skipped so that no stray continuation byte
      // is left: C2 85 is replaced, while C2 A0, a no-break space, is kept.
      out += '-';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Last component of a name in which both "/" and "\" separate components.
std::string_view last_component(std::string_view name) {
  while (!name.empty() && is_separator(name.back())) name.remove_suffix(1);
  // Cuts at whichever separator comes last: "a\b/c.txt" gives "c.txt".
  size_t cut = name.find_last_of("/\\");
  std::string_view last = cut == std::string_view::npos ? name : name.substr(cut + 1);
  if (last == ".." || last == ".") return {};
  return last;
}

}  // namespace

// "rapport.PDF" gives "pdf" and "arkiv.tar.gz" gives "gz"; a name without a dot, or with its only
// dot first as in ".profil", gets the default. The result holds no separator, so store can put it
// in a file name.
std::string file_extension(std::string_view name) {
  std::string_view last = last_component(name);
  size_t dot = last.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return kDefaultExtension;
  std::string extension = lower(last.substr(dot + 1));
  if (extension.size() > kMaxExtensionBytes) return kDefaultExtension;
  return extension;
}

// Compares exactly, so it needs the form file_extension returns: "png" is found, "PNG" and ".png"
// are not.
std::optional<std::string> mime_for_extension(std::string_view extension) {
  struct Row {
    std::string_view ext, mime;
  };
  static constexpr Row kTable[] = {
      {"md", "text/markdown"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"bmp", "image/bmp"},
      {"svg", "image/svg+xml"},
      {"webp", "image/webp"},
      {"avif", "image/avif"},
      {"heic", "image/heic"},
      {"pdf", "application/pdf"},
      {"txt", "text/plain"},
      {"log", "text/plain"},
      {"csv", "text/csv"},
      {"json", "application/json"},
      {"zip", "application/zip"},
      {"msg", "application/vnd.ms-outlook"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
  };
  for (const Row& r : kTable)
    if (r.ext == extension) return std::string(r.mime);
  return std::nullopt;
}

// Only "/" separates here; a backslash is an ordinary character, unlike in last_component.
// "/a/b.txt/" gives "b.txt", while "/", a last part of ".." and one that is not UTF-8 give
// nothing.
std::optional<std::string> file_name_of(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  size_t cut = path.rfind('/');
  std::string_view last = cut == std::string_view::npos ? path : path.substr(cut + 1);
  if (last.empty() || last == "." || last == "..") return std::nullopt;
  if (!g_utf8_validate(last.data(), static_cast<gssize>(last.size()), nullptr)) return std::nullopt;
  return std::string(last);
}

// Counts in units of 1,048,576 bytes, rounded down: 31,000,000 bytes is shown as 29 MB.
std::string too_large_error(uint64_t size) {
  return "Filen är " + std::to_string(size / 1'048'576) + " MB. Gränsen är 25 MB.";
}

std::string larger_than_limit_error() { return "Filen är större än 25 MB. Gränsen är 25 MB."; }

// Creates what is missing on each call, so no set-up has to come first; even a mere query such as
// exists can make the folder.
Result<fs::path> AttachmentStore::attachments_dir() const {
  auto home = platform::data_home();
  if (!home) return err("hittar ingen datakatalog: " + home.error());
  auto app = platform::ensure_private_dir(*home / identifier_);
  if (!app) return err(app.error());
  fs::path folder = *app / "attachments";
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return err("kan inte skapa " + path_text(folder) + ": " + system_error_text(errno));
  // EEXIST is also the answer when something other than a folder has the name, so the type is
  // checked. stat follows links, so a link to a folder passes.
  struct stat st;
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return err("kan inte skapa " + path_text(folder) + ": " + system_error_text(errno ? errno : ENOTDIR));
  return folder;
}

// The file is named by the hash of its bytes plus the extension: the same bytes saved as a.pdf and
// b.pdf share one file, but as a.pdf and a.txt they make two.
Result<StoredAttachment> AttachmentStore::store(std::string_view bytes, const std::string& given_name) const {
  if (bytes.size() > kAttachmentLimit) return err(too_large_error(bytes.size()));
  const std::string filename = without_control_characters(given_name);
  std::string extension = file_extension(filename);
  const std::string digest = sha256(bytes);
  std::string sha = hex(reinterpret_cast<const unsigned char*>(digest.data()), digest.size());

  auto folder = attachments_dir();
  if (!folder) return err(folder.error());
  fs::path target = *folder / (sha + "." + extension);

  StoredAttachment a;
  bool present;
  {
    // The touch is the existence test: a file that is there now is fresh for
    // every purge from now on.
    std::lock_guard lk(touch_or_remove);
    // A null time pointer sets the modification time, which purge reads, to now. Any failure, not
    // only a missing file, leads to a write below.
    present = utimensat(AT_FDCWD, target.c_str(), nullptr, 0) == 0;
  }
  // The write runs outside the lock, as a new file is recent enough for purge to spare. Two saves
  // of the same new bytes may both write; the later rename puts identical content in place.
  if (present) {
    a.deduplicated = true;
  } else if (Status w = write_whole(target, bytes); !w) {
    return err("kan inte skriva " + path_text(target) + ": " + w.error());
  }
  a.path = path_text(target);
  a.sha256 = sha;
  a.byte_size = bytes.size();
  a.filename = filename;
  // Judged by the extension alone; the bytes are not examined.
  a.mime_type = mime_for_extension(extension);
  return a;
}

// The size is asked for first, so a file that is too large is refused without being read; the
// limit is given again to the read because the file may have grown in between.
Result<StoredAttachment> AttachmentStore::save_path(const std::string& source) const {
  std::string filename = file_name_of(source).value_or(kDefaultFileName);
  auto size = platform::regular_file_size(source);
  if (!size) return err("kan inte läsa " + source + ": " + size.error());
  if (*size > kAttachmentLimit) return err(too_large_error(*size));
  auto bytes = platform::read_regular_file(source, kAttachmentLimit);
  if (!bytes) return err("kan inte läsa " + source + ": " + bytes.error());
  return store(*bytes, filename);
}

// The size limit applies to the decoded bytes and is checked in store, after the whole text has
// been decoded.
Result<StoredAttachment> AttachmentStore::save_bytes(std::string_view base64, const std::string& filename) const {
  auto bytes = base64_decode(base64);
  if (!bytes) return err("ogiltig base64: " + bytes.error());
  return store(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), filename);
}

// Answers false when the folder cannot be had, so its callers then treat the path as outside.
bool AttachmentStore::inside_store(const std::string& path) const {
  auto folder = attachments_dir();
  return folder && platform::path_inside(*folder, path);
}

// An empty optional means there is no preview: the path is outside the store, missing or over the
// limit. An error is kept for a file that should be readable but is not.
Result<std::optional<std::string>> AttachmentStore::read_base64(const std::string& path) const {
  if (!inside_store(path)) return std::optional<std::string>{};
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return std::optional<std::string>{};
  if (static_cast<uint64_t>(st.st_size) > kPreviewLimit) return std::optional<std::string>{};
  auto bytes = platform::read_regular_file(path, kPreviewLimit);
  if (!bytes) return err("kan inte läsa " + path + ": " + bytes.error());
  if (bytes->size() > kPreviewLimit) return std::optional<std::string>{};  // grew meanwhile
  return std::optional<std::string>(base64_encode(*bytes));
}

// A file outside the store counts as absent, even if it is there.
bool AttachmentStore::exists(const std::string& path) const {
  if (!inside_store(path)) return false;
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Compares bare file names, so an entry recorded under another folder still protects its file.
// With an empty list, everything but folders and recent files goes, including temporary files left
// by an interrupted write.
Result<uint64_t> AttachmentStore::purge(const std::vector<std::string>& keep) const {
  auto folder = attachments_dir();
  if (!folder) return err(folder.error());
  std::vector<std::string> keep_names;
  for (const std::string& k : keep)
    if (auto name = file_name_of(k)) keep_names.push_back(*name);

  std::error_code ec;
  fs::directory_iterator it(*folder, ec);
  // A folder that cannot be listed counts as nothing removed, not as an error.
  if (ec) return uint64_t{0};
  // Taken once before the walk: a file touched during it has a later time, the difference is
  // negative, and it is spared.
  auto now = std::chrono::system_clock::now();
  uint64_t removed = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    if (std::find(keep_names.begin(), keep_names.end(), name) != keep_names.end()) continue;
    // Held for one entry at a time, so a waiting save is not kept out for the whole walk.
    std::lock_guard lk(touch_or_remove);
    struct stat st;
    // lstat looks at a link itself, matching unlink, which removes the link and not what it points
    // to.
    if (lstat(it->path().c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    auto modified = std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec);
    if (now - modified < kPurgeGrace) continue;  // a save may be about to name it
    // A file that cannot be removed is left uncounted and the walk goes on.
    if (unlink(it->path().c_str()) == 0) ++removed;
  }
  return removed;
}

}  // namespace vimra::attachments
