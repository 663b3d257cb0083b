// Where the program runs from, and how a new version takes its place.
//
// A user-owned installation lives in the user's data folder of the
// application:
//   <data>/versions/<version>/vimra   one folder per installed version
//   <data>/current -> versions/<v>    the launcher link; starts go through it
// A new version is unpacked beside the running one, into a folder of its own,
// and the link is switched with one rename, so a start sees either the old
// version or the whole new one. The old folder stays until the next start.
//
// Anything else is not updated here. A system-wide installation is updated by
// whoever installed it (the package manager): a program under /usr, in a
// folder the user cannot write, or installed under a prefix together with its
// own desktop entry (<prefix>/bin/vimra beside
// <prefix>/share/applications/<identifier>.desktop, as the Debian package and
// `cmake --install` lay it out). A program started from elsewhere (a build
// folder) is not updated at all.
#pragma once

#include <filesystem>
#include <string>

#include "common/result.h"

namespace vimra::update {

inline constexpr const char* kProgramName = "vimra";

struct Layout {
  std::filesystem::path root;  // the application's data folder, named by its identifier
  std::filesystem::path versions() const { return root / "versions"; }
  std::filesystem::path link() const { return root / "current"; }
  std::filesystem::path launcher() const { return link() / kProgramName; }
  std::string identifier() const { return root.filename().string(); }
};

enum class InstallKind { UserOwned, System, Elsewhere };

// What kind of installation `executable` (its real path) belongs to.
InstallKind install_kind(const Layout& layout, const std::filesystem::path& executable);

// The error texts for the installations that do not update themselves.
std::string not_self_updating_error(InstallKind kind);

// Unpacks `archive` (already verified) as `version` beside the running
// version and switches the launcher link to it. On any error nothing the
// running program or the next start uses has changed.
Status install_version(const Layout& layout, const std::string& version, std::string_view archive);

// At start of a user-owned installation: removes the folders of versions that
// are neither the link's target nor `running` (the running version's folder),
// and what an interrupted installation left. Errors are left for the next start.
void remove_old_versions(const Layout& layout, const std::filesystem::path& running);

}  // namespace vimra::update
