// Where the sign-in page is shown: the user's default browser, opened through
// the desktop (GIO), never through a shell command line. A test instance built
// with the test network uses a test browser instead, which fetches the
// authorize address from the fakes and delivers the redirect it gets to the
// loopback callback, as a browser would.
#pragma once

#include <memory>
#include <string>

#include "common/result.h"

namespace vimra::auth {

class Browser {
 public:
  virtual ~Browser() = default;
  // Shows `url` and returns at once; the redirect arrives on the listener.
  virtual Status open(const std::string& url) = 0;
};

// The system browser's failure when the desktop has no default web browser.
inline constexpr const char* kNoDefaultBrowser = "ingen webbläsare är vald som standard";

std::shared_ptr<Browser> system_browser();

// The test browser of a test instance (builds with the test network only;
// elsewhere none).
std::shared_ptr<Browser> test_browser(const std::string& identifier);

}  // namespace vimra::auth
