// Rows written straight to JSON text: for every kind of value the text must be
// byte for byte what the JSON library writes for the same rows as a tree, which
// is what the page has always received.
#include <gtest/gtest.h>

#include "support.h"

namespace vimra::db {
namespace {

class RowsAsText : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = Connection::open(dir_ / "rader.db");
    ASSERT_TRUE(c.ok()) << c.error();
    db_.emplace(std::move(*c));
  }

  // The text and the tree's text of one select; both must succeed.
  void expect_same(const std::string& sql, const Json& values = Json::array()) {
    auto tree = db_->select(sql, values);
    auto text = db_->select_text(sql, values);
    ASSERT_TRUE(tree.ok()) << sql << ": " << tree.error();
    ASSERT_TRUE(text.ok()) << sql << ": " << text.error();
    EXPECT_EQ(*text, shell::dump_json(*tree)) << sql;
  }

  test::TempDir dir_;
  std::optional<Connection> db_;
};

TEST_F(RowsAsText, AreTheTextTheJsonLibraryWritesForTheSameRows) {
  const char* cases[] = {
      // No rows, one row, many rows.
      "SELECT 1 AS a WHERE 0",
      "SELECT 1 AS a",
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) SELECT i, i * 0.5 AS h FROM n",
      // Integers to both ends.
      "SELECT 0 AS a, -1 AS b, 9223372036854775807 AS c, -9223372036854775808 AS d, 4294967296 AS e",
      // Floats: whole, tiny, huge, negative zero, the edges of the plain form, infinities.
      "SELECT 1.0 AS a, 0.1 AS b, -2.5 AS c, 1e-7 AS d, 1.5e300 AS e, -0.0 AS f, 123456789012345.0 AS g,"
      " 1e15 AS h, 1e16 AS i, 0.0001 AS j, 0.00001 AS k, 9e999 AS l, -9e999 AS m, 2.2250738585072014e-308 AS n,"
      " 4.9e-324 AS o, 1.7976931348623157e308 AS p, 9007199254740993.0 AS q, 1/3.0 AS r",
      // Text: empty, Unicode, every control character, quotes, backslashes, DEL.
      "SELECT '' AS a, 'åäö ÅÄÖ' AS b, '👍🏽 漢字 ﻿' AS c, 'a\"b\\c/d' AS e, char(127, 128, 2047, 65535, 1114111) AS f",
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 31)"
      " SELECT i, char(i) AS c, 'x' || char(i) || 'y' AS s FROM n",
      "SELECT CAST(x'61006200' AS TEXT) AS nul",
      // Text that is not valid UTF-8: a stray byte, an overlong form, a
      // surrogate, beyond U+10FFFF, cut short at the end and in the middle.
      "SELECT CAST(x'ff' AS TEXT) AS a, CAST(x'61c0af62' AS TEXT) AS b, CAST(x'eda080' AS TEXT) AS c,"
      " CAST(x'f4908080' AS TEXT) AS d, CAST(x'61e282' AS TEXT) AS e, CAST(x'e2827a22' AS TEXT) AS f,"
      " CAST(x'c3a9ff0a' AS TEXT) AS g",
      // NULL and blobs.
      "SELECT NULL AS a, x'' AS b, x'00017f80ff' AS c, zeroblob(3) AS d",
      // Column names: repeated (the first place keeps the last value), odd, empty-ish.
      "SELECT 1 AS a, 2 AS b, 3 AS a, 4 AS b, 5 AS c",
      "SELECT 1 AS \"na\"\"me\", 2 AS \"rad\nbrytning\", 3 AS \"åäö\", 4 AS \" \", 5",
      // Types mixed within one column.
      "SELECT v FROM (SELECT 1 AS v UNION ALL SELECT 1.5 UNION ALL SELECT 'x' UNION ALL SELECT NULL"
      " UNION ALL SELECT x'01')",
  };
  for (const char* sql : cases) expect_same(sql);

  // Values bound in, and rows of a real table.
  expect_same("SELECT $1 AS a, $2 AS b, $3 AS c", Json::array({"tab\there", 1e21, nullptr}));
  ASSERT_TRUE(db_->exec_script("CREATE TABLE t (i INTEGER, r REAL, s TEXT, b BLOB);"
                               "INSERT INTO t VALUES (1, 1, 'ett', x'01'), (NULL, 2.75, NULL, NULL),"
                               " (-5, -1e-300, 'sista\r\n', x'');")
                  .ok());
  expect_same("SELECT * FROM t");
  expect_same("SELECT *, rowid FROM t ORDER BY rowid DESC");
}

TEST_F(RowsAsText, FailLikeTheTreeDoes) {
  for (const char* sql : {"SELECT * FROM saknas", "SELECT 1; SELECT 2", "BEGIN"}) {
    auto tree = db_->select(sql, Json::array());
    auto text = db_->select_text(sql, Json::array());
    ASSERT_FALSE(tree.ok());
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error(), tree.error()) << sql;
  }
}

}  // namespace
}  // namespace vimra::db
