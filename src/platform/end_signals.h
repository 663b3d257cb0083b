// The signals that ask a desktop program to end: SIGTERM (a log-out, a
// shut-down, `kill`), SIGHUP (the terminal or session went away) and SIGINT
// (Ctrl+C). Watched from the GLib main context, so the handler runs on the
// event loop like any other event, never inside the signal itself.
#pragma once

#include <functional>

namespace vimra::platform {

// From now on each of the three signals calls `handler` on the main loop
// instead of ending the process. Call once, from the loop's thread.
void watch_end_signals(std::function<void()> handler);

}  // namespace vimra::platform
