// The opener service: hands web, mail and telephone addresses to the system.
#pragma once

#include "shell/app.h"

namespace vimra::lib {

// Schemes the page may hand to the system.
bool opener_allows_url(std::string_view url);

shell::Service opener_service();

}  // namespace vimra::lib
