// minisign public keys and signatures as the manifest and the configuration
// hand them over (base64 of the files), against a package. The input is split
// at its first two NUL bytes into package, signature and key; an input with
// fewer parts is a signature checked against a fixed package and the key in
// VIMRA_FUZZ_PUBKEY (set by scripts/check_sanitizers.sh), so mutations of a
// real signature reach the checks past its decoding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "update/minisign.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t first = input.find('\0');
  size_t second = first == std::string_view::npos ? first : input.find('\0', first + 1);
  if (second != std::string_view::npos) {
    std::string_view package = input.substr(0, first);
    std::string signature(input.substr(first + 1, second - first - 1));
    std::string key(input.substr(second + 1));
    (void)vimra::update::verify_minisign(package, signature, key);
    return 0;
  }
  static const std::string key = std::getenv("VIMRA_FUZZ_PUBKEY") ? std::getenv("VIMRA_FUZZ_PUBKEY") : "";
  auto vouched = vimra::update::verify_minisign("vimra fuzz package\n", std::string(input), key);
  (void)vouched;
  return 0;
}
