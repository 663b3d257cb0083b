// Test support for the sign-in: a keyring in memory behind the same interface
// as the Secret Service, and Vimra's dispatcher on the headless shell with a
// sign-in state of the test's own making.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "auth/auth.h"
#include "lib/run.h"
#include "support/headless_app.h"

namespace vimra::auth::testing {

// Entries by service. `reachable = false` answers every call as a keyring
// that cannot be reached; `locked = true` plays a locked default keyring
// (nothing can be read, stored or removed, and whether an entry is there
// cannot be told), and `unlocks_when_asked` is the user's answer to unlock's
// prompt. `calls` records the order of operations.
class MemoryKeyStore final : public KeyStore {
 public:
  Result<std::optional<std::string>> lookup(const std::string& service) override {
    std::lock_guard lk(mu);
    calls.push_back("lookup");
    if (!reachable) return err("ingen Secret Service på bussen");
    if (locked) return err(kKeyringLocked);
    auto it = entries.find(service);
    if (it == entries.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  }
  Status store(const std::string& service, const std::string& secret) override {
    std::lock_guard lk(mu);
    calls.push_back("store");
    if (!reachable) return err("ingen Secret Service på bussen");
    if (locked) return err(kKeyringLocked);
    entries[service] = secret;
    return {};
  }
  Status remove(const std::string& service) override {
    std::lock_guard lk(mu);
    calls.push_back("remove");
    if (on_remove) on_remove();
    if (!reachable) return err("ingen Secret Service på bussen");
    if (locked) return err(kKeyringLocked);
    entries.erase(service);
    return {};
  }
  Result<KeyringAccess> unlock(const std::string&, std::chrono::milliseconds) override {
    std::lock_guard lk(mu);
    calls.push_back("unlock");
    if (!reachable) return err("ingen Secret Service på bussen");
    if (locked && unlocks_when_asked) locked = false;
    return locked ? KeyringAccess::Locked : KeyringAccess::Open;
  }

  std::mutex mu;
  std::map<std::string, std::string> entries;
  std::vector<std::string> calls;
  bool reachable = true;
  bool locked = false;
  bool unlocks_when_asked = false;
  std::function<void()> on_remove;
};

inline BuiltInRegistration full_registration() {
  return {"11111111-2222-3333-4444-555555555555", "66666666-7777-8888-9999-000000000000",
          "api://aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee/access_as_user", "https://backend.vimra.example/api-base"};
}

// Vimra's dispatcher with `auth` registered as the shared state.
inline shell::Builder dispatcher_with(std::shared_ptr<Auth> auth) {
  shell::Builder b;
  EXPECT_TRUE(b.manage(std::move(auth)).ok());
  b.invoke_handler(&lib::invoke_handler);
  return b;
}

inline shell::Context context_for(const std::string& identifier) {
  shell::Context ctx = vimra::testing::vimra_context();
  ctx.config.identifier = identifier;
  return ctx;
}

}  // namespace vimra::auth::testing
