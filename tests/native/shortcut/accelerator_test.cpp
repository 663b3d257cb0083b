// Accelerator texts as the page sends them, without an X server: what parses
// to which combination, what the command refuses with which text, and a
// desktop without X11.
#include <gtest/gtest.h>

#include "platform/hotkeys.h"
#include "harness.h"

namespace vimra::lib {
namespace {

using platform::parse_accelerator;
using testing::EnvGuard;
using testing::ShortcutApp;

TEST(Accelerator, NamesParseToTheSameCombinationWhateverTheSpelling) {
  struct Case {
    const char* text;
    const char* canonical;
  } cases[] = {
      {"Control+Alt+Space", "Control+Alt+Space"},
      {"alt+ctrl+space", "Control+Alt+Space"},
      {"CONTROL+ALT+SPACE", "Control+Alt+Space"},
      {"CommandOrControl+Option+Space", "Control+Alt+Space"},
      {"Control+Shift+KeyK", "Control+Shift+KeyK"},
      {"Shift+Ctrl+k", "Control+Shift+KeyK"},
      {"Super+Digit5", "Super+Digit5"},
      {"Meta+5", "Super+Digit5"},
      {"Alt+F9", "Alt+F9"},
      {"F1", "F1"},  // a key alone is a combination too
      {"Control+Return", "Control+Enter"},
      {"Control+Esc", "Control+Escape"},
      {"Alt+Up", "Alt+ArrowUp"},
      {"Alt+ArrowRight", "Alt+ArrowRight"},
      {"Super+PageDown", "Super+PageDown"},
      {"Control+Comma", "Control+Comma"},
      {"Control+Alt+Backquote", "Control+Alt+Backquote"},
      {"Control+Alt+Shift+Super+Slash", "Control+Alt+Shift+Super+Slash"},
  };
  for (const Case& c : cases) {
    auto parsed = parse_accelerator(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error();
    EXPECT_EQ(platform::accelerator_text(*parsed), c.canonical) << c.text;
    auto again = parse_accelerator(c.canonical);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*parsed, *again) << c.text;
    EXPECT_EQ(parsed->id, again->id) << c.text;
  }
}

TEST(Accelerator, DifferentCombinationsHaveDifferentIds) {
  const char* texts[] = {"Control+Alt+Space", "Control+Space", "Alt+Space", "Control+Alt+Shift+Space",
                         "Control+Alt+KeyA", "Control+Alt+Digit1", "Control+Alt+F1", "Super+Space", "Space"};
  std::vector<platform::Hotkey> seen;
  for (const char* t : texts) {
    auto parsed = parse_accelerator(t);
    ASSERT_TRUE(parsed.ok()) << t;
    for (const auto& other : seen) {
      EXPECT_NE(parsed->id, other.id) << t;
      EXPECT_NE(*parsed, other) << t;
    }
    seen.push_back(*parsed);
  }
}

TEST(Accelerator, TheCommandRefusesWhatDoesNotParseWithTheTextAsSent) {
  ShortcutApp a(std::nullopt);
  const char* texts[] = {
      "Control+Alt+Foo",         // unknown key
      "Hyper+Space",             // unknown modifier
      " Control+Alt+Space",      // blanks are not trimmed
      "Control + Alt + Space",
      "Control+Alt+Space ",
      "Control+Alt",             // no key
      "Control",
      "Control+Ctrl+KeyA",       // a modifier twice
      "Alt+Option+KeyA",
      "Command+Win+F24",         // both name Super
      "KeyA+KeyB",               // two keys
      "Control+Space+Tab",
      "KeyA+Control",            // the key comes last
      "Control++Space",          // empty tokens
      "+Space",
      "Control+Alt+Space+",
      "+",
      "Control+Ö",               // a national letter is no key name
      "Control+Numpad1",
      "Control+Alt+Mellanslag",
  };
  for (const char* t : texts) EXPECT_EQ(a.set_shortcut(t), testing::refused(testing::unparsable(t))) << t;
  EXPECT_FALSE(current_quick_entry_shortcut().has_value());
}

TEST(Accelerator, WithoutAnX11DisplayRegistrationIsRefusedAndSaysWhy) {
  struct Case {
    const char* display;
    const char* wayland;
    std::string cause;
  } cases[] = {
      {nullptr, "wayland-0",
       "globala kortkommandon kräver en X11-skärm, men skrivbordet kör Wayland: "
       "WAYLAND_DISPLAY är satt och DISPLAY saknas"},
      {nullptr, nullptr, "globala kortkommandon kräver en X11-skärm, men DISPLAY är inte satt"},
      // No server listens there (a local socket only).
      {":7391", "wayland-0", "X11-skärmen «:7391» går inte att öppna (skrivbordet kör Wayland)"},
  };
  for (const Case& c : cases) {
    EnvGuard env;
    env.set("DISPLAY", c.display);
    env.set("WAYLAND_DISPLAY", c.wayland);
    ShortcutApp a(std::nullopt);
    EXPECT_EQ(a.set_shortcut("Control+Alt+Space"), testing::refused(testing::not_taken(c.cause)));
    EXPECT_FALSE(current_quick_entry_shortcut().has_value());
    // Releasing when nothing is held asks nobody and succeeds.
    EXPECT_EQ(a.set_shortcut(""), testing::kAccepted);
  }
}

TEST(Accelerator, WhereTheWindowsAreOnWaylandAloneRegistrationIsRefusedAndSaysWhy) {
  // An X11 grab there would go to the X server kept for older programs: it
  // would seem to succeed and then fire only while one of those has the focus.
  const std::string cause = "programmet körs på Wayland utan X11";
  ShortcutApp a(std::nullopt);
  a.backend->x11 = err(cause);
  EXPECT_EQ(a.set_shortcut("Control+Alt+Space"), testing::refused(testing::not_taken(cause)));
  EXPECT_FALSE(current_quick_entry_shortcut().has_value());
  EXPECT_EQ(a.set_shortcut(""), testing::kAccepted);
}

}  // namespace
}  // namespace vimra::lib
