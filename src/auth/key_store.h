// Where the key of the saved login lives: the desktop's Secret Service (the
// user's keyring), never a file of ours. The interface lets the unit tests put
// an in-memory store in its place; the program always uses the keyring.
//
// One entry per application: attributes service = the application identifier
// and user = "microsoft-refresh-token"; the secret is the key as text.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "common/result.h"

namespace vimra::auth {

inline constexpr const char* kKeyUser = "microsoft-refresh-token";

class KeyStore {
 public:
  virtual ~KeyStore() = default;

  // The entry's secret; none when there is no entry. The error says that the
  // store could not be reached or asked (its own text).
  virtual Result<std::optional<std::string>> lookup(const std::string& service) = 0;
  // Creates or replaces the entry.
  virtual Status store(const std::string& service, const std::string& secret) = 0;
  // Removes the entry; an absent entry is no error.
  virtual Status remove(const std::string& service) = 0;
};

// The user's keyring over the Secret Service (libsecret).
std::shared_ptr<KeyStore> secret_service_key_store();

}  // namespace vimra::auth
