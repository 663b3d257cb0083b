/*
 * Tells what kind of installation the program runs from, puts a new version in place and clears
 * out stale ones. An installation moves from a staging folder to a version folder and then to the
 * link, so the link is touched only once the folder it will name is complete. Paths are compared
 * in canonical form, since a start through the link and the version folder itself name the same
 * place. The cleanup deletes staging folders too, so it must not run during an installation.
 */
#include "update/install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/error_text.h"
#include "platform/files.h"
#include "update/archive.h"
#include "update/version.h"

namespace vimra::update {

namespace fs = std::filesystem;

namespace {

// canonical() needs the path to exist, and a failure gives an empty path. Callers test for empty
// before comparing, or two missing paths would count as equal.
fs::path real(const fs::path& p) {
  std::error_code ec;
  fs::path r = fs::canonical(p, ec);
  return ec ? fs::path() : r;
}

void sync_dir(const fs::path& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

}  // namespace

InstallKind install_kind(const Layout& layout, const fs::path& executable) {
  fs::path exe = real(executable);
  fs::path versions = real(layout.versions());
  // A start through the link is resolved first, so <root>/current/vimra becomes
  // <root>/versions/2.1.0/vimra, whose grandparent is the versions folder.
  if (!exe.empty() && !versions.empty() && exe.filename() == kProgramName &&
      exe.parent_path().parent_path() == versions)
    return InstallKind::UserOwned;
  fs::path folder = exe.empty() ? executable.parent_path() : exe.parent_path();
  if (folder.string().rfind("/usr/", 0) == 0 || access(folder.c_str(), W_OK) != 0) return InstallKind::System;
  std::error_code ec;
  fs::path entry = folder.parent_path() / "share" / "applications" / (layout.identifier() + ".desktop");
  if (folder.filename() == "bin" && fs::is_regular_file(entry, ec)) return InstallKind::System;
  return InstallKind::Elsewhere;
}

std::string not_self_updating_error(InstallKind kind) {
  if (kind == InstallKind::System)
    return "Vimra är installerat för hela datorn: uppdateringen kommer genom systemets pakethanterare (till exempel "
           "apt)";
  return "Den här Vimra kan inte uppdatera sig själv: den körs inte från en installation i användarens programmapp";
}

Status install_version(const Layout& layout, const std::string& version, std::string_view archive) {
  // The version becomes a folder name below. The strict grammar admits no slash and demands three
  // numbers first, so the name cannot lead out of the versions folder.
  if (auto v = parse_version(version); !v) return err(v.error());
  std::error_code ec;
  fs::create_directories(layout.versions(), ec);
  if (ec) return err("kan inte skapa " + layout.versions().string() + ": " + ec.message());

  // Unpacked under a temporary name first: a version folder is only ever whole.
  fs::path staging = layout.versions() / platform::temporary_name(".ny-");
  // mkdir fails on an existing name, so the archive gets a new, empty folder. It lies beside the
  // target so that a plain rename can move it.
  if (mkdir(staging.c_str(), 0755) != 0)
    return err("kan inte skapa " + staging.string() + ": " + system_error_text(errno));
  auto discard = [&](const std::string& why) {
    std::error_code ignored;
    fs::remove_all(staging, ignored);
    return err(why);
  };
  if (Status st = unpack_tar_gz(archive, staging); !st) return discard(st.error());
  struct stat program {};
  // lstat does not follow links: the program must itself be a regular file that its owner may
  // execute.
  if (lstat((staging / kProgramName).c_str(), &program) != 0 || !S_ISREG(program.st_mode) ||
      !(program.st_mode & S_IXUSR))
    return discard("paketet saknar programfilen " + std::string(kProgramName));

  fs::path target = layout.versions() / version;
  fs::path current = real(layout.link());
  // symlink_status makes a dangling link at the target count as existing too.
  if (fs::exists(fs::symlink_status(target, ec))) {
    if (!current.empty() && current == real(target)) {
      // Installed before, and not started since: the link already points here.
      fs::remove_all(staging, ec);
      return {};
    }
    // rename cannot replace a folder that has contents, so a leftover of the same version goes
    // first.
    fs::remove_all(target, ec);
    if (ec) return discard("kan inte ta bort " + target.string() + ": " + ec.message());
  }
  if (rename(staging.c_str(), target.c_str()) != 0)
    return discard("kan inte flytta den nya versionen på plats: " + std::string(system_error_text(errno)));
  sync_dir(layout.versions());

  // The switch: a new link beside the old one, renamed over it.
  fs::path next_link = layout.root / (std::string("current") + ".ny");
  // symlink fails when the name exists, so the remains of an interrupted switch are removed. The
  // link's text is relative and resolves from the root folder.
  unlink(next_link.c_str());
  if (symlink((fs::path("versions") / version).c_str(), next_link.c_str()) != 0 ||
      rename(next_link.c_str(), layout.link().c_str()) != 0) {
    // Taken before the cleanup calls, which may overwrite errno.
    std::string why = system_error_text(errno);
    unlink(next_link.c_str());
    fs::remove_all(target, ec);
    return err("kan inte byta till den nya versionen: " + why);
  }
  sync_dir(layout.root);
  return {};
}

void remove_old_versions(const Layout& layout, const fs::path& running) {
  fs::path current = real(layout.link());
  fs::path running_real = real(running);
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(layout.versions(), ec)) {
    fs::path p = entry.path();
    fs::path r = real(p);
    if (entry.is_symlink(ec)) continue;  // never made here; left alone
    // A staging folder matches neither path and is removed like an old version.
    if (!r.empty() && (r == current || r == running_real)) continue;
    std::error_code ignored;
    fs::remove_all(p, ignored);
  }
}

}  // namespace vimra::update
