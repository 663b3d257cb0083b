#include "auth/token_store.h"

#include <fcntl.h>
#include <glib.h>
#include <nettle/gcm.h>
#include <nettle/memops.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/digest.h"
#include "common/error_text.h"
#include "common/random.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "shell/json.h"

namespace vimra::auth {

namespace fs = std::filesystem;

namespace {

constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
constexpr size_t kKeySize = 32;
constexpr const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

void random_bytes(unsigned char* out, size_t n) {
  if (!secure_random(out, n)) {
    // The secure source failing is not something to go on from with a
    // predictable key or nonce.
    std::fprintf(stderr, "[varning] slumpkällan svarade inte\n");
    std::abort();
  }
}

// Wipes a buffer that held a key or a token before it is freed.
template <typename T>
void wipe(T& buffer) {
  if (!buffer.empty()) explicit_bzero(buffer.data(), buffer.size() * sizeof buffer[0]);
}


// The keyring entry's key, made when asked and none can be read. `fault`,
// when given, says whether a failure lay in reaching the keyring.
Result<std::vector<unsigned char>> token_key(const Handle& h, bool create, SavedLoginFault* fault = nullptr) {
  auto found = h.auth.keys->lookup(h.identifier);
  if (!found) {
    if (fault)
      *fault = found.error() == kKeyringLocked ? SavedLoginFault::KeyringLocked : SavedLoginFault::KeyringUnreachable;
    std::fprintf(stderr, "[varning] nyckelringen går inte att nå, så ingen inloggning kan sparas eller läsas: %s\n",
                 found.error().c_str());
    return err("kan inte nå nyckelringen: " + found.error());
  }
  std::string key_text;
  if (*found) {
    key_text = std::move(**found);
  } else if (!create) {
    if (fault) *fault = SavedLoginFault::Unreadable;
    return err("ingen nyckel i nyckelringen: ingen post för " + h.identifier + " och " + kKeyUser);
  } else {
    key_text = random_token(kKeySize);
    if (Status stored = h.auth.keys->store(h.identifier, key_text); !stored) {
      wipe(key_text);
      std::fprintf(stderr, "[varning] nyckeln kunde inte sparas i nyckelringen: %s\n", stored.error().c_str());
      return err("kan inte spara i nyckelringen: " + stored.error());
    }
  }
  auto key = base64url_decode(key_text);
  wipe(key_text);
  if (!key) return err("oläslig nyckel i nyckelringen: " + key.error());
  if (key->size() != kKeySize) {
    wipe(*key);
    return err("nyckeln i nyckelringen har fel längd");
  }
  return key;
}

// AES-256-GCM over `in` with `nonce`; encrypting appends the tag, decrypting
// checks it. None on any failure (for decryption: wrong key or damaged data).
std::optional<std::string> gcm(bool encrypt, const std::vector<unsigned char>& key, const unsigned char* nonce,
                               std::string_view in, std::string_view associated = {}) {
  if (key.size() != kKeySize) return std::nullopt;
  std::string_view body = in;
  if (!encrypt) {
    if (in.size() < kTagSize) return std::nullopt;
    body = in.substr(0, in.size() - kTagSize);
  }
  gcm_aes256_ctx ctx;
  gcm_aes256_set_key(&ctx, key.data());
  gcm_aes256_set_iv(&ctx, kNonceSize, nonce);
  if (!associated.empty())
    gcm_aes256_update(&ctx, associated.size(), reinterpret_cast<const uint8_t*>(associated.data()));
  std::string result(body.size() + (encrypt ? kTagSize : 0), '\0');
  auto* dst = reinterpret_cast<uint8_t*>(result.data());
  const auto* src = reinterpret_cast<const uint8_t*>(body.data());
  if (encrypt) gcm_aes256_encrypt(&ctx, body.size(), dst, src);
  else gcm_aes256_decrypt(&ctx, body.size(), dst, src);
  uint8_t tag[kTagSize];
  gcm_aes256_digest(&ctx, kTagSize, tag);
  explicit_bzero(&ctx, sizeof ctx);
  bool ok = true;
  if (encrypt) std::memcpy(dst + body.size(), tag, kTagSize);
  // The tag is compared in constant time.
  else ok = memeql_sec(tag, in.data() + body.size(), kTagSize) != 0;
  explicit_bzero(tag, sizeof tag);
  if (ok) return result;
  wipe(result);
  return std::nullopt;
}

Status write_file(const fs::path& temp, const fs::path& target, std::string_view bytes) {
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  auto cannot_write = [&](int e) { return err("kan inte skriva " + temp.string() + ": " + system_error_text(e)); };
  if (fd < 0) return cannot_write(errno);
  if (fchmod(fd, 0600) != 0) {
    int e = errno;
    close(fd);
    return cannot_write(e);
  }
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int e = n < 0 ? errno : EIO;
      close(fd);
      return cannot_write(e);
    }
    done += static_cast<size_t>(n);
  }
  if (fsync(fd) != 0) {
    int e = errno;
    close(fd);
    return cannot_write(e);
  }
  if (close(fd) != 0) return cannot_write(errno);
  if (rename(temp.c_str(), target.c_str()) != 0) {
    int e = errno;
    unlink(temp.c_str());
    return err("kan inte byta ut " + target.string() + ": " + system_error_text(e));
  }
  return {};
}

// A file of ours read whole: none when it does not exist. Whatever else has
// taken its place (a pipe, a folder, a link) is refused at once, never waited on.
Result<std::optional<std::string>> read_sealed_file(const fs::path& path) {
  // Nothing of ours is a megabyte long; a longer file fails to decrypt.
  auto read = platform::read_own_file(path, 1u << 20);
  if (!read) return err("kan inte läsa " + path.string() + ": " + read.error());
  return std::move(*read);
}

// identity.bin: the signed-in user {oid, name, email} as JSON, sealed like
// token.bin under the same key. Its associated data name the file and the
// token.bin it was stored with (the SHA-256 of that file's whole content), so
// that neither file can stand in for the other and an identity opens only
// beside its own login: a token.bin written since by another sign-in, or a
// rotation that could not carry the identity over, leaves it unopenable.
constexpr std::string_view kIdentityAssociated = "vimra-identitet-2:";

fs::path identity_path_beside(const fs::path& token_path) { return token_path.parent_path() / "identity.bin"; }

std::string identity_associated(std::string_view sealed_token) {
  std::string associated(kIdentityAssociated);
  const std::string digest = sha256(sealed_token);
  associated += base64url_encode(reinterpret_cast<const unsigned char*>(digest.data()), digest.size());
  return associated;
}

std::optional<UserProfile> open_identity(const std::vector<unsigned char>& key, std::string_view sealed,
                                         std::string_view sealed_token) {
  if (sealed.size() < kNonceSize + kTagSize) return std::nullopt;
  auto plain = gcm(false, key, reinterpret_cast<const unsigned char*>(sealed.data()), sealed.substr(kNonceSize),
                   identity_associated(sealed_token));
  if (!plain) return std::nullopt;
  bool too_deep = false;
  shell::Json doc = shell::parse_outside_json(*plain, too_deep);
  if (too_deep) return std::nullopt;
  auto text = [&doc](const char* name) -> std::optional<std::string> {
    if (!doc.is_object() || !doc.contains(name) || !doc[name].is_string()) return std::nullopt;
    return doc[name].get<std::string>();
  };
  auto oid = text("oid"), name = text("name"), email = text("email");
  if (!oid || !name || !email || oid->empty()) return std::nullopt;
  return UserProfile{*oid, *name, *email};
}

// Seals `profile` for the login whose token.bin holds `sealed_token` and
// writes it as `target` (through its ".ny" sibling).
Status write_identity(const std::vector<unsigned char>& key, const UserProfile& profile, std::string_view sealed_token,
                      const fs::path& target) {
  shell::Json doc = {{"oid", profile.oid}, {"name", profile.name}, {"email", profile.email}};
  std::string plain = doc.dump();
  unsigned char nonce[kNonceSize];
  random_bytes(nonce, sizeof nonce);
  std::optional<std::string> sealed = gcm(true, key, nonce, plain, identity_associated(sealed_token));
  if (!sealed) return err("kan inte kryptera kontouppgifterna");
  std::string content(reinterpret_cast<const char*>(nonce), sizeof nonce);
  content += *sealed;
  fs::path temp = target;
  temp.replace_extension("bin.ny");
  return write_file(temp, target, content);
}

// Saves under saved_login_mu; `counter`, when given, must still be current.
// With `same_login` the user stored with the login before (when it still
// opens beside it) is sealed anew for the new file; otherwise, or when that
// fails, identity.bin is removed: it belonged to the login replaced.
Result<bool> save_locked(const Handle& h, const std::string& token, std::optional<uint64_t> counter, bool same_login) {
  unsigned char nonce[kNonceSize];
  random_bytes(nonce, sizeof nonce);
  std::lock_guard lk(h.auth.saved_login_mu);
  if (counter && h.auth.login_counter.load() != *counter) return false;
  auto key = token_key(h, true);
  if (!key) return Error{key.error()};
  std::optional<std::string> sealed = gcm(true, *key, nonce, token);
  if (!sealed) {
    wipe(*key);
    return err("kan inte kryptera token");
  }
  std::string content(reinterpret_cast<const char*>(nonce), sizeof nonce);
  content += *sealed;
  wipe(*sealed);
  auto path = token_file_path(h.identifier);
  if (!path) {
    wipe(*key);
    return Error{path.error()};
  }
  const fs::path identity = identity_path_beside(*path);
  std::optional<UserProfile> carried;
  if (same_login) {
    auto before = read_sealed_file(*path);
    auto stored = read_sealed_file(identity);
    if (before && *before && stored && *stored) carried = open_identity(*key, **stored, **before);
  }
  fs::path temp = *path;
  temp.replace_extension("bin.ny");
  Status written = write_file(temp, *path, content);
  if (written) {
    bool kept = false;
    if (carried) {
      Status resealed = write_identity(*key, *carried, content, identity);
      if (!resealed)
        std::fprintf(stderr, "[varning] kontouppgifterna kunde inte följa med den förnyade inloggningen: %s\n",
                     resealed.error().c_str());
      kept = resealed.ok();
    }
    if (!kept) unlink(identity.c_str());
  }
  wipe(content);
  wipe(*key);
  if (!written) return Error{written.error()};
  return true;
}

}  // namespace

std::string base64url_encode(const unsigned char* data, size_t size) {
  std::string out;
  out.reserve((size * 4 + 2) / 3);
  size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    uint32_t v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (size - i == 1) {
    uint32_t v = data[i] << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
  } else if (size - i == 2) {
    uint32_t v = (data[i] << 16) | (data[i + 1] << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
  }
  return out;
}

Result<std::vector<unsigned char>> base64url_decode(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    return -1;
  };
  if (text.size() % 4 == 1) return err("ogiltig längd " + std::to_string(text.size()));
  std::vector<unsigned char> out;
  uint32_t acc = 0;
  int bits = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    int v = value(text[i]);
    if (v < 0) return err("ogiltigt tecken på plats " + std::to_string(i));
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<unsigned char>((acc >> bits) & 0xFF));
    }
  }
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return err("överblivna bitar i sista tecknet");
  return out;
}

std::string random_token(size_t n) {
  std::vector<unsigned char> bytes(n);
  random_bytes(bytes.data(), n);
  std::string out = base64url_encode(bytes.data(), n);
  wipe(bytes);
  return out;
}

Result<fs::path> token_file_path(const std::string& identifier) {
  auto home = platform::data_home();
  if (!home) return err("hittar inte konfigurationsmappen: " + home.error());
  auto dir = platform::ensure_private_dir(*home / identifier);
  if (!dir) return Error{dir.error()};
  return *dir / "token.bin";
}

Status save_refresh_token(const Handle& h, const std::string& token) {
  auto saved = save_locked(h, token, std::nullopt, false);
  if (!saved) return Error{saved.error()};
  return {};
}

Result<bool> save_refresh_token_if_current(const Handle& h, const std::string& token, uint64_t counter,
                                          bool same_login) {
  return save_locked(h, token, counter, same_login);
}

Result<std::string> load_refresh_token(const Handle& h, const char* label, SavedLoginFault* fault) {
  SavedLoginFault unused;
  SavedLoginFault& why = fault ? *fault : unused;
  why = SavedLoginFault::Unreadable;
  auto wrapped = [label](const std::string& inner) {
    return err("Sparad inloggning går inte att läsa: " + inner + " (" + label + ")");
  };
  auto path = token_file_path(h.identifier);
  if (!path) return wrapped(path.error());

  auto read = read_sealed_file(*path);
  if (!read) return wrapped(read.error());
  if (!*read) {
    why = SavedLoginFault::Missing;
    return err(std::string("Inte inloggad. (") + label + ")");
  }
  std::string& data = **read;

  if (data.size() <= kNonceSize) return wrapped("sparad inloggning är " + std::to_string(data.size()) + " byte");
  auto key = token_key(h, false, &why);
  if (!key) return wrapped(key.error());
  if (data.size() < kNonceSize + kTagSize) {
    wipe(*key);
    return wrapped("sparad inloggning går inte att avkoda");
  }
  std::optional<std::string> plain =
      gcm(false, *key, reinterpret_cast<const unsigned char*>(data.data()), std::string_view(data).substr(kNonceSize));
  wipe(*key);
  if (!plain) return wrapped("sparad inloggning går inte att avkoda");
  bool text = g_utf8_validate_len(plain->data(), plain->size(), nullptr);
  if (!text) {
    wipe(*plain);
    return wrapped("sparad inloggning är inte text");
  }
  return std::move(*plain);
}

void forget_saved_login(const Handle& h) {
  {
    std::lock_guard lk(h.auth.saved_login_mu);
    if (Status removed = h.auth.keys->remove(h.identifier); !removed)
      std::fprintf(stderr, "[varning] nyckeln i nyckelringen kunde inte tas bort: %s\n", removed.error().c_str());
    if (auto path = token_file_path(h.identifier)) {
      unlink(path->c_str());
      unlink(identity_path_beside(*path).c_str());
    }
  }
  {
    std::lock_guard lk(h.auth.graph_mu);
    h.auth.graph_slot.reset();
    h.auth.known_identity.reset();
  }
  std::lock_guard lk(h.auth.api_mu);
  h.auth.api_slot.reset();
}

Status save_identity_if_current(const Handle& h, const UserProfile& profile, uint64_t counter) {
  if (profile.oid.empty()) return {};  // nothing to open the data under
  std::lock_guard lk(h.auth.saved_login_mu);
  if (h.auth.login_counter.load() != counter) return {};
  auto path = token_file_path(h.identifier);
  if (!path) return Error{path.error()};
  auto sealed_token = read_sealed_file(*path);
  if (!sealed_token) return Error{sealed_token.error()};
  if (!*sealed_token) return {};  // no login to store the user with
  auto key = token_key(h, false);
  if (!key) return Error{key.error()};
  Status written = write_identity(*key, profile, **sealed_token, identity_path_beside(*path));
  wipe(*key);
  return written;
}

std::optional<UserProfile> load_saved_identity(const Handle& h) {
  auto path = token_file_path(h.identifier);
  if (!path) return std::nullopt;
  auto token = read_sealed_file(*path);
  auto identity = read_sealed_file(identity_path_beside(*path));
  if (!token || !*token || !identity || !*identity) return std::nullopt;
  std::string& sealed_token = **token;
  if (sealed_token.size() < kNonceSize + kTagSize) return std::nullopt;
  auto key = token_key(h, false);
  if (!key) return std::nullopt;
  // The login itself must open too: an identity without a usable login is
  // no reason to answer signed in.
  auto plain = gcm(false, *key, reinterpret_cast<const unsigned char*>(sealed_token.data()),
                   std::string_view(sealed_token).substr(kNonceSize));
  std::optional<UserProfile> profile;
  if (plain && g_utf8_validate_len(plain->data(), plain->size(), nullptr))
    profile = open_identity(*key, **identity, sealed_token);
  if (plain) wipe(*plain);
  wipe(sealed_token);
  wipe(*key);
  return profile;
}

void sign_out(const Handle& h) {
  h.auth.login_counter.fetch_add(1);
  forget_saved_login(h);
  std::lock_guard lk(h.auth.graph_mu);
  h.auth.signed_out_reason.clear();
}

}  // namespace vimra::auth
