// The version of our webview window shell.
#pragma once

namespace vimra::shell {
inline constexpr const char* kShellVersion = "1.0.0";
}
