// Result rows written as JSON text straight from SQLite's columns, without a
// JSON tree in between.
//
// Internal to src/db. A list of many rows is mostly this work, so it is done
// once, into one buffer whose text goes to the page as it is. The text is the
// one the JSON library would give for the same rows (see connection.h for
// their shape): objects keyed by column name in select-list order (a name
// that occurs twice keeps its first place and the later column's value),
// integers in decimal, floats in the library's shortest form ("1.0",
// "1e+16", null for an infinity), strings with the library's escapes (", \,
// \b \f \n \r \t, \u00XX for the other control characters), invalid UTF-8
// replaced the way the library replaces it, NULL as null, and a BLOB as a
// list of byte values.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vimra::db {

// A growable byte buffer that is written through a pointer: room is made
// once per value for the most it can take, so the bytes themselves go in
// without a check each. It keeps its room when cleared.
class TextBuffer {
 public:
  void clear() { size_ = 0; }
  std::string_view view() const { return {data_.get(), size_}; }
  size_t capacity() const { return capacity_; }
  void release() {
    data_.reset();
    size_ = capacity_ = 0;
  }

  // The place to write at least `more` bytes; commit() says where writing ended.
  char* room(size_t more) {
    if (capacity_ - size_ < more) grow(size_ + more);
    return data_.get() + size_;
  }
  void commit(char* end) { size_ = static_cast<size_t>(end - data_.get()); }
  void append(std::string_view s);

 private:
  void grow(size_t needed);
  std::unique_ptr<char[]> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// Appends `text` as a JSON string, quotes included.
void append_json_string(TextBuffer& out, std::string_view text);
void append_json_string(std::string& out, std::string_view text);

class RowText {
 public:
  // Reads the column names of `stmt` (prepared; it need not have been stepped yet).
  explicit RowText(sqlite3_stmt* stmt);

  // Appends the current row of `stmt` (the last step answered SQLITE_ROW) as
  // one JSON object.
  void append_row(sqlite3_stmt* stmt, TextBuffer& out) const;

 private:
  struct Slot {
    int column;       // whose value stands under this key
    std::string key;  // `{"name":` for the first key, `,"name":` for the others
  };
  std::vector<Slot> slots_;
};

}  // namespace vimra::db
