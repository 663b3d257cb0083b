// The setup step on the headless shell: the tray and its menu, and the main
// window's title-bar colours following the system until the page decides.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "config/app_context.h"
#include "lib/app_state.h"
#include "lib/run.h"
#include "lib/title_bar.h"
#include "lib/tray.h"
#include "lib/windows.h"
#include "support/headless_app.h"

namespace vimra::lib {
namespace {

namespace fs = std::filesystem;

shell::Builder with_setup_and_menus() {
  quitting.store(false);
  theme_fixed_by_user.store(false);
  shell::Builder b;
  b.invoke_handler(&invoke_handler).on_menu_event(&on_app_menu_event).setup(&setup_closure);
  return b;
}

// Vimra with its real configuration and setup step on the headless shell, in
// private folders; the system theme and a failing tray are set beforehand.
struct Started : testing::PrivateHome, testing::HeadlessApp {
  explicit Started(std::optional<shell::Theme> system = shell::Theme::Light, bool tray_fails = false)
      : HeadlessApp(with_setup_and_menus(), testing::vimra_full_context(), {"vimra"},
                    [&](shell::HeadlessBackend& b) {
                      b.set_system_theme(system);
                      if (tray_fails) b.tray_failure = err("ingen meny");
                    },
                    /*start=*/false) {}
  shell::HeadlessWindow* main() { return window("main"); }
  shell::HeadlessWindow* panel() { return window("quickentry"); }
};

bool same(const shell::TitleBarColors& a, const shell::TitleBarColors& b) {
  return a.caption == b.caption && a.text == b.text && a.border == b.border;
}

TEST(Tray, MenuInDisplayOrderWithOneSeparator) {
  Started s;
  ASSERT_TRUE(s.app->start().ok());
  ASSERT_TRUE(s.backend->tray.has_value());
  const shell::TrayConfig& t = *s.backend->tray;
  EXPECT_EQ(t.title, "Vimra");
  EXPECT_EQ(t.secondary_activate_id, "show");
  ASSERT_NE(t.icon, nullptr);
  EXPECT_EQ(t.icon->rgba.size(), 4096u);
  std::vector<std::string> rows;
  for (const auto& e : t.menu) rows.push_back(e.separator ? "---" : e.id + ":" + e.label);
  EXPECT_EQ(rows, (std::vector<std::string>{"ny_inkorg:Ny uppgift i Inkorgen", "ny_idag:Ny uppgift idag", "---",
                                            "show:Visa Vimra", "quit:Avsluta"}));
}

TEST(Tray, EachItemDoesItsJob) {
  Started s;
  ASSERT_TRUE(s.app->start().ok());
  s.backend->choose_tray_item("ny_idag");
  EXPECT_TRUE(s.panel()->visible);
  EXPECT_EQ(shell::dump_json(s.panel()->events.back().second), R"({"nar":"today"})");
  s.backend->choose_tray_item("ny_inkorg");
  EXPECT_EQ(shell::dump_json(s.panel()->events.back().second), R"({"nar":"inbox"})");
  EXPECT_FALSE(s.main()->visible);
  s.backend->choose_tray_item("show");
  EXPECT_TRUE(s.main()->visible && s.main()->focused);
  s.backend->choose_tray_item("okänd");
  EXPECT_FALSE(s.backend->exit_code());
  s.backend->choose_tray_item("quit");
  EXPECT_TRUE(quitting.load());
  // The pages store what is typed in them first; the wait ends the process all the same.
  EXPECT_EQ(s.main()->events.back().first, "avslutas");
  EXPECT_FALSE(s.backend->exit_code());
  s.backend->fire_timers();
  s.backend->run_pending();
  EXPECT_EQ(s.backend->exit_code(), 0);
}

TEST(Tray, AFailedTrayFailsTheSetupStep) {
  Started s(shell::Theme::Light, /*tray_fails=*/true);
  Status started = s.app->start();
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error(), "startsteget misslyckades: kan inte skapa ikonen i systemfältet: ingen meny");
  EXPECT_FALSE(s.main()->visible);
}

// A program started from its build folder writes no desktop entry, and
// removes the one an earlier version of it wrote there at every start (which
// put the checkout's build into the menu in place of the installed program),
// icon included.
TEST(DesktopEntry, AStartFromABuildFolderRemovesTheEntryAnEarlierStartWrote) {
  Started s;
  const testing::PrivateHome& home = s;
  fs::path entry = home.root / "data" / "applications" / "se.vardekora.vimra.desktop";
  fs::path icon = home.root / "data" / "icons" / "hicolor" / "32x32" / "apps" / "se.vardekora.vimra.png";
  fs::create_directories(entry.parent_path());
  fs::create_directories(icon.parent_path());
  std::ofstream(entry) << "[Desktop Entry]\nType=Application\nVersion=1.5\nName=Vimra\n"
                          "Comment=Uppgiftshanterare för Windows och macOS\nExec=\"/src/vimra/build/vimra\"\n";
  std::ofstream(icon) << "png";
  ASSERT_TRUE(s.app->start().ok());
  // Removed by a worker.
  for (int i = 0; i < 500 && fs::exists(icon); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_FALSE(fs::exists(icon));
}

TEST(TitleBar, ColouredByTheSystemThemeAtStartDarkWhenUnreadable) {
  struct Case {
    std::optional<shell::Theme> system;
    shell::TitleBarColors expected;
  } cases[] = {{shell::Theme::Light, kLightTitleBar}, {shell::Theme::Dark, kDarkTitleBar}, {std::nullopt, kDarkTitleBar}};
  for (const Case& c : cases) {
    Started s(c.system);
    ASSERT_TRUE(s.app->start().ok());
    ASSERT_EQ(s.main()->title_bar_colors.size(), 1u);
    EXPECT_TRUE(same(s.main()->title_bar_colors[0], c.expected));
  }
  EXPECT_EQ(kDarkTitleBar.caption, 0x121214u);
  EXPECT_EQ(kDarkTitleBar.text, 0xE8E8EBu);
  EXPECT_EQ(kLightTitleBar.caption, 0xEEEEF2u);
  EXPECT_EQ(kLightTitleBar.text, 0x1C1C1Eu);
}

TEST(TitleBar, FollowsTheSystemUntilThePageSetsATheme) {
  Started s(shell::Theme::Light);
  ASSERT_TRUE(s.app->start().ok());
  s.backend->set_system_theme(shell::Theme::Dark);
  EXPECT_TRUE(same(s.main()->title_bar_colors.back(), kDarkTitleBar));

  EXPECT_EQ(*s.backend->call("main", R"({"cmd":"set_theme","args":{"dark":false}})"), R"({"ok":null})");
  EXPECT_TRUE(same(s.main()->title_bar_colors.back(), kLightTitleBar));
  size_t colourings = s.main()->title_bar_colors.size();
  s.backend->set_system_theme(shell::Theme::Light);
  s.backend->set_system_theme(shell::Theme::Dark);
  EXPECT_EQ(s.main()->title_bar_colors.size(), colourings);
  EXPECT_EQ(s.main()->explicit_theme, shell::Theme::Light);
}

// The desktop's own preference, as the pages hear it: once per change (not
// once per window), also after the page fixed the title bar's theme, and
// again whenever the page sets that theme, so a page that has just loaded
// gets it.
TEST(DesktopTheme, PagesHearTheDesktopsPreferenceWhateverThemeWasSet) {
  Started s(shell::Theme::Dark);
  ASSERT_TRUE(s.app->start().ok());
  auto heard = [&] {
    std::vector<std::string> themes;
    for (const auto& [name, payload] : s.main()->events)
      if (name == kDesktopThemeEvent) themes.push_back(payload.get<std::string>());
    return themes;
  };
  EXPECT_EQ(*s.backend->call("main", R"({"cmd":"set_theme","args":{"dark":false}})"), R"({"ok":null})");
  EXPECT_EQ(heard(), std::vector<std::string>{"dark"});
  s.backend->set_system_theme(shell::Theme::Light);
  s.backend->set_system_theme(shell::Theme::Dark);
  EXPECT_EQ(heard(), (std::vector<std::string>{"dark", "light", "dark"}));
  EXPECT_EQ(s.main()->explicit_theme, shell::Theme::Light);
  EXPECT_TRUE(same(s.main()->title_bar_colors.back(), kLightTitleBar));

  // Unreadable: nothing is said.
  s.backend->set_system_theme(std::nullopt);
  EXPECT_EQ(*s.backend->call("main", R"({"cmd":"set_theme","args":{"dark":true}})"), R"({"ok":null})");
  EXPECT_EQ(heard().size(), 3u);
}

TEST(TitleBar, AFailurePrintsOneWarningAndNothingElseChanges) {
  Started s;
  ASSERT_TRUE(s.app->start().ok());
  s.main()->title_bar_failure = err("ingen titelrad");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(*s.backend->call("main", R"({"cmd":"set_theme","args":{"dark":true}})"), R"({"ok":null})");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[varning] kunde inte färga titelraden: ingen titelrad\n");
  EXPECT_TRUE(theme_fixed_by_user.load());
}

}  // namespace
}  // namespace vimra::lib
