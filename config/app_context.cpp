// The values of the built-in configuration.
#include "config/app_context.h"

#include "config/capability_grant.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vimra::config {

namespace {
constexpr const char* kDevUrl = "http://localhost:1420";
// The test update host of a test instance: a name under .example, which no
// real server answers, so only the test network's fakes can play it. Its key
// is a minisign public key whose secret half no one keeps: a test that
// installs signs with a key of its own.
constexpr const char* kTestUpdateEndpoint = "https://updates.vimra.example/latest.json";
constexpr const char* kTestUpdatePublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQzcwQzVBNjU3NTg2RkZDNApSV1RFLzRaMVpWb014emlyS1Zjc3cw"
    "RUovem1BWkJZKy9rOTVuL3YwQVhreVZyekJIallIWS80MQo=";
constexpr const char* kCompany = "Värdekora AB";
}  // namespace

// What the pages may load and run: scripts and style sheets only from the
// program's own files; no inline script but the index page's own small one
// (the shell adds its hash), no eval and no inline event handlers; style
// elements only with the nonce the shell gives each document (the text
// editor makes them); images from the program and data: addresses (the
// previews of attachments and photos); nothing from anywhere else, no
// frames, plug-ins, workers or forms.
const char* const kPagePolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; font-src 'self'; "
    "connect-src 'none'; media-src 'none'; object-src 'none'; frame-src 'none'; worker-src 'none'; "
    "manifest-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

shell::WindowConfig main_window_config() {
  shell::WindowConfig w;
  w.label = kMainLabel;
  w.url = "index.html";
  w.title = kProductName;
  w.size = {1100, 780};
  w.min_size = shell::LogicalSize{820, 520};
  w.visible = false;
  w.focus = true;
  w.resizable = true;
  w.decorations = true;
  w.shadow = true;
  w.transparent = false;
  w.always_on_top = false;
  w.skip_taskbar = false;
  w.drag_drop_enabled = false;  // dropped files reach the page as browser drops
  w.title_bar_style = shell::TitleBarStyle::Overlay;
  w.hidden_title = true;
  return w;
}

shell::WindowConfig quick_entry_window_config() {
  shell::WindowConfig w;
  w.label = kQuickEntryLabel;
  w.url = "index.html";
  // Made once the main page has asked to be shown (or when something opens
  // it before that), so its page never delays the main page's.
  w.create = false;
  w.title = "Vimra — snabbinmatning";
  w.size = {616, 160};
  w.center = true;
  w.visible = false;
  w.focus = true;
  w.resizable = false;
  w.decorations = false;
  w.shadow = false;
  w.transparent = true;
  w.always_on_top = true;
  w.skip_taskbar = true;
  w.drag_drop_enabled = true;
  w.title_bar_style = shell::TitleBarStyle::Visible;
  return w;
}

UpdateHost update_host(Instance instance) {
  UpdateHost host{kBuiltInUpdateEndpoint, kBuiltInUpdatePublicKey};
  if (host.endpoint.empty() && instance == Instance::Test) host = {kTestUpdateEndpoint, kTestUpdatePublicKey};
  return host;
}

shell::Json updater_config(const UpdateHost& host) {
  shell::Json u = shell::Json::object();
  u["endpoints"] = host.endpoint.empty() ? shell::Json::array() : shell::Json::array({host.endpoint});
  u["pubkey"] = host.pubkey;
  u["windows"] = shell::Json{{"installMode", "passive"}};
  return u;
}

platform::DesktopEntry desktop_entry(const std::string& identifier, const std::filesystem::path& program) {
  platform::DesktopEntry e;
  e.identifier = identifier;
  e.name = kProductName;
  e.generic_name = "Uppgiftshanterare";
  e.comment = kDescription;
  e.keywords = {"uppgifter", "att göra", "todo", "planering", "Planner", "To Do"};
  e.executable = program;
  e.actions = {{"ny-inkorg", "Ny uppgift i Inkorgen", "--ny-inkorg"}, {"ny-idag", "Ny uppgift idag", "--ny-idag"}};
  return e;
}

Result<shell::SemVer> parse_semver(const std::string& text) {
  shell::SemVer v;
  uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  size_t pos = 0;
  for (int i = 0; i < 3; ++i) {
    size_t start = pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
    size_t len = pos - start;
    if (len == 0 || len > 18 || (len > 1 && text[start] == '0'))
      return err("ogiltig version: " + text);
    *parts[i] = std::strtoull(text.substr(start, len).c_str(), nullptr, 10);
    if (i < 2) {
      if (pos >= text.size() || text[pos] != '.') return err("ogiltig version: " + text);
      ++pos;
    }
  }
  if (pos != text.size()) return err("ogiltig version: " + text);
  return v;
}

// A rounded square in the product's blue with a white check mark, drawn with
// soft edges on a transparent background; the shapes are laid out on a grid
// of 32 and scaled to `size`.
shell::Icon window_icon(int size) {
  const int N = size;
  const double k = size / 32.0;
  shell::Icon icon{static_cast<uint32_t>(N), static_cast<uint32_t>(N), std::vector<uint8_t>(size_t(N) * N * 4, 0)};
  auto coverage_square = [k](double x, double y) {
    // Signed distance to a rounded square from 2 to 30 with corner radius 7.
    double cx = std::fabs(x - 16.0 * k) - (14.0 - 7.0) * k, cy = std::fabs(y - 16.0 * k) - (14.0 - 7.0) * k;
    double outside = std::hypot(std::fmax(cx, 0.0), std::fmax(cy, 0.0)) + std::fmin(std::fmax(cx, cy), 0.0) - 7.0 * k;
    return std::clamp(0.5 - outside, 0.0, 1.0);
  };
  auto dist_segment = [](double px, double py, double ax, double ay, double bx, double by) {
    double dx = bx - ax, dy = by - ay;
    double t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
  };
  for (int y = 0; y < N; ++y) {
    for (int x = 0; x < N; ++x) {
      double px = x + 0.5, py = y + 0.5;
      double sq = coverage_square(px, py);
      double d = std::fmin(dist_segment(px, py, 9.5 * k, 16.5 * k, 14.0 * k, 21.0 * k),
                           dist_segment(px, py, 14.0 * k, 21.0 * k, 23.0 * k, 11.0 * k));
      double check = std::clamp(2.0 * k - d + 0.5, 0.0, 1.0) * sq;
      double r = 0x2F * (1 - check) + 255 * check;
      double g = 0x6F * (1 - check) + 255 * check;
      double b = 0xEB * (1 - check) + 255 * check;
      uint8_t* p = &icon.rgba[(size_t(y) * N + x) * 4];
      p[0] = static_cast<uint8_t>(std::lround(r));
      p[1] = static_cast<uint8_t>(std::lround(g));
      p[2] = static_cast<uint8_t>(std::lround(b));
      p[3] = static_cast<uint8_t>(std::lround(sq * 255));
    }
  }
  return icon;
}

shell::Icon default_window_icon() { return window_icon(32); }

Result<shell::Context> app_context(const PageFiles& pages, Instance instance) {
  shell::Context ctx;
  shell::AppConfig& c = ctx.config;
  c.product_name = kProductName;
  c.version = kVersion;
  c.identifier = instance == Instance::Test ? kTestIdentifier : kIdentifier;
  c.windows = {main_window_config(), quick_entry_window_config()};
  c.csp = kPagePolicy;
  c.dev_url = kDevUrl;
  if (c.dev_url.rfind("http://", 0) != 0 && c.dev_url.rfind("https://", 0) != 0)
    return err("ogiltig adress till utvecklingsservern: " + c.dev_url);
  c.frontend_dist = "../dist";
  c.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                    "icons/icon.ico"};
  c.plugins = shell::Json::object();
  c.plugins["updater"] = updater_config(update_host(instance));

  auto version = parse_semver(kVersion);
  if (!version) return err(version.error());
  ctx.package = {kProductName, *version, kCompany, kDescription, "app"};

  std::vector<std::string> labels;
  for (const auto& w : c.windows) {
    if (w.label.empty()) return err("ett fönster saknar etikett");
    labels.push_back(w.label);
  }
  ctx.grant = capability_grant(labels);

  ctx.assets = pages.table;
  ctx.script_hashes = pages.script_hashes;
  ctx.default_icon = default_window_icon();
  return ctx;
}

Result<shell::Context> app_context_entry(const PageFiles& pages, Instance instance) {
  return app_context(pages, instance);
}

}  // namespace vimra::config
