// The attachment store on real files in a private data folder.
#include "attachments/store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "common/base64.h"

namespace vimra::attachments {
namespace {

namespace fs = std::filesystem;

// Runs the attachment store against real files under a temporary directory made for each test and
// deleted afterwards. SetUp points the data folder variables at that directory, and folder_ holds
// the path where stored files are expected, so tests can check the disk as well as the returned
// values. The tests save through store, save_bytes or save_path, then look at the result with
// read_base64, exists, purge or a direct listing. They cover naming, deduplication, size limits,
// special files, access from outside the folder, a full disk, and a purge racing with saves.
class Store : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vimra-store-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so the template has to be a writable array and
    // not a pointer to a literal.
    root_ = mkdtemp(tmpl);
    setenv("HOME", root_.c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    // Only computed here, not created: a test that puts something into this folder itself must
    // save a file first or create the folder.
    folder_ = root_ / "data" / "se.vardekora.vimra" / "attachments";
  }
  void TearDown() override {
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path write(const std::string& name, const std::string& bytes) {
    fs::path p = root_ / name;
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before the path is returned.
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  // Makes a stored file old enough for a purge to consider it.
  void age(const fs::path& p) {
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(1));
  }

  // Constructed with the fixture, before SetUp sets the environment. The path checks against
  // folder_ therefore hold only if the store works out its folder when it is called, not in its
  // constructor.
  AttachmentStore store_{"se.vardekora.vimra"};
  fs::path root_, folder_;
};

// SHA-256 of zero bytes, the digest expected when empty content is stored.
const char kEmptySha[] = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// The extension is what follows the last dot of the last path part, in lower case, with both kinds
// of slash as separators. A dot that starts the name does not count (".gitignore" gives "bin"),
// yet "..a" gives "a" because its last dot is the second character. "slut." gives an empty
// extension, not "bin". In the two long names, 26 letters and 6 digits make exactly 32 bytes; one
// more digit makes 33 and falls back to "bin".
TEST(FileNames, ExtensionsAndMimeTypes) {
  struct Case {
    const char* name;
    const char* extension;
    const char* mime;  // nullptr: none
  } cases[] = {
      {"Foto.PNG", "png", "image/png"},
      {"bild.JPEG", "jpeg", "image/jpeg"},
      {"arkiv.tar.GZ", "gz", nullptr},
      {"README", "bin", nullptr},
      {".gitignore", "bin", nullptr},
      {"..a", "a", nullptr},
      {"slut.", "", nullptr},
      {"mapp/undermapp/Rapport.PDF", "pdf", "application/pdf"},
      {"C:\\Users\\x\\Kalkyl.XLSX", "xlsx",
       "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"fil.txt/", "txt", "text/plain"},
      {"..", "bin", nullptr},
      {"", "bin", nullptr},
      {"ÄPPLE.ÅÄÖ", "åäö", nullptr},
      {"anteckning.md", "md", "text/markdown"},
      {"utkast.bin", "bin", nullptr},
      // Up to 32 bytes an extension is one; beyond that the name has none.
      {"a.abcdefghijklmnopqrstuvwxyz012345", "abcdefghijklmnopqrstuvwxyz012345", nullptr},
      {"a.abcdefghijklmnopqrstuvwxyz0123456", "bin", nullptr},
  };
  for (const Case& c : cases) {
    std::string ext = file_extension(c.name);
    EXPECT_EQ(ext, c.extension) << c.name;
    auto mime = mime_for_extension(ext);
    EXPECT_EQ(mime.has_value(), c.mime != nullptr) << c.name;
    // A mismatch in the check above does not stop the loop, so both sides are tested before either
    // is dereferenced.
    if (mime && c.mime) {
      EXPECT_EQ(*mime, c.mime) << c.name;
    }
  }
}

// Identity is the digest plus the extension. The same six bytes saved as PNG twice share one file,
// while the .jpg save gets a second one; with the empty file that makes the three counted at the
// end.
TEST_F(Store, SavesContentOnceUnderItsDigestAndExtension) {
  auto first = store_.save_bytes(base64_encode("kvitto"), "Kvitto.PNG");
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_FALSE(first->deduplicated);
  EXPECT_EQ(fs::path(first->path).parent_path(), folder_);
  EXPECT_EQ(fs::path(first->path).filename(), first->sha256 + ".png");
  EXPECT_EQ(first->byte_size, 6u);
  EXPECT_EQ(first->filename, "Kvitto.PNG");
  EXPECT_EQ(first->mime_type, "image/png");

  auto second = store_.save_bytes(base64_encode("kvitto"), "kvitto-kopia.png");
  ASSERT_TRUE(second.ok());
  EXPECT_TRUE(second->deduplicated);
  EXPECT_EQ(second->path, first->path);
  EXPECT_EQ(second->sha256, first->sha256);
  // Deduplication shares the file but not the name: each save reports the name it was given.
  EXPECT_EQ(second->filename, "kvitto-kopia.png");

  auto other_ext = store_.save_bytes(base64_encode("kvitto"), "a.jpg");
  ASSERT_TRUE(other_ext.ok());
  EXPECT_NE(other_ext->path, first->path);

  // store takes the raw bytes, whereas save_bytes above takes them as base64.
  auto empty = store_.store("", "tom");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->sha256, kEmptySha);
  EXPECT_EQ(fs::path(empty->path).filename(), std::string(kEmptySha) + ".bin");
  EXPECT_EQ(empty->byte_size, 0u);

  // Only the stored files: no temporary file is left behind, and none can run.
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(folder_)) {
    ++files;
    EXPECT_EQ(e.path().filename().string()[0] == '.', false) << e.path();
    // Masking with perms::all leaves the nine rwx bits, so this demands exactly 0600: no access
    // for group or others, and no execute bit.
    EXPECT_EQ(fs::status(e.path()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  }
  EXPECT_EQ(files, 3u);
}

TEST_F(Store, NamesThatCannotBecomeAFileNameAreHandled) {
  // A very long extension is no extension: the file is stored all the same.
  std::string long_extension(180, 'x');
  // 180 bytes is far beyond the 32 an extension may have, so the file ends in .bin, while the
  // shown name keeps the whole text.
  auto long_name = store_.store("lång", "fil." + long_extension);
  ASSERT_TRUE(long_name.ok()) << long_name.error();
  EXPECT_EQ(fs::path(long_name->path).filename(), long_name->sha256 + ".bin");
  EXPECT_EQ(long_name->filename, "fil." + long_extension);

  // Control characters (a NUL would cut the path short) become "-" in the
  // shown name and in the extension, and the file is kept.
  struct Name {
    // std::string and not const char*, because the first name contains a NUL; its explicit length
    // of 6 counts a, dot, p, NUL, n and g.
    std::string given, shown, extension;
  } names[] = {
      {std::string("a.p\0ng", 6), "a.p-ng", "p-ng"},
      {"rad\nbryt.txt", "rad-bryt.txt", "txt"},
      {"\x1b[2J.png", "-[2J.png", "png"},
      {"a.pn\x7fg", "a.pn-g", "pn-g"},
      {"flik\tslut\r\n.PDF", "flik-slut--.PDF", "pdf"},
      {"nästa\xC2\x85rad.md", "nästa-rad.md", "md"},  // U+0085, a control of its own
      {"\xC2\xA0och\xC2\x9f.txt", "\xC2\xA0och-.txt", "txt"},  // U+00A0 stays, U+009F goes
  };
  for (const Name& n : names) {
    SCOPED_TRACE(n.shown);
    // The content is the same for each name, so the digest is too, and only the extension tells
    // the files apart. That is why the two .txt names end up as one file in the count below.
    auto r = store_.store("styrtecken", n.given);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->filename, n.shown);
    EXPECT_EQ(fs::path(r->path).filename(), r->sha256 + "." + n.extension);
    EXPECT_TRUE(fs::is_regular_file(r->path));
  }
  // The long name's .bin and one file per extension above (txt twice).
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 7);
}

// Opening a named pipe for reading normally blocks until a writer appears, and /dev/zero never
// ends. The store has to refuse both by file type, or this test would hang instead of failing.
TEST_F(Store, OnlyRegularFilesAreReadAndNothingWaitsForAWriter) {
  fs::path fifo = root_ / "rör";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // 11 bytes of path, the NUL and 4 bytes of ".png" make 16. A C call would stop at the NUL and
  // open /etc/passwd; the expected answer is that no such file exists.
  std::string with_nul("/etc/passwd\0.png", 16);
  struct Case {
    std::string source;
    std::string cause;
  } cases[] = {
      {fifo.string(), "ingen vanlig fil"},
      {"/dev/zero", "ingen vanlig fil"},
      {"/dev/null", "ingen vanlig fil"},
      {root_.string(), "ingen vanlig fil"},
      {with_nul, "filen eller mappen finns inte"},
  };
  for (const Case& c : cases) {
    auto r = store_.save_path(c.source);
    ASSERT_FALSE(r.ok()) << c.source;
    EXPECT_EQ(r.error(), "kan inte läsa " + c.source + ": " + c.cause);
  }

  // A pipe inside the store is not read either.
  ASSERT_TRUE(store_.store("x", "x.txt").ok());
  // The save just above has created the folder, which mkfifo needs. The pipe is then a path inside
  // the store, so reading it is an error, unlike a path outside, which gives a success without a
  // value.
  fs::path stored_fifo = folder_ / "rör.txt";
  ASSERT_EQ(mkfifo(stored_fifo.c_str(), 0600), 0);
  auto read = store_.read_base64(stored_fifo.string());
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), "kan inte läsa " + stored_fifo.string() + ": ingen vanlig fil");
}

TEST_F(Store, ASaveOfContentAlreadyStoredNeverLosesItsFileToAPurge) {
  // Saves of content that is already there race a purge that finds it old:
  // a save that reports the file as stored must leave it there. Several
  // savers and many rounds, so that a save and the purge meet on one file
  // between the save's look at it and the purge's removal.
  constexpr int kFiles = 300, kSavers = 4, kRounds = 15;
  std::vector<std::string> contents;
  for (int i = 0; i < kFiles; ++i) contents.push_back("innehåll " + std::to_string(i));
  for (const std::string& c : contents) ASSERT_TRUE(store_.store(c, "a.txt").ok());
  for (int round = 0; round < kRounds; ++round) {
    // Each round starts with the files made old again, since a save refreshes the time and the
    // purge would otherwise pass them over.
    for (const auto& e : fs::directory_iterator(folder_)) age(e.path());
    // A spinning start gate for the four savers and the purge: each thread counts down and then
    // loops until the fifth has arrived, so that they begin as close together as possible.
    std::atomic<int> waiting{kSavers + 1};
    auto start_together = [&] {
      --waiting;
      while (waiting > 0) {
      }
    };
    // No lock is needed: a saver writes only its own elements, and the main thread reads them
    // after the joins.
    std::vector<std::string> reported(contents.size());
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
      start_together();
      (void)store_.purge({});
    });
    for (int t = 0; t < kSavers; ++t) {
      // t is captured by value, because the loop changes it while the threads are already running.
      threads.emplace_back([&, t] {
        start_together();
        // The contents are dealt out by stride: with four savers, number 1 takes 1, 5, 9 and so
        // on, so no two savers store the same content.
        for (size_t i = t; i < contents.size(); i += kSavers) {
          auto saved = store_.store(contents[i], "a.txt");
          if (saved.ok()) reported[i] = saved->path;
        }
      });
    }
    for (auto& t : threads) t.join();
    for (const std::string& p : reported) {
      // A failed save leaves its entry empty and is caught here. Whichever of save and purge came
      // first, a reported path must exist once both are done.
      ASSERT_FALSE(p.empty());
      ASSERT_TRUE(fs::exists(p)) << "round " << round << ": " << p;
    }
  }
}

TEST_F(Store, TheSizeLimitsHoldAtTheirExactBoundaries) {
  std::string limit(kAttachmentLimit, 'x');
  EXPECT_TRUE(store_.store(limit, "stor.bin").ok());
  auto over = store_.store(limit + "x", "stor.bin");
  ASSERT_FALSE(over.ok());
  // One byte over the limit is refused although the rounded size reads the same as the limit, so
  // both numbers in the text are 25.
  EXPECT_EQ(over.error(), "Filen är 25 MB. Gränsen är 25 MB.");
  EXPECT_EQ(too_large_error(31'457'280), "Filen är 30 MB. Gränsen är 25 MB.");

  // A source file is refused by its size before it is read.
  fs::path big = root_ / "stor.dat";
  { std::ofstream(big, std::ios::binary); }
  // Gives the empty file a size of 30 * 1024 * 1024 bytes without writing that much data. The
  // message counts a MB as 1,048,576 bytes, hence 30.
  fs::resize_file(big, 31'457'280);
  auto from_path = store_.save_path(big.string());
  ASSERT_FALSE(from_path.ok());
  EXPECT_EQ(from_path.error(), "Filen är 30 MB. Gränsen är 25 MB.");

  auto at_limit = store_.store(std::string(kPreviewLimit, 'p'), "bild.png");
  auto over_limit = store_.store(std::string(kPreviewLimit + 1, 'p'), "bild.png");
  ASSERT_TRUE(at_limit.ok() && over_limit.ok());
  auto read = store_.read_base64(at_limit->path);
  ASSERT_TRUE(read.ok());
  ASSERT_TRUE(read->has_value());
  // Padded base64 turns each started group of three bytes into four characters. Integer division
  // rounds up here: 4 bytes give (4 + 2) / 3 * 4 = 8.
  EXPECT_EQ(read->value().size(), (kPreviewLimit + 2) / 3 * 4);
  // Over the preview limit, reading still succeeds but holds no value, so callers must check both
  // layers of the result.
  auto too_big = store_.read_base64(over_limit->path);
  ASSERT_TRUE(too_big.ok());
  EXPECT_FALSE(too_big->has_value());
}

TEST_F(Store, RoundTripFromAFileAndBackAsBase64) {
  // The explicit length of 9 is needed because the data starts with a NUL. The high byte and the
  // CR LF would show any text conversion on the way.
  std::string bytes("\x00\x01\xff rad\r\n", 9);
  fs::path source = write("Min fil.TXT", bytes);
  auto saved = store_.save_path(source.string());
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(saved->filename, "Min fil.TXT");
  EXPECT_EQ(saved->mime_type, "text/plain");
  auto read = store_.read_base64(saved->path);
  ASSERT_TRUE(read.ok() && read->has_value());
  // The first star opens the result, the second the optional inside it.
  auto decoded = base64_decode(**read);
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(std::string(decoded->begin(), decoded->end()), bytes);
  EXPECT_TRUE(store_.exists(saved->path));
  EXPECT_TRUE(store_.exists(folder_.string()));
}

TEST_F(Store, SavingErrorsNameWhatFailed) {
  std::string missing = (root_ / "finns-inte.txt").string();
  auto a = store_.save_path(missing);
  ASSERT_FALSE(a.ok());
  EXPECT_EQ(a.error(), "kan inte läsa " + missing + ": filen eller mappen finns inte");
  auto b = store_.save_path(root_.string());
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(b.error().rfind("kan inte läsa " + root_.string() + ": ", 0), 0u);

  // In turn: a trailing newline, missing padding, data after the padding, one pad too many, far
  // too many pads, and a character outside the alphabet. Decoding is strict, and none of them may
  // leave a file.
  for (const char* bad : {"a2Fu\n", "a2E", "a2E=x", "a2E==", "a2F=====", "a2E!"}) {
    auto r = store_.save_bytes(bad, "x.txt");
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error().rfind("ogiltig base64: ", 0), 0u) << bad;
  }
  // Passes both when the folder was never created and when it exists but is empty.
  EXPECT_FALSE(fs::exists(folder_) && !fs::is_empty(folder_));
}

// A data folder on a filesystem of 64 KiB, mounted for the test where the
// system lets it (root, as in CI); skipped elsewhere.
TEST_F(Store, AFullDiskIsNamedInSwedishAndLeavesNoPart) {
  const fs::path data = root_ / "data";
  fs::create_directories(data);
  const std::string command = "mount -t tmpfs -o size=64k,mode=0700 vimra-full " + data.string() + " 2>/dev/null";
  // The user check comes first, so mount is not even tried without root.
  if (geteuid() != 0 || std::system(command.c_str()) != 0) GTEST_SKIP() << "no small filesystem can be mounted here";
  // The destructor also runs when an ASSERT returns early, and before TearDown, which could not
  // remove the folder while the filesystem is mounted on it.
  struct Unmount {
    fs::path at;
    ~Unmount() { (void)std::system(("umount " + at.string()).c_str()); }
  } unmount{data};
  const std::string bytes(200 * 1024, 'x');
  auto saved = store_.store(bytes, "stor.bin");
  ASSERT_FALSE(saved.ok());
  // Appending an empty part adds a trailing slash, so the error must name something inside the
  // folder and not just the folder.
  const std::string target = (folder_ / "").string();
  EXPECT_EQ(saved.error().rfind("kan inte skriva " + target, 0), 0u) << saved.error();
  EXPECT_EQ(saved.error().substr(saved.error().size() - std::string(": disken är full").size()), ": disken är full")
      << saved.error();
  // Nothing half-written stays behind.
  for (const auto& entry : fs::directory_iterator(folder_)) ADD_FAILURE() << "left: " << entry.path();
}

// Paths that lead out of the folder get the same answer as a missing file: not existing, and a
// read without error or value. The link lies inside but points outside, and the ".." path starts
// inside but resolves to the database.
TEST_F(Store, ReadsAndChecksOnlyInsideTheStore) {
  auto saved = store_.store("hemligt", "a.txt");
  ASSERT_TRUE(saved.ok());
  fs::path outside = write("utanför.txt", "utanför");
  fs::path db = root_ / "data" / "se.vardekora.vimra" / "vimra.db";
  std::ofstream(db) << "db";
  fs::path link = folder_ / "länk.txt";
  fs::create_symlink(outside, link);
  std::string escape = (folder_ / ".." / "vimra.db").string();

  for (const std::string& p : {outside.string(), db.string(), link.string(), escape, std::string("/etc/passwd"),
                               (folder_ / "saknas.txt").string()}) {
    EXPECT_FALSE(store_.exists(p)) << p;
    auto read = store_.read_base64(p);
    ASSERT_TRUE(read.ok()) << p;
    EXPECT_FALSE(read->has_value()) << p;
  }
  // What counts is where the path leads, not its spelling: a "." in the middle still ends inside
  // the folder.
  EXPECT_TRUE(store_.exists((folder_ / "." / fs::path(saved->path).filename()).string()));
}

TEST_F(Store, PurgeKeepsNamedAndFreshFilesAndSubfolders) {
  auto keep = store_.store("behåll", "a.png");
  auto drop = store_.store("släng", "b.png");
  auto fresh = store_.store("ny", "c.png");
  auto upper = store_.store("versaler", "d.png");
  ASSERT_TRUE(keep.ok() && drop.ok() && fresh.ok() && upper.ok());
  fs::create_directory(folder_ / "undermapp");
  for (const auto& a : {*keep, *drop, *upper}) age(a.path);
  // The subfolder is aged as well, so it survives for being a folder and not for being new.
  age(folder_ / "undermapp");

  // Names to keep are matched by their last path part alone, so another folder in front makes no
  // difference.
  std::string keep_elsewhere = "/någon/annan/mapp/" + fs::path(keep->path).filename().string();
  std::string upper_name = fs::path(upper->path).filename().string();
  for (char& c : upper_name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  // The last two entries yield no file name; they must neither match a file nor make the purge
  // fail.
  auto removed = store_.purge({keep_elsewhere, "/x/" + upper_name, "/", ""});
  ASSERT_TRUE(removed.ok());
  EXPECT_EQ(*removed, 2u);  // drop and upper (letter case differs)
  EXPECT_TRUE(fs::exists(keep->path));
  EXPECT_FALSE(fs::exists(drop->path));
  EXPECT_FALSE(fs::exists(upper->path));
  EXPECT_TRUE(fs::exists(fresh->path));  // saved moments ago: a row may be on its way
  EXPECT_TRUE(fs::is_directory(folder_ / "undermapp"));

  // Saving content that is already there refreshes it, so a purge spares it.
  age(keep->path);
  // Same content and same extension as keep, so this save lands on the existing file and only
  // renews its time.
  ASSERT_TRUE(store_.store("behåll", "igen.png").ok());
  age(fresh->path);
  EXPECT_EQ(*store_.purge({}), 1u);  // only fresh, now old and unnamed
  EXPECT_TRUE(fs::exists(keep->path));
  EXPECT_EQ(*store_.purge({}), 0u);
}

}  // namespace
}  // namespace vimra::attachments
