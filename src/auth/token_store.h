// The saved login: the refresh token, kept across restarts in token.bin in the
// application's folder, encrypted with AES-256-GCM under a random key that
// lives only in the user's keyring.
//
// token.bin is the 12-byte nonce (new for every save), the ciphertext of the
// token's UTF-8 bytes and the 16-byte tag; nothing else. It is written to
// token.bin.ny (mode 0600) and renamed over token.bin, so a reader sees the old
// whole file or the new one. The key is 32 random bytes kept in the keyring as
// 43 characters of unpadded base64url; every save reuses it while it can be
// read, and a new one is made only when none can be read.
//
// No keyring, no saved login: nothing is ever written in the clear.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/auth.h"
#include "common/result.h"

namespace vimra::auth {

// Labels naming the caller of load_refresh_token in its error texts.
inline constexpr const char* kGraphRefreshLabel = "graph-förnyelse";
inline constexpr const char* kApiRefreshLabel = "api-förnyelse";

// `n` bytes from the secure random source as unpadded base64url.
std::string random_token(size_t n);

std::string base64url_encode(const unsigned char* data, size_t size);
// Strict: only the alphabet, no "=", no stray bits in the last character.
Result<std::vector<unsigned char>> base64url_decode(std::string_view text);

// token.bin in the application's folder, which is made (0700) when missing.
Result<std::filesystem::path> token_file_path(const std::string& identifier);

// Saves `token` as a new saved login, replacing any earlier one; the user
// stored with the earlier one goes with it.
Status save_refresh_token(const Handle& h, const std::string& token);

// Saves `token` only while the login counter still holds `counter`: a
// sign-out since then wins and nothing is written (the answer is false).
// `same_login`: the token renews the saved login (a rotated refresh token),
// so the user stored with it stays stored; false for a new sign-in, whose
// user is not known yet.
Result<bool> save_refresh_token_if_current(const Handle& h, const std::string& token, uint64_t counter,
                                          bool same_login = true);

// Why a saved login could not be loaded, for what the user is told to do.
enum class SavedLoginFault {
  None,
  Missing,             // no token.bin: nobody is signed in
  KeyringLocked,       // the keyring holding the key is locked
  KeyringUnreachable,  // no keyring service answers
  Unreadable,          // token.bin damaged, not a file, or its key gone: only a new sign-in mends it
};

// The saved refresh token; `label` names the caller in the error texts.
// `fault`, when given, is set to why the load failed.
Result<std::string> load_refresh_token(const Handle& h, const char* label, SavedLoginFault* fault = nullptr);

// Stores the signed-in user beside the saved login (identity.bin, sealed
// under the login's key and bound to that token.bin), only while the login
// counter still holds `counter`. Nothing is stored for a profile without an
// object id, nor without a saved login.
Status save_identity_if_current(const Handle& h, const UserProfile& profile, uint64_t counter);

// The user stored with the saved login, when both the login and the identity
// can be read and opened and the identity was stored with this very login;
// none otherwise (the reason does not matter here:
// without them the status asks the identity platform).
std::optional<UserProfile> load_saved_identity(const Handle& h);

// Removes the keyring entry first (from then on token.bin cannot be
// decrypted, even if the process ends midway), then token.bin and identity.bin, then
// empties both slots and the known identity. Never fails; what cannot be removed stays.
void forget_saved_login(const Handle& h);

// The command: advances the login counter, then forgets the saved login.
void sign_out(const Handle& h);

}  // namespace vimra::auth
