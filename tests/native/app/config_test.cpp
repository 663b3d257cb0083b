// The built-in configuration: the values other rooms and the page rely on.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>

#include "config/app_context.h"

namespace vimra::config {
namespace {

std::string base64_decode(const std::string& in) {
  static const std::string chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  int val = 0, bits = -8;
  for (char c : in) {
    if (c == '=') break;
    size_t pos = chars.find(c);
    if (pos == std::string::npos) return "(ogiltig)";
    val = (val << 6) + static_cast<int>(pos);
    bits += 6;
    if (bits >= 0) {
      out.push_back(static_cast<char>((val >> bits) & 0xFF));
      bits -= 8;
    }
  }
  return out;
}

TEST(BuiltInConfiguration, IdentityAndPackage) {
  auto ctx = app_context({});
  ASSERT_TRUE(ctx.ok()) << ctx.error();
  EXPECT_EQ(ctx->config.product_name, "Vimra");
  EXPECT_EQ(ctx->config.version, "2.0.0");
  EXPECT_EQ(ctx->config.identifier, "se.vardekora.vimra");
  EXPECT_EQ(ctx->config.csp, std::optional<std::string>(kPagePolicy));
  EXPECT_EQ(ctx->config.bundle_icons,
            (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                      "icons/icon.icns", "icons/icon.ico"}));
  EXPECT_EQ(ctx->package.name, "Vimra");
  EXPECT_EQ(ctx->package.version.major, 2u);
  EXPECT_EQ(ctx->package.version.minor, 0u);
  EXPECT_EQ(ctx->package.version.patch, 0u);
  EXPECT_EQ(ctx->package.description, "Personlig uppgiftshanterare");
  EXPECT_EQ(ctx->package.crate_name, "app");
}

// The page policy by directive: what each kind of load may come from. The
// shell adds the inline script's hash and a nonce for style elements; nothing
// here may open the page to inline script, eval or another host.
TEST(BuiltInConfiguration, ThePagesLoadOnlyTheProgramsOwnFiles) {
  std::map<std::string, std::string> sources;
  std::string policy = kPagePolicy;
  for (size_t start = 0; start < policy.size();) {
    size_t end = std::min(policy.find(';', start), policy.size());
    std::string directive = policy.substr(start, end - start);
    directive.erase(0, directive.find_first_not_of(' '));
    size_t space = directive.find(' ');
    EXPECT_TRUE(sources.emplace(directive.substr(0, space), directive.substr(space + 1)).second) << directive;
    start = end + 1;
  }
  EXPECT_EQ(sources["default-src"], "'none'");
  EXPECT_EQ(sources["script-src"], "'self'");
  EXPECT_EQ(sources["style-src"], "'self'");
  EXPECT_EQ(sources["img-src"], "'self' data:");
  // Not covered by default-src: each must be closed by name.
  for (const char* closed : {"base-uri", "form-action", "frame-ancestors"}) EXPECT_EQ(sources[closed], "'none'") << closed;
  for (const char* never : {"unsafe", "*", "http", "blob:"})
    EXPECT_EQ(policy.find(never), std::string::npos) << never;
}

TEST(BuiltInConfiguration, ATestInstanceHasItsOwnIdentifier) {
  auto release = app_context({});
  auto test = app_context({}, Instance::Test);
  ASSERT_TRUE(release.ok() && test.ok());
  EXPECT_EQ(release->config.identifier, "se.vardekora.vimra");
  EXPECT_EQ(test->config.identifier, "se.vardekora.vimra.test");
}

TEST(BuiltInConfiguration, TheTwoWindows) {
  auto ctx = app_context({});
  ASSERT_TRUE(ctx.ok());
  ASSERT_EQ(ctx->config.windows.size(), 2u);
  const shell::WindowConfig& main = ctx->config.windows[0];
  const shell::WindowConfig& panel = ctx->config.windows[1];

  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.url, "index.html");
  EXPECT_EQ(main.title, "Vimra");
  EXPECT_EQ(main.size.width, 1100);
  EXPECT_EQ(main.size.height, 780);
  ASSERT_TRUE(main.min_size);
  EXPECT_EQ(main.min_size->width, 820);
  EXPECT_EQ(main.min_size->height, 520);
  EXPECT_FALSE(main.max_size);
  EXPECT_FALSE(main.visible);
  EXPECT_TRUE(main.resizable);
  EXPECT_TRUE(main.decorations);
  EXPECT_FALSE(main.transparent);
  EXPECT_FALSE(main.always_on_top);
  EXPECT_FALSE(main.skip_taskbar);
  EXPECT_FALSE(main.drag_drop_enabled);
  EXPECT_FALSE(main.theme);

  EXPECT_EQ(panel.label, "quickentry");
  EXPECT_EQ(panel.url, "index.html");
  EXPECT_EQ(panel.title, "Vimra \u2014 snabbinmatning");
  EXPECT_EQ(panel.size.width, 616);
  EXPECT_EQ(panel.size.height, 160);
  EXPECT_FALSE(panel.min_size);
  EXPECT_TRUE(panel.center);
  EXPECT_FALSE(panel.visible);
  EXPECT_FALSE(panel.resizable);
  EXPECT_FALSE(panel.decorations);
  EXPECT_FALSE(panel.shadow);
  EXPECT_TRUE(panel.transparent);
  EXPECT_TRUE(panel.always_on_top);
  EXPECT_TRUE(panel.skip_taskbar);
  EXPECT_TRUE(panel.drag_drop_enabled);
  // The panel is made once the main page has asked to be shown, so its page
  // never delays the main page's.
  EXPECT_TRUE(main.create);
  EXPECT_FALSE(panel.create);
  for (const auto& w : ctx->config.windows) {
    EXPECT_TRUE(w.focus);
    EXPECT_TRUE(w.closable && w.maximizable && w.minimizable);
    EXPECT_FALSE(w.zoom_hotkeys_enabled);
    EXPECT_FALSE(w.use_https_scheme);
  }
}

// A build names its update host when it is configured (VIMRA_UPDATE_URL and
// VIMRA_UPDATE_PUBKEY); without one it has none, and only a test instance
// falls back to the test update host, which no real server answers.
TEST(BuiltInConfiguration, TheUpdateHostIsTheConfiguredOneOrNone) {
  UpdateHost release = update_host(Instance::Release);
  EXPECT_EQ(release.endpoint, kBuiltInUpdateEndpoint);
  EXPECT_EQ(release.pubkey, kBuiltInUpdatePublicKey);
  if (release.endpoint.empty()) {
    EXPECT_EQ(updater_config(release)["endpoints"], shell::Json::array());
    EXPECT_EQ(update_host(Instance::Test).endpoint, "https://updates.vimra.example/latest.json");
  }
  auto ctx = app_context({});
  ASSERT_TRUE(ctx.ok());
  EXPECT_EQ(ctx->config.plugins["updater"], updater_config(release));
  auto test = app_context({}, Instance::Test);
  ASSERT_TRUE(test.ok());
  EXPECT_EQ(test->config.plugins["updater"], updater_config(update_host(Instance::Test)));
}

TEST(BuiltInConfiguration, UpdaterSettingsInTheirOrder) {
  shell::Json u = updater_config(update_host(Instance::Test));
  std::vector<std::string> keys;
  for (auto it = u.begin(); it != u.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"endpoints", "pubkey", "windows"}));

  ASSERT_EQ(u["endpoints"].size(), 1u);
  std::string endpoint = u["endpoints"][0];
  EXPECT_EQ(endpoint.rfind("https://", 0), 0u);
  EXPECT_EQ(endpoint.substr(endpoint.find('/', 8)), "/latest.json");
  EXPECT_EQ(endpoint.find('{'), std::string::npos);

  std::string pubkey = u["pubkey"];
  EXPECT_EQ(pubkey.size(), 152u);
  std::string file = base64_decode(pubkey);
  // Two lines: a comment with the 16-hex-digit key id, then the Ed25519 key.
  size_t nl = file.find('\n');
  ASSERT_NE(nl, std::string::npos);
  std::string comment = file.substr(0, nl), key = file.substr(nl + 1);
  EXPECT_EQ(comment.rfind("untrusted comment: minisign public key ", 0), 0u);
  EXPECT_EQ(comment.size(), 39u + 16u);
  ASSERT_EQ(key.back(), '\n');
  std::string raw = base64_decode(key.substr(0, key.size() - 1));
  ASSERT_EQ(raw.size(), 42u);  // "Ed", key id, 32-byte public key
  EXPECT_EQ(raw.substr(0, 2), "Ed");

  EXPECT_EQ(u["windows"], (shell::Json{{"installMode", "passive"}}));
}

TEST(BuiltInConfiguration, DefaultIconIs32By32RgbaWithATransparentBackground) {
  shell::Icon icon = default_window_icon();
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  ASSERT_EQ(icon.rgba.size(), 4096u);
  EXPECT_EQ(icon.rgba[3], 0);                   // corner
  EXPECT_EQ(icon.rgba[(16 * 32 + 4) * 4 + 3], 255);  // inside the square
}

TEST(BuiltInConfiguration, SemanticVersions) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {{"2.0.0", true}, {"10.20.30", true}, {"2.0", false}, {"2.0.0.0", false},
               {"02.0.0", false}, {"2.0.x", false}, {"", false}, {"2..0", false}};
  for (const Case& c : cases) EXPECT_EQ(parse_semver(c.text).ok(), c.ok) << c.text;
}

}  // namespace
}  // namespace vimra::config
