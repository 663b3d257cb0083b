// The key of the saved login in a real keyring (gnome-keyring over the Secret
// Service, started for this test by with_keyring.sh): a login saved by one
// store survives into a fresh connection, another program sees the entry
// under its two attributes, and sign-out removes it.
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

}  // namespace
}  // namespace vimra::auth
