// Writing rows as JSON text: keys worked out once per statement, values
// appended column by column, strings copied in runs with a check of their
// UTF-8 on the way.
#include "db/row_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "shell/json.h"

namespace vimra::db {

namespace {

// What a byte asks of the string writer: 0 copy it, 1 escape it, 2 it begins
// (or wrongly continues) a multi-byte sequence.
constexpr std::array<uint8_t, 256> kByteKinds = [] {
  std::array<uint8_t, 256> kinds{};
  for (int b = 0; b < 0x20; ++b) kinds[b] = 1;
  kinds['"'] = 1;
  kinds['\\'] = 1;
  for (int b = 0x80; b < 0x100; ++b) kinds[b] = 2;
  return kinds;
}();

// Length of the well-formed UTF-8 sequence at `p` (at most `left` bytes), or
// 0 when there is none: no overlong forms, no surrogates, nothing above
// U+10FFFF.
size_t utf8_sequence(const unsigned char* p, size_t left) {
  unsigned char lead = p[0];
  auto in = [&](size_t i, unsigned char lo, unsigned char hi) { return i < left && p[i] >= lo && p[i] <= hi; };
  if (lead >= 0xC2 && lead <= 0xDF) return in(1, 0x80, 0xBF) ? 2 : 0;
  if (lead == 0xE0) return in(1, 0xA0, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
  if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF)
    return in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
  if (lead == 0xED) return in(1, 0x80, 0x9F) && in(2, 0x80, 0xBF) ? 3 : 0;
  if (lead == 0xF0) return in(1, 0x90, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
  if (lead >= 0xF1 && lead <= 0xF3) return in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
  if (lead == 0xF4) return in(1, 0x80, 0x8F) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
  return 0;
}

void append_escape(std::string& out, unsigned char c) {
  switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: {
      static const char* digits = "0123456789abcdef";
      char u[6] = {'\\', 'u', '0', '0', digits[c >> 4], digits[c & 15]};
      out.append(u, sizeof u);
    }
  }
}

void append_integer(std::string& out, int64_t v) {
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  out.append(buffer, static_cast<size_t>(end - buffer));
}

void append_float(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  // The JSON library's own shortest round-trip form, so the text is the one
  // its dump gives ("1.0", "0.1", "1e+16").
  std::array<char, 64> buffer;
  char* end = nlohmann::detail::to_chars(buffer.data(), buffer.data() + buffer.size(), v);
  out.append(buffer.data(), static_cast<size_t>(end - buffer.data()));
}

void append_blob(std::string& out, const unsigned char* p, int n) {
  out += '[';
  for (int i = 0; i < n; ++i) {
    if (i > 0) out += ',';
    append_integer(out, p[i]);
  }
  out += ']';
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  const size_t start = out.size();
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  out += '"';
  size_t run = 0;  // first byte not yet written
  for (size_t i = 0; i < n;) {
    uint8_t kind = kByteKinds[p[i]];
    if (kind == 0) {
      ++i;
      continue;
    }
    if (kind == 2) {
      size_t length = utf8_sequence(p + i, n - i);
      if (length == 0) {
        // Invalid UTF-8 is rare enough to leave to the library, whose way of
        // replacing it is the one the page has always seen.
        out.resize(start);
        out += shell::dump_json(shell::Json(std::string(text)));
        return;
      }
      i += length;
      continue;
    }
    out.append(text.data() + run, i - run);
    append_escape(out, p[i]);
    run = ++i;
  }
  out.append(text.data() + run, n - run);
  out += '"';
}

RowText::RowText(sqlite3_stmt* stmt) {
  int columns = sqlite3_column_count(stmt);
  std::vector<std::string> names;
  for (int c = 0; c < columns; ++c) {
    const char* name = sqlite3_column_name(stmt, c);
    names.emplace_back(name ? name : "");
  }
  // A name keeps the place of its first column and the value of its last, as
  // assigning the same key twice does in the JSON library's ordered objects.
  for (int c = 0; c < columns; ++c) {
    bool seen = false;
    for (const Slot& s : slots_) seen = seen || names[static_cast<size_t>(s.column)] == names[static_cast<size_t>(c)];
    if (seen) continue;
    int last = c;
    for (int later = c + 1; later < columns; ++later)
      if (names[static_cast<size_t>(later)] == names[static_cast<size_t>(c)]) last = later;
    std::string key = slots_.empty() ? "{" : ",";
    append_json_string(key, names[static_cast<size_t>(c)]);
    key += ':';
    slots_.push_back({last, std::move(key)});
  }
}

void RowText::append_row(sqlite3_stmt* stmt, std::string& out) const {
  if (slots_.empty()) {
    out += "{}";
    return;
  }
  for (const Slot& s : slots_) {
    out += s.key;
    switch (sqlite3_column_type(stmt, s.column)) {
      case SQLITE_INTEGER:
        append_integer(out, sqlite3_column_int64(stmt, s.column));
        break;
      case SQLITE_FLOAT:
        append_float(out, sqlite3_column_double(stmt, s.column));
        break;
      case SQLITE_TEXT: {
        auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, s.column));
        int bytes = sqlite3_column_bytes(stmt, s.column);
        append_json_string(out, std::string_view(p ? p : "", p ? static_cast<size_t>(bytes) : 0));
        break;
      }
      case SQLITE_BLOB: {
        auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, s.column));
        append_blob(out, p, p ? sqlite3_column_bytes(stmt, s.column) : 0);
        break;
      }
      default:
        out += "null";
    }
  }
  out += '}';
}

}  // namespace vimra::db
