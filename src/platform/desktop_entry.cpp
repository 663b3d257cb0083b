/*
 * Builds the text of a desktop entry and installs, reads, recognises and removes it under a data
 * folder the caller names. Text passes through one or two layers of escaping before it reaches a
 * line of the entry. Installing, reading and removing share user_entry_path, so they agree on the
 * file. A mark line written into the main group lets written_by_program later tell the program's
 * own entry from another.
 */
#include "platform/desktop_entry.h"

#include "platform/files.h"

namespace vimra::platform {

namespace fs = std::filesystem;

namespace {

// A value of type string: backslash and control characters escaped.
std::string string_value(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

// The kernel's link names the running binary whatever argv[0] or the working directory says.
Result<fs::path> executable_path() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return err(ec.message());
  return p;
}

std::string desktop_exec_argument(const std::string& arg) {
  // Inside double quotes ", `, $ and \ are escaped with a backslash; a
  // literal % is written %%. The string-value escaping comes on top.
  std::string quoted = "\"";
  // The two layers add up: a$b becomes "a\$b" here and "a\\$b" after string_value, while 5%
  // becomes "5%%". Escaping in the other order would give a reader the wrong argument.
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  return string_value(quoted);
}

// A list value: each item ended by ";", a ";" inside an item escaped.
std::string list_value(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) {
    // The semicolon is escaped after string_value, which would otherwise double its backslash. The
    // items x;y and z give x\;y;z; as the value.
    for (char c : string_value(item)) {
      if (c == ';') out += '\\';
      out += c;
    }
    out += ';';
  }
  return out;
}

std::string exec_line(const fs::path& program) { return "Exec=" + desktop_exec_argument(program.string()); }

std::string desktop_entry_text(const DesktopEntry& e) {
  std::string exec = desktop_exec_argument(e.executable.string());
  std::string t;
  t += "[Desktop Entry]\n";
  t += "Type=Application\n";
  t += "Version=1.4\n";
  t += "Name=" + string_value(e.name) + "\n";
  if (!e.generic_name.empty()) t += "GenericName=" + string_value(e.generic_name) + "\n";
  t += "Comment=" + string_value(e.comment) + "\n";
  if (!e.keywords.empty()) t += "Keywords=" + list_value(e.keywords) + "\n";
  t += exec_line(e.executable) + "\n";
  t += "Icon=" + string_value(e.identifier) + "\n";
  t += "Terminal=false\n";
  t += "Categories=Office;ProjectManagement;\n";
  t += "StartupWMClass=" + string_value(e.identifier) + "\n";
  if (e.written_by_program) t += std::string(kWrittenByProgramLine) + "\n";
  // This key must come before the action groups, since a key belongs to the group header last seen
  // above it. Each id here is repeated in its group's header below.
  if (!e.actions.empty()) {
    t += "Actions=";
    for (const auto& a : e.actions) t += a.id + ";";
    t += "\n";
  }
  for (const auto& a : e.actions) {
    t += "\n[Desktop Action " + a.id + "]\n";
    t += "Name=" + string_value(a.name) + "\n";
    t += "Exec=" + exec + " " + desktop_exec_argument(a.switch_) + "\n";
  }
  return t;
}

bool written_by_program(const std::string& text) {
  // How entries began before they carried the mark.
  static constexpr std::string_view kEarlierHead =
      "[Desktop Entry]\nType=Application\nVersion=1.5\nName=Vimra\nComment=Uppgiftshanterare för Windows och "
      "macOS\n";
  if (text.rfind(kEarlierHead, 0) == 0) return true;
  // The mark counts in the main group only, where the program writes it.
  size_t end = text.find("\n[", 0);
  std::string_view main = std::string_view(text).substr(0, end);
  // The newlines on both sides make the mark match as a whole line, not as part of a longer value.
  std::string line = std::string("\n") + kWrittenByProgramLine + "\n";
  return main.find(line) != std::string_view::npos;
}

fs::path user_entry_path(const std::string& identifier, const fs::path& data_home) {
  return data_home / "applications" / (identifier + ".desktop");
}

Result<std::optional<std::string>> read_user_entry(const std::string& identifier, const fs::path& data_home) {
  fs::path path = user_entry_path(identifier, data_home);
  // Reading stops at a limit of 64 KiB. An empty optional from read_own_file is passed on as a
  // success without text.
  auto text = read_own_file(path, 1u << 16);
  if (!text) return err("kan inte läsa " + path.string() + ": " + text.error());
  return std::move(*text);
}

Status remove_user_entry(const std::string& identifier, const fs::path& data_home, const std::vector<int>& icon_sizes) {
  std::vector<fs::path> paths{user_entry_path(identifier, data_home)};
  for (int size : icon_sizes) {
    // A size of 48 gives icons/hicolor/48x48/apps/<identifier>.png.
    std::string folder = std::to_string(size) + "x" + std::to_string(size);
    paths.push_back(data_home / "icons" / "hicolor" / folder / "apps" / (identifier + ".png"));
  }
  for (const fs::path& p : paths) {
    std::error_code ec;
    // Removing a path that doesn't exist sets no error, so a partly removed entry can be removed
    // again. The first real error ends the loop and leaves the later paths in place.
    fs::remove(p, ec);
    if (ec) return err("kan inte ta bort " + p.string() + ": " + ec.message());
  }
  return {};
}

Result<fs::path> install_desktop_entry(const DesktopEntry& entry, const fs::path& data_home) {
  fs::path target = user_entry_path(entry.identifier, data_home);
  fs::path folder = target.parent_path();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return err("kan inte skapa " + folder.string() + ": " + ec.message());
  fs::path temp = target;
  // Appending gives <identifier>.desktop.ny beside the target, a name that no longer ends in
  // .desktop.
  temp += ".ny";
  if (Status s = replace_file(target, temp, desktop_entry_text(entry), 0644); !s)
    return err("kan inte skriva " + target.string() + ": " + s.error());
  return target;
}

}  // namespace vimra::platform
