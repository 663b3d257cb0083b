/*
 * Checks a signature over data held in memory and hands back the comment that was signed with it.
 * The key and the signature are each unwrapped from an outer base64 layer into lines, and the line
 * that matters is decoded again. Sizes are checked before bytes are read at fixed offsets. The
 * comment is returned only after both the data's signature and the comment's own have verified, so
 * a caller may rely on its text.
 */
#include "update/minisign.h"

#include <sodium.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "common/base64.h"
#include "common/library.h"

namespace vimra::update {

namespace {

// A final newline adds no extra line, while blank lines in between are kept, so callers can index
// by position: "a\r\n\nb\n" gives "a", "" and "b".
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(std::move(line));
    start = end + 1;
  }
  return out;
}

Result<std::string> decoded_text(const std::string& b64, const char* what) {
  auto bytes = base64_decode(b64);
  if (!bytes) return err(std::string(what) + " är inte base64: " + bytes.error());
  return std::string(bytes->begin(), bytes->end());
}

// libsodium is opened at the first check of a signature rather than at the
// program's start, which it would slow for a check made at most a few times
// a day.
struct Sodium {
  // The pointer types must match libsodium's C declarations, as the calls go straight through
  // them.
  int (*init)();
  int (*generichash)(unsigned char*, size_t, const unsigned char*, unsigned long long, const unsigned char*, size_t);
  int (*verify_detached)(const unsigned char*, const unsigned char*, unsigned long long, const unsigned char*);
};

// Concurrent first callers wait for the one load. `loaded` is set only when every function was
// found and init() did not fail; it returns 1 when the library was already initialised. A failed
// load is not tried again while the process runs.
const Sodium* sodium() {
  static Sodium f{};
  static const Sodium* loaded = nullptr;
  static std::once_flag once;
  std::call_once(once, [] {
    void* library = open_library("libsodium.so.23");
    if (library && take_function(library, "sodium_init", f.init) &&
        take_function(library, "crypto_generichash", f.generichash) &&
        take_function(library, "crypto_sign_verify_detached", f.verify_detached) && f.init() >= 0)
      loaded = &f;
  });
  return loaded;
}

}  // namespace

Result<std::string> verify_minisign(std::string_view data, const std::string& signature_b64,
                                    const std::string& public_key_b64) {
  const Sodium* na = sodium();
  if (!na) return err("libsodium kunde inte startas");

  auto key_file = decoded_text(public_key_b64, "den publika nyckeln");
  if (!key_file) return err(key_file.error());
  std::vector<std::string> key_lines = lines_of(*key_file);
  if (key_lines.size() < 2) return err("den publika nyckeln är ingen minisign-nyckel");
  auto key = base64_decode(key_lines[1]);
  // 2 + 8 + 32 = 42 bytes. The size test comes first, so the two algorithm bytes exist when they
  // are read.
  if (!key || key->size() != 2 + 8 + crypto_sign_PUBLICKEYBYTES || (*key)[0] != 'E' || (*key)[1] != 'd')
    return err("den publika nyckeln är ingen minisign-nyckel");

  auto sig_file = decoded_text(signature_b64, "signaturen");
  if (!sig_file) return err(sig_file.error());
  std::vector<std::string> sig_lines = lines_of(*sig_file);
  if (sig_lines.size() < 4) return err("signaturen är ofullständig");
  auto sig = base64_decode(sig_lines[1]);
  if (!sig || sig->size() != 2 + 8 + crypto_sign_BYTES) return err("signaturen är ofullständig");
  // The prefix, with its space, is not part of the signed text, so it is cut off before the
  // comment is verified.
  const std::string trusted_prefix = "trusted comment: ";
  if (sig_lines[2].rfind(trusted_prefix, 0) != 0) return err("signaturen saknar sin betrodda kommentar");
  std::string trusted = sig_lines[2].substr(trusted_prefix.size());
  auto global = base64_decode(sig_lines[3]);
  if (!global || global->size() != crypto_sign_BYTES) return err("signaturen är ofullständig");

  if ((*sig)[0] != 'E' || ((*sig)[1] != 'D' && (*sig)[1] != 'd')) return err("okänd signaturalgoritm");
  // The key id only tells a wrong key apart from altered data; a match proves nothing until the
  // signatures verify.
  if (std::memcmp(sig->data() + 2, key->data() + 2, 8) != 0)
    return err("signaturen är gjord med en annan nyckel");
  // Both blobs begin with 2 algorithm bytes and 8 key id bytes, so the key and the signature start
  // at offset 10.
  const unsigned char* pk = key->data() + 10;
  const unsigned char* signature = sig->data() + 10;

  int ok;
  if ((*sig)[1] == 'D') {
    // BYTES_MAX is 64, which gives the 512-bit hash; the null key of length 0 makes it unkeyed.
    unsigned char hash[crypto_generichash_BYTES_MAX];
    na->generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr,
                       0);
    ok = na->verify_detached(signature, hash, sizeof hash, pk);
  } else {
    ok = na->verify_detached(signature, reinterpret_cast<const unsigned char*>(data.data()), data.size(), pk);
  }
  if (ok != 0) return err("signaturen stämmer inte med paketet");

  // The signed message is the 64 raw signature bytes followed by the comment, which ties the
  // comment to this signature: one taken from another release fails here. The length is passed
  // because the bytes may include zeros.
  std::string signed_comment(reinterpret_cast<const char*>(signature), crypto_sign_BYTES);
  signed_comment += trusted;
  if (na->verify_detached(global->data(), reinterpret_cast<const unsigned char*>(signed_comment.data()),
                                  signed_comment.size(), pk) != 0)
    return err("signaturens betrodda kommentar stämmer inte");
  return trusted;
}

}  // namespace vimra::update
