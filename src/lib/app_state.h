// Process-wide values of the application shell.
#pragma once

#include <atomic>

namespace vimra::lib {

// Set when the user quits; from then on closing the main window is not
// turned into hiding it. Never cleared.
inline std::atomic<bool> quitting{false};

}  // namespace vimra::lib
