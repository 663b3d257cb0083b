// The GTK 3 + WebKitGTK 4.1 backend: one GtkWindow with a WebKitWebView per
// window label, the page files under the "app" scheme, and the bridge as a
// script message handler with reply.
#pragma once

#include <memory>

#include "shell/backend.h"

namespace vimra::shell {

// Creates the backend. Nothing touches the display before init().
std::unique_ptr<Backend> make_gtk_backend();

}  // namespace vimra::shell
