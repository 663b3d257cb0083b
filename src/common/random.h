// Bytes from the kernel's secure random source.
#pragma once

#include <cstddef>

namespace vimra {

// Fills `out` with `n` random bytes, waiting for the source to be seeded and
// going on after an interrupted call; false when the source fails (errno
// says why).
bool secure_random(void* out, size_t n);

}  // namespace vimra
