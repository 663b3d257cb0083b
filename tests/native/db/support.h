// Helpers of the database tests: private temporary folders, whole files as
// bytes, and a database file brought up to a migration list.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "db/connection.h"
#include "db/migrations.h"

namespace vimra::db::test {

// A fresh folder under the system's temporary folder, removed with everything
// in it at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vimra-db-XXXXXX").string();
    if (!mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline std::string file_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string hex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// The first `count` migrations of Vimra's list.
inline std::vector<Migration> first_migrations(size_t count) {
  auto list = vimra_migrations();
  list.resize(count);
  return list;
}

// Opens `file` and brings it up to `list`; fails the test when either fails.
inline Connection migrated(const std::filesystem::path& file, std::vector<Migration> list = vimra_migrations()) {
  auto c = Connection::open(file);
  if (!c) {
    ADD_FAILURE() << c.error();
    std::abort();
  }
  Status s = migrate(*c, std::move(list));
  EXPECT_TRUE(s.ok()) << s.error();
  return std::move(*c);
}

// Rows of `sql` (no values) as compact JSON text.
inline std::string rows_of(Connection& c, const std::string& sql) {
  auto rows = c.select(sql, Json::array());
  if (!rows) return "fel: " + rows.error();
  return shell::dump_json(*rows);
}

}  // namespace vimra::db::test
