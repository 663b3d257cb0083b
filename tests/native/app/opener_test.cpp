// Which addresses the page may hand to the system.
#include <gtest/gtest.h>

#include "lib/opener_service.h"

namespace vimra::lib {
namespace {

TEST(Opener, OnlyWebMailAndTelephoneAddresses) {
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://example.org/a?b#c", true}, {"http://example.org", true}, {"HTTPS://EXAMPLE.ORG", true},
      {"mailto:someone@example.org", true}, {"tel:+46701234567", true},
      {"https:example.org", false},      {"https://", false},          {"mailto:", false},
      {"file:///etc/passwd", false},     {"javascript:alert(1)", false}, {"app://localhost/", false},
      {"ftp://example.org", false},      {"example.org", false},       {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(opener_allows_url(c.url), c.allowed) << c.url;
}

}  // namespace
}  // namespace vimra::lib
