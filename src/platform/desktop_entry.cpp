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
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  return string_value(quoted);
}

std::string desktop_entry_text(const DesktopEntry& e) {
  std::string exec = desktop_exec_argument(e.executable.string());
  std::string t;
  t += "[Desktop Entry]\n";
  t += "Type=Application\n";
  t += "Version=1.5\n";
  t += "Name=" + string_value(e.name) + "\n";
  t += "Comment=" + string_value(e.comment) + "\n";
  t += "Exec=" + exec + "\n";
  t += "Icon=" + string_value(e.identifier) + "\n";
  t += "Terminal=false\n";
  t += "Categories=Office;ProjectManagement;\n";
  t += "StartupWMClass=" + string_value(e.identifier) + "\n";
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

Result<fs::path> install_desktop_entry(const DesktopEntry& entry, const fs::path& data_home) {
  fs::path folder = data_home / "applications";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return err("kan inte skapa " + folder.string() + ": " + ec.message());
  fs::path target = folder / (entry.identifier + ".desktop");
  fs::path temp = target;
  temp += ".ny";
  if (Status s = replace_file(target, temp, desktop_entry_text(entry), 0644); !s)
    return err("kan inte skriva " + target.string() + ": " + s.error());
  return target;
}

}  // namespace vimra::platform
