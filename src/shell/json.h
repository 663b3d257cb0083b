// The JSON type of the page bridge. Key order is kept as written, so records
// reach the page with their fields in the order the code lists them.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace vimra::shell {
using Json = nlohmann::ordered_json;

// How deeply arrays and objects may nest in text from outside (a page's
// message). Copying a value recurses once per level, so a message nested
// tens of thousands deep would end the process; no real one comes near this.
inline constexpr size_t kMaxJsonNesting = 256;

// Parses JSON text from outside without recursing on its nesting. Arrays and
// objects deeper than `max_depth` are not kept and `too_deep` is set: the
// caller refuses the message, yet may still read its shallow members (an id
// to answer to). Discarded (is_discarded()) when the text is no JSON.
Json parse_outside_json(std::string_view text, bool& too_deep, size_t max_depth = kMaxJsonNesting);

// "nästlat djupare än 256 nivåer"
std::string too_deep_error(size_t max_depth = kMaxJsonNesting);

// Serialises without throwing: text that is not valid UTF-8 is replaced.
inline std::string dump_json(const Json& j) {
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}
}  // namespace vimra::shell
