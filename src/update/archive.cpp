/*
 * Unpacks a gzip-compressed tar archive into an existing folder, accepting only regular files and
 * folders. The archive is first inflated whole in memory, then walked in 512-byte blocks, with
 * each header's checksum verified before its other fields are used. Pax and GNU long-name headers
 * write nothing themselves; they set a path or size that the next file or folder entry uses up.
 * Paths are split into checked components and opened one by one from the target folder's
 * descriptor. The first error stops the work, and files written before it stay on disk.
 */
#include "update/archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/error_text.h"

namespace vimra::update {

namespace {

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  // Swapping leaves the old descriptor in `o`, which closes it when destroyed; in open_dir() that
  // is at the end of each pass.
  Fd& operator=(Fd&& o) noexcept {
    std::swap(fd_, o.fd_);
    return *this;
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

Result<std::string> gunzip(std::string_view in, uint64_t max_out) {
  z_stream s{};
  // 15 is the largest window and 16 makes zlib accept only a gzip wrapper, so its header and
  // trailing checksum are verified too.
  if (inflateInit2(&s, 15 + 16) != Z_OK) return err("arkivet kan inte packas upp");
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  s.avail_in = static_cast<uInt>(in.size());
  std::string out;
  char buf[1 << 16];
  int rc;
  do {
    s.next_out = reinterpret_cast<Bytef*>(buf);
    s.avail_out = sizeof buf;
    rc = inflate(&s, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      inflateEnd(&s);
      // No progress is possible with fresh output space only when the input has run out, hence
      // truncated rather than damaged.
      return err(rc == Z_BUF_ERROR ? "arkivet är avkortat" : "arkivet är skadat");
    }
    out.append(buf, sizeof buf - s.avail_out);
    // Leaves 65536 bytes above `max_out` for tar headers and padding. It is tested after every
    // chunk, so a small archive that inflates enormously is stopped early; unpack_tar_gz() applies
    // the exact limit to file bytes.
    if (out.size() > max_out + 2 * 512 * 64) {
      inflateEnd(&s);
      return err("arkivet är för stort");
    }
  } while (rc != Z_STREAM_END);
  // Anything after the first gzip stream counts, including a second stream joined to it.
  bool trailing = s.avail_in != 0;
  inflateEnd(&s);
  if (trailing) return err("arkivet har data efter sitt slut");
  return out;
}

// Reads leading spaces, octal digits, then only spaces or NULs: "0000644" and a NUL give 420. A
// set top bit marks the binary number form, which is refused.
Result<uint64_t> octal(const char* field, size_t len) {
  if (static_cast<unsigned char>(field[0]) & 0x80) return err("arkivet har ett storleksfält som inte stöds");
  uint64_t v = 0;
  size_t i = 0;
  while (i < len && field[i] == ' ') ++i;
  bool any = false;
  for (; i < len && field[i] >= '0' && field[i] <= '7'; ++i) {
    // At most 2^61 - 1 passes, and eight times that plus 7 still fits in 64 bits.
    if (v > (UINT64_MAX >> 3)) return err("arkivet har ett för stort tal");
    v = v * 8 + static_cast<uint64_t>(field[i] - '0');
    any = true;
  }
  for (; i < len; ++i)
    if (field[i] != ' ' && field[i] != '\0') return err("arkivet har ett ogiltigt tal");
  if (!any) return err("arkivet har ett ogiltigt tal");
  return v;
}

// A tar field filled to its full width has no terminating NUL, so the length bounds the scan.
std::string field(const char* p, size_t len) { return std::string(p, strnlen(p, len)); }

// The entry's path as components; an error for any path that could leave the folder.
Result<std::vector<std::string>> components(const std::string& path) {
  auto bad = [&] { return err("arkivet har en otillåten sökväg: " + path.substr(0, 200)); };
  if (path.empty() || path.size() > 4096 || path[0] == '/' || path.find('\0') != std::string::npos) return bad();
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string c = path.substr(start, end - start);
    if (c == "..") return bad();
    // Empty and "." components are dropped, so "a//./b/" gives a and b, and different spellings of
    // a path compare equal later.
    if (!c.empty() && c != ".") {
      if (c.size() > 255) return bad();
      out.push_back(std::move(c));
    }
    start = end + 1;
  }
  if (out.size() > 64) return bad();
  return out;
}

Status sys_error(const std::string& what) { return err(what + ": " + system_error_text(errno)); }

// The folder of `parts[0..n)` below `root`, made where missing; never through a link.
Result<Fd> open_dir(int root, const std::vector<std::string>& parts, size_t n) {
  // A duplicate, so that closing `cur` leaves the caller's `root` open.
  Fd cur(dup(root));
  if (cur.get() < 0) return err(std::string("kan inte öppna mappen: ") + system_error_text(errno));
  for (size_t i = 0; i < n; ++i) {
    // EEXIST may also mean a file or a link has this name; the openat() below refuses both.
    if (mkdirat(cur.get(), parts[i].c_str(), 0755) != 0 && errno != EEXIST)
      return err("kan inte skapa mappen " + parts[i] + ": " + system_error_text(errno));
    Fd next(openat(cur.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) return err("kan inte öppna mappen " + parts[i] + ": " + system_error_text(errno));
    cur = std::move(next);
  }
  return cur;
}

// `parts` must not be empty, or the folder count would wrap around. O_EXCL makes a file that
// already exists an error instead of overwriting it.
Status write_file(int root, const std::vector<std::string>& parts, std::string_view bytes, uint64_t mode) {
  auto dir = open_dir(root, parts, parts.size() - 1);
  if (!dir) return err(dir.error());
  // Of the archive's mode only the execute bits matter: 0700 becomes 0755 and 0600 becomes 0644.
  mode_t m = (mode & 0111) ? 0755 : 0644;
  Fd f(openat(dir->get(), parts.back().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, m));
  if (f.get() < 0) return sys_error("kan inte skapa filen " + parts.back());
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t w = write(f.get(), bytes.data() + done, bytes.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      return sys_error("kan inte skriva filen " + parts.back());
    }
    done += static_cast<size_t>(w);
  }
  // The umask may have removed bits at creation, so the mode is set again. fsync() lets a disk
  // error surface before success is reported.
  if (fchmod(f.get(), m) != 0 || fsync(f.get()) != 0) return sys_error("kan inte skriva filen " + parts.back());
  return {};
}

// "len key=value\n" records of a pax header; only path and size are used.
Status read_pax(std::string_view data, std::string& path, std::optional<uint64_t>& size) {
  while (!data.empty()) {
    size_t sp = data.find(' ');
    if (sp == std::string_view::npos || sp == 0 || sp > 20) return err("arkivet har ett skadat pax-huvud");
    uint64_t len = 0;
    for (size_t i = 0; i < sp; ++i) {
      if (data[i] < '0' || data[i] > '9') return err("arkivet har ett skadat pax-huvud");
      len = len * 10 + static_cast<uint64_t>(data[i] - '0');
    }
    // The length counts its own digits, the space and the newline: "12 path=a/b" plus newline is
    // 12 bytes, leaving a record of 8.
    if (len <= sp + 1 || len > data.size() || data[len - 1] != '\n') return err("arkivet har ett skadat pax-huvud");
    std::string_view rec = data.substr(sp + 1, len - sp - 2);
    size_t eq = rec.find('=');
    if (eq == std::string_view::npos) return err("arkivet har ett skadat pax-huvud");
    std::string_view key = rec.substr(0, eq), value = rec.substr(eq + 1);
    if (key == "path") path = std::string(value);
    if (key == "size") {
      uint64_t n = 0;
      // Eighteen decimal digits cannot overflow 64 bits.
      if (value.empty() || value.size() > 18) return err("arkivet har ett skadat pax-huvud");
      for (char c : value) {
        if (c < '0' || c > '9') return err("arkivet har ett skadat pax-huvud");
        n = n * 10 + static_cast<uint64_t>(c - '0');
      }
      size = n;
    }
    if (key == "linkpath") return err("arkivet innehåller en länk");
    data.remove_prefix(len);
  }
  return {};
}

}  // namespace

Status unpack_tar_gz(std::string_view archive, const std::filesystem::path& folder, const ArchiveLimits& limits) {
  auto tar = gunzip(archive, limits.max_unpacked);
  if (!tar) return err(tar.error());
  Fd root(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (root.get() < 0) return sys_error("kan inte öppna " + folder.string());

  const std::string& t = *tar;
  size_t pos = 0;
  uint64_t written = 0;
  uint32_t entries = 0;
  std::set<std::string> seen;
  std::string next_path;              // from a pax or GNU long-name header
  std::optional<uint64_t> next_size;  // from a pax header
  bool ended = false;
  while (pos + 512 <= t.size()) {
    const char* h = t.data() + pos;
    // One zero block is taken as the end; whatever follows it is not examined.
    if (std::all_of(h, h + 512, [](char c) { return c == 0; })) {
      ended = true;
      break;
    }
    auto sum = octal(h + 148, 8);
    if (!sum) return err("arkivet är skadat");
    uint64_t computed = 0;
    // The checksum was computed with its own eight bytes read as spaces, so they are counted that
    // way here.
    for (int i = 0; i < 512; ++i) computed += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(h[i]);
    if (computed != *sum) return err("arkivet är skadat (kontrollsumma)");
    auto size = octal(h + 124, 12);
    if (!size) return err(size.error());
    char type = h[156];
    // A pax size replaces the header's only for a regular file; helper headers and folders keep
    // their own.
    uint64_t data_size = (type == '0' || type == '\0') && next_size ? *next_size : *size;
    size_t data_at = pos + 512;
    // Compared by subtraction, which cannot wrap: the loop condition guarantees `data_at` is
    // within the archive.
    if (data_size > t.size() - data_at) return err("arkivet är avkortat");
    std::string_view data(t.data() + data_at, data_size);
    // Data is padded to whole blocks, so 513 bytes advance 1024. If the padding is missing, `pos`
    // passes the end and the archive is reported as truncated.
    pos = data_at + ((data_size + 511) / 512) * 512;
    // Helper headers count towards the limit as well.
    if (++entries > limits.max_entries) return err("arkivet har för många filer");

    if (type == 'x') {
      if (Status st = read_pax(data, next_path, next_size); !st) return st;
      continue;
    }
    if (type == 'g') continue;
    if (type == 'L') {
      if (data_size > 4096) return err("arkivet har en för lång sökväg");
      next_path = field(data.data(), data.size());
      continue;
    }
    std::string path = next_path;
    if (path.empty()) {
      // The ustar format splits a long path, keeping its leading folders in a separate prefix
      // field.
      std::string prefix = std::memcmp(h + 257, "ustar", 5) == 0 ? field(h + 345, 155) : std::string();
      path = field(h, 100);
      if (!prefix.empty()) path = prefix + "/" + path;
    }
    // Cleared before the checks and the folder branch, so that an override cannot leak into a
    // later entry.
    next_path.clear();
    next_size.reset();

    if (type == '1' || type == '2' || type == 'K') return err("arkivet innehåller en länk: " + path.substr(0, 200));
    if (type != '0' && type != '\0' && type != '5') return err("arkivet innehåller något annat än filer och mappar");
    auto parts = components(path);
    if (!parts) return err(parts.error());
    if (parts->empty()) {
      if (type == '5') continue;  // "./"
      return err("arkivet har en otillåten sökväg: " + path.substr(0, 200));
    }
    std::string key;
    for (const auto& p : *parts) key += "/" + p;
    if (type == '5') {
      auto dir = open_dir(root.get(), *parts, parts->size());
      if (!dir) return err(dir.error());
      continue;
    }
    // Only files are recorded, since archives may list a folder repeatedly. The key is built from
    // the cleaned components, so "./a" and "a" collide.
    if (!seen.insert(key).second) return err("arkivet har samma fil två gånger: " + path.substr(0, 200));
    written += data_size;
    if (written > limits.max_unpacked) return err("arkivet är för stort");
    auto mode = octal(h + 100, 8);
    if (!mode) return err(mode.error());
    if (Status st = write_file(root.get(), *parts, data, *mode); !st) return st;
  }
  // Without the closing zero block the archive may have been cut between two entries, which no
  // earlier check notices.
  if (!ended) return err("arkivet är avkortat");
  return {};
}

}  // namespace vimra::update
