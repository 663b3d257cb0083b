// The attachment store on disk.
#include "attachments/store.h"

#include <fcntl.h>
#include <glib.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>

#include "common/base64.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace vimra::attachments {

namespace fs = std::filesystem;

namespace {

constexpr auto kPurgeGrace = std::chrono::minutes(10);

std::string errno_text(int e) { return std::strerror(e); }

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

std::string lower(std::string_view text) {
  gchar* l = g_utf8_strdown(text.data(), static_cast<gssize>(text.size()));
  std::string out = l ? l : "";
  g_free(l);
  return out;
}

// Reads a whole file; the error is the system's description.
Result<std::string> read_file(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return err(errno_text(errno));
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      close(fd);
      return err(errno_text(e));
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
    if (data.size() > kAttachmentLimit) break;  // the caller refuses it
  }
  close(fd);
  return data;
}

// Writes `bytes` under a temporary name of its own beside `target` and
// renames it into place, so `target` is either absent or complete.
Status write_whole(const fs::path& target, std::string_view bytes) {
  static std::atomic<unsigned> counter{0};
  fs::path temp = target.parent_path() / ("." + target.filename().string() + ".tmp-" + std::to_string(getpid()) +
                                          "-" + std::to_string(counter++));
  return platform::replace_file(target, temp, bytes, 0600);
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Last component of a name in which both "/" and "\" separate components.
std::string_view last_component(std::string_view name) {
  while (!name.empty() && is_separator(name.back())) name.remove_suffix(1);
  size_t cut = name.find_last_of("/\\");
  std::string_view last = cut == std::string_view::npos ? name : name.substr(cut + 1);
  if (last == ".." || last == ".") return {};
  return last;
}

}  // namespace

shell::Json to_json(const StoredAttachment& a) {
  shell::Json j = shell::Json::object();
  j["path"] = a.path;
  j["sha256"] = a.sha256;
  j["byte_size"] = a.byte_size;
  j["filename"] = a.filename;
  j["mime_type"] = a.mime_type ? shell::Json(*a.mime_type) : shell::Json(nullptr);
  j["deduplicated"] = a.deduplicated;
  return j;
}

std::string file_extension(std::string_view name) {
  std::string_view last = last_component(name);
  size_t dot = last.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return kDefaultExtension;
  return lower(last.substr(dot + 1));
}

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

std::optional<std::string> file_name_of(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  size_t cut = path.rfind('/');
  std::string_view last = cut == std::string_view::npos ? path : path.substr(cut + 1);
  if (last.empty() || last == "." || last == "..") return std::nullopt;
  if (!g_utf8_validate(last.data(), static_cast<gssize>(last.size()), nullptr)) return std::nullopt;
  return std::string(last);
}

std::string too_large_error(uint64_t size) {
  return "Filen är " + std::to_string(size / 1'048'576) + " MB. Gränsen är 25 MB.";
}

Result<fs::path> AttachmentStore::attachments_dir() const {
  auto home = platform::data_home();
  if (!home) return err("hittar ingen datakatalog: " + home.error());
  auto app = platform::ensure_private_dir(*home / identifier_);
  if (!app) return err(app.error());
  fs::path folder = *app / "attachments";
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return err("kan inte skapa " + path_text(folder) + ": " + errno_text(errno));
  struct stat st;
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return err("kan inte skapa " + path_text(folder) + ": " + errno_text(errno ? errno : ENOTDIR));
  return folder;
}

Result<StoredAttachment> AttachmentStore::store(std::string_view bytes, const std::string& filename) const {
  if (bytes.size() > kAttachmentLimit) return err(too_large_error(bytes.size()));
  std::string extension = file_extension(filename);
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  std::string sha = hex(digest, sizeof digest);

  auto folder = attachments_dir();
  if (!folder) return err(folder.error());
  fs::path target = *folder / (sha + "." + extension);

  StoredAttachment a;
  struct stat st;
  if (stat(target.c_str(), &st) == 0) {
    a.deduplicated = true;
    // Touch the file so a purge running now sees it as fresh.
    utimensat(AT_FDCWD, target.c_str(), nullptr, 0);
  } else if (Status w = write_whole(target, bytes); !w) {
    return err("kan inte skriva " + path_text(target) + ": " + w.error());
  }
  a.path = path_text(target);
  a.sha256 = sha;
  a.byte_size = bytes.size();
  a.filename = filename;
  a.mime_type = mime_for_extension(extension);
  return a;
}

Result<StoredAttachment> AttachmentStore::save_path(const std::string& source) const {
  std::string filename = file_name_of(source).value_or(kDefaultFileName);
  struct stat st;
  if (stat(source.c_str(), &st) != 0) return err("kan inte läsa " + source + ": " + errno_text(errno));
  if (static_cast<uint64_t>(st.st_size) > kAttachmentLimit) return err(too_large_error(st.st_size));
  if (S_ISDIR(st.st_mode)) return err("kan inte läsa " + source + ": " + errno_text(EISDIR));
  auto bytes = read_file(source);
  if (!bytes) return err("kan inte läsa " + source + ": " + bytes.error());
  return store(*bytes, filename);
}

Result<StoredAttachment> AttachmentStore::save_bytes(std::string_view base64, const std::string& filename) const {
  auto bytes = base64_decode(base64);
  if (!bytes) return err("ogiltig base64: " + bytes.error());
  return store(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), filename);
}

bool AttachmentStore::inside_store(const std::string& path) const {
  auto folder = attachments_dir();
  if (!folder) return false;
  std::error_code ec;
  fs::path root = fs::canonical(*folder, ec);
  if (ec) return false;
  fs::path target = fs::canonical(path, ec);
  if (ec) return false;
  auto mismatch = std::mismatch(root.begin(), root.end(), target.begin(), target.end());
  return mismatch.first == root.end();
}

Result<std::optional<std::string>> AttachmentStore::read_base64(const std::string& path) const {
  if (!inside_store(path)) return std::optional<std::string>{};
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return std::optional<std::string>{};
  if (static_cast<uint64_t>(st.st_size) > kPreviewLimit) return std::optional<std::string>{};
  if (S_ISDIR(st.st_mode)) return err("kan inte läsa " + path + ": " + errno_text(EISDIR));
  auto bytes = read_file(path);
  if (!bytes) return err("kan inte läsa " + path + ": " + bytes.error());
  if (bytes->size() > kPreviewLimit) return std::optional<std::string>{};  // grew meanwhile
  return std::optional<std::string>(base64_encode(*bytes));
}

bool AttachmentStore::exists(const std::string& path) const {
  if (!inside_store(path)) return false;
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

Result<uint64_t> AttachmentStore::purge(const std::vector<std::string>& keep) const {
  auto folder = attachments_dir();
  if (!folder) return err(folder.error());
  std::vector<std::string> keep_names;
  for (const std::string& k : keep)
    if (auto name = file_name_of(k)) keep_names.push_back(*name);

  std::error_code ec;
  fs::directory_iterator it(*folder, ec);
  if (ec) return uint64_t{0};
  auto now = std::chrono::system_clock::now();
  uint64_t removed = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    if (std::find(keep_names.begin(), keep_names.end(), name) != keep_names.end()) continue;
    struct stat st;
    if (lstat(it->path().c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    auto modified = std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec);
    if (now - modified < kPurgeGrace) continue;  // a save may be about to name it
    if (unlink(it->path().c_str()) == 0) ++removed;
  }
  return removed;
}

}  // namespace vimra::attachments
