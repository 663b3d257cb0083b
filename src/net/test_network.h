// The test network's hook into each request (see http.h). Two builds of it
// exist: test_network.cpp (CMake option VIMRA_TEST_NETWORK) and
// no_test_network.cpp, which does nothing, for every release build.
#pragma once

#include <curl/curl.h>

#include <string>

#include "common/result.h"

namespace vimra::net {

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
