// The application's handlers on the headless shell: bringing the main window
// forward, a second start, closing the main window and the quit menu item.
#include <gtest/gtest.h>

#include "config/app_context.h"
#include "lib/app_state.h"
#include "lib/run.h"
#include "support/headless_app.h"

namespace vimra::lib {
namespace {

// Only the command, menu and window handlers are wired, with no services. The tests call
// on_second_instance and on_app_menu_event directly.
shell::Builder with_handlers() {
  shell::Builder b;
  b.invoke_handler(&invoke_handler).on_menu_event(&on_app_menu_event).on_window_event(&close_request_handler);
  return b;
}

struct AppHarness : testing::HeadlessApp {
  // The quitting flag is shared by the whole process, so the comma expression clears it before the
  // application is built. Otherwise a test that quits would let the next one's windows close.
  explicit AppHarness(bool with_main = true)
      : HeadlessApp((quitting.store(false), with_handlers()), testing::vimra_context(with_main)) {}
  shell::HeadlessWindow* main() { return window("main"); }
};

TEST(MainWindowHelper, ShowsRestoresAndFocusesInThatOrder) {
  AppHarness h;
  // Minimized first, so that the restore has something to undo.
  h.main()->minimized = true;
  show_main_window_helper(*h.app);
  EXPECT_EQ(h.main()->requests, (std::vector<std::string>{"show", "unminimize", "focus"}));
  EXPECT_TRUE(h.main()->visible);
  EXPECT_FALSE(h.main()->minimized);
  EXPECT_TRUE(h.main()->focused);
}

TEST(MainWindowHelper, WithoutAMainWindowNothingHappens) {
  AppHarness h(/*with_main=*/false);
  show_main_window_helper(*h.app);
  on_second_instance(*h.app, {"vimra"}, "/");
  // The panel must not be brought forward in place of the missing main window.
  EXPECT_TRUE(h.backend->window("quickentry")->requests.empty());
}

TEST(SecondStart, BringsTheMainWindowForward) {
  AppHarness h;
  // An argument the program does not know is ignored, and the start counts as a plain one.
  on_second_instance(*h.app, {"vimra", "--något"}, "/tmp");
  EXPECT_EQ(h.main()->requests, (std::vector<std::string>{"show", "unminimize", "focus"}));
}

TEST(SecondStart, OnesArrivingWhileTheAppStartsRunOnceItsWindowsExist) {
  // With start off the application exists but its windows do not, until start() is called below.
  testing::HeadlessApp h((quitting.store(false), with_handlers()), testing::vimra_context(), {"vimra"}, {},
                         /*start=*/false);
  // Handed over before the windows are made: kept, not lost.
  on_second_instance(*h.app, {"vimra", "--ny-idag"}, "/");
  on_second_instance(*h.app, {"vimra"}, "/");
  EXPECT_TRUE(h.app->windows().empty());

  ASSERT_TRUE(h.app->start().ok());
  shell::HeadlessWindow* panel = h.window("quickentry");
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(panel->visible);
  ASSERT_EQ(panel->events.size(), 1u);
  EXPECT_EQ(shell::dump_json(panel->events[0].second), R"({"nar":"today"})");
  // One round of three requests means that only the plain second start brought main forward. The
  // one with --ny-idag opened the panel instead and sent it the event with today.
  EXPECT_EQ(h.window("main")->requests, (std::vector<std::string>{"show", "unminimize", "focus"}));
}

TEST(MainWindowCommands, ShowAndHideThroughTheBridge) {
  AppHarness h;
  // The panel's page makes this call, yet main is shown: the command acts on the main window
  // whichever page asks.
  EXPECT_EQ(*h.backend->call("quickentry", R"({"cmd":"show_main_window"})"), R"({"ok":null})");
  EXPECT_TRUE(h.main()->visible);
  EXPECT_EQ(*h.backend->call("main", R"({"cmd":"hide_main_window","args":{"extra":1}})"), R"({"ok":null})");
  EXPECT_FALSE(h.main()->visible);
  EXPECT_EQ(*h.backend->call("main", R"({"cmd":"Show_main_window"})"),
            R"({"err":"kommandot Show_main_window finns inte"})");
}

// Follows one application through two refused closes, a quit and the pages' answers. The order
// matters, as the event counts build on the steps before.
TEST(CloseRequest, MainStaysOpenAndThePagesAreToldUntilTheUserQuits) {
  AppHarness h;
  // False means that the close was refused. The second try shows that a refusal leaves the window
  // able to refuse again, with one more event for each page.
  EXPECT_FALSE(h.main()->request_close());
  EXPECT_FALSE(h.main()->request_close());
  for (const char* label : {"main", "quickentry"}) {
    auto& events = h.backend->window(label)->events;
    ASSERT_EQ(events.size(), 2u) << label;
    EXPECT_EQ(events[0].first, "stang-till-systemfaltet");
    EXPECT_EQ(shell::dump_json(events[0].second), R"({"ikon_syns":false})");  // no tray icon made here
  }

  on_app_menu_event(*h.app, "show");  // not this handler's item
  EXPECT_FALSE(quitting.load());
  EXPECT_FALSE(h.backend->exit_code());

  on_app_menu_event(*h.app, "quit");
  EXPECT_TRUE(quitting.load());
  // Each page stores what is typed in it first; the process ends once both have.
  for (const char* label : {"main", "quickentry"}) {
    auto& events = h.backend->window(label)->events;
    ASSERT_EQ(events.size(), 3u) << label;
    EXPECT_EQ(events[2].first, "avslutas");
  }
  // Once quitting is set the close goes through and adds no event, so the count stays at two
  // closes plus one avslutas.
  EXPECT_TRUE(h.main()->request_close());
  EXPECT_EQ(h.main()->events.size(), 3u);  // a close while quitting is not turned into hiding
  EXPECT_FALSE(h.backend->exit_code());
  h.backend->call("main", R"({"cmd":"quit_ready"})");
  // One page's answer is not enough while the other may still be storing its text.
  EXPECT_FALSE(h.backend->exit_code());
  h.backend->call("quickentry", R"({"cmd":"quit_ready"})");
  // The exit is carried out as pending work, so it must be run before the code is read.
  h.backend->run_pending();
  EXPECT_EQ(h.backend->exit_code(), 0);
}

TEST(CloseRequest, ThePagesHearWhetherATrayHostShowsTheIconAtTheTimeOfTheClose) {
  AppHarness h;
  // The tray icon now exists, so the host alone decides what the pages are told.
  ASSERT_TRUE(h.backend->create_tray(shell::TrayConfig{}, [](const std::string&) {}));
  // A host that ends and one that starts while the program runs.
  for (bool host : {true, false, true}) {
    h.backend->tray_host = host;
    EXPECT_FALSE(h.main()->request_close());
    // The newest event belongs to this round's close. Going from true to false and back shows that
    // the host is asked at each close and not remembered.
    EXPECT_EQ(shell::dump_json(h.main()->events.back().second),
              std::string(R"({"ikon_syns":)") + (host ? "true}" : "false}"));
  }
  EXPECT_EQ(h.main()->events.size(), 3u);
}

TEST(CloseRequest, ClosingThePanelOnlyHidesIt) {
  AppHarness h;
  auto* panel = h.backend->window("quickentry");
  panel->visible = true;
  EXPECT_FALSE(panel->request_close());
  EXPECT_FALSE(panel->visible);
  // The window is hidden but not destroyed, so it can be shown again, and main's pages hear
  // nothing of it.
  EXPECT_NE(h.app->get_window("quickentry"), nullptr);
  EXPECT_TRUE(h.main()->events.empty());
}

// The whole list is compared, so adding, removing or moving a service fails here.
TEST(Services, RegisteredInTheirFixedOrder) {
  std::vector<std::string> names;
  for (const auto& s : services()) names.push_back(s.name);
  EXPECT_EQ(names, (std::vector<std::string>{"single-instance", "dialog", "sql", "opener", "global-shortcut",
                                             "autostart", "updater", "process"}));
}

}  // namespace
}  // namespace vimra::lib
