#include "auth/json_record.h"

#include <cstdio>
#include <set>

namespace vimra::auth {

using shell::Json;

namespace {

// The reader's own description, for the log: "[json.exception.parse_error.101]
// parse error at …" without its tag and without the text it last read, which
// may be part of a token.
std::string reader_words(const std::exception& e) {
  std::string text = e.what();
  if (!text.empty() && text[0] == '[') {
    size_t close = text.find("] ");
    if (close != std::string::npos) text.erase(0, close + 2);
  }
  // It is the last clause but for an optional "; expected …".
  size_t quoted = text.find("; last read: '");
  if (quoted != std::string::npos) {
    size_t expected = text.find("'; expected ", quoted + 14);
    text.erase(quoted, expected == std::string::npos ? std::string::npos : expected + 1 - quoted);
  }
  return text;
}

// What the user reads for a text that is not JSON: where the reader stopped.
// The reader's words go to the native log.
std::string not_json(const std::string& words) {
  std::fprintf(stderr, "[varning] JSON-läsaren: %s\n", words.c_str());
  std::string text = "inte giltig JSON";
  unsigned line = 0, column = 0;
  size_t at = words.find("at line ");
  if (at != std::string::npos && std::sscanf(words.c_str() + at, "at line %u, column %u", &line, &column) == 2)
    text += " (rad " + std::to_string(line) + ", kolumn " + std::to_string(column) + ")";
  return text;
}

constexpr const char* kByteOrderMark = "inte giltig JSON (rad 1, kolumn 1): ett BOM-tecken står före värdet";

std::string kind_of(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return v.get<bool>() ? "sanningsvärdet `true`" : "sanningsvärdet `false`";
    case Json::value_t::number_integer: return "heltalet `" + v.dump() + "`";
    case Json::value_t::number_unsigned: return "heltalet `" + v.dump() + "`";
    case Json::value_t::number_float: return "decimaltalet `" + v.dump() + "`";
    case Json::value_t::string: return "en text";
    case Json::value_t::array: return "en lista";
    case Json::value_t::object: return "ett objekt";
    default: return "ett värde";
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
    return err(kByteOrderMark);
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
    return err(not_json(reader_words(e)));
  }
}

Result<Json> read_record(std::string_view text, const char* record_name, const std::vector<Field>& fields) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF")
    return err(kByteOrderMark);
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
    return err(not_json(reader_words(e)));
  }
  if (!doc.is_object()) return err("fel form: " + kind_of(doc) + " i stället för " + record_name);
  if (!duplicate.empty()) return err("fältet `" + duplicate + "` finns två gånger");

  Json out = Json::object();
  for (const Field& f : fields) {
    auto it = doc.find(f.name);
    bool present = it != doc.end();
    switch (f.kind) {
      case FieldKind::Text:
        if (!present) return err(std::string("fältet `") + f.name + "` saknas");
        if (!it->is_string())
          return err("fel typ: " + kind_of(*it) + " i stället för en text (fältet `" + f.name + "`)");
        out[f.name] = *it;
        break;
      case FieldKind::OptionalText:
        if (!present || it->is_null()) break;
        if (!it->is_string())
          return err("fel typ: " + kind_of(*it) + " i stället för en text (fältet `" + f.name + "`)");
        out[f.name] = *it;
        break;
      case FieldKind::OptionalObject:
        if (!present || it->is_null()) break;
        if (!it->is_object())
          return err("fel typ: " + kind_of(*it) + " i stället för ett objekt (fältet `" + f.name + "`)");
        out[f.name] = *it;
        break;
      case FieldKind::Unsigned:
        if (!present) return err(std::string("fältet `") + f.name + "` saknas");
        if (!it->is_number_unsigned() && !(it->is_number_integer() && it->get<int64_t>() >= 0))
          return err("fel typ: " + kind_of(*it) + " i stället för ett heltal från 0 och uppåt (fältet `" + f.name + "`)");
        out[f.name] = *it;
        break;
    }
  }
  return out;
}

}  // namespace vimra::auth
