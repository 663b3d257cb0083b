// The test network's hook into each request (see http.h). Two builds of it
// exist: test_network.cpp (CMake option VIMRA_TEST_NETWORK) and
// no_test_network.cpp, which does nothing, for every release build.
#pragma once

#include <curl/curl.h>

#include <string>

#include "common/result.h"

namespace vimra::net {

// Whether a test instance's test-network.json asks for the system's browser
// ("browser": "system") in place of the test browser, so that the sign-in
// meets the desktop as it is (one without a default browser, say).
bool test_network_uses_system_browser(const std::string& identifier);

class TestNetwork {
 public:
  TestNetwork() = default;
  ~TestNetwork();
  TestNetwork(const TestNetwork&) = delete;
  TestNetwork& operator=(const TestNetwork&) = delete;

  // Points `curl` at the loopback targets of a test instance; an error means
  // the request must not be sent. Lives as long as the transfer.
  Status apply(CURL* curl, const std::string& identifier);

 private:
  curl_slist* connect_to_ = nullptr;
  std::string ca_pem_;
};

}  // namespace vimra::net
