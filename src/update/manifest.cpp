/*
 * Turns the manifest text into a release for one platform, checking from the outside in: nesting,
 * document type, version, optional texts, then the platform's entry. The first failed check ends
 * the parse with its own error, so a returned release has a version that parses, an https address
 * and a signature text that is not empty. Whether that signature is valid is not decided here.
 */
#include "update/manifest.h"

#include "shell/json.h"
#include "update/version.h"

namespace vimra::update {

const char* platform_key() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#else
  return "linux-unknown";
#endif
}

Result<Release> parse_manifest(std::string_view text, std::string_view platform) {
  bool too_deep = false;
  shell::Json doc = shell::parse_outside_json(text, too_deep);
  auto bad = [](const std::string& why) { return err("ogiltig versionsfil: " + why); };
  if (too_deep) return bad(shell::too_deep_error());
  if (doc.is_discarded() || !doc.is_object()) return bad("inte ett JSON-objekt");
  // A missing or null value fails only when required, and leaves `out` as it was. A value of
  // another type fails in both cases; an empty string fails only when required.
  auto text_of = [&](const shell::Json& o, const char* key, bool required, std::string& out) -> bool {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return !required;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return !required || !out.empty();
  };
  Release r;
  if (!text_of(doc, "version", true, r.version)) return bad("\"version\" saknas");
  if (auto v = parse_version(r.version); !v) return bad(v.error());
  if (!text_of(doc, "date", false, r.date)) return bad("\"date\" är inte text");
  if (!text_of(doc, "notes", false, r.notes)) return bad("\"notes\" är inte text");
  auto platforms = doc.find("platforms");
  if (platforms == doc.end() || !platforms->is_object()) return bad("\"platforms\" saknas");
  auto entry = platforms->find(std::string(platform));
  if (entry == platforms->end() || !entry->is_object())
    return bad("inget paket för " + std::string(platform));
  if (!text_of(*entry, "url", true, r.url)) return bad("paketets adress saknas");
  if (!text_of(*entry, "signature", true, r.signature)) return bad("paketets signatur saknas");
  if (r.url.rfind("https://", 0) != 0) return bad("paketets adress måste börja med https://");
  return r;
}

}  // namespace vimra::update
