// Writing rows as JSON text: keys worked out once per statement, values
// written column by column, strings copied in runs with a check of their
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

// Whether any of the eight bytes at `p` is not plain: below 0x20, a quote, a
// backslash, or 0x80 and above. It may say yes for a word of plain bytes
// (a borrow runs on past the first byte that matches); the byte loop then
// finds nothing, which costs only time.
bool needs_a_look(const unsigned char* p) {
  constexpr uint64_t ones = 0x0101010101010101ull;
  constexpr uint64_t highs = 0x8080808080808080ull;
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  auto zero_byte = [&](uint64_t v) { return (v - ones) & ~v & highs; };
  uint64_t below_space = (w - ones * 0x20) & ~w & highs;
  return ((w & highs) | below_space | zero_byte(w ^ (ones * '"')) | zero_byte(w ^ (ones * '\\'))) != 0;
}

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

char* write_escape(char* d, unsigned char c) {
  *d++ = '\\';
  switch (c) {
    case '"': *d++ = '"'; return d;
    case '\\': *d++ = '\\'; return d;
    case '\b': *d++ = 'b'; return d;
    case '\f': *d++ = 'f'; return d;
    case '\n': *d++ = 'n'; return d;
    case '\r': *d++ = 'r'; return d;
    case '\t': *d++ = 't'; return d;
    default: {
      static const char* digits = "0123456789abcdef";
      *d++ = 'u';
      *d++ = '0';
      *d++ = '0';
      *d++ = digits[c >> 4];
      *d++ = digits[c & 15];
      return d;
    }
  }
}

// The most bytes a string of `n` bytes can take as JSON: every byte escaped
// as \u00XX, and the quotes.
constexpr size_t string_room(size_t n) { return 6 * n + 2; }

// Writes `text` as a JSON string at `d`, which has string_room() bytes, and
// answers where it ended; nullptr when the text is not valid UTF-8.
char* write_json_string(char* d, std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  *d++ = '"';
  size_t run = 0;  // first byte not yet written
  size_t i = 0;
  for (;;) {
    // Eight plain bytes at a time, then byte by byte through the word that
    // holds something to look at.
    while (i + 8 <= n && !needs_a_look(p + i)) i += 8;
    const size_t stop = i + 8 < n ? i + 8 : n;
    while (i < stop && kByteKinds[p[i]] == 0) ++i;
    if (i == n) break;
    if (i == stop) continue;
    if (kByteKinds[p[i]] == 2) {
      size_t length = utf8_sequence(p + i, n - i);
      if (length == 0) return nullptr;
      i += length;
      continue;
    }
    std::memcpy(d, p + run, i - run);
    d += i - run;
    d = write_escape(d, p[i]);
    run = ++i;
  }
  std::memcpy(d, p + run, n - run);
  d += n - run;
  *d++ = '"';
  return d;
}

// Invalid UTF-8 is rare enough to leave to the library, whose way of
// replacing it is the one the page has always seen.
std::string library_string(std::string_view text) { return shell::dump_json(shell::Json(std::string(text))); }

void append_integer(TextBuffer& out, int64_t v) {
  char* d = out.room(24);
  out.commit(std::to_chars(d, d + 24, v).ptr);
}

void append_float(TextBuffer& out, double v) {
  if (!std::isfinite(v)) {
    out.append("null");
    return;
  }
  // The JSON library's own shortest round-trip form, so the text is the one
  // its dump gives ("1.0", "0.1", "1e+16").
  char* d = out.room(64);
  out.commit(nlohmann::detail::to_chars(d, d + 64, v));
}

void append_blob(TextBuffer& out, const unsigned char* p, size_t n) {
  char* d = out.room(4 * n + 2);
  *d++ = '[';
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) *d++ = ',';
    d = std::to_chars(d, d + 3, p[i]).ptr;
  }
  *d++ = ']';
  out.commit(d);
}

}  // namespace

void TextBuffer::append(std::string_view s) {
  char* d = room(s.size());
  std::memcpy(d, s.data(), s.size());
  commit(d + s.size());
}

void TextBuffer::grow(size_t needed) {
  size_t capacity = capacity_ < 4096 ? 4096 : capacity_;
  while (capacity < needed) capacity *= 2;
  std::unique_ptr<char[]> bigger(new char[capacity]);
  if (size_ > 0) std::memcpy(bigger.get(), data_.get(), size_);
  data_ = std::move(bigger);
  capacity_ = capacity;
}

void append_json_string(TextBuffer& out, std::string_view text) {
  char* end = write_json_string(out.room(string_room(text.size())), text);
  if (end) {
    out.commit(end);
  } else {
    out.append(library_string(text));
  }
}

void append_json_string(std::string& out, std::string_view text) {
  std::string written(string_room(text.size()), '\0');
  char* end = write_json_string(written.data(), text);
  if (end) {
    written.resize(static_cast<size_t>(end - written.data()));
    out += written;
  } else {
    out += library_string(text);
  }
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

void RowText::append_row(sqlite3_stmt* stmt, TextBuffer& out) const {
  if (slots_.empty()) {
    out.append("{}");
    return;
  }
  for (const Slot& s : slots_) {
    out.append(s.key);
    // The column's value object itself: one call into the engine per value
    // instead of three. Safe here because a connection is only ever used by
    // one thread at a time.
    sqlite3_value* v = sqlite3_column_value(stmt, s.column);
    switch (sqlite3_value_type(v)) {
      case SQLITE_INTEGER:
        append_integer(out, sqlite3_value_int64(v));
        break;
      case SQLITE_FLOAT:
        append_float(out, sqlite3_value_double(v));
        break;
      case SQLITE_TEXT: {
        auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
        int bytes = sqlite3_value_bytes(v);
        append_json_string(out, std::string_view(p ? p : "", p ? static_cast<size_t>(bytes) : 0));
        break;
      }
      case SQLITE_BLOB: {
        auto* p = static_cast<const unsigned char*>(sqlite3_value_blob(v));
        append_blob(out, p, p ? static_cast<size_t>(sqlite3_value_bytes(v)) : 0);
        break;
      }
      default:
        out.append("null");
    }
  }
  out.append("}");
}

}  // namespace vimra::db
