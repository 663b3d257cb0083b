/*
 * Reads a URL's scheme by checking and lower-casing each character before the first colon, by
 * ASCII ranges, so the locale plays no part.
 */
#include "common/url.h"

namespace vimra {

namespace {
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

std::optional<std::string> url_scheme(std::string_view url) {
  size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0 || !is_alpha(url[0])) return std::nullopt;
  std::string scheme;
  // In "a/b:c" the first colon is at 3, but the slash before it means there is no scheme.
  for (char c : url.substr(0, colon)) {
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    scheme += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return scheme;
}

}  // namespace vimra
