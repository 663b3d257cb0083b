// The quick-entry shortcut on a real X server: a private Xvfb per test
// program, keys typed through XTest on a connection of the test's own, and a
// second connection that plays the other program holding a combination. The
// application is the headless shell with the real grabber; only the grabber
// is pointed at the Xvfb (DISPLAY stays as it was).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "platform/hotkeys.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef Status

namespace vimra::lib {
namespace {

using testing::kAccepted;
using testing::ShortcutApp;

// A private X server, started with -displayfd so that it picks a free display
// number and tells it once it accepts connections.
class Xvfb {
 public:
  Xvfb() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      fcntl(fds[1], F_SETFD, 0);  // the one descriptor the server inherits
      int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "800x600x24",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (pid_ > 0 && number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[32];
      ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0) break;  // the server ended before it said its number
      number.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (number.find('\n') != std::string::npos) name_ = ":" + number.substr(0, number.find('\n'));
  }

  ~Xvfb() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }

  // ":N", or empty when the server did not come up.
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

// An X client of the test's own: types keys and holds grabs.
class Client {
 public:
  explicit Client(const std::string& display) : d_(XOpenDisplay(display.c_str())) {}
  ~Client() {
    if (d_) XCloseDisplay(d_);
  }
  Display* display() const { return d_; }
  Window root() const { return DefaultRootWindow(d_); }
  KeyCode code(KeySym s) const { return XKeysymToKeycode(d_, s); }

  void press(const std::vector<KeySym>& keys) {
    for (KeySym k : keys) XTestFakeKeyEvent(d_, code(k), True, CurrentTime);
    XSync(d_, False);
  }
  void release(const std::vector<KeySym>& keys) {
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) XTestFakeKeyEvent(d_, code(*it), False, CurrentTime);
    XSync(d_, False);
  }
  void type(const std::vector<KeySym>& keys) {
    press(keys);
    release(keys);
  }

  // XGrabKey on the root window; the X error it caused, or 0.
  int grab(KeySym key, unsigned int mods) {
    return trapped([&] { XGrabKey(d_, code(key), mods, root(), False, GrabModeAsync, GrabModeAsync); });
  }
  void ungrab(KeySym key, unsigned int mods) {
    XUngrabKey(d_, code(key), mods, root());
    XSync(d_, False);
  }

  // Locks or unlocks modifiers (CapsLock, NumLock) on the core keyboard.
  void lock(unsigned int mods, bool on) {
    XkbLockModifiers(d_, XkbUseCoreKbd, mods, on ? mods : 0);
    XSync(d_, False);
  }

  // Waits for a key press delivered to this client (through one of its grabs).
  bool wait_for_key_press(int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
      while (XPending(d_) > 0) {
        XEvent ev;
        XNextEvent(d_, &ev);
        if (ev.type == KeyPress) return true;
      }
      pollfd p{ConnectionNumber(d_), POLLIN, 0};
      poll(&p, 1, 20);
    }
    return false;
  }

 private:
  template <typename F>
  int trapped(F request) {
    static int code;
    code = 0;
    XSync(d_, False);
    auto previous = XSetErrorHandler([](Display*, XErrorEvent* e) {
      code = e->error_code;
      return 0;
    });
    request();
    XSync(d_, False);
    XSetErrorHandler(previous);
    return code;
  }

  Display* d_;
};

// A locale that writes numbers with a decimal comma, compiled for this run
// (Debian's locales package has the sources; nothing is installed).
class CommaLocale {
 public:
  CommaLocale() {
    char tmpl[] = "/tmp/vimra-locale-XXXXXX";
    if (!mkdtemp(tmpl)) return;
    dir_ = tmpl;
    std::string command = "localedef -i sv_SE -f UTF-8 " + dir_ + "/sv_SE.UTF-8 >/dev/null 2>&1";
    ready_ = std::system(command.c_str()) == 0;
  }
  ~CommaLocale() {
    if (!dir_.empty()) std::system(("rm -rf " + dir_).c_str());
  }
  // Switches LC_NUMERIC to it; false when that failed.
  bool use() const {
    if (!ready_) return false;
    setenv("LOCPATH", dir_.c_str(), 1);
    return std::setlocale(LC_NUMERIC, "sv_SE.UTF-8") != nullptr;
  }
  static void leave() {
    std::setlocale(LC_NUMERIC, "C");
    unsetenv("LOCPATH");
  }

 private:
  std::string dir_;
  bool ready_ = false;
};

class ShortcutOnX11 : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new Xvfb();
    comma_ = new CommaLocale();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
    delete comma_;
    comma_ = nullptr;
  }
  void SetUp() override {
    ASSERT_FALSE(server_->name().empty()) << "Xvfb did not start";
    keys_ = std::make_unique<Client>(server_->name());
    ASSERT_NE(keys_->display(), nullptr);
    // No lock key lit from an earlier test on the same server.
    keys_->lock(LockMask | XkbKeysymToModifiers(keys_->display(), XK_Num_Lock), false);
  }

  static Xvfb* server_;
  static CommaLocale* comma_;
  std::unique_ptr<Client> keys_;
};
Xvfb* ShortcutOnX11::server_ = nullptr;
CommaLocale* ShortcutOnX11::comma_ = nullptr;

// "[mätning] Förskapat: 0.42 ms — …" lines in what was printed.
size_t timing_lines(const std::string& printed) {
  static const std::regex line(
      "\\[mätning\\] Förskapat: [0-9]+\\.[0-9]{2} ms — show \\+ set_focus på ett fönster som redan fanns\n");
  std::string rest = printed;
  size_t n = 0;
  std::smatch m;
  while (std::regex_search(rest, m, line)) {
    ++n;
    rest = m.suffix();
  }
  return n;
}

const std::vector<KeySym> kCtrlAltSpace = {XK_Control_L, XK_Alt_L, XK_space};
const std::vector<KeySym> kCtrlShiftK = {XK_Control_L, XK_Shift_L, XK_k};

TEST_F(ShortcutOnX11, APressOpensTheHiddenPanelAndTheNextHidesItWhateverTheLockKeys) {
  ShortcutApp a(server_->name());
  ASSERT_EQ(a.set_shortcut("Control+Alt+Space"), kAccepted);
  // The same combination written otherwise asks the system nothing; were the
  // old one released as for a change, no press below would arrive.
  ASSERT_EQ(a.set_shortcut("alt+CONTROL+space"), kAccepted);

  unsigned int num_lock = XkbKeysymToModifiers(keys_->display(), XK_Num_Lock);
  ASSERT_NE(num_lock, 0u);
  for (unsigned int locks : {0u, static_cast<unsigned int>(LockMask), num_lock, LockMask | num_lock}) {
    SCOPED_TRACE("locked modifiers " + std::to_string(locks));
    keys_->lock(LockMask | num_lock, false);
    keys_->lock(locks, true);
    a.panel()->events.clear();

    ::testing::internal::CaptureStdout();
    keys_->type(kCtrlAltSpace);
    bool shown = a.pump_until([&] { return a.panel()->visible; });
    std::string printed = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(shown);
    EXPECT_EQ(timing_lines(printed), 1u) << printed;
    ASSERT_EQ(a.panel()->events.size(), 1u);
    EXPECT_EQ(a.panel()->events[0].first, "panel-visas");
    EXPECT_EQ(shell::dump_json(a.panel()->events[0].second), R"({"nar":null})");

    ::testing::internal::CaptureStdout();
    keys_->type(kCtrlAltSpace);
    bool hidden = a.pump_until([&] { return !a.panel()->visible; });
    printed = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(hidden);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(a.panel()->events.size(), 1u);  // hiding announces nothing
  }
  keys_->lock(LockMask | num_lock, false);
}

TEST_F(ShortcutOnX11, TheTimingLineKeepsItsDecimalPointUnderACommaLocale) {
  // GTK takes LC_NUMERIC from the environment; a Swedish desktop has ",".
  ShortcutApp a(server_->name());
  ASSERT_EQ(a.set_shortcut("Control+Alt+Space"), kAccepted);
  ASSERT_TRUE(comma_->use()) << "no comma locale (localedef, Debian package locales)";
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.2f", 1.5);
  ASSERT_STREQ(probe, "1,50");  // the locale is in effect

  ::testing::internal::CaptureStdout();
  keys_->type(kCtrlAltSpace);
  bool shown = a.pump_until([&] { return a.panel()->visible; });
  std::string printed = ::testing::internal::GetCapturedStdout();
  CommaLocale::leave();
  ASSERT_TRUE(shown);
  EXPECT_EQ(timing_lines(printed), 1u) << printed;
}

TEST_F(ShortcutOnX11, ReleasesAndOtherCombinationsDoNothing) {
  ShortcutApp a(server_->name());
  ASSERT_EQ(a.set_shortcut("Control+Alt+Space"), kAccepted);
  auto registered = platform::parse_accelerator("Control+Alt+Space");
  auto other = platform::parse_accelerator("Control+Shift+Space");
  ASSERT_TRUE(registered.ok() && other.ok());

  ::testing::internal::CaptureStdout();
  on_quick_entry_shortcut(*a.app, *registered, ShortcutState::Released);
  on_quick_entry_shortcut(*a.app, *other, ShortcutState::Pressed);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(a.panel()->visible);
  EXPECT_TRUE(a.panel()->requests.empty()) << ::testing::PrintToString(a.panel()->requests);

  a.panel()->visible = true;
  on_quick_entry_shortcut(*a.app, *registered, ShortcutState::Released);
  EXPECT_TRUE(a.panel()->visible);
}

TEST_F(ShortcutOnX11, ATakenCombinationIsRefusedAndTheEmptyTextReleases) {
  ShortcutApp a(server_->name());
  ASSERT_EQ(a.set_shortcut("Control+Alt+Space"), kAccepted);

  // Another program holds Ctrl+Shift+K.
  Client holder(server_->name());
  ASSERT_EQ(holder.grab(XK_k, ControlMask | ShiftMask), 0);
  EXPECT_EQ(a.set_shortcut("Control+Shift+KeyK"),
            testing::refused(testing::not_taken(
                "X-servern svarade BadAccess: en annan klient har redan tagit Control+Shift+KeyK")));
  EXPECT_EQ(current_quick_entry_shortcut(), platform::parse_accelerator("Control+Alt+Space").value());
  // Nothing of the refused combination stayed taken: its CapsLock state is free.
  Client second(server_->name());
  EXPECT_EQ(second.grab(XK_k, ControlMask | ShiftMask | LockMask), 0);
  second.ungrab(XK_k, ControlMask | ShiftMask | LockMask);

  // The old combination still opens and closes the panel.
  keys_->type(kCtrlAltSpace);
  ASSERT_TRUE(a.pump_until([&] { return a.panel()->visible; }));
  keys_->type(kCtrlAltSpace);
  ASSERT_TRUE(a.pump_until([&] { return !a.panel()->visible; }));

  // Once it is free the change goes through, and the old combination is
  // given back to the server: another client may take it now.
  holder.ungrab(XK_k, ControlMask | ShiftMask);
  ASSERT_EQ(a.set_shortcut("Control+Shift+KeyK"), kAccepted);
  EXPECT_EQ(holder.grab(XK_space, ControlMask | Mod1Mask), 0);
  holder.ungrab(XK_space, ControlMask | Mod1Mask);
  keys_->type(kCtrlShiftK);
  ASSERT_TRUE(a.pump_until([&] { return a.panel()->visible; }));
  (void)a.panel()->hide();

  // The empty text releases it: the server lets another client take it, and a
  // press goes there instead of to the application.
  ASSERT_EQ(a.set_shortcut(""), kAccepted);
  EXPECT_FALSE(current_quick_entry_shortcut().has_value());
  ASSERT_EQ(holder.grab(XK_k, ControlMask | ShiftMask), 0);
  keys_->type(kCtrlShiftK);
  ASSERT_TRUE(holder.wait_for_key_press(5000));
  a.pump_ready();
  EXPECT_FALSE(a.panel()->visible);
  holder.ungrab(XK_k, ControlMask | ShiftMask);
}

TEST_F(ShortcutOnX11, TheGrabberReportsThePressAndTheReleaseOfTheKeyEvenAfterTheModifiers) {
  std::vector<std::pair<std::string, platform::HotkeyState>> seen;
  platform::HotkeyGrabber grabber(
      [&](const platform::Hotkey& k, platform::HotkeyState s) { seen.emplace_back(platform::accelerator_text(k), s); },
      server_->name());
  auto hotkey = platform::parse_accelerator("Control+Alt+Space");
  ASSERT_TRUE(hotkey.ok());
  ASSERT_TRUE(grabber.grab(*hotkey).ok());
  ASSERT_TRUE(grabber.grab(*hotkey).ok());  // held already: nothing changes

  keys_->press(kCtrlAltSpace);
  keys_->release({XK_Control_L, XK_Alt_L});  // the modifiers go first
  keys_->release({XK_space});
  ASSERT_TRUE(testing::pump_until([&] { return !seen.empty() && seen.back().second == platform::HotkeyState::Released; }));
  using S = platform::HotkeyState;
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, S>>{{"Control+Alt+Space", S::Pressed},
                                                          {"Control+Alt+Space", S::Released}}));

  ASSERT_TRUE(grabber.ungrab(*hotkey).ok());
  EXPECT_FALSE(grabber.ungrab(*hotkey).ok());
}

}  // namespace
}  // namespace vimra::lib
