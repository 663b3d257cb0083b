#include "auth/browser.h"

#include "platform/opener.h"

namespace vimra::auth {

namespace {

class SystemBrowser final : public Browser {
 public:
  Status open(const std::string& url) override {
    Status opened = platform::open_uri(url);
    if (opened) return opened;
    // GIO answers "Operation not supported" when the desktop names no
    // program for the address: the user is told what is missing instead.
    if (!platform::has_default_handler("https")) return err(kNoDefaultBrowser);
    // The opener names the address; the cause alone is enough here.
    const std::string& text = opened.error();
    std::string prefix = "kan inte öppna " + url + ": ";
    return err(text.rfind(prefix, 0) == 0 ? text.substr(prefix.size()) : text);
  }
};

}  // namespace

std::shared_ptr<Browser> system_browser() { return std::make_shared<SystemBrowser>(); }

}  // namespace vimra::auth
