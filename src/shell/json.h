// The JSON type of the page bridge. Key order is kept as written, so records
// reach the page with their fields in the order the code lists them.
#pragma once

#include <nlohmann/json.hpp>

namespace vimra::shell {
using Json = nlohmann::ordered_json;

// Serialises without throwing: text that is not valid UTF-8 is replaced.
inline std::string dump_json(const Json& j) {
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}
}  // namespace vimra::shell
