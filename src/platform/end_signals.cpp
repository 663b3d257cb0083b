#include "platform/end_signals.h"

#include <glib-unix.h>

#include <csignal>
#include <memory>

namespace vimra::platform {

void watch_end_signals(std::function<void()> handler) {
  // Lives as long as the process: the sources are never removed.
  auto* kept = new std::function<void()>(std::move(handler));
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
    g_unix_signal_add(
        signal,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_CONTINUE;
        },
        kept);
  }
}

}  // namespace vimra::platform
