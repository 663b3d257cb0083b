/*
 * Fills the caller's buffer by looping over getrandom, since one call may deliver fewer bytes than
 * asked for.
 */
#include "common/random.h"

#include <sys/random.h>

#include <cerrno>

namespace vimra {

bool secure_random(void* out, size_t n) {
  auto* at = static_cast<unsigned char*>(out);
  size_t done = 0;
  while (done < n) {
    ssize_t got = getrandom(at + done, n - done, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    // A zero return sets no errno, so one is supplied for the caller.
    if (got == 0) {
      errno = EIO;
      return false;
    }
    done += static_cast<size_t>(got);
  }
  return true;
}

}  // namespace vimra
