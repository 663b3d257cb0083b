// The script that every page gets at document start, before its own scripts:
// it defines window.__SHELL__ (the window label, whether the window is
// see-through, invoke, listen, emit).
#pragma once

#include <string>
#include <string_view>

namespace vimra::shell {

// The name of the script message handler that carries bridge calls.
inline constexpr const char* kBridgeHandlerName = "shell";

// `transparent` says whether the window shows what lies behind the page's
// transparent parts (a transparent window on a composited screen); the page
// reads it as __SHELL__.transparent.
std::string bridge_script(std::string_view window_label, bool transparent = false);

// The script that hands one event to a page's listeners.
std::string event_dispatch_script(const std::string& event_json, const std::string& payload_json);

}  // namespace vimra::shell
