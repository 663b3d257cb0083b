// The built-in configuration of Vimra: identity, version, the two windows, the
// updater's settings, the package details and the default icon. Everything
// here is a constant of the build; nothing is read at run time.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"
#include "config/build_values.h"
#include "platform/desktop_entry.h"
#include "shell/context.h"

namespace vimra::config {

inline constexpr const char* kProductName = "Vimra";
inline constexpr const char* kIdentifier = "se.vardekora.vimra";
inline constexpr const char* kTestIdentifier = "se.vardekora.vimra.test";

// Which program the executable is. A test instance has its own identifier
// (and so its own folders) and is the only build that lets a WebDriver
// session drive its windows; main.cpp fixes the choice when it is compiled.
enum class Instance { Release, Test };

inline constexpr const char* kMainLabel = "main";
inline constexpr const char* kQuickEntryLabel = "quickentry";

// The content-security policy of the pages, before the shell adds the script
// hashes and a document's nonce.
extern const char* const kPagePolicy;

struct PageFiles {
  const shell::PageFileTable* table = nullptr;
  std::vector<std::string> script_hashes;
};

// Builds the context. Fails only when one of the fixed values does not parse.
Result<shell::Context> app_context(const PageFiles& pages, Instance instance = Instance::Release);
// What the configuration thread calls; it only forwards to app_context.
Result<shell::Context> app_context_entry(const PageFiles& pages, Instance instance);

shell::WindowConfig main_window_config();
shell::WindowConfig quick_entry_window_config();
// Where the updater asks for new versions and the key that signs them. Both
// empty when the build names no update host: such a build makes no check.
struct UpdateHost {
  std::string endpoint;  // https://<host>/latest.json
  std::string pubkey;    // base64 of the minisign public-key file
};
// The host the build was configured with. A test instance of a build without
// one asks the test update host (a reserved name that only the test network's
// fakes answer), so the updater can be tested end to end.
UpdateHost update_host(Instance instance);
// The updater's settings: {"endpoints": [...], "pubkey": ..., "windows": ...};
// "endpoints" is empty for a build without an update host.
shell::Json updater_config(const UpdateHost& host);
// One line about the program, for the desktop entry and the package.
inline constexpr const char* kDescription = "Personlig uppgiftshanterare";
shell::Icon default_window_icon();
// The same picture at `size` pixels square (the packaged icon theme's sizes).
shell::Icon window_icon(int size);

// The sizes of the icon in the hicolor theme, in the package and in a
// user-owned installation.
inline const std::vector<int> kIconSizes{16, 24, 32, 48, 64, 128, 256};

// The application's desktop entry with its two quick actions, starting
// `program`.
platform::DesktopEntry desktop_entry(const std::string& identifier, const std::filesystem::path& program);

// "2.0.0" -> {2, 0, 0}; an error for anything else.
Result<shell::SemVer> parse_semver(const std::string& text);

}  // namespace vimra::config
