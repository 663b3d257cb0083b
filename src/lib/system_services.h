// The shell services that reach the system for the page: start at log-on,
// restart of the process, and the native dialogs.
#pragma once

#include <string>
#include <vector>

#include "shell/app.h"

namespace vimra::lib {

// Start at log-on with `args` on the command line ("--autostart").
shell::Service autostart_service(std::vector<std::string> args);
// Restarts the program: the same executable with the same arguments.
shell::Service process_service();
// Message, question, open-file and save-file dialogs; its page script makes
// window.alert a native message box and window.confirm a native question
// whose answer arrives as a promise.
shell::Service dialog_service();

}  // namespace vimra::lib
