/*
 * Scans a directory for names beginning with renderD until one opens; a missing or unreadable
 * directory sets ec, so the answer is false.
 */
#include "platform/render_node.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <system_error>

namespace vimra::platform {

bool has_render_node(const std::filesystem::path& dri) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dri, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind("renderD", 0) != 0) continue;
    // Opening tests real access, which a listed name alone does not prove.
    int fd = ::open(it->path().c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) continue;
    ::close(fd);
    return true;
  }
  return false;
}

}  // namespace vimra::platform
