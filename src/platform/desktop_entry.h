// The desktop entry of the application, with its two quick actions ("Ny
// uppgift i Inkorgen", "Ny uppgift idag") that desktops show in the launcher's
// menu, as the Windows taskbar shows a jump list.
//
// The Debian package installs the entry for the whole machine. A user-owned
// installation writes its own into the user's data folder at each start, with
// a line that marks it as the program's own, so that a later start of another
// kind of installation can tell it from one the user wrote and remove it when
// it names a program that no longer starts from there.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace vimra::platform {

struct DesktopAction {
  std::string id;     // "ny-inkorg"
  std::string name;   // shown to the user
  std::string switch_;  // the command-line switch the action starts with
};

struct DesktopEntry {
  std::string identifier;  // the file is <identifier>.desktop
  std::string name;
  std::string generic_name;
  std::string comment;
  std::vector<std::string> keywords;
  std::filesystem::path executable;
  std::vector<DesktopAction> actions;
  bool written_by_program = false;  // carries the program's own mark
};

// The line that marks an entry the program wrote into a user's folder.
inline constexpr const char* kWrittenByProgramLine = "X-Vimra-Written-By-Program=true";

// The path of the running executable.
Result<std::filesystem::path> executable_path();

// The text of the entry.
std::string desktop_entry_text(const DesktopEntry& entry);

// Whether `text` is an entry the program wrote at a start: one with the mark,
// or one as versions before it wrote them (desktop-entry version 1.5 and
// their comment), which carried none.
bool written_by_program(const std::string& text);

// The main Exec line of an entry ("Exec=…" as desktop_entry_text writes it
// for `program`), to compare with one read back.
std::string exec_line(const std::filesystem::path& program);

// <data_home>/applications/<identifier>.desktop.
std::filesystem::path user_entry_path(const std::string& identifier, const std::filesystem::path& data_home);

// Writes the entry to user_entry_path through a sibling file and one rename,
// so a reader never sees half of it. The folder is given (data_home() names
// it), so a worker can write without reading the environment.
Result<std::filesystem::path> install_desktop_entry(const DesktopEntry& entry, const std::filesystem::path& data_home);

// The text of the user's entry of `identifier`; none when there is none.
Result<std::optional<std::string>> read_user_entry(const std::string& identifier,
                                                   const std::filesystem::path& data_home);

// Removes the user's entry of `identifier` and the program's icons of it in
// the user's hicolor theme (one per size in `icon_sizes`). What is already
// gone is no error.
Status remove_user_entry(const std::string& identifier, const std::filesystem::path& data_home,
                         const std::vector<int>& icon_sizes);

// One argument of an Exec line, quoted and escaped for a desktop entry.
std::string desktop_exec_argument(const std::string& arg);

}  // namespace vimra::platform
