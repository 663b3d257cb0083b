// One strict reader for the small JSON records that come from outside (the
// sign-in configuration file, the token endpoint's answer, the signed-in user):
// the whole text must be one JSON value, the record must be an object, a
// member of the record named twice is refused, every member has one allowed
// type, and unknown members are skipped. Fault texts name the fault in
// Swedish: "fältet `x` saknas", "fältet `x` finns två gånger",
// "fel typ: … i stället för …", and for a text that is not JSON
// "inte giltig JSON (rad …, kolumn …)", the reader's own words going to the
// native log.
//
// A document may nest kMaxJsonNesting (256) levels deep, counted as for the
// page's messages (an array holding a number is two levels); a deeper one is
// refused as "nästlat djupare än 256 nivåer" before any more of it is read.
//
// No fault text ever repeats a text value of the document, so a token in a
// wrongly typed place never reaches a message.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "shell/json.h"

namespace vimra::auth {

enum class FieldKind {
  Text,          // required JSON string
  OptionalText,  // JSON string, null or absent
  Unsigned,      // required non-negative integer (no fraction, no exponent)
  OptionalObject,  // JSON object, null or absent; kept whole
};

struct Field {
  const char* name;
  FieldKind kind;
};

// The record's members that were present and not null, in the order of
// `fields`; or the fault. `record_name` names the expected form
// ("struct TokenResponse").
Result<shell::Json> read_record(std::string_view text, const char* record_name, const std::vector<Field>& fields);

// Reads any one JSON value (the whole text, white space around it allowed);
// the fault is "inte giltig JSON" with the line and column.
Result<shell::Json> read_json_value(std::string_view text);

}  // namespace vimra::auth
