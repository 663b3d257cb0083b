// Where the per-user folders are, and which folders ensure_private_dir accepts.
// HOME and XDG_* point into a temporary folder for each test.
#include "platform/folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "test_support.h"

namespace vimra::platform {
namespace {

namespace fs = std::filesystem;
using testing::EnvGuard;
using testing::mode_of;
using testing::TempDir;

// Every test starts with HOME in a scratch folder and no XDG_* set.
class FoldersTest : public ::testing::Test {
 protected:
  FoldersTest() {
    env_.set("HOME", home_.path());
    for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
      // A null value stands for an unset variable, as the "unset" trace texts below say. Clearing
      // all four keeps the developer's own session settings from deciding a result.
      env_.set(var, nullptr);
    }
  }

  // Declared before env_ and so destroyed after it: the folder outlives the guard that has HOME
  // pointing into it.
  TempDir home_;
  EnvGuard env_;
};

// ---- base directories -----------------------------------------------------

struct BaseDir {
  const char* var;
  // Called inside each test body, after the variables are set, so a function that kept its first
  // answer would fail here.
  Result<fs::path> (*get)();
  const char* fallback;  // below HOME
};

// GoogleTest finds this by argument-dependent lookup and names a failing parameter by its variable
// instead of dumping the struct's bytes.
void PrintTo(const BaseDir& d, std::ostream* os) { *os << d.var; }

class BaseDirTest : public FoldersTest, public ::testing::WithParamInterface<BaseDir> {};

TEST_P(BaseDirTest, AbsoluteVariableIsUsed) {
  env_.set(GetParam().var, "/srv/elsewhere");
  auto dir = GetParam().get();
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(*dir, "/srv/elsewhere");
}

TEST_P(BaseDirTest, UnsetEmptyOrRelativeVariableFallsBackBelowHome) {
  // The cast is needed: a braced list mixing a bare nullptr with string literals has no single
  // element type to deduce.
  for (const char* value : {static_cast<const char*>(nullptr), "", "relative/dir", "./x"}) {
    // The added quotes keep the empty string visible in the trace and apart from "unset".
    SCOPED_TRACE(value ? std::string("\"") + value + "\"" : "unset");
    env_.set(GetParam().var, value);
    auto dir = GetParam().get();
    ASSERT_TRUE(dir) << dir.error();
    EXPECT_EQ(*dir, home_.path() / GetParam().fallback);
  }
}

// The runtime row expects .cache because the fixture leaves XDG_CACHE_HOME unset; the next test
// covers the case where it is set. The last argument makes test names from the variables, which
// hold only the letters and underscores allowed there.
INSTANTIATE_TEST_SUITE_P(Xdg, BaseDirTest,
                         ::testing::Values(BaseDir{"XDG_DATA_HOME", data_home, ".local/share"},
                                           BaseDir{"XDG_CONFIG_HOME", config_home, ".config"},
                                           BaseDir{"XDG_RUNTIME_DIR", runtime_dir, ".cache"}),
                         [](const auto& info) { return std::string(info.param.var); });

TEST_F(FoldersTest, RuntimeDirWithoutRuntimeVariableUsesAbsoluteCacheHome) {
  for (const char* runtime : {static_cast<const char*>(nullptr), "", "run/user"}) {
    SCOPED_TRACE(runtime ? runtime : "unset");
    env_.set("XDG_RUNTIME_DIR", runtime);

    env_.set("XDG_CACHE_HOME", "/var/cache/someone");
    auto dir = runtime_dir();
    ASSERT_TRUE(dir) << dir.error();
    EXPECT_EQ(*dir, "/var/cache/someone");

    // A relative cache value is passed over just like a relative runtime one, which leaves the
    // default below HOME.
    env_.set("XDG_CACHE_HOME", "cache");
    dir = runtime_dir();
    ASSERT_TRUE(dir) << dir.error();
    EXPECT_EQ(*dir, home_.path() / ".cache");
  }
}

TEST_F(FoldersTest, HomeComesFromPasswordDatabaseWhenUnsetOrRelative) {
  passwd* entry = getpwuid(getuid());
  if (entry == nullptr) GTEST_SKIP() << "the current user has no password entry";

  for (const char* home : {static_cast<const char*>(nullptr), "", "relative-home"}) {
    SCOPED_TRACE(home ? home : "unset");
    env_.set("HOME", home);
    auto dir = config_home();
    ASSERT_TRUE(dir) << dir.error();
    EXPECT_EQ(*dir, fs::path(entry->pw_dir) / ".config");
  }
}

// ---- ensure_private_dir ---------------------------------------------------

TEST_F(FoldersTest, CreatesMissingFolderAndParentsWithMode0700) {
  struct Case {
    const char* asked;
    const char* made;
  };
  // The second case pins down the returned path: "d/e/" must come back as "d/e", and fs::path
  // treats the two as unequal.
  for (const Case& c : {Case{"a/b/c", "a/b/c"}, Case{"d/e/", "d/e"}}) {
    SCOPED_TRACE(c.asked);
    auto made = ensure_private_dir(home_ / c.asked);
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(*made, home_ / c.made);
    EXPECT_TRUE(fs::is_directory(*made));
    EXPECT_EQ(mode_of(*made), 0700u);
  }
}

TEST_F(FoldersTest, NarrowUmaskStillGivesAUsableFolder) {
  // This mask takes away the owner's write bit as well: a mkdir with 0700 would give 0700 & ~0277
  // = 0500. Only setting the mode after creation can reach 0700.
  mode_t old = umask(0277);
  auto made = ensure_private_dir(home_ / "narrow");
  // Restored before the first assertion, since ASSERT_TRUE may leave the test and the umask
  // belongs to the whole process.
  umask(old);
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(mode_of(*made), 0700u);
}

TEST_F(FoldersTest, ExistingFolderOfOursIsLeftOrTightenedTo0700) {
  for (mode_t mode : {0700, 0755, 0777, 0711, 0750}) {
    SCOPED_TRACE(mode);
    // The mode appears in decimal here and in the trace, so 0700 gives "existing-448" and 0755
    // "existing-493".
    fs::path dir = home_ / ("existing-" + std::to_string(mode));
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    // mkdir's mode is cut down by the umask; chmod sets the exact bits, which 0777 in particular
    // depends on.
    ASSERT_EQ(chmod(dir.c_str(), mode), 0);
    // Shows that the folder is tightened in place, not removed and made anew.
    std::ofstream(dir / "kept") << "data";

    auto checked = ensure_private_dir(dir);
    ASSERT_TRUE(checked) << checked.error();
    EXPECT_EQ(*checked, dir);
    EXPECT_EQ(mode_of(dir), 0700u);
    EXPECT_TRUE(fs::exists(dir / "kept"));
  }
}

struct Refusal {
  const char* name;
  void (*prepare)(const fs::path& home);
  const char* path;         // handed to ensure_private_dir, below home
  const char* error_part;   // expected in the error text
};

void make_target(const fs::path& home) {
  fs::create_directory(home / "target");
  // Deliberately wider than 0700, so that tightening the target through a link would show up as a
  // changed mode.
  chmod((home / "target").c_str(), 0755);
}

// The last row fails at another step than the others: "file/sub" cannot be created below a regular
// file, hence the different error text.
const Refusal kRefusals[] = {
    {"symlink to a folder",
     [](const fs::path& h) {
       make_target(h);
       fs::create_directory_symlink(h / "target", h / "link");
     },
     "link", "är ingen mapp"},
    {"symlink named with a trailing slash",
     [](const fs::path& h) {
       // With a trailing slash the system resolves "link/" to the target folder, even for lstat,
       // so the link is noticed only if the slash is dropped before the check.
       make_target(h);
       fs::create_directory_symlink(h / "target", h / "link");
     },
     "link/", "är ingen mapp"},
    {"dangling symlink", [](const fs::path& h) { fs::create_symlink(h / "nowhere", h / "link"); }, "link",
     "är ingen mapp"},
    {"regular file", [](const fs::path& h) { std::ofstream(h / "file") << "x"; }, "file", "är ingen mapp"},
    {"fifo", [](const fs::path& h) { mkfifo((h / "fifo").c_str(), 0600); }, "fifo", "är ingen mapp"},
    {"below a regular file", [](const fs::path& h) { std::ofstream(h / "file") << "x"; }, "file/sub",
     "kan inte skapa"},
};

TEST_F(FoldersTest, RefusesWhatIsNotOurFolder) {
  for (const Refusal& r : kRefusals) {
    SCOPED_TRACE(r.name);
    // A new folder for each row, because the rows reuse the names "link" and "file".
    TempDir scratch;
    r.prepare(scratch.path());

    auto result = ensure_private_dir(scratch / r.path);
    // The streamed *result is evaluated only when the assertion fails, which is when there is a
    // value to read.
    ASSERT_FALSE(result) << "accepted " << *result;
    EXPECT_NE(result.error().find(r.error_part), std::string::npos) << result.error();
    // Only the rows that call make_target have a target to check.
    if (fs::exists(scratch / "target")) {
      EXPECT_EQ(mode_of(scratch / "target"), 0755u) << "followed the link and changed the target";
    }
  }
}

TEST_F(FoldersTest, RefusesFolderOwnedByAnotherUserWithoutTouchingIt) {
  if (getuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
  fs::path dir = home_ / "theirs";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  ASSERT_EQ(chown(dir.c_str(), 65534, 65534), 0);

  auto result = ensure_private_dir(dir);
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("ägs av en annan användare"), std::string::npos) << result.error();
  // Root could have changed the mode of this folder, so an untouched 0755 shows that ownership is
  // checked before any tightening.
  EXPECT_EQ(mode_of(dir), 0755u);
}

// ---- app_data_dir ---------------------------------------------------------

TEST_F(FoldersTest, AppDataDirIsAPrivateFolderInDataHome) {
  // Nothing here creates "data", so app_data_dir has to make that level too.
  env_.set("XDG_DATA_HOME", home_ / "data");
  auto dir = app_data_dir("se.vimra.test");
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(*dir, home_ / "data" / "se.vimra.test");
  EXPECT_EQ(mode_of(*dir), 0700u);
}

TEST_F(FoldersTest, AppDataDirRefusesIdentifiersThatLeaveDataHome) {
  env_.set("XDG_DATA_HOME", home_ / "data");
  // "" and "." would name the data home itself, ".." and "../escape" lead out of it, and "a/b"
  // stays inside but spans two levels.
  for (const char* id : {"", ".", "..", "../escape", "a/b"}) {
    SCOPED_TRACE(id);
    auto dir = app_data_dir(id);
    EXPECT_FALSE(dir) << *dir;
  }
  // "../escape" taken from data would land here; its absence shows the refusal came before
  // anything was created.
  EXPECT_FALSE(fs::exists(home_ / "escape"));
}

}  // namespace
}  // namespace vimra::platform
