// The shell's own service groups as the page reaches them: events, windows,
// application information. Operations of a granted group that this platform
// has no use for answer that they are not supported.
#pragma once

#include <string_view>

#include "shell/invoke.h"

namespace vimra::shell {

// Handles "<group>:<operation>" for the shell's own groups; false when the
// group is not one of them.
bool handle_builtin_operation(App& app, Invoke& call, std::string_view group, std::string_view operation);

}  // namespace vimra::shell
