// What the pages of Vimra may call of the shell's services. The application's
// own commands are not part of it: they are open to both windows.
#pragma once

#include <string>
#include <vector>

#include "shell/grant.h"

namespace vimra::config {

// The granted operations by role, in the order they are listed.
const std::vector<std::string>& granted_operations();

// The grant for the two window labels: local pages only; scope 1 for opening
// a path inside the attachment store; the opener's address scope.
shell::CapabilityGrant capability_grant(const std::vector<std::string>& window_labels);

}  // namespace vimra::config
