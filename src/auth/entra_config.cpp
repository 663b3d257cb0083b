/*
 * Builds the app registration from entra.json or from the strings compiled into the program.
 * load_entra_config reads the file, has parse_entra_config check it, and fills a missing scope or
 * address from the built-in values; without usable text it builds the whole record from them.
 * Tenant and client id thus come from the same source, while scope and address may come from the
 * other one.
 */
#include "auth/entra_config.h"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <cerrno>

#include "auth/json_record.h"
#include "platform/files.h"
#include "platform/folders.h"

#ifndef VIMRA_ENTRA_TENANT_ID
#define VIMRA_ENTRA_TENANT_ID ""
#endif
#ifndef VIMRA_ENTRA_CLIENT_ID
#define VIMRA_ENTRA_CLIENT_ID ""
#endif
#ifndef VIMRA_API_SCOPE
#define VIMRA_API_SCOPE ""
#endif
#ifndef VIMRA_API_URL
#define VIMRA_API_URL ""
#endif

namespace vimra::auth {

namespace fs = std::filesystem;

namespace {

// The whole file, or none when it is missing, cannot be read or is no
// regular file (a pipe in its place is refused, never waited on).
std::optional<std::string> read_whole(const fs::path& path) {
  constexpr uint64_t kLimit = 1u << 20;  // no configuration is a megabyte long
  auto read = platform::read_own_file(path, kLimit);
  // A read error, a missing file and one over 1,048,576 bytes all end as none, so
  // load_entra_config goes on to the built-in values instead of parsing a text of that size.
  if (!read || !*read || (*read)->size() > kLimit) return std::nullopt;
  return std::move(**read);
}

std::string no_registration_text(const fs::path& path) {
  return "Ingen app-registrering är inställd. Bygget saknar inbakade värden, så skapa filen\n"
         "\n"
         "  " + path.string() + "\n"
         "\n"
         "med innehållet\n"
         "\n"
         "  { \"tenant_id\": \"\u2026\", \"client_id\": \"\u2026\" }\n"
         "\n"
         "Vad som ska registreras i Entra står i planner-koncept.md: i Debianpaketet under /usr/share/doc/vimra,\n"
         "annars i mappen docs i Vimras källkod.";
}

}  // namespace

// The values follow the field order of BuiltInRegistration; all four are strings, so a swap would
// compile unnoticed.
BuiltInRegistration built_in_registration() {
  return {VIMRA_ENTRA_TENANT_ID, VIMRA_ENTRA_CLIENT_ID, VIMRA_API_SCOPE, VIMRA_API_URL};
}

bool built_in_present(const std::string& text) {
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return !text.empty();
  for (const char* p = text.c_str(); *p; p = g_utf8_next_char(p)) {
    gunichar c = g_utf8_get_char(p);
    // g_unichar_isspace does not count U+0085, a control character, as white space, so it is named
    // here. A space and a tab give false; a space and an "x" give true at the second character.
    if (!g_unichar_isspace(c) && c != 0x85 && c != 0x1680 && c != 0x180E) return true;
  }
  return false;
}

Result<fs::path> entra_json_path(const std::string& identifier) {
  auto home = platform::data_home();
  if (!home) return err("hittar inte konfigurationsmappen: " + home.error());
  return *home / identifier / "entra.json";
}

Result<EntraConfig> parse_entra_config(std::string_view text) {
  auto record = read_record(text, "struct EntraConfig",
                            {{"tenant_id", FieldKind::Text},
                             {"client_id", FieldKind::Text},
                             {"api_scope", FieldKind::OptionalText},
                             {"api_url", FieldKind::OptionalText}});
  if (!record) return Error{record.error()};
  const shell::Json& r = *record;
  EntraConfig config;
  config.tenant_id = r["tenant_id"].get<std::string>();
  config.client_id = r["client_id"].get<std::string>();
  // An absent key leaves the optional unset, which is what lets load_entra_config fill in the
  // built-in value; a text set here, even an empty one, prevents that.
  if (r.contains("api_scope")) config.api_scope = r["api_scope"].get<std::string>();
  if (r.contains("api_url")) config.api_url = r["api_url"].get<std::string>();
  return config;
}

Result<EntraConfig> load_entra_config(const std::string& identifier, const BuiltInRegistration& built_in) {
  // Without a data folder the call fails here even when the build holds a full registration, since
  // the built-in values are considered only after the file.
  auto path = entra_json_path(identifier);
  if (!path) return Error{path.error()};

  std::optional<std::string> text = read_whole(*path);
  if (text && g_utf8_validate(text->data(), static_cast<gssize>(text->size()), nullptr)) {
    auto config = parse_entra_config(*text);
    if (!config) return err(path->string() + " går inte att läsa: " + config.error());
    if (!config->api_scope && built_in_present(built_in.api_scope)) config->api_scope = built_in.api_scope;
    if (!config->api_url && built_in_present(built_in.api_url)) config->api_url = built_in.api_url;
    return config;
  }

  if (!built_in_present(built_in.tenant_id) || !built_in_present(built_in.client_id))
    return err(no_registration_text(*path));
  // Scope and address start unset and are filled only when present, because callers such as
  // api_request test the optional itself and not its text.
  EntraConfig config{built_in.tenant_id, built_in.client_id, std::nullopt, std::nullopt};
  if (built_in_present(built_in.api_scope)) config.api_scope = built_in.api_scope;
  if (built_in_present(built_in.api_url)) config.api_url = built_in.api_url;
  return config;
}

}  // namespace vimra::auth
