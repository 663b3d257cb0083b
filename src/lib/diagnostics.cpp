/*
 * Gathers version, web engine, system and folder facts into one JSON object and keeps nothing
 * between calls. Failed lookups become text through unknown, so felsokningsinfo returns a full
 * record instead of an error. The database is given as a path only and is not opened here.
 */
#include "lib/diagnostics.h"

#include <sys/utsname.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

#include "common/error_text.h"
#include "platform/folders.h"
#include "shell/version.h"

namespace vimra::lib {

namespace {

constexpr const char* kDatabaseAddress = "sqlite:vimra.db";

std::string unknown(const std::string& cause) { return "okänt (" + cause + ")"; }

// Strips the scheme in a loop, so a repeated prefix goes too: "sqlite:vimra.db" becomes
// "vimra.db".
std::string database_file_name() {
  std::string name = kDatabaseAddress;
  const std::string prefix = "sqlite:";
  while (name.rfind(prefix, 0) == 0) name.erase(0, prefix.size());
  return name;
}

std::string format_version(const shell::SemVer& v) {
  return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
}

}  // namespace

shell::Json felsokningsinfo(shell::App& app) {
  shell::Json info = shell::Json::object();
  info["version"] = format_version(app.context().package.version);
  info["ramverk"] = shell::kShellVersion;
  std::string engine = app.backend().engine_version();
  info["webview"] = engine.empty() ? unknown("webbmotorns version går inte att läsa") : engine;

  struct utsname u {};
  if (uname(&u) == 0) {
    std::string os = u.sysname;
    // std::tolower is undefined for negative char values, hence the cast; "Linux" becomes "linux".
    for (char& c : os) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    info["os"] = os;
    info["arch"] = std::string(u.machine);
  } else {
    info["os"] = unknown(system_error_text(errno));
    info["arch"] = unknown(system_error_text(errno));
  }

  // One lookup feeds both databas and data, so a failure puts the same cause in both.
  auto folder = platform::app_data_dir(app.context().config.identifier);
  info["databas"] = folder ? (*folder / database_file_name()).string() : unknown(folder.error());
  info["data"] = folder ? folder->string() : unknown(folder.error());
  return info;
}

}  // namespace vimra::lib
