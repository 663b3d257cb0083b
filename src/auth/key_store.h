// Where the key of the saved login lives: the desktop's Secret Service (the
// user's keyring), never a file of ours. The interface lets the unit tests put
// an in-memory store in its place; the program always uses the keyring.
//
// One entry per application: attributes service = the application identifier
// and user = "microsoft-refresh-token"; the secret is the key as text.
//
// A keyring can be there and still be locked (the desktop did not unlock it at
// log-in, or the user locked it): the entry then exists but its secret cannot
// be read, and nothing can be stored in it. lookup, store and remove never ask
// the user to unlock it, so the silent paths (the saved login at start, token
// refreshes, sign-out on the bridge thread) can never wait on a prompt; they
// fail with kKeyringLocked instead. Only unlock, which the interactive sign-in
// calls, may show the desktop's unlock prompt.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "common/result.h"

namespace vimra::auth {

inline constexpr const char* kKeyUser = "microsoft-refresh-token";

// The error text of every KeyStore operation that found the keyring locked.
// The callers put their own statement in front of it ("kan inte nå
// nyckelringen: …"), so it speaks of the keyring as "den".
inline constexpr const char* kKeyringLocked =
    "den är låst: lås upp den (till exempel genom att logga in på skrivbordet igen) och försök igen";

enum class KeyringAccess { Open, Locked };

class KeyStore {
 public:
  virtual ~KeyStore() = default;

  // The entry's secret; none when there is no entry. An error says that the
  // store could not be reached or asked (its own text), or kKeyringLocked
  // when the entry's keyring is locked, or no entry is seen while the default
  // keyring is locked (a locked keyring need not show its entries).
  virtual Result<std::optional<std::string>> lookup(const std::string& service) = 0;
  // Creates or replaces the entry in the default keyring; kKeyringLocked when
  // that keyring is locked (nothing is stored then).
  virtual Status store(const std::string& service, const std::string& secret) = 0;
  // Removes the entry; an absent entry is no error, a locked one (or none
  // seen in a locked default keyring) is kKeyringLocked, and stays.
  virtual Status remove(const std::string& service) = 0;

  // For an interactive caller, before it starts work that ends in a save:
  // whether the entry can be read and stored now. When the keyring holding
  // the entry (or, without an entry, the default keyring a new one goes into)
  // is locked, the user is asked to unlock it through the desktop's prompt,
  // waiting at most `wait` for the answer; Locked when the user declined,
  // no prompt could be shown or the time ran out (the prompt then stays up,
  // and unlocking there serves the next attempt). An error: the store could
  // not be reached.
  virtual Result<KeyringAccess> unlock(const std::string& service, std::chrono::milliseconds wait) = 0;
};

// The user's keyring over the Secret Service (libsecret).
std::shared_ptr<KeyStore> secret_service_key_store();

}  // namespace vimra::auth
