// Release builds: requests go where their address says.
#include "net/http.h"
#include "net/test_network.h"

namespace vimra::net {

TestNetwork::~TestNetwork() = default;

Status TestNetwork::apply(CURL*, const std::string&) { return {}; }

bool test_network_built_in() { return false; }

}  // namespace vimra::net
