// SHA-256 and SHA-384 of a byte string (GLib's GChecksum), as raw digests.
#pragma once

#include <string>
#include <string_view>

namespace vimra {

std::string sha256(std::string_view bytes);
std::string sha384(std::string_view bytes);

}  // namespace vimra
