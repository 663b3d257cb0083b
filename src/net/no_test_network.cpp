// Release builds: requests go where their address says.
#include "net/http.h"
#include "net/test_network.h"

namespace vimra::net {

Result<SoupSession*> test_route(SoupMessage*, const std::string&, const std::string&, int) {
  return static_cast<SoupSession*>(nullptr);
}

bool test_network_built_in() { return false; }

}  // namespace vimra::net
