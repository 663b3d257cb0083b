// The app registration the sign-in uses (tenant and client id) and the
// backend service (API scope and base address): read afresh from entra.json
// in the application's folder by every operation that needs it, else taken
// from the values built into the program. The program never writes the file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "common/result.h"

namespace vimra::auth {

struct EntraConfig {
  std::string tenant_id;
  std::string client_id;
  std::optional<std::string> api_scope;
  std::optional<std::string> api_url;
};

// The registration compiled into the program (CMake cache values
// VIMRA_ENTRA_TENANT_ID, VIMRA_ENTRA_CLIENT_ID, VIMRA_API_SCOPE, VIMRA_API_URL;
// a build may leave any of them empty).
struct BuiltInRegistration {
  std::string tenant_id;
  std::string client_id;
  std::string api_scope;
  std::string api_url;
};
BuiltInRegistration built_in_registration();

// The path of entra.json in the application's folder; the folder is not made.
// Error: "hittar inte konfigurationsmappen: …".
Result<std::filesystem::path> entra_json_path(const std::string& identifier);

// Reads entra.json (absent, unreadable or not UTF-8: the built-in values); a
// file that is read but is no valid configuration is an error naming the path.
Result<EntraConfig> load_entra_config(const std::string& identifier, const BuiltInRegistration& built_in);

// Parses the text of entra.json; the error is the reader's fault.
Result<EntraConfig> parse_entra_config(std::string_view text);

// True when a built-in text is not empty after trimming Unicode white space.
bool built_in_present(const std::string& text);

}  // namespace vimra::auth
