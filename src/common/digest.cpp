#include "common/digest.h"

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>

#include <cstdio>
#include <cstdlib>

namespace vimra {

namespace {

std::string digest(gnutls_digest_algorithm_t algorithm, std::string_view bytes) {
  std::string out(gnutls_hash_get_len(algorithm), '\0');
  if (gnutls_hash_fast(algorithm, bytes.data(), bytes.size(), out.data()) != 0) {
    // A digest that stands for a file or a checksum must never be made up.
    std::fprintf(stderr, "[varning] kontrollsumman gick inte att räkna\n");
    std::abort();
  }
  return out;
}

}  // namespace

std::string sha256(std::string_view bytes) { return digest(GNUTLS_DIG_SHA256, bytes); }
std::string sha384(std::string_view bytes) { return digest(GNUTLS_DIG_SHA384, bytes); }

}  // namespace vimra
