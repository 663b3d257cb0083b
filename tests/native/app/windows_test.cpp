// Window operations on the headless shell: placing the quick-entry panel,
// presets from the command line, the theme, diagnostics and the desktop entry.
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "config/app_context.h"
#include "lib/diagnostics.h"
#include "lib/run.h"
#include "lib/windows.h"
#include "platform/desktop_entry.h"
#include "support/headless_app.h"

namespace vimra::lib {
namespace {

namespace fs = std::filesystem;

// The command handler is needed for the calls the tests make as a page, and the setup step for
// what happens at start.
shell::Builder with_setup() {
  shell::Builder b;
  b.invoke_handler(&invoke_handler).setup(&setup_closure);
  return b;
}

// Vimra on the headless shell with its setup step, in private folders (the
// setup step writes the desktop entry). Started by start().
struct Harness : testing::PrivateHome, testing::HeadlessApp {
  // The theme flag is global and outlives each test, so the comma expression clears it before the
  // app is built. PrivateHome is the first base, so its private folders are in place before
  // HeadlessApp is constructed.
  explicit Harness(std::vector<std::string> args = {"vimra"}, bool with_panel = true, bool with_main = true)
      : HeadlessApp((theme_fixed_by_user.store(false), with_setup()), testing::vimra_context(with_main, with_panel),
                    std::move(args), {}, /*start=*/false) {}
  // Tests that need the panel to be absent at first call app->start() directly, which leaves it
  // unmade.
  void start() { start_with_all_windows(); }
  shell::HeadlessWindow* panel() { return window("quickentry"); }
};

// Each coordinate is the monitor's origin plus half the difference in size. In the first row x is
// 1920 + (1920 - 924) / 2 = 2418 and y is (1080 - 240) / 2 = 420. The difference must be signed,
// since a panel larger than the monitor makes it negative.
TEST(PanelPlacement, CentresOnTheWholeMonitorIn32BitArithmetic) {
  struct Case {
    shell::Monitor monitor;
    shell::PhysicalSize panel;
    shell::PhysicalPosition at;
  } cases[] = {
      {{{1920, 0}, {1920, 1080}}, {924, 240}, {2418, 420}},
      {{{0, 0}, {800, 600}}, {1001, 240}, {-100, 180}},   // wider than the monitor: -201/2 = -100
      {{{0, 0}, {800, 600}}, {805, 605}, {-2, -2}},       // -5/2 truncates toward zero
      {{{-1280, -200}, {1280, 1024}}, {616, 160}, {-948, 232}},
      {{{0, 0}, {616, 160}}, {616, 160}, {0, 0}},
  };
  // The printed width or height tells which row failed.
  for (const Case& c : cases) {
    shell::PhysicalPosition p = centre_on(c.monitor, c.panel);
    EXPECT_EQ(p.x, c.at.x) << c.panel.width;
    EXPECT_EQ(p.y, c.at.y) << c.panel.height;
  }
}

TEST(StartPresets, SwitchesAreWholeArgumentsAndInboxWins) {
  using V = std::vector<std::string>;
  // Preset and autostart are read independently of each other, so one start can give both.
  struct Case {
    V args;
    QuickEntryPreset preset;
    bool autostart;
  } cases[] = {
      {V{"vimra"}, std::nullopt, false},
      {V{"vimra", "--ny-idag"}, "today", false},
      {V{"vimra", "--ny-inkorg"}, "inbox", false},
      {V{"vimra", "--ny-idag", "--ny-inkorg"}, "inbox", false},
      {V{"vimra", "--ny-inkorg", "--ny-idag"}, "inbox", false},
      {V{"--ny-idag"}, "today", false},  // the program's own path is examined too
      {V{"vimra", "--NY-IDAG"}, std::nullopt, false},
      {V{"vimra", "--ny-idag=1"}, std::nullopt, false},
      {V{"vimra", "--ny-inkorgen"}, std::nullopt, false},
      {V{"vimra", " --ny-idag"}, std::nullopt, false},
      {V{"vimra", "--autostart"}, std::nullopt, true},
      {V{"vimra", "--autostart", "--ny-idag"}, "today", true},
      {V{"vimra", "--Autostart"}, std::nullopt, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(start_preset_of(c.args), c.preset) << c.args.back();
    EXPECT_EQ(started_by_system_of(c.args), c.autostart) << c.args.back();
  }
}

// The dot belongs to the suffix, so "vimratest" and a bare "test" do not count while ".test" alone
// does. The empty identifier checks that a text shorter than the suffix is handled.
TEST(StartPresets, TestInstancesEndInDotTest) {
  struct Case {
    const char* id;
    bool test;
  } cases[] = {{"se.vardekora.vimra", false}, {"se.vardekora.vimra.test", true}, {".test", true},
               {"se.vardekora.vimratest", false}, {"test", false}, {"", false}};
  for (const Case& c : cases) EXPECT_EQ(is_test_identifier(c.id), c.test) << c.id;
}

TEST(QuickEntry, PlacedOnTheMonitorUnderThePointerThenShownFocusedAndAnnounced) {
  Harness h;
  h.start();
  h.backend->set_monitors({{{0, 0}, {1920, 1080}}, {{1920, 0}, {1920, 1080}}});
  // The pointer's x of 2500 lies on the second monitor, which begins at 1920.
  h.backend->set_cursor(shell::CursorPosition{2500, 300});
  // This size on that monitor repeats the first row of the placement table, hence 2418 and 420
  // below.
  h.panel()->size = {924, 240};
  show_quick_entry(*h.app, "today");
  // The order matters: placed before it is shown, the panel does not first appear somewhere else.
  EXPECT_EQ(h.panel()->requests, (std::vector<std::string>{"position", "show", "focus"}));
  EXPECT_EQ(h.panel()->position.x, 2418);
  EXPECT_EQ(h.panel()->position.y, 420);
  // The announcement goes to both windows, not just to the panel.
  for (const char* label : {"main", "quickentry"}) {
    auto& events = h.backend->window(label)->events;
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, "panel-visas");
    EXPECT_EQ(shell::dump_json(events[0].second), R"({"nar":"today"})");
  }
}

TEST(QuickEntry, FallsBackToCentringOnItsOwnMonitor) {
  Harness h;
  h.start();
  h.backend->set_monitors({{{0, 0}, {1920, 1080}}});
  // Two ways to have no monitor under the pointer: its position is unknown, or it lies outside the
  // one monitor there is.
  for (auto cursor : {std::optional<shell::CursorPosition>{}, std::optional(shell::CursorPosition{5000, 5000})}) {
    // Without clearing, the second round would also find the three requests of the first.
    h.panel()->requests.clear();
    h.backend->set_cursor(cursor);
    show_quick_entry(*h.app, std::nullopt);
    EXPECT_EQ(h.panel()->requests, (std::vector<std::string>{"center", "show", "focus"}));
    EXPECT_EQ(shell::dump_json(h.panel()->events.back().second), R"({"nar":null})");
  }
}

TEST(QuickEntry, ThePanelIsMadeWhenTheMainPageAsksForIt) {
  Harness h;
  // Plain start() is used since start_with_all_windows would make the panel at once.
  ASSERT_TRUE(h.app->start().ok());
  EXPECT_EQ(h.panel(), nullptr);  // the main page loads alone
  EXPECT_EQ(*h.backend->call("main", R"({"cmd":"show_main_window"})"), R"({"ok":null})");
  // Running the queued work first makes the next check mean that no panel was requested, not that
  // one was still waiting.
  h.backend->run_pending();
  EXPECT_EQ(h.panel(), nullptr);  // and is drawn on the screen alone
  EXPECT_EQ(*h.backend->call("main", R"({"cmd":"prepare_quick_entry"})"), R"({"ok":null})");
  h.backend->run_pending();
  ASSERT_NE(h.panel(), nullptr);
  EXPECT_FALSE(h.panel()->visible);
  // Making the panel is not a showing, so it stays hidden and hears no announcement.
  EXPECT_TRUE(h.panel()->events.empty());
  EXPECT_EQ(h.app->windows().size(), 2u);
  // Asked again, the one panel stays.
  EXPECT_EQ(*h.backend->call("main", R"({"cmd":"prepare_quick_entry"})"), R"({"ok":null})");
  h.backend->run_pending();
  EXPECT_EQ(h.app->windows().size(), 2u);
}

TEST(QuickEntry, OpeningThePanelBeforeThatMakesItAndLosesNothing) {
  // Each row opens the panel by a different route, with the payload that route must announce; a
  // route without a preset gives null.
  struct Case {
    const char* how;
    std::function<void(Harness&)> open;
    const char* announced;
  } cases[] = {
      {"open_quick_entry", [](Harness& h) { h.backend->call("main", R"({"cmd":"open_quick_entry"})"); },
       R"({"nar":null})"},
      {"a second start", [](Harness& h) { on_second_instance(*h.app, {"vimra", "--ny-inkorg"}, "/"); },
       R"({"nar":"inbox"})"},
      {"the tray", [](Harness& h) { show_quick_entry(*h.app, "today"); }, R"({"nar":"today"})"},
  };
  for (const Case& c : cases) {
    // A new app for each row, because the panel made by one route would hide a failure in the
    // next.
    Harness h;
    ASSERT_TRUE(h.app->start().ok());
    ASSERT_EQ(h.panel(), nullptr);
    c.open(h);
    // No queued work is run before this check, so the panel must exist as soon as the opening call
    // returns.
    ASSERT_NE(h.panel(), nullptr) << c.how;
    EXPECT_TRUE(h.panel()->visible) << c.how;
    ASSERT_EQ(h.backend->window("main")->events.size(), 1u) << c.how;
    EXPECT_EQ(shell::dump_json(h.backend->window("main")->events[0].second), c.announced) << c.how;
  }
}

// The keys pressed after a showing wait until the panel's page says its title
// field has them; a showing announced while the page was still loading is
// announced again once it listens. Only the panel's own page can say so.
TEST(QuickEntry, KeysWaitForThePanelsPageAndAShowingItMissedIsAnnouncedAgain) {
  // The panel's event count goes 1 after the showing, still 1 after the main page's call, 2 when
  // its own page first reports, and 3 after the next showing. The keys are released by the panel's
  // second report and then by the first report after the later showing.
  Harness h;
  ASSERT_TRUE(h.app->start().ok());
  show_quick_entry(*h.app, "inbox");  // makes the panel; its page is still loading
  ASSERT_NE(h.panel(), nullptr);
  EXPECT_TRUE(h.panel()->keys_held);
  ASSERT_EQ(h.panel()->events.size(), 1u);

  h.backend->call("main", R"({"cmd":"quick_entry_ready"})");
  EXPECT_TRUE(h.panel()->keys_held);
  EXPECT_EQ(h.panel()->events.size(), 1u);

  // The first report says the page is listening, so the missed showing is sent again with the same
  // preset. The keys stay held because that showing has yet to reach the title field.
  h.backend->call("quickentry", R"({"cmd":"quick_entry_ready"})");  // the page listens now
  EXPECT_TRUE(h.panel()->keys_held);
  ASSERT_EQ(h.panel()->events.size(), 2u);
  EXPECT_EQ(h.panel()->events[1].first, "panel-visas");
  EXPECT_EQ(shell::dump_json(h.panel()->events[1].second), R"({"nar":"inbox"})");

  // Nothing is left to announce, so this report releases the keys.
  h.backend->call("quickentry", R"({"cmd":"quick_entry_ready"})");  // its field has the keyboard
  EXPECT_FALSE(h.panel()->keys_held);

  // Later showings are heard at once: one announcement, then the keys.
  show_quick_entry(*h.app, std::nullopt);
  EXPECT_TRUE(h.panel()->keys_held);
  EXPECT_EQ(h.panel()->events.size(), 3u);
  h.backend->call("quickentry", R"({"cmd":"quick_entry_ready"})");
  EXPECT_FALSE(h.panel()->keys_held);
  EXPECT_EQ(h.panel()->events.size(), 3u);
}

TEST(QuickEntry, WithoutThePanelNothingIsAnnounced) {
  Harness h({"vimra"}, /*with_panel=*/false);
  h.start();
  show_quick_entry(*h.app, "inbox");
  // The main window exists and would have heard the announcement, so its empty list shows that the
  // call stops when there is no panel.
  EXPECT_TRUE(h.backend->window("main")->events.empty());
}

TEST(QuickEntry, AStartPresetOpensThePanelDuringSetup) {
  // The switch is given as a start argument, so the setup step opens the panel and the test makes
  // no call of its own to show it.
  Harness h({"vimra", "--ny-inkorg"});
  h.start();
  EXPECT_TRUE(h.panel()->visible);
  EXPECT_EQ(shell::dump_json(h.panel()->events.at(0).second), R"({"nar":"inbox"})");
  EXPECT_FALSE(h.backend->window("main")->visible);
  EXPECT_EQ(h.backend->window("main")->title_text, "Vimra");
  // The preset can also be asked for afterwards, so a page that loaded too late for the event
  // still learns it.
  EXPECT_EQ(*h.backend->call("quickentry", R"({"cmd":"start_forval"})"), R"({"ok":"inbox"})");
}

TEST(SecondStart, APresetOpensThePanelAndLeavesMainAlone) {
  Harness h;
  h.start();
  on_second_instance(*h.app, {"vimra", "--ny-idag"}, "/");
  EXPECT_TRUE(h.panel()->visible);
  EXPECT_EQ(shell::dump_json(h.panel()->events.at(0).second), R"({"nar":"today"})");
  // Going through the requests also catches a main window that was shown and then hidden again,
  // which the visible flag alone would miss.
  for (const std::string& r : h.backend->window("main")->requests) EXPECT_NE(r, "show") << r;
  EXPECT_FALSE(h.backend->window("main")->visible);
}

TEST(WindowCommands, ClosePanelHidesOnlyTheWindowWithThatExactLabel) {
  Harness h;
  h.start();
  // Visibility is set directly on the headless windows, so the test does not depend on the showing
  // code.
  h.panel()->visible = true;
  h.backend->window("main")->visible = true;
  // Labels are compared with case. An unknown label hides nothing, yet the command still answers
  // with success.
  EXPECT_EQ(*h.backend->call("quickentry", R"({"cmd":"close_panel","args":{"label":"Quickentry"}})"),
            R"({"ok":null})");
  EXPECT_TRUE(h.panel()->visible);
  EXPECT_EQ(*h.backend->call("quickentry", R"({"cmd":"close_panel","args":{"label":"quickentry"}})"),
            R"({"ok":null})");
  EXPECT_FALSE(h.panel()->visible);
  EXPECT_EQ(*h.backend->call("main", R"({"cmd":"close_panel","args":{"label":"main"}})"), R"({"ok":null})");
  EXPECT_FALSE(h.backend->window("main")->visible);
}

TEST(WindowCommands, OpenQuickEntryAnnouncesWithoutPreset) {
  Harness h;
  h.start();
  EXPECT_EQ(*h.backend->call("main", R"({"cmd":"open_quick_entry"})"), R"({"ok":null})");
  EXPECT_TRUE(h.panel()->visible);
  // A null preset is still announced, so the page learns of the showing itself.
  EXPECT_EQ(shell::dump_json(h.panel()->events.at(0).second), R"({"nar":null})");
}

// The flag stops the title bar from following the system, so it must stay clear when there was no
// main window to set the theme on.
TEST(WindowCommands, SetThemeFixesTheThemeOnlyWhenMainExists) {
  {
    Harness h({"vimra"}, true, /*with_main=*/false);
    h.start();
    set_theme(*h.app, true);
    EXPECT_FALSE(theme_fixed_by_user.load());
  }
  // Building this harness clears the flag again, so the true below comes from the call in between.
  Harness h;
  h.start();
  set_theme(*h.app, false);
  EXPECT_TRUE(theme_fixed_by_user.load());
  EXPECT_EQ(h.backend->window("main")->explicit_theme, shell::Theme::Light);
  set_theme(*h.app, true);
  EXPECT_EQ(h.backend->window("main")->explicit_theme, shell::Theme::Dark);
}

TEST(Diagnostics, SevenTextsInTheirOrder) {
  Harness h;
  h.start();
  const testing::PrivateHome& home = h;
  // Changed after the start, so the folder has to be read from the environment when the
  // information is asked for. The non-ASCII letters must come through the path and the JSON
  // unchanged.
  setenv("XDG_DATA_HOME", (home.root / "data åäö").c_str(), 1);
  shell::Json info = felsokningsinfo(*h.app);
  // The keys are collected in the order the object yields them. The expected order is not
  // alphabetical, so the object has to keep the order of insertion.
  std::vector<std::string> keys;
  for (auto it = info.begin(); it != info.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "ramverk", "webview", "os", "arch", "databas", "data"}));
  EXPECT_EQ(info["version"], "2.0.0");
  EXPECT_EQ(info["webview"], "headless");
  EXPECT_EQ(info["os"], "linux");
  // The expected architecture is read from the running machine, so the test holds on any
  // processor.
  struct utsname u;
  uname(&u);
  EXPECT_EQ(info["arch"], u.machine);
  EXPECT_EQ(info["data"], (home.root / "data åäö" / "se.vardekora.vimra").string());
  EXPECT_EQ(info["databas"], info["data"].get<std::string>() + "/vimra.db");

  setenv("XDG_DATA_HOME", "/proc/1/inte-här", 1);  // cannot be created
  // HOME is changed as well, so that neither variable leads to a usable folder.
  setenv("HOME", "/proc/1/inte-här", 1);
  shell::Json failed = felsokningsinfo(*h.app);
  // Searching backwards from position 0 can match just at the start, so this checks the prefix;
  // the text in brackets is left open. The failure stays in its own field, and the version is
  // still given.
  EXPECT_EQ(failed["data"].get<std::string>().rfind("okänt (", 0), 0u);
  EXPECT_EQ(failed["data"].get<std::string>().back(), ')');
  EXPECT_EQ(failed["version"], "2.0.0");
}

TEST(DesktopEntry, TwoActionsThatStartThisExecutableWithTheirSwitch) {
  testing::PrivateHome home;
  platform::DesktopEntry e;
  e.identifier = "se.vardekora.vimra";
  e.name = "Vimra";
  e.comment = "Uppgiftshanterare";
  // The path holds the characters that need care in an Exec line: a space, a dollar sign, double
  // quotes and a percent sign.
  e.executable = "/opt/my apps/vim$ra \"x\"%";
  e.actions = {{"ny-inkorg", "Ny uppgift i Inkorgen", "--ny-inkorg"}, {"ny-idag", "Ny uppgift idag", "--ny-idag"}};
  auto path = platform::install_desktop_entry(e, home.root / "data");
  // Stopping here on a failure matters, since the lines below read the path out of the result.
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_EQ(*path, home.root / "data" / "applications" / "se.vardekora.vimra.desktop");
  std::ifstream in(*path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, platform::desktop_entry_text(e));
  // The dollar sign and the inner quotes each get two backslashes: quoting the argument adds one,
  // and escaping the value in the file doubles it. The percent sign is doubled because a single
  // one begins a field code. The space needs nothing more than the surrounding quotes.
  const std::string exec = R"("/opt/my apps/vim\\$ra \\"x\\"%%")";
  EXPECT_NE(text.find("Actions=ny-inkorg;ny-idag;\n"), std::string::npos);
  EXPECT_NE(text.find("\n[Desktop Action ny-inkorg]\nName=Ny uppgift i Inkorgen\nExec=" + exec + " \"--ny-inkorg\"\n"),
            std::string::npos);
  EXPECT_NE(text.find("\n[Desktop Action ny-idag]\nName=Ny uppgift idag\nExec=" + exec + " \"--ny-idag\"\n"),
            std::string::npos);
  // Once the installation is done, no file with this suffix may be left beside the entry.
  EXPECT_FALSE(fs::exists(path->string() + ".ny"));
}

}  // namespace
}  // namespace vimra::lib
