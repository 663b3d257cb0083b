/*
 * Works out how the running program was installed and brings the user's desktop entry and icons in
 * line with that. running_installation comes first, since its kind, layout and program drive the
 * rest. sync_desktop_entry reads the present entry, lets desktop_step choose from its text and the
 * launcher's presence, then carries out the choice. no_update_checks_reason needs the same kind
 * but takes no part in the desktop work.
 */
#include "lib/installation.h"

#include <cstdio>

#include "config/app_context.h"
#include "platform/desktop_entry.h"
#include "platform/folders.h"
#include "platform/icon.h"

namespace vimra::lib {

namespace fs = std::filesystem;

Result<Installation> running_installation(const std::string& identifier) {
  auto dir = platform::app_data_dir(identifier);
  if (!dir) return err(dir.error());
  auto exe = platform::executable_path();
  if (!exe) return err("ingen exe-sökväg: " + exe.error());
  Installation in;
  in.layout = update::Layout{*dir};
  in.kind = update::install_kind(in.layout, *exe);
  in.program = in.kind == update::InstallKind::UserOwned ? in.layout.launcher() : *exe;
  return in;
}

DesktopStep desktop_step(update::InstallKind kind, const std::optional<std::string>& found, const fs::path& launcher,
                         bool launcher_exists) {
  // An entry the user wrote is the user's, whatever starts.
  if (found && !platform::written_by_program(*found)) return DesktopStep::Leave;
  if (kind == update::InstallKind::UserOwned) return DesktopStep::Write;
  if (!found) return DesktopStep::Leave;
  // The program's entry of a user-owned installation that is still there
  // stays: that installation writes it again at its next start.
  std::string own = "\n" + platform::exec_line(launcher) + "\n";
  // A search without a match gives npos, the largest value. The launcher's line at 40 with the
  // next group at 90 counts; a line at 120, in a later group, does not, nor does a missing one.
  // With no later group, a match anywhere counts.
  bool names_launcher = found->find(own) < found->find("\n[");
  return launcher_exists && names_launcher ? DesktopStep::Leave : DesktopStep::Remove;
}

void sync_desktop_entry(const Installation& in, const std::string& identifier, const fs::path& data_home) {
  auto warn = [](const std::string& what) {
    std::fprintf(stderr, "[varning] kunde inte ordna programmets skrivbordsfil: %s\n", what.c_str());
  };
  auto found = platform::read_user_entry(identifier, data_home);
  // A failed read differs from finding no entry: going on would let a user-owned start write over
  // an entry whose author is unknown.
  if (!found) return warn(found.error());
  std::error_code ec;
  // With ec an error gives false instead of an exception, and a link whose target is gone also
  // counts as missing.
  bool launcher_exists = fs::exists(in.layout.launcher(), ec);
  switch (desktop_step(in.kind, *found, in.layout.launcher(), launcher_exists)) {
    case DesktopStep::Leave:
      return;
    case DesktopStep::Remove:
      if (Status st = platform::remove_user_entry(identifier, data_home, config::kIconSizes); !st) warn(st.error());
      return;
    case DesktopStep::Write:
      break;
  }
  platform::DesktopEntry entry = config::desktop_entry(identifier, in.program);
  // The mark lets desktop_step tell this entry from one the user wrote at a later start.
  entry.written_by_program = true;
  if (auto installed = platform::install_desktop_entry(entry, data_home); !installed) return warn(installed.error());
  // The entry names its icon by the identifier; the icon theme finds it here.
  for (int size : config::kIconSizes) {
    shell::Icon icon = config::window_icon(size);
    auto installed = platform::install_icon(identifier, {icon.width, icon.height, &icon.rgba}, data_home);
    // The first failure ends the work; the entry and the icons already written stay.
    if (!installed) return warn(installed.error());
  }
}

std::optional<std::string> no_update_checks_reason(const shell::Json& updater_settings,
                                                   update::InstallKind kind) {
  // Checked first, so a system-wide installation gets this reason even when endpoints are
  // configured.
  if (kind == update::InstallKind::System)
    return "Vimra är installerat för hela datorn och uppdateras genom systemets pakethanterare (till exempel apt), "
           "så appen letar inte själv efter nya versioner.";
  auto endpoints = updater_settings.find("endpoints");
  if (endpoints == updater_settings.end() || !endpoints->is_array() || endpoints->empty())
    return "Det här bygget har ingen uppdateringsserver inbyggd, så appen letar inte efter nya versioner. En ny "
           "version installeras för hand.";
  return std::nullopt;
}

}  // namespace vimra::lib
