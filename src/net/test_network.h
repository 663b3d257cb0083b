// The test network's hook into each request (see http.h). Two builds of it
// exist: test_network.cpp (CMake option VIMRA_TEST_NETWORK) and
// no_test_network.cpp, which does nothing, for every release build.
#pragma once

#include <libsoup/soup.h>

#include <string>

#include "common/result.h"

namespace vimra::net {

// A session set up as every session of the HTTP client: connections made to
// `remote` when one is given (else where each address says), no proxy, no
// decoding of bodies. Configured here, before its first request, on the
// calling thread; any thread may send through it afterwards.
SoupSession* new_session(GSocketConnectable* remote);

// Whether a test instance's test-network.json asks for the system's browser
// ("browser": "system") in place of the test browser, so that the sign-in
// meets the desktop as it is (one without a default browser, say).
bool test_network_uses_system_browser(const std::string& identifier);

// For a test instance: the session whose connections go to the loopback
// target of `host`:`port`, with `message` trusting the test network's CA
// besides the system's. Null for every other instance (the request goes where
// its address says). An error means the request must not be sent.
Result<SoupSession*> test_route(SoupMessage* message, const std::string& identifier, const std::string& host,
                                int port);

}  // namespace vimra::net
