// The entra.json cases that do not depend on the build's own registration,
// through the test bridge host as the page reaches it: one host, the file
// rewritten between calls (it is read afresh every time).
#include <gtest/gtest.h>

#include <fstream>

#include "bridge_host.h"
#include "support/headless_app.h"

namespace vimra::auth {
namespace {

using shell::Json;

// Checks the same configuration commands across a process boundary: a child host answers over its
// pipes while the test rewrites entra.json in the data folder the host reports. One host serves
// the whole table, so each case also shows that nothing from the previous file lingers. The home
// is declared before the host, so it is in place when the host starts and goes away after it has
// ended.
TEST(EntraConfigThroughTheBridgeHost, FileCasesAndTheirFaults) {
  vimra::testing::PrivateHome home;
  // An empty list replaces the default --test-instance argument.
  testing::BridgeHost host(std::vector<std::string>{});
  ASSERT_TRUE(host.ready.contains("ready"));
  std::filesystem::path dir = host.ready["ready"]["dataDir"].get<std::string>();
  std::string path = (dir / "entra.json").string();
  EXPECT_EQ(host.call("entra_config_path"), (Json{{"ok", path}}));

  // The build's own registration is unknown here, so a case must either give all four fields or be
  // faulty. A file with only the ids would have its backend filled in from the build.
  struct Case {
    const char* name;
    std::string file;
    // A plain string marks a fault. In the case cut short, the text is 17 characters long, so the
    // fault lies at column 18, just past the end.
    Json tenant;  // {"ok": …} or the fault after the path
    bool configured;
    Json base_url;
  } cases[] = {
      {"all four, empty texts as written",
       R"({"tenant_id":"","client_id":"c","api_scope":"","api_url":"https://backend.vimra.example"})", Json{{"ok", ""}},
       true, "https://backend.vimra.example"},
      {"unknown keys are skipped",
       R"({"extra":{"tenant_id":1},"tenant_id":"t","client_id":"c","api_scope":"s","api_url":"https://u.example","extra":[]})",
       Json{{"ok", "t"}}, true, "https://u.example"},
      {"an address the backend requests refuse",
       R"x({"tenant_id":"t","client_id":"c","api_scope":"s","api_url":"javascript:alert(1)"})x", Json{{"ok", "t"}}, false,
       "javascript:alert(1)"},
      {"tenant_id twice", R"({"tenant_id":"a","client_id":"c","tenant_id":"b"})", "fältet `tenant_id` finns två gånger", false,
       nullptr},
      {"no client_id", R"({"tenant_id":"t","api_scope":"s","api_url":"u"})", "fältet `client_id` saknas", false, nullptr},
      {"client_id null", R"({"tenant_id":"t","client_id":null})",
       "fel typ: null i stället för en text (fältet `client_id`)", false, nullptr},
      {"api_url a boolean", R"({"tenant_id":"t","client_id":"c","api_url":true})",
       "fel typ: sanningsvärdet `true` i stället för en text (fältet `api_url`)", false, nullptr},
      {"a text, not an object", R"("t")", "fel form: en text i stället för struct EntraConfig", false, nullptr},
      {"byte-order mark", "\xEF\xBB\xBF{\"tenant_id\":\"t\",\"client_id\":\"c\"}",
       "inte giltig JSON (rad 1, kolumn 1): ett BOM-tecken står före värdet", false, nullptr},
      {"cut short", R"({"tenant_id":"t",)",
       "inte giltig JSON (rad 1, kolumn 18)",
       false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The temporary stream closes with this statement, so the host finds the complete file at the
    // next call.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.file;
    Json tenant = host.call("entra_tenant_id");
    if (c.tenant.is_string())
      EXPECT_EQ(tenant, (Json{{"err", path + " går inte att läsa: " + c.tenant.get<std::string>()}}));
    else
      EXPECT_EQ(tenant, c.tenant);
    EXPECT_EQ(host.call("api_configured"), (Json{{"ok", c.configured}}));
    EXPECT_EQ(host.call("api_base_url"), (Json{{"ok", c.base_url}}));
  }
  // Closing the host's input must lead to an orderly exit; a host killed by a signal would give
  // -1.
  EXPECT_EQ(host.exit_code(), 0);
}

}  // namespace
}  // namespace vimra::auth
