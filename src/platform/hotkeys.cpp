// Accelerator texts and the X11 hotkey grabber (see hotkeys.h).
//
// Everything that speaks Xlib is in this file. The grabber keeps a Display of
// its own instead of borrowing GTK's, so its grabs, its error trap and its
// event queue never mix with the toolkit's, and the rest of the program needs
// no X11 headers.
#include "platform/hotkeys.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

// Xlib defines Status as a macro; the program's Status is a type.
#undef Status

namespace vimra::platform {

namespace {

// --- Keys -------------------------------------------------------------------

struct KeyInfo {
  std::string name;                  // canonical: the recorder's key code
  std::vector<std::string> aliases;  // other accepted names, lower case
  std::string xkb;                   // the key's position name in the XKB keymap
  KeySym keysym;                     // where the keymap has no position names
};

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// "AC" and 8 give "AC08": the XKB names of keys in a row.
std::string position(const char* row, int n) {
  return std::string(row) + static_cast<char>('0' + n / 10) + static_cast<char>('0' + n % 10);
}

// Key numbers are indexes into this table plus one; 0 is no key.
const std::vector<KeyInfo>& key_table() {
  static const std::vector<KeyInfo> table = [] {
    std::vector<KeyInfo> t;
    // Letters by their place on a QWERTY keyboard, rows top to bottom.
    static const char* rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
    static const char* row_names[] = {"AD", "AC", "AB"};
    std::vector<std::pair<char, std::string>> letters;
    for (int r = 0; r < 3; ++r) {
      for (int i = 0; rows[r][i]; ++i) letters.emplace_back(rows[r][i], position(row_names[r], i + 1));
    }
    std::sort(letters.begin(), letters.end());
    for (const auto& [c, pos] : letters) {
      std::string letter(1, c);
      t.push_back({"Key" + letter, {lower(letter)}, pos, static_cast<KeySym>(XK_a + (c - 'A'))});
    }
    for (int d = 0; d <= 9; ++d) {
      std::string digit(1, static_cast<char>('0' + d));
      t.push_back({"Digit" + digit, {digit}, position("AE", d == 0 ? 10 : d), static_cast<KeySym>(XK_0 + d)});
    }
    for (int f = 1; f <= 24; ++f)
      t.push_back({"F" + std::to_string(f), {}, position("FK", f), static_cast<KeySym>(XK_F1 + (f - 1))});
    const KeyInfo named[] = {
        {"Space", {}, "SPCE", XK_space},
        {"Enter", {"return"}, "RTRN", XK_Return},
        {"Tab", {}, "TAB", XK_Tab},
        {"Escape", {"esc"}, "ESC", XK_Escape},
        {"Backspace", {}, "BKSP", XK_BackSpace},
        {"Delete", {"del"}, "DELE", XK_Delete},
        {"Insert", {}, "INS", XK_Insert},
        {"Home", {}, "HOME", XK_Home},
        {"End", {}, "END", XK_End},
        {"PageUp", {}, "PGUP", XK_Page_Up},
        {"PageDown", {}, "PGDN", XK_Page_Down},
        {"ArrowUp", {"up"}, "UP", XK_Up},
        {"ArrowDown", {"down"}, "DOWN", XK_Down},
        {"ArrowLeft", {"left"}, "LEFT", XK_Left},
        {"ArrowRight", {"right"}, "RGHT", XK_Right},
        {"Comma", {}, "AB08", XK_comma},
        {"Period", {}, "AB09", XK_period},
        {"Slash", {}, "AB10", XK_slash},
        {"Backslash", {}, "BKSL", XK_backslash},
        {"Semicolon", {}, "AC10", XK_semicolon},
        {"Quote", {}, "AC11", XK_apostrophe},
        {"BracketLeft", {}, "AD11", XK_bracketleft},
        {"BracketRight", {}, "AD12", XK_bracketright},
        {"Minus", {}, "AE11", XK_minus},
        {"Equal", {}, "AE12", XK_equal},
        {"Backquote", {}, "TLDE", XK_grave},
    };
    for (const KeyInfo& k : named) t.push_back(k);
    return t;
  }();
  return table;
}

const KeyInfo* key_info(uint32_t key) {
  const auto& table = key_table();
  if (key == 0 || key > table.size()) return nullptr;
  return &table[key - 1];
}

std::optional<uint32_t> key_of(const std::string& lowered) {
  const auto& table = key_table();
  for (size_t i = 0; i < table.size(); ++i) {
    if (lower(table[i].name) == lowered) return static_cast<uint32_t>(i + 1);
    for (const std::string& alias : table[i].aliases)
      if (alias == lowered) return static_cast<uint32_t>(i + 1);
  }
  return std::nullopt;
}

std::optional<uint32_t> modifier_of(const std::string& lowered) {
  static const std::pair<const char*, uint32_t> names[] = {
      {"control", kModControl}, {"ctrl", kModControl},  {"commandorcontrol", kModControl},
      {"cmdorctrl", kModControl}, {"alt", kModAlt},     {"option", kModAlt},
      {"shift", kModShift},     {"super", kModSuper},   {"meta", kModSuper},
      {"command", kModSuper},   {"cmd", kModSuper},     {"win", kModSuper},
  };
  for (const auto& [name, bit] : names)
    if (lowered == name) return bit;
  return std::nullopt;
}

}  // namespace

Hotkey make_hotkey(uint32_t modifiers, uint32_t key) { return Hotkey{modifiers, key, (key << 8) | modifiers}; }

Result<Hotkey> parse_accelerator(std::string_view text) {
  if (text.empty()) return err("tom tangentkombination");
  uint32_t modifiers = 0;
  std::optional<uint32_t> key;
  size_t start = 0;
  for (;;) {
    size_t plus = text.find('+', start);
    std::string_view token = text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
    std::string lowered = lower(token);
    if (token.empty()) return err("tomt led i «" + std::string(text) + "»");
    if (auto bit = modifier_of(lowered)) {
      if (key) return err("modifieraren «" + std::string(token) + "» står efter tangenten");
      if (modifiers & *bit) return err("modifieraren «" + std::string(token) + "» står två gånger");
      modifiers |= *bit;
    } else if (auto k = key_of(lowered)) {
      if (key) return err("två tangenter i «" + std::string(text) + "»");
      key = *k;
    } else {
      return err("okänt namn «" + std::string(token) + "»");
    }
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  if (!key) return err("ingen tangent i «" + std::string(text) + "»");
  return make_hotkey(modifiers, *key);
}

std::string_view key_name(uint32_t key) {
  const KeyInfo* info = key_info(key);
  return info ? std::string_view(info->name) : std::string_view();
}

std::string accelerator_text(const Hotkey& hotkey) {
  std::string out;
  static const std::pair<uint32_t, const char*> order[] = {
      {kModControl, "Control"}, {kModAlt, "Alt"}, {kModShift, "Shift"}, {kModSuper, "Super"}};
  for (const auto& [bit, name] : order) {
    if (hotkey.modifiers & bit) {
      out += name;
      out += '+';
    }
  }
  out += key_name(hotkey.key);
  return out;
}

// --- The grabber --------------------------------------------------------------

namespace {

// Collects the X errors of one display while a batch of requests is synced.
// Xlib's error handler is process-wide: errors of other displays go on to the
// handler that was there before (GTK's, in the application).
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display) {
    display_ = display;
    code_ = 0;
    previous_ = XSetErrorHandler(&ErrorTrap::on_error);
  }
  ~ErrorTrap() {
    XSetErrorHandler(previous_);
    display_ = nullptr;
  }
  // Waits until the server has handled every request sent so far; the first
  // error among them, or 0.
  int sync() {
    XSync(display_, False);
    return code_;
  }

 private:
  static int on_error(Display* display, XErrorEvent* event) {
    if (display == display_) {
      if (code_ == 0) code_ = event->error_code;
      return 0;
    }
    return previous_ ? previous_(display, event) : 0;
  }

  // One trap at a time: every grabber runs on the main context's thread.
  static inline Display* display_ = nullptr;
  static inline int code_ = 0;
  static inline XErrorHandler previous_ = nullptr;
};

std::string error_text(Display* display, int code) {
  char buf[256] = {0};
  XGetErrorText(display, code, buf, sizeof buf);
  return buf[0] ? std::string(buf) : "felkod " + std::to_string(code);
}

// The X modifier masks that stand for the program's modifiers and for the
// lock keys on this server, read from its modifier mapping.
struct ModifierMasks {
  unsigned int alt = Mod1Mask;
  unsigned int super = Mod4Mask;
  unsigned int num_lock = 0;
  unsigned int scroll_lock = 0;
};

ModifierMasks read_masks(Display* display) {
  ModifierMasks m;
  auto mask_of = [display](KeySym a, KeySym b) {
    return XkbKeysymToModifiers(display, a) | XkbKeysymToModifiers(display, b);
  };
  if (unsigned int alt = mask_of(XK_Alt_L, XK_Alt_R)) m.alt = alt;
  if (unsigned int super = mask_of(XK_Super_L, XK_Super_R)) m.super = super;
  m.num_lock = XkbKeysymToModifiers(display, XK_Num_Lock);
  m.scroll_lock = XkbKeysymToModifiers(display, XK_Scroll_Lock);
  return m;
}

// The key at the XKB position `name`, through the keymap's names and aliases.
KeyCode keycode_at(Display* display, const std::string& name) {
  XkbDescPtr desc = XkbGetMap(display, 0, XkbUseCoreKbd);
  if (!desc) return 0;
  KeyCode found = 0;
  if (XkbGetNames(display, XkbKeyNamesMask | XkbKeyAliasesMask, desc) == Success && desc->names) {
    char want[XkbKeyNameLength + 1] = {0};
    std::strncpy(want, name.c_str(), XkbKeyNameLength);
    for (int i = 0; i < desc->names->num_key_aliases; ++i) {
      if (std::strncmp(desc->names->key_aliases[i].alias, want, XkbKeyNameLength) == 0) {
        std::strncpy(want, desc->names->key_aliases[i].real, XkbKeyNameLength);
        break;
      }
    }
    for (int kc = desc->min_key_code; kc <= desc->max_key_code && desc->names->keys; ++kc) {
      if (std::strncmp(desc->names->keys[kc].name, want, XkbKeyNameLength) == 0) {
        found = static_cast<KeyCode>(kc);
        break;
      }
    }
  }
  XkbFreeKeyboard(desc, 0, True);
  return found;
}

struct Grab {
  Hotkey hotkey;
  KeyCode keycode = 0;
  unsigned int mods = 0;      // the combination's X modifiers
  unsigned int relevant = 0;  // the modifiers a press is compared on
  std::vector<unsigned int> locks;  // lock-key states grabbed besides
  bool down = false;
};

}  // namespace

struct HotkeyGrabber::Impl {
  Handler handler;
  std::optional<std::string> display_name;
  Display* display = nullptr;
  GSource* source = nullptr;
  std::vector<Grab> grabs;

  // The watch on the connection. Xlib reads ahead: a reply awaited in XSync
  // can bring events into its queue without the socket staying readable, so
  // the queue is looked at before every poll, as GDK does for its own.
  struct Source {
    GSource base;
    Impl* impl;
    GPollFD poll;
  };

  static gboolean prepare(GSource* s, gint* timeout) {
    *timeout = -1;
    return XEventsQueued(reinterpret_cast<Source*>(s)->impl->display, QueuedAlready) > 0;
  }
  static gboolean check(GSource* s) {
    auto* src = reinterpret_cast<Source*>(s);
    if (src->poll.revents & (G_IO_IN | G_IO_HUP | G_IO_ERR)) return XPending(src->impl->display) > 0;
    return XEventsQueued(src->impl->display, QueuedAlready) > 0;
  }
  static gboolean dispatch(GSource* s, GSourceFunc, gpointer) {
    reinterpret_cast<Source*>(s)->impl->drain();
    return G_SOURCE_CONTINUE;
  }

  Status open();
  void close();
  void drain();
};

Status HotkeyGrabber::Impl::open() {
  if (display) return {};
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  bool on_wayland = wayland && *wayland;
  std::string name;
  if (display_name) {
    name = *display_name;
  } else if (const char* env = std::getenv("DISPLAY"); env && *env) {
    name = env;
  } else if (on_wayland) {
    return err("globala kortkommandon kräver en X11-skärm, men skrivbordet kör Wayland: "
               "WAYLAND_DISPLAY är satt och DISPLAY saknas");
  } else {
    return err("globala kortkommandon kräver en X11-skärm, men DISPLAY är inte satt");
  }
  display = XOpenDisplay(name.c_str());
  if (!display) {
    return err("X11-skärmen «" + name + "» går inte att öppna" +
               (on_wayland ? " (skrivbordet kör Wayland)" : ""));
  }
  // Without this a held key repeats as release-press pairs; with it only the
  // presses repeat, and those are dropped below.
  Bool supported = False;
  XkbSetDetectableAutoRepeat(display, True, &supported);

  static GSourceFuncs funcs = {&Impl::prepare, &Impl::check, &Impl::dispatch, nullptr, nullptr, nullptr};
  source = g_source_new(&funcs, sizeof(Source));
  auto* src = reinterpret_cast<Source*>(source);
  src->impl = this;
  src->poll.fd = ConnectionNumber(display);
  src->poll.events = G_IO_IN | G_IO_HUP | G_IO_ERR;
  src->poll.revents = 0;
  g_source_add_poll(source, &src->poll);
  g_source_set_name(source, "vimra-hotkeys");
  g_source_attach(source, nullptr);
  return {};
}

void HotkeyGrabber::Impl::close() {
  if (source) {
    g_source_destroy(source);
    g_source_unref(source);
    source = nullptr;
  }
  if (display) {
    // Closing the connection ends its grabs on the server as well.
    XCloseDisplay(display);
    display = nullptr;
  }
  grabs.clear();
}

void HotkeyGrabber::Impl::drain() {
  std::vector<std::pair<Hotkey, HotkeyState>> happened;
  while (XPending(display) > 0) {
    XEvent ev;
    XNextEvent(display, &ev);
    if (ev.type == KeyPress) {
      for (Grab& g : grabs) {
        if (g.keycode != ev.xkey.keycode || (ev.xkey.state & g.relevant) != g.mods) continue;
        if (!g.down) happened.emplace_back(g.hotkey, HotkeyState::Pressed);  // else a repeat
        g.down = true;
        break;
      }
    } else if (ev.type == KeyRelease) {
      // The modifiers may be let go first; the key decides.
      for (Grab& g : grabs) {
        if (g.keycode != ev.xkey.keycode || !g.down) continue;
        g.down = false;
        happened.emplace_back(g.hotkey, HotkeyState::Released);
      }
    } else if (ev.type == MappingNotify) {
      XRefreshKeyboardMapping(&ev.xmapping);
    }
  }
  // The handler runs after the queue is read, so it may grab and ungrab.
  for (const auto& [hotkey, state] : happened) handler(hotkey, state);
}

HotkeyGrabber::HotkeyGrabber(Handler handler, std::optional<std::string> display)
    : impl_(std::make_unique<Impl>()) {
  impl_->handler = std::move(handler);
  impl_->display_name = std::move(display);
}

HotkeyGrabber::~HotkeyGrabber() {
  if (impl_->display) {
    for (const Grab& g : impl_->grabs) (void)ungrab(g.hotkey);
  }
  impl_->close();
}

Status HotkeyGrabber::grab(const Hotkey& hotkey) {
  for (const Grab& g : impl_->grabs)
    if (g.hotkey == hotkey) return {};
  const KeyInfo* info = key_info(hotkey.key);
  if (!info) return err("okänd tangent nummer " + std::to_string(hotkey.key));
  if (Status opened = impl_->open(); !opened) return opened;
  Display* display = impl_->display;

  Grab g;
  g.hotkey = hotkey;
  g.keycode = keycode_at(display, info->xkb);
  if (g.keycode == 0) g.keycode = XKeysymToKeycode(display, info->keysym);
  if (g.keycode == 0) return err("tangenten " + info->name + " finns inte på tangentbordet");

  ModifierMasks masks = read_masks(display);
  if (hotkey.modifiers & kModShift) g.mods |= ShiftMask;
  if (hotkey.modifiers & kModControl) g.mods |= ControlMask;
  if (hotkey.modifiers & kModAlt) g.mods |= masks.alt;
  if (hotkey.modifiers & kModSuper) g.mods |= masks.super;
  g.relevant = ShiftMask | ControlMask | masks.alt | masks.super;

  // Every combination of the lock keys that are not part of the shortcut.
  std::vector<unsigned int> lock_bits;
  for (unsigned int bit : {static_cast<unsigned int>(LockMask), masks.num_lock, masks.scroll_lock})
    if (bit && !(bit & g.relevant) &&
        std::find(lock_bits.begin(), lock_bits.end(), bit) == lock_bits.end())
      lock_bits.push_back(bit);
  for (unsigned int set = 0; set < (1u << lock_bits.size()); ++set) {
    unsigned int locks = 0;
    for (size_t i = 0; i < lock_bits.size(); ++i)
      if (set & (1u << i)) locks |= lock_bits[i];
    g.locks.push_back(locks);
  }

  Window root = DefaultRootWindow(display);
  int code;
  {
    ErrorTrap trap(display);
    for (unsigned int locks : g.locks)
      XGrabKey(display, g.keycode, g.mods | locks, root, False, GrabModeAsync, GrabModeAsync);
    code = trap.sync();
    if (code != 0) {
      // Some of the states may have been taken; give them back. An ungrab
      // never touches another client's grab.
      for (unsigned int locks : g.locks) XUngrabKey(display, g.keycode, g.mods | locks, root);
      trap.sync();
    }
  }
  if (code == BadAccess)
    return err("X-servern svarade BadAccess: en annan klient har redan tagit " + accelerator_text(hotkey));
  if (code != 0)
    return err("X-servern tog inte " + accelerator_text(hotkey) + ": " + error_text(display, code));
  impl_->grabs.push_back(std::move(g));
  return {};
}

Status HotkeyGrabber::ungrab(const Hotkey& hotkey) {
  auto it = std::find_if(impl_->grabs.begin(), impl_->grabs.end(),
                         [&](const Grab& g) { return g.hotkey == hotkey; });
  if (it == impl_->grabs.end()) return err(accelerator_text(hotkey) + " är inte tagen här");
  Grab g = std::move(*it);
  impl_->grabs.erase(it);
  Display* display = impl_->display;
  Window root = DefaultRootWindow(display);
  ErrorTrap trap(display);
  for (unsigned int locks : g.locks) XUngrabKey(display, g.keycode, g.mods | locks, root);
  if (int code = trap.sync(); code != 0)
    return err("X-servern släppte inte " + accelerator_text(hotkey) + ": " + error_text(display, code));
  return {};
}

}  // namespace vimra::platform
