/*
 * Computes a raw digest by feeding the input to a GChecksum piece by piece; the two public
 * functions differ only in the type they pass.
 */
#include "common/digest.h"

#include <glib.h>

namespace vimra {

namespace {

std::string digest(GChecksumType type, std::string_view bytes) {
  GChecksum* sum = g_checksum_new(type);
  // GChecksum takes a signed length: long inputs go in pieces.
  constexpr size_t kPiece = size_t{1} << 30;
  // Empty input skips the loop and still yields a digest, that of zero bytes.
  for (size_t at = 0; at < bytes.size(); at += kPiece) {
    std::string_view piece = bytes.substr(at, kPiece);
    g_checksum_update(sum, reinterpret_cast<const guchar*>(piece.data()), static_cast<gssize>(piece.size()));
  }
  std::string out(static_cast<size_t>(g_checksum_type_get_length(type)), '\0');
  // Goes in as the room in the buffer and comes back as the bytes written.
  gsize size = out.size();
  g_checksum_get_digest(sum, reinterpret_cast<guint8*>(out.data()), &size);
  g_checksum_free(sum);
  out.resize(size);
  return out;
}

}  // namespace

std::string sha256(std::string_view bytes) { return digest(G_CHECKSUM_SHA256, bytes); }
std::string sha384(std::string_view bytes) { return digest(G_CHECKSUM_SHA384, bytes); }

}  // namespace vimra
