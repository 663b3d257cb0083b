// Per-user folders: where the XDG base directories are and how a private
// folder of ours is made.
//
// The environment is read on every call (nothing is cached) so a test or a
// caller that changes HOME or XDG_* sees the change. A variable that is unset,
// empty or relative is ignored, as the XDG base directory rules ask; HOME comes
// from the environment and, failing that, from the password database.
//
// ensure_private_dir is the one place that decides whether a folder is safe to
// keep the user's data or the instance socket in: it must be a real folder (not
// a symbolic link), owned by us, and closed to everyone else.
#include "platform/folders.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "common/error_text.h"

namespace vimra::platform {

namespace fs = std::filesystem;

namespace {

constexpr mode_t kPrivateMode = 0700;

// The value of `name` when it is set to an absolute path.
std::optional<fs::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  fs::path path(value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

Result<fs::path> home_dir() {
  if (auto home = absolute_env("HOME")) return *home;

  long size_hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size_hint > 0 ? static_cast<size_t>(size_hint) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  int rc = 0;
  while ((rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  if (rc != 0 || found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/') {
    return err("kan inte hitta hemmappen: HOME saknas och användaren finns inte i lösenordsdatabasen");
  }
  return fs::path(found->pw_dir);
}

// $var when absolute, else ~/relative_fallback.
Result<fs::path> xdg_dir(const char* var, const char* relative_fallback) {
  if (auto dir = absolute_env(var)) return *dir;
  auto home = home_dir();
  if (!home) return Error{home.error()};
  return *home / relative_fallback;
}

// "a/b/" and "a/b" name the same folder, but lstat("link/") follows the link;
// checks below must see the last component itself.
fs::path without_trailing_separator(const fs::path& dir) {
  fs::path clean = dir.lexically_normal();
  if (!clean.has_filename() && clean.has_relative_path()) clean = clean.parent_path();
  return clean;
}

Error cannot_create(const fs::path& dir, int error_number) {
  return err("kan inte skapa " + dir.string() + ": " + system_error_text(error_number));
}

Error not_a_folder(const fs::path& dir) { return err(dir.string() + " är ingen mapp"); }

// Makes the missing parents (with the usual mode) and then `dir` with mode
// 0700. A folder that appears meanwhile is left to the checks that follow.
Status create_private(const fs::path& dir) {
  fs::path parent = dir.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return cannot_create(parent, ec.value());
  }
  if (mkdir(dir.c_str(), kPrivateMode) != 0 && errno != EEXIST) return cannot_create(dir, errno);
  return {};
}

// Checks an existing `dir` through a descriptor opened without following
// links, so what is checked is what gets its mode changed.
Status check_and_tighten(const fs::path& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    int e = errno;
    if (e == ENOTDIR || e == ELOOP) return not_a_folder(dir);
    return err("kan inte öppna " + dir.string() + ": " + system_error_text(e));
  }
  struct stat st {};
  Status result;
  if (fstat(fd, &st) != 0) {
    result = err("kan inte läsa " + dir.string() + ": " + system_error_text(errno));
  } else if (!S_ISDIR(st.st_mode)) {
    result = not_a_folder(dir);
  } else if (st.st_uid != getuid()) {
    result = err(dir.string() + " ägs av en annan användare");
  } else if ((st.st_mode & 07777) != kPrivateMode && fchmod(fd, kPrivateMode) != 0) {
    // Looser than 0700 (or narrowed by the umask at creation): set exactly
    // 0700 on our own folder.
    result = err("kan inte ändra rättigheterna för " + dir.string() + ": " + system_error_text(errno));
  }
  close(fd);
  return result;
}

}  // namespace

Result<fs::path> data_home() { return xdg_dir("XDG_DATA_HOME", ".local/share"); }

Result<fs::path> config_home() { return xdg_dir("XDG_CONFIG_HOME", ".config"); }

Result<fs::path> runtime_dir() {
  if (auto dir = absolute_env("XDG_RUNTIME_DIR")) return *dir;
  return xdg_dir("XDG_CACHE_HOME", ".cache");
}

Result<fs::path> app_data_dir(std::string_view identifier) {
  if (identifier.empty() || identifier == "." || identifier == ".." ||
      identifier.find('/') != std::string_view::npos) {
    return err("ogiltigt program-id: \"" + std::string(identifier) + "\"");
  }
  auto home = data_home();
  if (!home) return home;
  return ensure_private_dir(*home / identifier);
}

Result<fs::path> ensure_private_dir(const fs::path& dir) {
  if (dir.empty()) return err("ingen mapp angiven");
  fs::path clean = without_trailing_separator(dir);

  struct stat st {};
  if (lstat(clean.c_str(), &st) != 0) {
    if (errno != ENOENT) return cannot_create(clean, errno);
    if (auto made = create_private(clean); !made) return Error{made.error()};
  } else if (!S_ISDIR(st.st_mode)) {
    return not_a_folder(clean);
  }

  if (auto checked = check_and_tighten(clean); !checked) return Error{checked.error()};
  return clean;
}

}  // namespace vimra::platform
