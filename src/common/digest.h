// SHA-256 and SHA-384 of a text, the raw digest bytes (GnuTLS, the one
// TLS and crypto library in the process).
#pragma once

#include <string>
#include <string_view>

namespace vimra {

std::string sha256(std::string_view bytes);
std::string sha384(std::string_view bytes);

}  // namespace vimra
