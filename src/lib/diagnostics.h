// The diagnostics record a user can copy into a support request.
#pragma once

#include "shell/app.h"

namespace vimra::lib {

// {version, ramverk, webview, os, arch, databas, data}, all texts, in that
// order. A lookup that fails reads "okänt ({cause})" in its own field.
shell::Json felsokningsinfo(shell::App& app);

}  // namespace vimra::lib
