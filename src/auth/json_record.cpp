#include "auth/json_record.h"

#include <set>

namespace vimra::auth {

using shell::Json;

namespace {

// "[json.exception.parse_error.101] parse error at …" -> "parse error at …".
std::string reader_text(const std::exception& e) {
  std::string text = e.what();
  if (!text.empty() && text[0] == '[') {
    size_t close = text.find("] ");
    if (close != std::string::npos) text.erase(0, close + 2);
  }
  // The reader quotes the text it last read, which may be part of a token.
  // It is the last clause but for an optional "; expected …".
  size_t quoted = text.find("; last read: '");
  if (quoted != std::string::npos) {
    size_t expected = text.find("'; expected ", quoted + 14);
    text.erase(quoted, expected == std::string::npos ? std::string::npos : expected + 1 - quoted);
  }
  return text;
}

std::string kind_of(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer: return "integer `" + v.dump() + "`";
    case Json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case Json::value_t::string: return "string";
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

// Thrown by the reader's callback at the first part nested deeper than the
// shell allows; the reader stops there.
struct TooDeep {};

// Whether a part at `depth` (0: the outermost value) lies beyond the nesting
// the program keeps. Levels are counted as for the page's messages: an array
// holding a number is two.
bool too_deep(int depth) { return static_cast<size_t>(depth) >= shell::kMaxJsonNesting; }

}  // namespace

Result<Json> read_json_value(std::string_view text) {
  // The reader would skip a byte-order mark; a document must not begin with one.
  if (text.substr(0, 3) == "\xEF\xBB\xBF")
    return err("parse error at line 1, column 1: a byte-order mark is not allowed before the value");
  // The value goes on to the page: copying and writing it out recurse once a
  // level, so an answer nested thousands deep is refused here.
  try {
    return Json::parse(text.begin(), text.end(), [](int depth, Json::parse_event_t, Json&) {
      if (too_deep(depth)) throw TooDeep{};
      return true;
    });
  } catch (const TooDeep&) {
    return err(shell::too_deep_error());
  } catch (const std::exception& e) {
    return err(reader_text(e));
  }
}

Result<Json> read_record(std::string_view text, const char* record_name, const std::vector<Field>& fields) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF")
    return err("parse error at line 1, column 1: a byte-order mark is not allowed before the value");
  std::set<std::string> known;
  for (const Field& f : fields) known.insert(f.name);
  std::set<std::string> seen;
  std::string duplicate;
  Json doc;
  try {
    doc = Json::parse(
        text.begin(), text.end(),
        [&](int depth, Json::parse_event_t event, Json& parsed) {
          if (too_deep(depth)) throw TooDeep{};
          if (event == Json::parse_event_t::key && depth == 1 && parsed.is_string()) {
            const std::string& key = parsed.get_ref<const std::string&>();
            if (known.count(key) && !seen.insert(key).second && duplicate.empty()) duplicate = key;
          }
          return true;
        });
  } catch (const TooDeep&) {
    return err(shell::too_deep_error());
  } catch (const std::exception& e) {
    return err(reader_text(e));
  }
  if (!doc.is_object()) return err("invalid type: " + kind_of(doc) + ", expected " + record_name);
  if (!duplicate.empty()) return err("duplicate field `" + duplicate + "`");

  Json out = Json::object();
  for (const Field& f : fields) {
    auto it = doc.find(f.name);
    bool present = it != doc.end();
    switch (f.kind) {
      case FieldKind::Text:
        if (!present) return err(std::string("missing field `") + f.name + "`");
        if (!it->is_string())
          return err("invalid type: " + kind_of(*it) + ", expected a string (field `" + f.name + "`)");
        out[f.name] = *it;
        break;
      case FieldKind::OptionalText:
        if (!present || it->is_null()) break;
        if (!it->is_string())
          return err("invalid type: " + kind_of(*it) + ", expected a string (field `" + f.name + "`)");
        out[f.name] = *it;
        break;
      case FieldKind::OptionalObject:
        if (!present || it->is_null()) break;
        if (!it->is_object())
          return err("invalid type: " + kind_of(*it) + ", expected a map (field `" + f.name + "`)");
        out[f.name] = *it;
        break;
      case FieldKind::Unsigned:
        if (!present) return err(std::string("missing field `") + f.name + "`");
        if (!it->is_number_unsigned() && !(it->is_number_integer() && it->get<int64_t>() >= 0))
          return err("invalid type: " + kind_of(*it) + ", expected u64 (field `" + f.name + "`)");
        out[f.name] = *it;
        break;
    }
  }
  return out;
}

}  // namespace vimra::auth
