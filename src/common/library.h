// A shared library opened at its first use instead of being linked: its
// libraries are then not mapped, nor their constructors run, at the program's
// start. The library's own headers give the functions' types.
#pragma once

#include <dlfcn.h>

namespace vimra {

// Opens `soname` with its symbols kept local, so that they never stand in for
// the program's own or another library's; null when it cannot be opened
// (dlerror() says why).
inline void* open_library(const char* soname) { return dlopen(soname, RTLD_NOW | RTLD_LOCAL); }

// Sets `into` to the function `name` of `library`; false when it has none.
template <typename F>
bool take_function(void* library, const char* name, F& into) {
  into = reinterpret_cast<F>(dlsym(library, name));
  return into != nullptr;
}

}  // namespace vimra
