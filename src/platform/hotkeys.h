// System-wide hotkeys on X11: the accelerator text the page writes, the value
// it parses to, and a grabber that takes such a combination on the X server
// for this process and reports its presses and releases.
//
// Accelerator text: tokens joined by "+", without blanks: zero or more
// modifiers, then exactly one key. Names are compared without regard to case.
//
//   modifiers  Control, Ctrl                     -> Control
//              Alt, Option                       -> Alt
//              Shift                             -> Shift
//              Super, Meta, Command, Cmd, Win    -> Super
//              CommandOrControl, CmdOrCtrl       -> Control (this is not a Mac)
//   keys       KeyA … KeyZ or A … Z; Digit0 … Digit9 or 0 … 9; F1 … F24;
//              Space; Enter, Return; Tab; Escape, Esc; Backspace; Delete, Del;
//              Insert; Home; End; PageUp; PageDown;
//              ArrowUp, Up; ArrowDown, Down; ArrowLeft, Left; ArrowRight, Right;
//              Comma, Period, Slash, Backslash, Semicolon, Quote,
//              BracketLeft, BracketRight, Minus, Equal, Backquote
//
// Key names are physical keys as the page's recorder reports them (the W3C
// key codes, "KeyK", "Digit5", …): the grabber finds the key by its position
// on the keyboard, not by the character the current layout puts on it. Every
// other text (empty, blanks, an empty token, an unknown name, a modifier named
// twice, two keys, no key) does not parse.
//
// The grabber owns a connection of its own to the X server (the one GTK uses,
// named by DISPLAY) and takes each combination with a passive grab on the root
// window, once for every state of CapsLock, NumLock and ScrollLock, so a lit
// lock key does not break the shortcut. Its events are read by a GLib source
// on the default main context: presses and releases arrive on the thread that
// runs that context, which under GTK is the event-loop thread. Every method
// runs on that same thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace vimra::platform {

// Modifier bits of a hotkey.
inline constexpr uint32_t kModShift = 1u << 0;
inline constexpr uint32_t kModControl = 1u << 1;
inline constexpr uint32_t kModAlt = 1u << 2;
inline constexpr uint32_t kModSuper = 1u << 3;

// A parsed accelerator. `key` numbers the key in the table of known keys (its
// canonical name is key_name(key)); `id` is derived from the other two, so two
// texts that name the same modifiers and key give equal values.
struct Hotkey {
  uint32_t modifiers = 0;
  uint32_t key = 0;
  uint32_t id = 0;

  bool operator==(const Hotkey&) const = default;
};

Hotkey make_hotkey(uint32_t modifiers, uint32_t key);

// The value of an accelerator text, or why it is none.
Result<Hotkey> parse_accelerator(std::string_view text);

// The canonical name of a key ("KeyK", "Space", …); empty for an unknown number.
std::string_view key_name(uint32_t key);

// The canonical text of a hotkey: modifiers in the order Control, Alt, Shift,
// Super, then the key, as in "Control+Alt+Space".
std::string accelerator_text(const Hotkey& hotkey);

enum class HotkeyState { Pressed, Released };

class HotkeyGrabber {
 public:
  // Called once for each press of a grabbed combination (a key held down does
  // not repeat it) and once when its key is let go.
  using Handler = std::function<void(const Hotkey&, HotkeyState)>;

  // `display` names the X server; none means DISPLAY from the environment.
  // Nothing is opened here: the connection is made by the first grab.
  explicit HotkeyGrabber(Handler handler, std::optional<std::string> display = std::nullopt);
  // Releases every grab and closes the connection.
  ~HotkeyGrabber();
  HotkeyGrabber(const HotkeyGrabber&) = delete;
  HotkeyGrabber& operator=(const HotkeyGrabber&) = delete;

  // Takes the combination for this process. Fails without a usable X11
  // display, for a key the keyboard does not have, and when another client
  // already holds the combination; then nothing of it stays grabbed. Taking a
  // combination this grabber already holds succeeds and changes nothing.
  Status grab(const Hotkey& hotkey);
  // Gives the combination back. Fails when it was not grabbed here.
  Status ungrab(const Hotkey& hotkey);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vimra::platform
