// The script that every page gets at document start, before its own scripts:
// it defines window.__SHELL__ (the window label, whether the window is
// see-through, invoke, listen, emit).
#pragma once

#include <string>
#include <string_view>

namespace vimra::shell {

// The name of the script message handler that carries bridge calls, and of
// the script world, the shell's own, in which alone it exists.
inline constexpr const char* kBridgeHandlerName = "shell";
inline constexpr const char* kBridgeWorldName = "vimra-brygga";

// The DOM events on the page's document that carry a call from the page to
// the gate, and its answer back: "<call number>\n<text>".
inline constexpr const char* kBridgeCallEvent = "vimra-anrop";
inline constexpr const char* kBridgeAnswerEvent = "vimra-svar";

// `transparent` says whether the window shows what lies behind the page's
// transparent parts (a transparent window on a composited screen); the page
// reads it as __SHELL__.transparent.
std::string bridge_script(std::string_view window_label, bool transparent = false);

// The script of the bridge's own world (kBridgeWorldName), for the window's
// top document only: it takes the page's calls and posts each one, with the
// document's origin and whether it is the top document, as an object
// {text, origin, top} to the handler kBridgeHandlerName.
std::string bridge_gate_script();

// The script that hands one event to a page's listeners.
std::string event_dispatch_script(const std::string& event_json, const std::string& payload_json);

}  // namespace vimra::shell
