// The key of the saved login in a real keyring (gnome-keyring over the Secret
// Service, started for this test by with_keyring.sh): a login saved by one
// store survives into a fresh connection, another program sees the entry
// under its two attributes, and sign-out removes it. A locked keyring is told
// apart from a missing entry, never prompts on the silent paths and loses
// nothing.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "auth/token_store.h"
#include "support/headless_app.h"

namespace vimra::auth {
namespace {

const std::string kIdentifier = "se.vardekora.vimra.test";
// What with_keyring.sh unlocked the keyring with.
const std::string kKeyringPassword = "vimra-test";

// What `secret-tool lookup` prints for the entry, as another program sees it.
std::string lookup_with_secret_tool() {
  std::string command = "secret-tool lookup service " + kIdentifier + " user microsoft-refresh-token 2>/dev/null";
  FILE* p = popen(command.c_str(), "r");
  if (!p) return "(popen)";
  std::string out;
  std::array<char, 256> buf{};
  while (size_t n = fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
  pclose(p);
  return out;
}

// The keyring's own calls on the session bus, as the desktop makes them.
GVariant* call_keyring(const char* interface, const char* method, GVariant* args) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  EXPECT_TRUE(bus) << (error ? error->message : "");
  if (!bus) return nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", interface,
                                                method, args, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  EXPECT_TRUE(reply) << method << ": " << (error ? error->message : "");
  if (error) g_error_free(error);
  g_object_unref(bus);
  return reply;
}

void lock_default_keyring() {
  const gchar* paths[] = {"/org/freedesktop/secrets/aliases/default", nullptr};
  if (GVariant* r = call_keyring("org.freedesktop.Secret.Service", "Lock", g_variant_new("(^ao)", paths)))
    g_variant_unref(r);
}

// What the user's password at the unlock prompt does, without a prompt.
void unlock_default_keyring_with_password() {
  GVariant* session = call_keyring("org.freedesktop.Secret.Service", "OpenSession",
                                   g_variant_new("(sv)", "plain", g_variant_new_string("")));
  GVariant* alias = call_keyring("org.freedesktop.Secret.Service", "ReadAlias", g_variant_new("(s)", "default"));
  ASSERT_TRUE(session && alias);
  const gchar* session_path = nullptr;
  const gchar* collection = nullptr;
  g_variant_get(session, "(v&o)", nullptr, &session_path);
  g_variant_get(alias, "(&o)", &collection);
  GVariant* none = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1);
  GVariant* password =
      g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, kKeyringPassword.data(), kKeyringPassword.size(), 1);
  if (GVariant* r = call_keyring("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
                                 g_variant_new("(o(o@ay@ays))", collection, session_path, none, password, "text/plain")))
    g_variant_unref(r);
  g_variant_unref(session);
  g_variant_unref(alias);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Keyring, ASavedLoginSurvivesIntoAFreshConnectionAndSignOutRemovesIt) {
  ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run through with_keyring.sh";
  vimra::testing::PrivateHome home;
  {
    Auth auth(secret_service_key_store());
    ASSERT_TRUE(save_refresh_token(Handle{kIdentifier, auth}, "rt-keyring").ok());
  }
  std::string key = lookup_with_secret_tool();
  EXPECT_EQ(key.size(), 43u) << key;

  Auth auth(secret_service_key_store());
  Handle h{kIdentifier, auth};
  auto loaded = load_refresh_token(h, kGraphRefreshLabel);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(*loaded, "rt-keyring");

  // A second save keeps the key.
  ASSERT_TRUE(save_refresh_token(h, "rt-rotated").ok());
  EXPECT_EQ(lookup_with_secret_tool(), key);

  sign_out(h);
  EXPECT_EQ(lookup_with_secret_tool(), "");
  EXPECT_FALSE(std::filesystem::exists(home.root / "data" / kIdentifier / "token.bin"));
  EXPECT_EQ(load_refresh_token(h, kGraphRefreshLabel).error(), "Inte inloggad. (graph-förnyelse)");
}

TEST(Keyring, AFileWhoseKeyIsGoneLeavesTheUserSignedOutUntilTheNextSave) {
  vimra::testing::PrivateHome home;
  Auth auth(secret_service_key_store());
  Handle h{kIdentifier, auth};
  ASSERT_TRUE(save_refresh_token(h, "rt-1").ok());
  ASSERT_TRUE(auth.keys->remove(kIdentifier).ok());
  auto loaded = load_refresh_token(h, kGraphRefreshLabel);
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error().rfind("Sparad inloggning går inte att läsa: ingen nyckel i nyckelringen: ", 0), 0u)
      << loaded.error();
  ASSERT_TRUE(save_refresh_token(h, "rt-2").ok());
  EXPECT_EQ(*load_refresh_token(h, kGraphRefreshLabel), "rt-2");
  sign_out(h);
}

TEST(Keyring, ALockedKeyringSaysSoLosesNothingAndNeverMakesANewKey) {
  ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run through with_keyring.sh";
  vimra::testing::PrivateHome home;
  Auth auth(secret_service_key_store());
  Handle h{kIdentifier, auth};
  ASSERT_TRUE(save_refresh_token(h, "rt-before").ok());
  const std::string key = lookup_with_secret_tool();
  const std::filesystem::path token_bin = home.root / "data" / kIdentifier / "token.bin";
  const std::string file = read_file(token_bin);
  const std::string other = "se.vardekora.vimra.annan";  // an application without an entry
  Auth other_auth(secret_service_key_store());
  Handle other_h{other, other_auth};

  lock_default_keyring();
  const std::string locked = kKeyringLocked;
  const std::string unreachable_locked = "kan inte nå nyckelringen: " + locked;
  struct Case {
    const char* name;
    std::function<std::string()> run;  // the error text, or "ok"
    std::string expected;
  } cases[] = {
      {"lookup of the entry",
       [&] {
         auto r = auth.keys->lookup(kIdentifier);
         return r.ok() ? std::string(*r ? "a secret" : "no entry") : r.error();
       },
       locked},
      // A locked keyring need not show its entries, so none seen is no proof.
      {"lookup of an entry that is not there",
       [&] {
         auto r = auth.keys->lookup(other);
         return r.ok() ? std::string(*r ? "a secret" : "no entry") : r.error();
       },
       locked},
      {"store of a new entry",
       [&] {
         Status r = auth.keys->store(other, "x");
         return r.ok() ? std::string("ok") : r.error();
       },
       locked},
      {"remove of the entry",
       [&] {
         Status r = auth.keys->remove(kIdentifier);
         return r.ok() ? std::string("ok") : r.error();
       },
       locked},
      // The test's session has no display, so the prompt cannot be shown and
      // is dismissed at once; the wait is only a safety net.
      {"unlock without anyone to answer the prompt",
       [&] {
         auto r = auth.keys->unlock(kIdentifier, std::chrono::seconds(30));
         return r.ok() ? std::string(*r == KeyringAccess::Open ? "open" : "locked") : r.error();
       },
       "locked"},
      {"the saved login at start",
       [&] {
         auto r = load_refresh_token(h, kGraphRefreshLabel);
         return r.ok() ? *r : r.error();
       },
       "Sparad inloggning går inte att läsa: " + unreachable_locked + " (graph-förnyelse)"},
      {"a rotated token",
       [&] {
         Status r = save_refresh_token(h, "rt-after");
         return r.ok() ? std::string("ok") : r.error();
       },
       unreachable_locked},
      {"a first login of an application without an entry",
       [&] {
         Status r = save_refresh_token(other_h, "rt-other");
         return r.ok() ? std::string("ok") : r.error();
       },
       unreachable_locked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.run(), c.expected);
    EXPECT_EQ(read_file(token_bin), file);
  }
  EXPECT_FALSE(std::filesystem::exists(home.root / "data" / other / "token.bin"));

  // Unlocked again, everything is as it was: the same key reads the same file.
  unlock_default_keyring_with_password();
  EXPECT_EQ(lookup_with_secret_tool(), key);
  auto loaded = load_refresh_token(h, kGraphRefreshLabel);
  EXPECT_EQ(loaded.ok() ? *loaded : loaded.error(), "rt-before");
  auto other_entry = auth.keys->lookup(other);
  ASSERT_TRUE(other_entry.ok()) << other_entry.error();
  EXPECT_FALSE(*other_entry);
  auto access = auth.keys->unlock(kIdentifier, std::chrono::seconds(30));
  ASSERT_TRUE(access.ok()) << access.error();
  EXPECT_EQ(*access, KeyringAccess::Open);
  sign_out(h);
  EXPECT_EQ(lookup_with_secret_tool(), "");
}

}  // namespace
}  // namespace vimra::auth
