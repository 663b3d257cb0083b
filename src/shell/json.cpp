#include "shell/json.h"

namespace vimra::shell {

Json parse_outside_json(std::string_view text, bool& too_deep, size_t max_depth) {
  too_deep = false;
  // nlohmann's parser keeps its own stack; only the value it builds would
  // nest, and the callback keeps that shallow.
  auto keep = [&](int depth, Json::parse_event_t, Json&) {
    if (static_cast<size_t>(depth) < max_depth) return true;  // depth 0: the outermost value
    too_deep = true;
    return false;
  };
  return Json::parse(text.begin(), text.end(), keep, /*allow_exceptions=*/false);
}

std::string too_deep_error(size_t max_depth) { return "nästlat djupare än " + std::to_string(max_depth) + " nivåer"; }

}  // namespace vimra::shell
