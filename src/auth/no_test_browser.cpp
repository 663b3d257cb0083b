// Release builds have no test browser.
#include "auth/browser.h"

namespace vimra::auth {

std::shared_ptr<Browser> test_browser(const std::string&) { return nullptr; }

}  // namespace vimra::auth
