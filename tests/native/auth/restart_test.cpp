// A saved login survives a restart: the test bridge host, as a test instance
// against the loopback fakes and a real keyring, signs in through its test
// browser; each later host signs in silently from token.bin and saves the
// rotated token for the next; sign-out leaves nothing behind.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>

#include "auth/token_store.h"
#include "bridge_host.h"
#include "fakes.h"
#include "support/headless_app.h"

namespace vimra::auth {
namespace {

using shell::Json;

const std::string kIdentifier = "se.vardekora.vimra.test";

std::string keyring_entry() {
  std::string command = "secret-tool lookup service " + kIdentifier + " user microsoft-refresh-token 2>/dev/null";
  FILE* p = popen(command.c_str(), "r");
  std::string out;
  std::array<char, 256> buf{};
  while (size_t n = fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
  pclose(p);
  return out;
}

TEST(Restart, ASavedLoginSurvivesARestartOfTheBridgeHost) {
  ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run through with_keyring.sh";
  vimra::testing::PrivateHome home;
  testing::Fakes fakes;
  ASSERT_TRUE(fakes.running());
  std::filesystem::path dir = home.root / "data" / kIdentifier;
  fakes.write_test_network(dir);
  std::ofstream(dir / "entra.json") << R"({"tenant_id":"tenant-t","client_id":"client-c"})";
  const std::string route = "/tenant-t/oauth2/v2.0/token";
  Json signed_in = {{"ok", {{"signed_in", true},
                            {"oid", "00000000-0000-0000-0000-0000000000a1"},
                            {"name", "Test Testsson"},
                            {"email", "test@vimra.example"}}}};
  // The status of a new start names its first sign-in state.
  Json status = signed_in;
  status["ok"]["inloggning"] = "0";
  {
    // The first start signs in through the test browser.
    testing::BridgeHost host;
    ASSERT_EQ(host.ready["ready"]["identifier"], kIdentifier);
    EXPECT_EQ(host.call("auth_status")["ok"]["signed_in"], false);
    EXPECT_EQ(host.call("sign_in"), signed_in);
    EXPECT_EQ(host.exit_code(), 0);
  }
  EXPECT_EQ(keyring_entry().size(), 43u);
  ASSERT_EQ(fakes.requests_to("login.microsoftonline.com", route).size(), 1u);
  // Each later start answers at once with the user stored at the sign-in and
  // renews the saved login beside; a Graph call then waits for that renewal.
  auto renewed_by = [&](testing::BridgeHost& host, size_t token_requests) {
    EXPECT_EQ(host.call("graph_get", {{"path", "/me"}})["ok"]["id"], "00000000-0000-0000-0000-0000000000a1");
    auto requests = fakes.requests_to("login.microsoftonline.com", route);
    ASSERT_EQ(requests.size(), token_requests);
    EXPECT_NE(requests.back()["body"].get<std::string>().find("grant_type=refresh_token&refresh_token=rt-"),
              std::string::npos);
  };
  {
    testing::BridgeHost host;
    EXPECT_EQ(host.call("auth_status"), status);
    renewed_by(host, 2);
  }
  {
    // The refresh token of the sign-in is spent: only the rotated one that
    // the second start saved works.
    testing::BridgeHost host;
    EXPECT_EQ(host.call("auth_status"), status);
    renewed_by(host, 3);
    EXPECT_EQ(host.call("sign_out"), (Json{{"ok", nullptr}}));
    EXPECT_EQ(host.call("auth_status")["ok"]["signed_in"], false);
  }
  EXPECT_EQ(keyring_entry(), "");
  EXPECT_FALSE(std::filesystem::exists(dir / "token.bin"));
  {
    testing::BridgeHost host;
    EXPECT_EQ(host.call("auth_status"), (Json{{"ok", {{"signed_in", false}, {"oid", ""}, {"name", ""}, {"email", ""}}}}));
  }
  EXPECT_EQ(fakes.requests_to("login.microsoftonline.com", route).size(), 3u);
}

}  // namespace
}  // namespace vimra::auth
