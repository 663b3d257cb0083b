// Failures that come from the file or the disk reach the user with their
// cause in Swedish (the engine's words go to the log), on real files: a full
// database, a file that may only be read, one locked by another writer and
// one that is not a database at all; and a database that SQLite could only
// open for reading names the file that keeps it from writing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "db/connection.h"
#include "db/pool.h"
#include "db/statement.h"
#include "support.h"

namespace vimra::db {
namespace {

// The failure text of an insert into the log on `c`.
std::string insert_failure(Connection& c) {
  auto r = c.execute("INSERT INTO app_log (at, level, area, message) VALUES ('x', 'info', 'app', $1)",
                     Json::array({std::string(64 * 1024, 'x')}));
  return r ? "ingen felrapport" : r.error();
}

TEST(FailureText, NamesTheCauseInSwedish) {
  struct Case {
    const char* name;
    std::function<std::string(const std::filesystem::path&)> fail;
    const char* text;
  };
  const Case cases[] = {
      {"full",
       [](const std::filesystem::path& file) {
         Connection c = test::migrated(file);
         auto pages = c.select("PRAGMA page_count", Json::array());
         EXPECT_TRUE(c.exec_script("PRAGMA max_page_count = " +
                                   std::to_string((*pages)[0]["page_count"].get<int64_t>())));
         return insert_failure(c);
       },
       "disken är full"},
      {"read-only",
       [](const std::filesystem::path& file) {
         { Connection c = test::migrated(file); }
         sqlite3* raw = nullptr;
         sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
         sqlite3_exec(raw, "DELETE FROM app_log", nullptr, nullptr, nullptr);
         std::string text = engine_message(raw);
         sqlite3_close(raw);
         return text;
       },
       "databasfilen är skrivskyddad"},
      {"locked",
       [](const std::filesystem::path& file) {
         Connection writer = test::migrated(file);
         auto other = Connection::open(file);
         EXPECT_TRUE(writer.exec_script("BEGIN IMMEDIATE"));
         sqlite3_busy_timeout(other->handle(), 0);
         std::string text = insert_failure(*other);
         (void)writer.exec_script("ROLLBACK");
         return text;
       },
       "databasen är låst av en annan skrivning"},
      {"not a database",
       [](const std::filesystem::path& file) {
         std::ofstream(file, std::ios::binary) << std::string(8192, 'V');
         auto c = Connection::open(file);
         if (!c) return c.error();
         auto r = c->select("SELECT name FROM sqlite_master", Json::array());
         return r ? std::string("ingen felrapport") : r.error();
       },
       "databasfilen är skadad"},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    std::string text = c.fail(dir / "vimra.db");
    EXPECT_EQ(text, c.text) << c.name;
  }
}

// What Pool::open says, as the start's error screen shows it; "ok" when it opens.
std::string open_text(const std::filesystem::path& file) {
  auto pool = Pool::open(file, vimra_migrations(), 2);
  return pool ? "ok" : pool.error();
}

// The steps of a user who made the database read-only and mended it again,
// run where file modes count: as root (which writes whatever the modes say,
// and which the tests run as in CI) in a child that has become the user
// "nobody"; otherwise as the user the tests run as. The texts come back one
// a line.
std::vector<std::string> as_plain_user(const std::filesystem::path& folder,
                                       const std::function<std::vector<std::string>()>& steps) {
  int out[2];
  if (pipe(out) != 0) return {"pipe failed"};
  if (geteuid() == 0 && chown(folder.c_str(), 65534, 65534) != 0) return {"chown failed"};
  pid_t child = fork();
  if (child == 0) {
    close(out[0]);
    if (geteuid() == 0 && (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)) _exit(2);
    std::string lines;
    for (const std::string& text : steps()) lines += text + "\n";
    (void)!write(out[1], lines.data(), lines.size());
    _exit(0);
  }
  close(out[1]);
  std::string read;
  char buffer[4096];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) read.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {"the child ended with " + std::to_string(status)};
  std::vector<std::string> texts;
  for (size_t at = 0, end; (end = read.find('\n', at)) != std::string::npos; at = end + 1)
    texts.push_back(read.substr(at, end - at));
  return texts;
}

TEST(FailureText, NamesTheFileThatKeepsTheDatabaseFromWriting) {
  test::TempDir dir;
  const std::filesystem::path file = dir / "vimra.db";
  const std::string shm = file.string() + "-shm";
  const std::vector<std::string> texts = as_plain_user(dir.path(), [&] {
    std::vector<std::string> t;
    t.push_back(open_text(file));  // a new database
    chmod(file.c_str(), 0444);
    t.push_back(open_text(file));
    // SQLite makes the -shm with the database file's mode: a -shm made while
    // the file was read-only outlives the mending of the file. The open
    // still fails rather than going on read-only.
    if (access(shm.c_str(), F_OK) != 0) std::ofstream(shm).flush();
    chmod(shm.c_str(), 0444);
    chmod(file.c_str(), 0644);
    t.push_back(open_text(file));
    chmod(shm.c_str(), 0644);
    t.push_back(open_text(file));
    std::filesystem::remove(shm);
    std::filesystem::remove(file.string() + "-wal");
    chmod(dir.path().c_str(), 0555);
    t.push_back(open_text(file));
    chmod(dir.path().c_str(), 0755);
    t.push_back(open_text(file));
    return t;
  });
  const std::string lead = "databasen går bara att läsa: ";
  const std::vector<std::string> expected = {
      "ok",
      lead + file.string() + " är skrivskyddad (åtkomst nekad): ge filen skrivrättighet för din användare (till "
                             "exempel chmod u+w) och starta Vimra igen",
      // A -shm left read-only: SQLite makes a new one while it opens the
      // file, so by the time the fallback is seen nothing is left to name.
      lead + "databasfilen är skrivskyddad",
      "ok",
      lead + "mappen " + dir.path().string() +
          " är skrivskyddad (åtkomst nekad): ge mappen skrivrättighet för din användare och starta Vimra igen",
      "ok",
  };
  EXPECT_EQ(texts, expected);
}

TEST(FailureText, LeavesAStatementsOwnMistakeInTheEnginesWords) {
  test::TempDir dir;
  Connection c = test::migrated(dir / "vimra.db");
  auto r = c.select("SELECT saknas FROM app_log", Json::array());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "no such column: saknas");
}

}  // namespace
}  // namespace vimra::db
