// The scheme of a URL, the one place that reads it: the shell's navigation
// rule and the opener both decide by it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vimra {

// The scheme of an absolute URL, lower-cased ("HTTPS://x" gives "https"), or
// none when the text does not begin with one: a letter, then letters, digits,
// "+", "-" or ".", then ":" (RFC 3986). Nothing is trimmed.
std::optional<std::string> url_scheme(std::string_view url);

}  // namespace vimra
