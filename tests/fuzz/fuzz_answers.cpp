// Answers of Graph, the backend service and the token endpoint, and the app
// registration file, through every reader that takes them. A value a reader
// accepts goes on to the page: it is copied and written out here as the
// bridge does, which must not run out of stack however it nests.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "auth/entra_config.h"
#include "auth/graph.h"
#include "auth/json_record.h"
#include "auth/token_endpoint.h"
#include "shell/json.h"

using vimra::shell::Json;

namespace {

void to_the_page(const Json& value) {
  Json copy = value;
  std::string text = vimra::shell::dump_json(copy);
  bool too_deep = false;
  Json again = vimra::shell::parse_outside_json(text, too_deep);
  if (too_deep || again.is_discarded()) __builtin_trap();  // what was read must read back
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto value = vimra::auth::read_json_value(text)) to_the_page(*value);
  if (auto drive_item = vimra::auth::read_record(text, "struct DriveItem",
                                                 {{"id", vimra::auth::FieldKind::OptionalText},
                                                  {"name", vimra::auth::FieldKind::OptionalText},
                                                  {"webUrl", vimra::auth::FieldKind::OptionalText},
                                                  {"parentReference", vimra::auth::FieldKind::OptionalObject}}))
    to_the_page(*drive_item);
  (void)vimra::auth::parse_token_response(text);
  (void)vimra::auth::parse_me_response(text);
  (void)vimra::auth::parse_entra_config(text);

  // A token endpoint's error answer and a page's message are read without
  // their deep parts.
  bool too_deep = false;
  Json shallow = vimra::shell::parse_outside_json(text, too_deep);
  if (!shallow.is_discarded()) to_the_page(shallow);

  // Headers and paths: Retry-After values and the page's Graph paths.
  (void)vimra::auth::retry_after_seconds(std::string(text));
  (void)vimra::auth::graph_path_check(std::string(text));
  return 0;
}
