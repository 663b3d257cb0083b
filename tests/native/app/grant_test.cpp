// The capability grant and the access check, the opener's scopes, start at
// log-on and the dialogs, as the page reaches them through the shell.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "config/app_context.h"
#include "config/capability_grant.h"
#include "lib/opener_service.h"
#include "lib/run.h"
#include "platform/autostart.h"
#include "support/headless_app.h"

namespace vimra::lib {
namespace {

namespace fs = std::filesystem;

// A change to the list of operations fails here until the counts are changed with it, so the page
// cannot gain or lose an operation unnoticed.
TEST(CapabilityGrant, OneHundredThirteenOperationsForBothWindows) {
  const auto& ops = config::granted_operations();
  EXPECT_EQ(ops.size(), 113u);
  // A set drops repeats, so equal sizes for the list and the set show that no operation is named
  // twice.
  EXPECT_EQ(std::set<std::string>(ops.begin(), ops.end()).size(), 113u);
  shell::CapabilityGrant g = config::capability_grant({"main", "quickentry"});
  EXPECT_EQ(g.granted.size(), 113u);
  EXPECT_TRUE(g.refused.empty());
  for (const auto& [op, entries] : g.granted) {
    ASSERT_EQ(entries.size(), 1u) << op;
    // The comparison works both ways: opener:open_path must carry a scope, and the other
    // operations must carry none.
    EXPECT_EQ(entries[0].scope.has_value(), op == "opener:open_path") << op;
  }
}

// A call is allowed when its operation is granted, its window label matches exactly and its page
// is local. The rows vary one of these at a time: window:set_size passes for quickentry but not
// for Quickentry, nor for main when the page is not local.
TEST(CapabilityGrant, TheAccessCheck) {
  shell::CapabilityGrant g = config::capability_grant({"main", "quickentry"});
  struct Case {
    const char* op;
    const char* label;
    bool local;
    bool allowed;
  } cases[] = {
      {"window:set_size", "main", true, true},
      {"window:set_size", "quickentry", true, true},
      {"sql:execute", "quickentry", true, true},
      {"sql:batch", "main", true, true},
      {"sql:batch", "quickentry", true, true},
      {"window:set_size", "Quickentry", true, false},
      {"window:set_size", "other", true, false},
      {"window:set_size", "main", false, false},  // a page from outside
      {"process:restart", "main", true, true},
      {"process:exit", "main", true, false},
      {"global-shortcut:register", "main", true, false},
      {"window:show", "main", true, false},
      {"window:close", "quickentry", true, false},
      {"opener:open_url", "main", true, true},
      {"updater:check", "main", true, true},
  };
  for (const Case& c : cases) {
    shell::AccessDecision d = shell::check_access(g, c.op, c.label, c.local);
    EXPECT_EQ(d.allowed, c.allowed) << c.op << " " << c.label;
    if (!d.allowed) {
      // The refusal must name the operation, so that the reader of the error can tell which call
      // was turned away.
      EXPECT_NE(d.refusal.find(c.op), std::string::npos) << d.refusal;
    }
  }
  auto open_path = shell::check_access(g, "opener:open_path", "main", true);
  // The count is asserted first because the lines below index into the list.
  ASSERT_EQ(open_path.scopes.size(), 2u);  // scope 1, then the opener's
  EXPECT_EQ(open_path.scopes[0].allow.at(0)["path"], "$APPDATA/attachments/**");
  EXPECT_EQ(open_path.scopes[1].allow.size(), 4u);
}

// A pattern must match the whole text, with case counted. A star may stand for nothing, so
// mailto:* matches a bare mailto:, and a question mark takes one character. In a*c*e against
// abxcde the first star takes bx and the second takes d.
TEST(CapabilityGrant, GlobPatterns) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  } cases[] = {{"main", "main", true},          {"main", "main2", false},   {"main", "Main", false},
               {"https://*", "https://x", true}, {"https://*", "http://x", false}, {"mailto:*", "mailto:", true},
               {"*", "", true},                 {"a?c", "abc", true},       {"a*c*e", "abxcde", true}};
  for (const Case& c : cases) EXPECT_EQ(shell::GlobPattern(c.pattern).matches(c.text), c.match) << c.pattern;
}

// Builds the application with its services in the order services() gives them, leaving out
// single-instance. Each one is moved into the builder, so s must not be read after that call.
shell::Builder with_services() {
  shell::Builder b;
  for (shell::Service& s : services()) {
    if (s.name != "single-instance") b.service(std::move(s));
  }
  b.invoke_handler(&invoke_handler);
  return b;
}

// Vimra with the real grant and services on the headless shell, in private
// folders.
struct Granted : testing::PrivateHome, testing::HeadlessApp {
  // Bases are built in the order they are declared, so the private folders exist before the
  // application starts and are removed only after it is gone. Swapping the two bases would break
  // that.
  Granted() : HeadlessApp(with_services(), testing::vimra_full_context()) {}
  std::filesystem::path home() const { return root; }
};

// The process service is registered here, so an exit code would appear if the call got through.
// The error text together with the unset exit code shows that the access check stopped it first.
TEST(Services, RefusedOperationsNeverReachAService) {
  Granted g;
  auto refused = g.call("main", {{"cmd", "process:exit"}, {"args", shell::Json::object()}});
  EXPECT_EQ(refused, (shell::Json{{"err", "åtkomst nekad: process:exit är inte tillåten"}}));
  EXPECT_FALSE(g.backend->exit_code());
  auto shortcut = g.call("main", {{"cmd", "global-shortcut:register"}, {"args", {{"shortcut", "Control+A"}}}});
  EXPECT_TRUE(shortcut.contains("err"));
  // Granted but of no use here: said so, not refused.
  EXPECT_EQ(g.call("main", {{"cmd", "menu:new"}}), (shell::Json{{"err", "menu:new stöds inte på den här plattformen"}}));
}

TEST(Services, ThePanelSetsItsOwnSizeAndReadsTheApplication) {
  Granted g;
  // The call names no window: the size applies to the window whose page made the call.
  EXPECT_EQ(g.call("quickentry", {{"cmd", "window:set_size"}, {"args", {{"width", 616}, {"height", 212}}}}),
            (shell::Json{{"ok", nullptr}}));
  // The built-in panel is 616 by 160, so it is the height that proves the change took effect.
  EXPECT_EQ(g.backend->window("quickentry")->logical_size.height, 212);
  EXPECT_EQ(g.call("quickentry", {{"cmd", "window:inner_size"}}),
            (shell::Json{{"ok", {{"width", 616.0}, {"height", 212.0}}}}));
  // A width of 0 is refused even though the height of 1 is positive.
  EXPECT_TRUE(g.call("quickentry", {{"cmd", "window:set_size"}, {"args", {{"width", 0}, {"height", 1}}}}).contains("err"));
  EXPECT_EQ(g.call("main", {{"cmd", "app:version"}}), (shell::Json{{"ok", "2.0.0"}}));
  EXPECT_EQ(g.call("main", {{"cmd", "app:identifier"}}), (shell::Json{{"ok", "se.vardekora.vimra"}}));
}

// A plain emit reaches both windows, the sender included, while emit_to reaches only its target.
// That gives main one event and the panel two, with the directed one last.
TEST(Services, EventsReachEveryPageOrOneTarget) {
  Granted g;
  g.call("quickentry", {{"cmd", "event:emit"}, {"args", {{"event", "uppgift-tillagd"}}}});
  g.call("main", {{"cmd", "event:emit_to"}, {"args", {{"target", "quickentry"}, {"event", "farglage"}, {"payload", "dark"}}}});
  EXPECT_EQ(g.backend->window("main")->events.size(), 1u);
  ASSERT_EQ(g.backend->window("quickentry")->events.size(), 2u);
  EXPECT_EQ(g.backend->window("quickentry")->events[1].second, "dark");
}

TEST(Services, TheOpenerKeepsToTheAttachmentStoreAndFourSchemes) {
  Granted g;
  fs::path store = g.app_data() / "attachments";
  fs::create_directories(store / "djup" / "mapp");
  std::ofstream(store / "a.pdf") << "a";
  std::ofstream(store / "djup" / "mapp" / "b.png") << "b";
  std::ofstream(g.app_data() / "vimra.db") << "db";
  // The link's name lies inside the store but its target does not, and the case below expects a
  // refusal: where the path leads decides, not how it is spelled.
  fs::create_symlink(g.app_data() / "vimra.db", store / "länk.db");

  // These are the scopes the grant gives a call from main. The path check below takes them
  // together with the data folder.
  auto decision = shell::check_access(*g.app->context().grant, "opener:open_path", "main", true);
  struct Case {
    fs::path path;
    bool allowed;
  } cases[] = {
      {store / "a.pdf", true},
      {store / "djup" / "mapp" / "b.png", true},
      {g.app_data() / "vimra.db", false},
      {store / ".." / "vimra.db", false},
      {store / "länk.db", false},
      {"/etc/passwd", false},
      {store / "saknas.pdf", false},
  };
  // The nested b.png shows that the pattern reaches through subfolders. The path with .. starts in
  // the store but leaves it, and saknas.pdf would lie inside but does not exist, so both are
  // refused.
  for (const Case& c : cases)
    EXPECT_EQ(opener_allows_path(decision.scopes, g.app_data(), c.path.string()), c.allowed) << c.path;

  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://x.se/"}) {
    auto r = g.call("main", {{"cmd", "opener:open_url"}, {"args", {{"url", url}}}});
    EXPECT_EQ(r, (shell::Json{{"err", std::string("adressen får inte öppnas: ") + url}}));
  }
  // The same limit, now through a real call from the page. The database file exists, so a missing
  // file is not the reason for the error.
  auto outside = g.call("main", {{"cmd", "opener:open_path"}, {"args", {{"path", (g.app_data() / "vimra.db").string()}}}});
  EXPECT_TRUE(outside.contains("err"));
  auto reveal = g.call("main", {{"cmd", "opener:reveal_item_in_dir"}, {"args", {{"path", "/etc/passwd"}}}});
  EXPECT_TRUE(reveal.contains("err"));
  // Inside the store, a launcher is still never opened.
  std::ofstream(store / "start.desktop") << "[Desktop Entry]\nExec=sh\n";
  std::string launcher = (store / "start.desktop").string();
  // The file exists in the store, where a.pdf is allowed, so this refusal comes from a check on
  // the kind of file, apart from the one on its location.
  auto run = g.call("main", {{"cmd", "opener:open_path"}, {"args", {{"path", launcher}}}});
  EXPECT_EQ(run, (shell::Json{{"err", "program, skript och startfiler öppnas inte från Vimra: " + launcher}}));
}

TEST(Services, StartAtLogOnWritesAndRemovesTheAutostartEntry) {
  Granted g;
  // The entry is named after the application's identifier and lies under the private root, so the
  // test leaves the user's own autostart folder alone.
  fs::path entry = g.home() / "config" / "autostart" / "se.vardekora.vimra.desktop";
  EXPECT_EQ(g.call("main", {{"cmd", "autostart:is_enabled"}}), (shell::Json{{"ok", false}}));
  EXPECT_EQ(g.call("main", {{"cmd", "autostart:enable"}}), (shell::Json{{"ok", nullptr}}));
  EXPECT_EQ(g.call("main", {{"cmd", "autostart:is_enabled"}}), (shell::Json{{"ok", true}}));
  std::ifstream in(entry);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The text searched for is the closing quote of the program path, a space, the quoted flag and
  // the line's end, so --autostart must be the last argument. The next check requires the quoted
  // program path to be absolute.
  EXPECT_NE(text.find("\" \"--autostart\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Exec=\"/"), std::string::npos) << text;
  EXPECT_EQ(g.call("main", {{"cmd", "autostart:disable"}}), (shell::Json{{"ok", nullptr}}));
  EXPECT_FALSE(fs::exists(entry));
  // Disabling again, with the entry already gone, still answers ok.
  EXPECT_EQ(g.call("main", {{"cmd", "autostart:disable"}}), (shell::Json{{"ok", nullptr}}));
}

TEST(Services, DialogsAnswerThroughThePromise) {
  Granted g;
  // The headless backend gives prepared answers, so each must be set before the call that uses it.
  g.backend->message_answer = false;
  EXPECT_EQ(g.call("main", {{"cmd", "dialog:message"}, {"args", {{"message", "Radera?"}, {"buttons", "ok_cancel"}}}}),
            (shell::Json{{"ok", false}}));
  ASSERT_EQ(g.backend->messages.size(), 1u);
  // The call gave no title, so the dialog falls back to the product name.
  EXPECT_EQ(g.backend->messages[0].title, "Vimra");
  EXPECT_EQ(g.backend->messages[0].buttons, "ok_cancel");
  // An unknown kind is an error, not a dialog of some default kind.
  EXPECT_TRUE(g.call("main", {{"cmd", "dialog:message"}, {"args", {{"message", "x"}, {"kind", "fara"}}}}).contains("err"));
  g.backend->file_answer = std::vector<std::string>{"/tmp/a.png", "/tmp/b.png"};
  EXPECT_EQ(g.call("main", {{"cmd", "dialog:open"}, {"args", {{"multiple", true}}}}),
            (shell::Json{{"ok", {"/tmp/a.png", "/tmp/b.png"}}}));
  // The same two files are still prepared, but without multiple the page gets the first path as a
  // plain string, not a list of one.
  EXPECT_EQ(g.call("main", {{"cmd", "dialog:open"}}), (shell::Json{{"ok", "/tmp/a.png"}}));
  g.backend->file_answer.reset();
  // With no file chosen the answer is ok with null, so the page must handle null apart from an
  // error.
  EXPECT_EQ(g.call("main", {{"cmd", "dialog:save"}}), (shell::Json{{"ok", nullptr}}));
  // The page's alert and confirm are replaced before its own scripts run.
  const std::string& script = g.backend->window("main")->init_script;
  EXPECT_NE(script.find("window.confirm = function"), std::string::npos);
  // A missing window.__SHELL__ would be found at npos, the largest position, so this also fails if
  // it is absent.
  EXPECT_LT(script.find("window.__SHELL__"), script.find("window.alert ="));
}

}  // namespace
}  // namespace vimra::lib
