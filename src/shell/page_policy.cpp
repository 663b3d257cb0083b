// Completing the content-security policy of one served document.
#include "shell/page_policy.h"


#include <cerrno>
#include <cstring>
#include <vector>

#include "common/error_text.h"
#include "common/base64.h"
#include "common/random.h"

namespace vimra::shell {

namespace {

// The result views the caller's text, so it is valid only while that text lives; input of nothing
// but whitespace gives an empty view.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// Expects a trimmed directive, since a leading space would make the name empty. A directive
// without sources is its own name.
std::string_view directive_name(std::string_view directive) {
  size_t space = directive.find_first_of(" \t");
  return space == std::string_view::npos ? directive : directive.substr(0, space);
}

}  // namespace

// Each hash is appended as given, so it must bring its own quotes; the nonce gets its quotes here.
// With the hash 'sha256-x' and the nonce n, "default-src 'self';script-src 'self'" becomes
// "default-src 'self'; script-src 'self' 'sha256-x'; style-src 'nonce-n'".
std::string complete_policy(std::string_view policy, std::span<const std::string> script_hashes,
                            std::string_view nonce) {
  std::string script_extra;
  for (const std::string& hash : script_hashes) script_extra += " " + hash;
  std::string style_extra = nonce.empty() ? std::string() : " 'nonce-" + std::string(nonce) + "'";

  std::vector<std::string> directives;
  bool has_script = false, has_style = false;
  size_t start = 0;
  // The last pass sets `start` to size + 1, which ends the loop. An empty policy gets one pass,
  // whose empty directive is skipped.
  while (start <= policy.size()) {
    size_t end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    std::string_view directive = trim(policy.substr(start, end - start));
    start = end + 1;
    if (directive.empty()) continue;
    std::string text(directive);
    // Views `policy`, not `text`, so appending to `text` cannot invalidate it.
    std::string_view name = directive_name(directive);
    if (name == "script-src") {
      has_script = true;
      text += script_extra;
    } else if (name == "style-src") {
      has_style = true;
      text += style_extra;
    }
    directives.push_back(std::move(text));
  }
  // Added only when there are hashes: an empty script-src would block every script instead of
  // falling back to default-src.
  if (!has_script && !script_extra.empty()) directives.push_back("script-src" + script_extra);
  if (!has_style && !style_extra.empty()) directives.push_back("style-src" + style_extra);

  std::string out;
  for (const std::string& d : directives) {
    if (!out.empty()) out += "; ";
    out += d;
  }
  return out;
}

Result<std::string> make_nonce() {
  uint8_t bytes[16];
  if (!secure_random(bytes, sizeof bytes)) return err(std::string("slumptal saknas: ") + system_error_text(errno));
  return base64_encode(bytes, sizeof bytes);
}

void apply_page_policy(Asset& asset, std::string_view policy, std::span<const std::string> script_hashes,
                       std::string_view nonce) {
  if (asset.mime_type != "text/html") return;
  std::string_view placeholder = kNoncePlaceholder;
  std::vector<uint8_t> out;
  out.reserve(asset.bytes.size());
  std::string_view bytes(reinterpret_cast<const char*>(asset.bytes.data()), asset.bytes.size());
  size_t at = 0;
  // The search resumes behind the placeholder in the source bytes, so the inserted nonce is not
  // itself searched.
  for (size_t found = bytes.find(placeholder); found != std::string_view::npos;
       found = bytes.find(placeholder, at)) {
    out.insert(out.end(), bytes.begin() + at, bytes.begin() + found);
    out.insert(out.end(), nonce.begin(), nonce.end());
    at = found + placeholder.size();
  }
  out.insert(out.end(), bytes.begin() + at, bytes.end());
  // `bytes` views the old buffer, so this replacement has to wait until the tail is copied.
  asset.bytes = std::move(out);
  asset.content_security_policy = complete_policy(policy, script_hashes, nonce);
}

}  // namespace vimra::shell
