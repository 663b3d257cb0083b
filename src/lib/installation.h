// Which installation the running program belongs to, and what follows from
// that on the desktop and for updates:
//  - a user-owned installation (the program in its own data folder, started
//    through the launcher link) writes its own desktop entry and icons into
//    the user's data folder at each start, naming the launcher, and looks for
//    updates, which it installs itself;
//  - a system-wide installation (the Debian package) has its entry and icons
//    from the package, writes none and makes no update check: the package
//    manager updates it;
//  - a program started from elsewhere (a build folder) writes no entry: a
//    checkout's build would otherwise stand in every menu as "Vimra", in place
//    of the installed program, and stay there once the checkout is gone.
// Every start but a user-owned one removes an entry that the program wrote
// for an installation that no longer starts from there (an earlier version
// wrote one at every start, whatever it was). An entry the user wrote is
// never touched.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "common/result.h"
#include "shell/app.h"
#include "update/install.h"

namespace vimra::lib {

struct Installation {
  update::InstallKind kind = update::InstallKind::Elsewhere;
  update::Layout layout;
  // What a start or restart runs: the launcher link of a user-owned
  // installation (so a restart after an update starts the new version), else
  // the running executable.
  std::filesystem::path program;
};

Result<Installation> running_installation(const std::string& identifier);

enum class DesktopStep { Write, Remove, Leave };

// What a start of `kind` does with the user's desktop entry of the
// application, found with the text `found` (none when there is none);
// `launcher` is the user-owned installation's launcher and whether it exists.
DesktopStep desktop_step(update::InstallKind kind, const std::optional<std::string>& found,
                         const std::filesystem::path& launcher, bool launcher_exists);

// Does desktop_step's work for the running installation: the entry and the
// icon in every size written, or the program's own stale entry and icons
// removed. Errors are printed as warnings, never returned. Touches the disk:
// run it on a worker.
void sync_desktop_entry(const Installation& installation, const std::string& identifier,
                        const std::filesystem::path& data_home);

// Why the program makes no update check, in Swedish for the settings; none
// when it makes them. `updater_settings` are the configuration's.
std::optional<std::string> no_update_checks_reason(const shell::Json& updater_settings, update::InstallKind kind);

}  // namespace vimra::lib
