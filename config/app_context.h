// The built-in configuration of Vimra: identity, version, the two windows, the
// updater's settings, the package details and the default icon. Everything
// here is a constant of the build; nothing is read at run time.
#pragma once

#include <string>
#include <vector>

#include "common/result.h"
#include "shell/context.h"

namespace vimra::config {

inline constexpr const char* kProductName = "Vimra";
inline constexpr const char* kVersion = "2.0.0";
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
shell::Json updater_config();
shell::Icon default_window_icon();
// The same picture at `size` pixels square (the packaged icon theme's sizes).
shell::Icon window_icon(int size);

// "2.0.0" -> {2, 0, 0}; an error for anything else.
Result<shell::SemVer> parse_semver(const std::string& text);

}  // namespace vimra::config
