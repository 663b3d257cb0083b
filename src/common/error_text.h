// Short Swedish causes for the system's own error numbers.
//
// A text the user can meet is a Swedish statement, a colon and the cause; the
// C library's descriptions ("No space left on device") are English, so every
// place that turns an errno into part of such a text goes through
// system_error_text. The common numbers have a cause of their own; any other
// is named by its number, and the C library's description of it goes to the
// native log, where whoever looks into it finds the detail.
#pragma once

#include <string>

namespace vimra {

// The cause for the error number `e` ("disken är full", "åtkomst nekad", …).
std::string system_error_text(int e);

}  // namespace vimra
