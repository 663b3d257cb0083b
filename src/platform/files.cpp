#include "platform/files.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "common/error_text.h"

namespace vimra::platform {

namespace {

constexpr const char* kNotRegular = "ingen vanlig fil";

// A path with a NUL in it would name a shorter path to the system.
bool has_nul(const std::string& path) { return path.find('\0') != std::string::npos; }

}  // namespace

Status replace_file(const std::filesystem::path& target, const std::filesystem::path& temp, std::string_view bytes,
                    mode_t mode) {
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) return err(system_error_text(errno));
  auto fail = [&](int e) {
    if (fd >= 0) close(fd);
    unlink(temp.c_str());
    return err(system_error_text(e));
  };
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(n < 0 ? errno : EIO);
    done += static_cast<size_t>(n);
  }
  if (fsync(fd) != 0) return fail(errno);
  int closed = close(fd);
  fd = -1;
  if (closed != 0) return fail(errno);
  if (rename(temp.c_str(), target.c_str()) != 0) return fail(errno);
  return {};
}

std::string temporary_name(std::string_view prefix) {
  unsigned char random[8];
  if (getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
    // No entropy yet (very early boot): the process and a counter still
    // keep names apart within this machine.
    static std::atomic<uint32_t> counter{0};
    uint32_t pid = static_cast<uint32_t>(getpid()), n = counter++;
    std::memcpy(random, &pid, 4);
    std::memcpy(random + 4, &n, 4);
  }
  static const char digits[] = "0123456789abcdef";
  std::string name(prefix);
  for (unsigned char b : random) {
    name += digits[b >> 4];
    name += digits[b & 15];
  }
  return name;
}

Result<uint64_t> regular_file_size(const std::string& path) {
  if (has_nul(path)) return err(system_error_text(ENOENT));
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return err(system_error_text(errno));
  if (!S_ISREG(st.st_mode)) return err(kNotRegular);
  return static_cast<uint64_t>(st.st_size);
}

namespace {

// Reads an open descriptor up to `limit` + 1 bytes; closes it.
Result<std::string> read_up_to(int fd, const struct stat& st, uint64_t limit) {
  std::string data;
  data.reserve(static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(st.st_size), limit) + 1));
  char buf[65536];
  while (data.size() <= limit) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof buf, limit + 1 - data.size()));
    ssize_t n = read(fd, buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      close(fd);
      return err(system_error_text(e));
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return data;
}

// Reads an opened file that must still be a regular file (a pipe or device
// may have taken its place since it was looked at); the file is closed.
Result<std::string> read_opened_regular(int fd, uint64_t limit) {
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int e = errno;
    close(fd);
    return err(system_error_text(e));
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    return err(kNotRegular);
  }
  return read_up_to(fd, st, limit);
}

}  // namespace

Result<std::optional<std::string>> read_own_file(const std::filesystem::path& path, uint64_t limit) {
  if (has_nul(path.string())) return err(system_error_text(ENOENT));
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return err(system_error_text(errno));
  }
  if (!S_ISREG(st.st_mode)) return err(kNotRegular);
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return err(errno == ELOOP ? kNotRegular : system_error_text(errno));
  }
  auto data = read_opened_regular(fd, limit);
  if (!data) return Error{data.error()};
  return std::optional<std::string>(std::move(*data));
}

Result<std::string> read_regular_file(const std::string& path, uint64_t limit) {
  // Looked at first, so that opening never reaches a device (opening some
  // has effects of its own); then opened without waiting for a writer, in
  // case a pipe took the file's place meanwhile, and looked at again.
  if (auto size = regular_file_size(path); !size) return err(size.error());
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return err(system_error_text(errno));
  return read_opened_regular(fd, limit);
}

bool path_inside(const std::filesystem::path& folder, const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  if (has_nul(folder.native()) || has_nul(path.native())) return false;
  std::error_code ec;
  fs::path root = fs::canonical(folder, ec);
  if (ec) return false;
  fs::path target = fs::canonical(path, ec);
  if (ec) return false;
  auto m = std::mismatch(root.begin(), root.end(), target.begin(), target.end());
  return m.first == root.end();
}

}  // namespace vimra::platform
