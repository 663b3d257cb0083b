// The updater: version order, minisign signatures made by the real minisign,
// archives that try to leave their folder, the switch of a user-owned
// installation, and the check and download against the fake update host.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/base64.h"
#include "lib/updater_service.h"
#include "support/headless_app.h"
#include "update/archive.h"
#include "update/install.h"
#include "update/manifest.h"
#include "update/minisign.h"
#include "update/updater.h"
#include "update/version.h"
#ifdef VIMRA_WITH_FAKES
#include "fakes.h"
#endif

namespace vimra::update {
namespace {

namespace fs = std::filesystem;
using shell::Json;

// ---- archives made byte by byte, so a test can hold what tar would refuse to write

struct Entry {
  // Goes into the header's 100-byte name field and is cut there, so a longer name needs a real tar
  // (see TheRealTarsArchiveUnpacks).
  std::string name;
  // The tar type flag: '0' a regular file, '1' a hard link, '2' a symbolic link, '3' a character
  // device, '5' a folder.
  char type = '0';
  std::string data;
  // The target, which has a meaning for types '1' and '2'; no check is made that it suits the
  // type.
  std::string link;
  // Not executable by default: an entry that is to pass as the program must give 0755 itself.
  unsigned mode = 0644;
};

// Zero-padded octal digits and a closing NUL, `width` bytes in all: octal_field(0644, 8) gives
// "0000644" and the NUL. A value must fit in width - 1 digits, and the width in `buf`, or the
// digits are cut.
std::string octal_field(uint64_t v, size_t width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*llo", static_cast<int>(width - 1), static_cast<unsigned long long>(v));
  return std::string(buf, width - 1) + '\0';
}

// Writes a 512-byte ustar header for each entry, then its data filled up to a whole block. Names,
// links and types are taken as given, without any check, since the refusal tests need archives
// with "..", absolute paths and duplicates.
std::string tar_of(const std::vector<Entry>& entries) {
  std::string out;
  for (const Entry& e : entries) {
    std::string h(512, '\0');
    // Each replace puts in as many bytes as it takes out. A shorter text would shrink the header
    // and move all later fields, so the count is the length of the cut name and not a fixed 100.
    h.replace(0, std::min<size_t>(e.name.size(), 100), e.name.substr(0, 100));
    h.replace(100, 8, octal_field(e.mode, 8));
    // Owner, group and, further down, the modification time are zero, so the same entries give the
    // same bytes.
    h.replace(108, 8, octal_field(0, 8));
    h.replace(116, 8, octal_field(0, 8));
    h.replace(124, 12, octal_field(e.data.size(), 12));
    h.replace(136, 12, octal_field(0, 12));
    h[156] = e.type;
    h.replace(157, std::min<size_t>(e.link.size(), 100), e.link.substr(0, 100));
    // The explicit length keeps the NUL. Without it the string would end after "ustar", and the
    // header would lose a byte.
    h.replace(257, 6, std::string("ustar\0", 6));
    h.replace(263, 2, "00");
    // The tar checksum is taken with its own field counted as eight spaces, so this must come
    // after the other fields are filled and before the sum.
    h.replace(148, 8, "        ");
    unsigned sum = 0;
    // Added as unsigned char: a byte above 127 must count as positive.
    for (unsigned char c : h) sum += c;
    // Six octal digits, a NUL and a space, the customary form of this field, again eight bytes.
    h.replace(148, 8, octal_field(sum, 7) + ' ');
    // The outer remainder is for data that already ends on a block. kProgram's 18 bytes get 494 of
    // padding, while empty data gives 512 % 512 = 0 and no extra block.
    out += h + e.data + std::string((512 - e.data.size() % 512) % 512, '\0');
  }
  // Two zero blocks mark the end of a tar.
  return out + std::string(1024, '\0');
}

std::string gzip(const std::string& in) {
  z_stream s{};
  // Window bits 15 + 16 ask zlib for a gzip header and trailer in place of its own zlib wrapping.
  deflateInit2(&s, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  // Room for the worst case, so that the single deflate call with Z_FINISH can write the whole
  // stream; the string is cut to the written length afterwards.
  std::string out(deflateBound(&s, in.size()) + 64, '\0');
  // The cast is there because zlib's input pointer may be declared non-const; deflate reads the
  // input and does not write to it.
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  s.avail_in = static_cast<uInt>(in.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

// The smallest package that install_version accepts: one executable file named "vimra" at the top.
// Tests compare the installed file with its text.
const Entry kProgram{"vimra", '0', "#!/bin/sh\necho ny\n", "", 0755};

// A file that cannot be opened gives an empty string, not an error, so a comparison with expected
// text also fails when the file is missing.
std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The raw status from std::system; the callers compare it with 0, which means that the command ran
// and succeeded.
int run(const std::string& command) { return std::system(command.c_str()); }

// Owns a new folder under /tmp and removes it with all its contents. Keep one object for each
// folder: a copy's destructor would remove the folder under the other.
struct TempDir {
  fs::path path;
  TempDir() {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/vimra-update-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() {
    // With an error code, a failed removal is ignored instead of throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// Everything below `dir`, as sorted relative paths ("a/", "a/b").
std::vector<std::string> tree(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  // The iterator does not follow links to folders, so "current" is listed as a plain name without
  // a slash and what it points to is not listed again below it. A folder that cannot be opened
  // gives an empty list.
  for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); ++it)
    out.push_back(it->path().lexically_relative(dir).string() + (it->is_directory() && !it->is_symlink() ? "/" : ""));
  // Directory order is unspecified; sorting lets the tests compare with fixed lists.
  std::sort(out.begin(), out.end());
  return out;
}

// ---- versions

TEST(Versions, OrderFollowsSemanticVersionPrecedence) {
  // `order` is the exact result expected from compare(a, b). The pairs with a hyphen cover the
  // finer rules: numeric parts compare as numbers (2 before 10), a number comes before a word,
  // more parts come after fewer, and what follows "+" does not count.
  struct Case {
    const char* a;
    const char* b;
    int order;
  } cases[] = {
      {"2.0.0", "2.0.0", 0},          {"2.0.1", "2.0.0", 1},           {"2.1.0", "2.0.9", 1},
      {"10.0.0", "9.9.9", 1},         {"2.0.0-beta", "2.0.0", -1},     {"2.0.0-alpha", "2.0.0-beta", -1},
      {"2.0.0-2", "2.0.0-10", -1},    {"2.0.0-alpha", "2.0.0-1", 1},   {"2.0.0-a.1", "2.0.0-a", 1},
      {"2.0.0+bygge7", "2.0.0", 0},   {"1.9.9", "2.0.0", -1},
  };
  for (const Case& c : cases) {
    auto a = parse_version(c.a), b = parse_version(c.b);
    ASSERT_TRUE(a.ok() && b.ok()) << c.a << " " << c.b;
    EXPECT_EQ(compare(*a, *b), c.order) << c.a << " vs " << c.b;
    // The swapped comparison must give the opposite sign, so an order that favours one side is
    // caught even where the first check passes.
    EXPECT_EQ(compare(*b, *a), -c.order) << c.b << " vs " << c.a;
  }
  // Strictness matters because an accepted version becomes a folder name under versions/: a slash
  // or ".." must not pass. Leading zeros, empty parts and a trailing space are refused too.
  for (const char* bad : {"", "2", "2.0", "v2.0.0", "02.0.0", "2.0.0-", "2.0.0-01", "2.0.0+", "2.0.0-a..b",
                          "2.0.0/../x", "2.0.0 "})
    EXPECT_FALSE(parse_version(bad).ok()) << bad;
}

// ---- manifest

TEST(Manifest, ReadsThisPlatformsPackageAndRefusesWhatItLacks) {
  // A complete manifest that the cases below damage one at a time. Its signature is not a real one
  // and still parses: parsing asks for the field, and the judgement comes at download.
  Json good = {{"version", "2.1.0"},
               {"date", "2026-12-01T10:00:00Z"},
               {"notes", "Nytt"},
               {"platforms", {{"linux-x86_64", {{"url", "https://updates.vimra.example/p.tar.gz"}, {"signature", "c2ln"}}}}}};
  auto r = parse_manifest(good.dump(), "linux-x86_64");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->version, "2.1.0");
  EXPECT_EQ(r->url, "https://updates.vimra.example/p.tar.gz");
  EXPECT_EQ(r->notes, "Nytt");

  // `change` damages one thing in a copy of the good manifest, so the refusal can be put down to
  // that thing alone.
  struct Case {
    const char* what;
    std::function<void(Json&)> change;
  } cases[] = {
      {"no version", [](Json& j) { j.erase("version"); }},
      {"a version that is no version", [](Json& j) { j["version"] = "2.1"; }},
      {"no entry for this platform", [](Json& j) { j["platforms"] = {{"windows-x86_64", j["platforms"]["linux-x86_64"]}}; }},
      {"a package over http", [](Json& j) { j["platforms"]["linux-x86_64"]["url"] = "http://updates.vimra.example/p"; }},
      {"no signature", [](Json& j) { j["platforms"]["linux-x86_64"].erase("signature"); }},
      {"notes that are no text", [](Json& j) { j["notes"] = 3; }},
  };
  for (const Case& c : cases) {
    Json j = good;
    c.change(j);
    auto bad = parse_manifest(j.dump(), "linux-x86_64");
    ASSERT_FALSE(bad.ok()) << c.what;
    // rfind with position 0 looks only at the start, which makes this a test for a prefix. The
    // rest of the message differs from case to case.
    EXPECT_EQ(bad.error().rfind("ogiltig versionsfil: ", 0), 0u) << bad.error();
  }
  EXPECT_FALSE(parse_manifest("<html>", "linux-x86_64").ok());

  // A manifest nested past the shell's limit, anywhere in it, is refused whole.
  for (const std::string& deep : {std::string(100'000, '[') + std::string(100'000, ']'), std::string(100'000, '[')}) {
    // The nesting is spliced into the finished text, in place of the three characters "x" with its
    // quotes, so no deeply nested Json value has to be built here. The second text never closes
    // its brackets and must still give the depth message, not one about syntax.
    Json j = good;
    j["notes"] = "x";
    std::string text = j.dump();
    text.replace(text.find("\"x\""), 3, deep);
    auto refused = parse_manifest(text, "linux-x86_64");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "ogiltig versionsfil: nästlat djupare än 256 nivåer");
  }
}

// ---- signatures: keys and signatures from the real minisign

struct Signer {
  // Holds the key pair, the file being signed and its signature, and goes away with the Signer.
  // Each Signer makes a new pair, so two of them stand for two different keys.
  TempDir dir;
  std::string pubkey;  // base64 of the public-key file, as the configuration holds it
  Signer() {
    // -W makes a key without a password, so the command does not stop to ask for one.
    std::string cmd = std::string(VIMRA_MINISIGN) + " -G -W -p " + (dir.path / "k.pub").string() + " -s " +
                      (dir.path / "k.sec").string() + " >/dev/null 2>&1";
    // EXPECT and not ASSERT: the fatal form returns from the function, which gtest does not allow
    // in a constructor or in a function that returns a value, such as sign().
    EXPECT_EQ(run(cmd), 0);
    pubkey = base64_encode(read_file(dir.path / "k.pub"));
  }
  // base64 of the .minisig file, with the trusted comment that
  // scripts/package.sh gives a release (a release of `comment`'s version and
  // platform, or minisign's own when `comment` is empty); `legacy` signs the
  // file itself ("Ed").
  std::string sign(const std::string& data, bool legacy = false,
                   const std::string& comment = "vimra 2.1.0 linux-x86_64") {
    // Each call writes over the same package and signature files, so the signature is read back
    // before the next one is made.
    fs::path f = dir.path / "paket";
    // The unnamed stream is closed at the end of this statement, so the data is on disk before
    // minisign reads it.
    std::ofstream(f, std::ios::binary) << data;
    // The comment stands in single quotes for the shell and must not contain one itself.
    std::string cmd = std::string(VIMRA_MINISIGN) + " -S" + (legacy ? " -l" : "") + " -s " +
                      (dir.path / "k.sec").string() + " -m " + f.string() +
                      (comment.empty() ? "" : " -t '" + comment + "'") + " >/dev/null 2>&1";
    EXPECT_EQ(run(cmd), 0);
    return base64_encode(read_file(dir.path / "paket.minisig"));
  }
};

// Swaps one line of a signature file and encodes it again. Lines count from 0: an untrusted
// comment, the signature, the trusted comment, and the signature over those two. `sig_b64` must be
// valid base64 and `line` must exist, as neither is checked.
std::string replace_line(const std::string& sig_b64, size_t line, const std::string& text) {
  auto bytes = base64_decode(sig_b64);
  std::string file(bytes->begin(), bytes->end());
  std::vector<std::string> lines;
  std::stringstream ss(file);
  for (std::string l; std::getline(ss, l);) lines.push_back(l);
  lines[line] = text;
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return base64_encode(out);
}

TEST(Signatures, OnlyTheUntouchedPackageSignedByTheBuiltInKeyVerifies) {
  // Two separate keys: `key` plays the built-in one, `other` a stranger's.
  Signer key, other;
  std::string package = gzip(tar_of({kProgram}));
  std::string sig = key.sign(package);
  EXPECT_TRUE(verify_minisign(package, sig, key.pubkey).ok());
  EXPECT_TRUE(verify_minisign(package, key.sign(package, true), key.pubkey).ok()) << "legacy signature";

  std::string changed = package;
  // One flipped bit leaves the length as it was, so the signed content itself has to be checked.
  changed[changed.size() / 2] ^= 1;
  // Each case spoils one of the three arguments and leaves the other two good. The case with a
  // changed comment has an untouched package and fails because the comment is signed as well.
  struct Case {
    const char* what;
    std::string data, sig, key;
  } cases[] = {
      {"a changed package", changed, sig, key.pubkey},
      {"a truncated package", package.substr(0, package.size() - 1), sig, key.pubkey},
      {"another key", package, sig, other.pubkey},
      {"another key's signature", package, other.sign(package), key.pubkey},
      {"a changed trusted comment", package, replace_line(sig, 2, "trusted comment: vimra 9.9.9"), key.pubkey},
      {"no signature", package, "", key.pubkey},
      {"a signature that is no base64", package, "!!", key.pubkey},
  };
  for (const Case& c : cases) EXPECT_FALSE(verify_minisign(c.data, c.sig, c.key).ok()) << c.what;
}

TEST(Signatures, AVerifiedSignatureGivesItsTrustedComment) {
  Signer key;
  std::string package = gzip(tar_of({kProgram}));
  auto vouched = verify_minisign(package, key.sign(package), key.pubkey);
  ASSERT_TRUE(vouched.ok()) << vouched.error();
  // The text comes back without the "trusted comment: " prefix; download compares it with what
  // signed_comment_for gives.
  EXPECT_EQ(*vouched, "vimra 2.1.0 linux-x86_64");
  EXPECT_EQ(signed_comment_for("2.1.0"), std::string("vimra 2.1.0 ") + platform_key());
}

TEST(Signatures, TheBuiltInKeyIsAMinisignKey) {
  auto settings = settings_from(config::updater_config(config::update_host(config::Instance::Test)));
  ASSERT_TRUE(settings.ok()) << settings.error();
  EXPECT_EQ(settings->endpoint.rfind("https://", 0), 0u);
  // The built-in key's secret half is not at hand, so the key is tested by its refusal: a
  // signature from a fresh key must be reported as made with another key, which shows that the
  // built-in one could be read as a key.
  auto st = verify_minisign("x", Signer().sign("x"), settings->pubkey);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "signaturen är gjord med en annan nyckel");
}

// ---- unpacking

TEST(Archives, RegularFilesAndFoldersLandInsideTheFolder) {
  TempDir d;
  // Unpacking goes into a subfolder, so that listing the parent also shows anything written beside
  // it.
  fs::create_directory(d.path / "ny");
  std::string archive = gzip(tar_of({{"./", '5'}, kProgram, {"share/", '5'}, {"share/ikon.png", '0', "png"}}));
  ASSERT_TRUE(unpack_tar_gz(archive, d.path / "ny").ok());
  // The "./" entry stands for the folder itself and adds nothing to the list.
  EXPECT_EQ(tree(d.path), (std::vector<std::string>{"ny/", "ny/share/", "ny/share/ikon.png", "ny/vimra"}));
  EXPECT_TRUE(fs::status(d.path / "ny/vimra").permissions() == (fs::perms::owner_all | fs::perms::group_read |
                                                              fs::perms::group_exec | fs::perms::others_read |
                                                              fs::perms::others_exec));
}

TEST(Archives, TheRealTarsArchiveUnpacks) {
  TempDir d;
  fs::create_directories(d.path / "src/share/icons/hicolor/256x256/apps");
  std::ofstream(d.path / "src/vimra") << "prog";
  fs::permissions(d.path / "src/vimra", fs::perms::owner_exec, fs::perm_options::add);
  // With ".png" the last part alone is 124 characters, so tar must store the name in another way
  // than the plain field, and the unpacker must understand it.
  std::string deep(120, 'd');  // past ustar's 100 characters of name
  std::ofstream(d.path / "src/share/icons/hicolor/256x256/apps" / (deep + ".png")) << "png";
  // "-C src ." makes the names begin with "./", which the unpacker must accept.
  ASSERT_EQ(run("tar -czf " + (d.path / "a.tar.gz").string() + " -C " + (d.path / "src").string() + " ."), 0);
  fs::create_directory(d.path / "ny");
  auto st = unpack_tar_gz(read_file(d.path / "a.tar.gz"), d.path / "ny");
  ASSERT_TRUE(st.ok()) << st.error();
  EXPECT_EQ(read_file(d.path / "ny/share/icons/hicolor/256x256/apps" / (deep + ".png")), "png");
  // Just the owner's bit is looked at, since the other bits of the source file depend on the
  // umask.
  EXPECT_TRUE((fs::status(d.path / "ny/vimra").permissions() & fs::perms::owner_exec) != fs::perms::none);
}

TEST(Archives, WhatCouldLeaveTheFolderIsRefusedAndNothingOutsideIsWritten) {
  // 2048 bytes: header, one data block and two end blocks. Cut at 700, it holds the header and 188
  // bytes of the data block inside a complete gzip stream, so the tar reader has to notice.
  // Cutting 9 bytes from the gzip file instead takes its 8-byte trailer and one byte of compressed
  // data.
  std::string tar = tar_of({kProgram});
  // Links are refused whatever they point to, also inside the folder: a later entry could
  // otherwise be written through one, as "share/utanfor" tries with "share" pointing to "..".
  struct Case {
    const char* what;
    std::string archive;
  } cases[] = {
      {"a path with ..", gzip(tar_of({kProgram, {"../utanfor", '0', "x"}}))},
      {".. inside a path", gzip(tar_of({{"share/../../utanfor", '0', "x"}}))},
      {"an absolute path", gzip(tar_of({{"/tmp/vimra-utanfor", '0', "x"}}))},
      {"a link out of the folder", gzip(tar_of({{"share", '2', "", ".."}, {"share/utanfor", '0', "x"}}))},
      {"a link inside the folder", gzip(tar_of({kProgram, {"vimra2", '2', "", "vimra"}}))},
      {"a hard link", gzip(tar_of({{"h", '1', "", "/etc/passwd"}}))},
      {"a device", gzip(tar_of({{"dev", '3'}}))},
      {"a file written twice", gzip(tar_of({kProgram, kProgram}))},
      {"a folder over a file", gzip(tar_of({kProgram, {"vimra/x", '0', "x"}}))},
      {"a truncated archive", gzip(tar).substr(0, gzip(tar).size() - 9)},
      {"a tar cut short", gzip(tar.substr(0, 700))},
      {"something that is no archive", std::string("PK\3\4 zip")},
  };
  for (const Case& c : cases) {
    // A new folder for each case, as a refused archive may have left its first entries in "ny".
    // That is allowed here; nothing beside "ny" is.
    TempDir d;
    fs::create_directory(d.path / "ny");
    auto st = unpack_tar_gz(c.archive, d.path / "ny");
    EXPECT_FALSE(st.ok()) << c.what;
    for (const std::string& p : tree(d.path))
      EXPECT_TRUE(p.rfind("ny/", 0) == 0 || p == "ny/") << c.what << ": " << p;
    // The absolute path lies outside the temporary folder, where tree() cannot see it.
    EXPECT_FALSE(fs::exists("/tmp/vimra-utanfor")) << c.what;
  }
  TempDir d;
  fs::create_directory(d.path / "ny");
  // The entry's 1001 bytes are one more than the first limit. Compressed they are far fewer, so
  // the limit has to count unpacked bytes.
  ArchiveLimits small{1000, 10};
  EXPECT_FALSE(unpack_tar_gz(gzip(tar_of({{"stor", '0', std::string(1001, 'x')}})), d.path / "ny", small).ok());
}

// ---- the user-owned installation

struct Installed {
  // Must be declared before `layout`, whose initializer uses its path.
  TempDir dir;
  Layout layout{dir.path / "se.vardekora.vimra.test"};
  Installed() {
    fs::create_directories(layout.versions() / "2.0.0");
    std::ofstream(layout.versions() / "2.0.0" / "vimra") << "gammal";
    fs::permissions(layout.versions() / "2.0.0" / "vimra", fs::perms::owner_exec, fs::perm_options::add);
    // The target is relative to the link's own folder, and the tests expect install_version to
    // write it in the same form.
    fs::create_directory_symlink("versions/2.0.0", layout.link());
  }
  // The link's text as stored, not resolved, so it can be compared with "versions/2.1.0".
  std::string link_target() const { return fs::read_symlink(layout.link()).string(); }
};

TEST(Installation, AGoodPackageSwitchesTheLinkAndKeepsTheOldVersionUntilTheNextStart) {
  Installed in;
  ASSERT_TRUE(install_version(in.layout, "2.1.0", gzip(tar_of({kProgram}))).ok());
  EXPECT_EQ(in.link_target(), "versions/2.1.0");
  // The launcher is read through "current", so this shows that the link leads to a program that is
  // really there.
  EXPECT_EQ(read_file(in.layout.launcher()), kProgram.data);
  EXPECT_EQ(read_file(in.layout.versions() / "2.0.0" / "vimra"), "gammal");
  // The full list also shows that no temporary folder or link is left behind.
  EXPECT_EQ(tree(in.layout.root), (std::vector<std::string>{"current", "versions/", "versions/2.0.0/",
                                                            "versions/2.0.0/vimra", "versions/2.1.0/",
                                                            "versions/2.1.0/vimra"}));

  // The next start runs 2.1.0: the old folder goes, the running one stays.
  remove_old_versions(in.layout, in.layout.versions() / "2.1.0");
  EXPECT_EQ(tree(in.layout.versions()), (std::vector<std::string>{"2.1.0/", "2.1.0/vimra"}));
}

TEST(Installation, ARefusedPackageChangesNothing) {
  // The second and third archives are well formed: install_version itself must demand an
  // executable "vimra" at the top.
  struct Case {
    const char* what;
    std::string version, archive;
  } cases[] = {
      {"an escaping path", "2.1.0", gzip(tar_of({kProgram, {"../../x", '0', "x"}}))},
      {"no program", "2.1.0", gzip(tar_of({{"annat", '0', "x", "", 0755}}))},
      {"a program that cannot run", "2.1.0", gzip(tar_of({{"vimra", '0', "x", "", 0644}}))},
      {"a version that names a path", "../2.1.0", gzip(tar_of({kProgram}))},
      {"a truncated archive", "2.1.0", gzip(tar_of({kProgram})).substr(0, 40)},
  };
  for (const Case& c : cases) {
    Installed in;
    // Listed from the folder above the installation, so a file that escapes one level up would
    // show as well.
    std::vector<std::string> before = tree(in.dir.path);
    EXPECT_FALSE(install_version(in.layout, c.version, c.archive).ok()) << c.what;
    EXPECT_EQ(tree(in.dir.path), before) << c.what;
    // tree() names the link but not its target, so a switched link has to be looked for
    // separately.
    EXPECT_EQ(in.link_target(), "versions/2.0.0") << c.what;
  }
}

TEST(Installation, KindFollowsWhereTheProgramRuns) {
  Installed in;
  const fs::path d = in.dir.path;
  // Creates the file and returns its path, so that a row in the table below can both make and name
  // its program.
  auto program = [](const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
    return p;
  };
  // Puts a desktop entry where an installer would, under the prefix's share/applications.
  auto entry = [&](const fs::path& prefix, const std::string& id) {
    fs::create_directories(prefix / "share/applications");
    std::ofstream(prefix / "share/applications" / (id + ".desktop")) << "[Desktop Entry]\n";
  };
  // Installed under a prefix with its own entry (a Debian package unpacked
  // with dpkg --root, or cmake --install): the installer's.
  entry(d / "prefix", "se.vardekora.vimra.test");
  // An entry under another identifier than the layout's: it must not make the program in that
  // prefix count as installed by a package.
  entry(d / "other", "se.vardekora.vimra");
  // Here the entry has the right identifier but the program lies in build/ and not in bin/, so the
  // entry alone must not decide.
  entry(d / "checkout", "se.vardekora.vimra.test");
  struct Case {
    const char* what;
    fs::path executable;
    InstallKind kind;
  } cases[] = {
      {"a version folder", in.layout.versions() / "2.0.0" / "vimra", InstallKind::UserOwned},
      {"the launcher", in.layout.launcher(), InstallKind::UserOwned},
      {"under /usr", "/usr/bin/vimra", InstallKind::System},
      {"a prefix with its entry", program(d / "prefix/bin/vimra"), InstallKind::System},
      {"a prefix with another program's entry", program(d / "other/bin/vimra"), InstallKind::Elsewhere},
      {"a build folder", program(d / "build/vimra"), InstallKind::Elsewhere},
      {"a build folder beside an entry", program(d / "checkout/build/vimra"), InstallKind::Elsewhere},
  };
  for (const Case& c : cases) EXPECT_EQ(install_kind(in.layout, c.executable), c.kind) << c.what;
  // A system installation's message points the user to the package manager.
  EXPECT_NE(not_self_updating_error(InstallKind::System).find("pakethanterare"), std::string::npos);
}

// The test program is no user-owned installation: the service says so in
// Swedish before it downloads anything, whatever the page asks.
TEST(Service, AProgramOutsideAUserInstallationDoesNotInstall) {
  // Comes first, so the folders are set before the application reads them, and is destroyed last,
  // after the application.
  vimra::testing::PrivateHome home;
  shell::Builder b;
  b.service(lib::updater_service());
  shell::Context ctx = vimra::testing::vimra_context();
  ctx.config.plugins["updater"] = config::updater_config(config::update_host(config::Instance::Test));
  vimra::testing::HeadlessApp h(std::move(b), std::move(ctx));
  shell::Json answer = h.call("main", Json{{"cmd", "updater:download_and_install"}, {"args", {{"version", "2.1.0"}}}});
  // Searched for in the whole answer, so the test does not depend on how the error is wrapped.
  EXPECT_NE(answer.dump().find("kan inte uppdatera sig själv"), std::string::npos) << answer.dump();
  // Outside a user-owned installation, the program to start again is the running executable
  // itself.
  EXPECT_EQ(lib::program_to_start("se.vardekora.vimra").value(), fs::read_symlink("/proc/self/exe"));
}

#ifdef VIMRA_WITH_FAKES
// ---- against the fake update host

using auth::testing::kTestIdentifier;
// The fake host's routes are written as method, host and path, without the scheme.
const std::string kManifestRoute = "GET updates.vimra.example/latest.json";
const std::string kPackageRoute = "GET updates.vimra.example/vimra-2.1.0-linux-x86_64.tar.gz";

class UpdateHost : public auth::testing::FakesTest {
 protected:
  void SetUp() override {
    FakesTest::SetUp();
    // A fatal failure in the base class returns from that function alone, so it must be asked for
    // here before going on.
    if (HasFatalFailure()) return;
    settings = {"https://updates.vimra.example/latest.json", key.pubkey};
  }
  // The address names the 2.1.0 package whatever `version` says, so one package route serves all
  // the tests, also those that offer a package under a false version.
  Json manifest(const std::string& version, const std::string& signature) {
    return {{"version", version},
            {"date", "2026-12-01T10:00:00Z"},
            {"notes", "Snabbare synk"},
            {"platforms",
             {{platform_key(),
               {{"url", "https://updates.vimra.example/vimra-2.1.0-linux-x86_64.tar.gz"}, {"signature", signature}}}}}};
  }
  void serve_manifest(const Json& body, int status = 200) {
    fakes_->script(kManifestRoute, Json::array({{{"status", status}, {"body", body.dump()}}}));
  }
  // The bytes travel as base64 because they are not text. `extra` is laid over the answer:
  // {"status", 404} replaces the 200, and {"cutAfter", 20} is added to it.
  void serve_package(const std::string& bytes, Json extra = Json::object()) {
    Json a = {{"status", 200}, {"bodyBase64", base64_encode(bytes)}};
    a.update(extra);
    fakes_->script(kPackageRoute, Json::array({a}));
  }

  // gtest makes a new fixture for each test, so each test has its own key pair, ready before SetUp
  // copies the public key into the settings.
  Signer key;
  net::Network network{kTestIdentifier};
  Settings settings;
  Limits limits;
};

TEST_F(UpdateHost, OnlyANewerVersionIsOffered) {
  // Build text after "+" does not make a version newer, so "2.0.0+nytt-bygge" is not offered,
  // while "2.0.1-rc.1" comes after 2.0.0 and is.
  struct Case {
    const char* manifest_version;
    bool offered;
  } cases[] = {{"2.1.0", true}, {"2.0.0", false}, {"1.9.0", false}, {"2.0.0+nytt-bygge", false}, {"2.0.1-rc.1", true}};
  for (const Case& c : cases) {
    serve_manifest(manifest(c.manifest_version, "c2ln"));
    auto r = check(network, settings, "2.0.0", limits);
    ASSERT_TRUE(r.ok()) << r.error();
    // Two layers: the result tells whether the check worked, the optional inside it whether there
    // is something newer. An up-to-date program is no error.
    ASSERT_EQ(r->has_value(), c.offered) << c.manifest_version;
    if (c.offered) {
      // The exact comparison also shows that the package's address and signature are not passed on
      // to the page.
      EXPECT_EQ(to_json(**r).dump(), Json({{"version", c.manifest_version},
                                           {"current_version", "2.0.0"},
                                           {"date", "2026-12-01T10:00:00Z"},
                                           {"notes", "Snabbare synk"}})
                                         .dump());
    }
  }
}

TEST_F(UpdateHost, AManifestThatCannotBeReadIsAnErrorText) {
  // `error_start` separates an answer that was fetched but makes no sense from one that could not
  // be fetched. The too large body is 2 << 20 = 2,097,152 bytes.
  struct Case {
    const char* what;
    Json answer;
    const char* error_start;
  } cases[] = {
      {"not JSON", {{"status", 200}, {"body", "<html>"}}, "ogiltig versionsfil"},
      {"missing", {{"status", 404}, {"body", ""}}, "kunde inte hämta versionsfilen: servern svarade 404"},
      {"too large", {{"status", 200}, {"bodyBytes", 2 << 20}}, "kunde inte hämta versionsfilen: svaret är för stort"},
  };
  for (const Case& c : cases) {
    fakes_->script(kManifestRoute, Json::array({c.answer}));
    auto r = check(network, settings, "2.0.0", limits);
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error().rfind(c.error_start, 0), 0u) << c.what << ": " << r.error();
  }
  // Differs from the fixture's settings in the scheme alone: the manifest's own address must be
  // https too.
  Settings plain{"http://updates.vimra.example/latest.json", key.pubkey};
  EXPECT_FALSE(check(network, plain, "2.0.0", limits).ok());
}

TEST_F(UpdateHost, AGoodPackageIsDownloadedVerifiedAndInstalled) {
  std::string package = gzip(tar_of({kProgram}));
  // The signature is made over the very bytes served below, with sign()'s default comment, which
  // names the version offered here.
  serve_manifest(manifest("2.1.0", key.sign(package)));
  auto offer = check(network, settings, "2.0.0", limits);
  ASSERT_TRUE(offer.ok() && offer->has_value());
  serve_package(package);
  // The signature is checked here. install_version takes no signature or key, so it must be given
  // the bytes that download returned.
  auto bytes = download(network, settings, **offer, limits);
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  Installed in;
  ASSERT_TRUE(install_version(in.layout, (*offer)->version, *bytes).ok());
  EXPECT_EQ(in.link_target(), "versions/2.1.0");
  EXPECT_TRUE(fs::exists(in.layout.versions() / "2.0.0" / "vimra"));
}

TEST_F(UpdateHost, ABadOrIncompletePackageIsRefusedBeforeAnythingIsWritten) {
  std::string package = gzip(tar_of({kProgram}));
  std::string escaping = gzip(tar_of({kProgram, {"../../utanfor", '0', "x"}}));
  Signer stranger;
  // The messages tell two stages apart: "paketet avvisades" when the bytes arrived but the
  // signature does not hold for them, "kunde inte hämta paketet" when they did not arrive whole.
  struct Case {
    const char* what;
    std::string served, signature;
    Json extra;
    const char* error_start;
  } cases[] = {
      {"another key's signature", package, stranger.sign(package), Json::object(), "paketet avvisades"},
      {"a signature of other bytes", package, key.sign(package + "x"), Json::object(), "paketet avvisades"},
      {"a truncated download", package, key.sign(package), {{"cutAfter", 20}}, "kunde inte hämta paketet"},
      {"a missing package", package, key.sign(package), {{"status", 404}}, "kunde inte hämta paketet"},
  };
  for (const Case& c : cases) {
    serve_manifest(manifest("2.1.0", c.signature));
    auto offer = check(network, settings, "2.0.0", limits);
    ASSERT_TRUE(offer.ok() && offer->has_value()) << c.what;
    serve_package(c.served, c.extra);
    auto bytes = download(network, settings, **offer, limits);
    ASSERT_FALSE(bytes.ok()) << c.what;
    EXPECT_EQ(bytes.error().rfind(c.error_start, 0), 0u) << c.what << ": " << bytes.error();
  }
  // Signed as it is, a package whose paths leave its folder is still refused
  // when it is unpacked, and the installation stays as it was.
  serve_manifest(manifest("2.1.0", key.sign(escaping)));
  auto offer = check(network, settings, "2.0.0", limits);
  serve_package(escaping);
  auto bytes = download(network, settings, **offer, limits);
  // download judges the signature, not the paths inside; refusing those is left to
  // install_version.
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  Installed in;
  auto before = tree(in.dir.path);
  EXPECT_FALSE(install_version(in.layout, "2.1.0", *bytes).ok());
  EXPECT_EQ(tree(in.dir.path), before);
}
// The manifest is not signed: an older release, genuinely signed, offered under
// a newer version's name must not be installed. The signature's trusted
// comment names the version and platform it was made for.
TEST_F(UpdateHost, APackageSignedForAnotherVersionOrPlatformIsRefused) {
  // Genuine bytes with a genuine signature in every case below, so the comment is the one thing
  // that can give them away.
  std::string older = gzip(tar_of({{"vimra", '0', "#!/bin/sh\necho 1.9.0\n", "", 0755}}));
  struct Case {
    const char* what;
    bool legacy;
    std::string comment;  // empty: minisign's own ("timestamp:… file:…")
    std::string vouched;  // the comment the error names; empty: minisign's own
  } cases[] = {
      {"an older release relabelled", false, "vimra 1.9.0 linux-x86_64", "vimra 1.9.0 linux-x86_64"},
      {"another platform's package", false, "vimra 2.1.0 linux-aarch64", "vimra 2.1.0 linux-aarch64"},
      {"no platform named", false, "vimra 2.1.0", "vimra 2.1.0"},
      {"more after the platform", false, "vimra 2.1.0 linux-x86_64 test", "vimra 2.1.0 linux-x86_64 test"},
      {"a version that only begins alike", false, "vimra 2.1.0-rc.1 linux-x86_64", "vimra 2.1.0-rc.1 linux-x86_64"},
      {"another program", true, "annat 2.1.0 linux-x86_64", "annat 2.1.0 linux-x86_64"},
      {"minisign's own comment", false, "", ""},
  };
  for (const Case& c : cases) {
    // Adds the case's name to any failure in this round, so the checks below need not repeat it.
    SCOPED_TRACE(c.what);
    serve_manifest(manifest("2.1.0", key.sign(older, c.legacy, c.comment)));
    auto offer = check(network, settings, "2.0.0", limits);
    ASSERT_TRUE(offer.ok() && offer->has_value());
    serve_package(older);
    auto bytes = download(network, settings, **offer, limits);
    ASSERT_FALSE(bytes.ok());
    // The first quote closes the comment that was found. A whole message reads: paketet avvisades:
    // signaturen gäller "vimra 1.9.0 linux-x86_64", inte "vimra 2.1.0 linux-x86_64".
    std::string expected_end = "\", inte \"vimra 2.1.0 " + std::string(platform_key()) + "\"";
    // minisign's own comment holds a timestamp and cannot be foretold, so for that case the start
    // and end of the message are checked and not the middle.
    if (!c.vouched.empty())
      EXPECT_EQ(bytes.error(), "paketet avvisades: signaturen gäller \"" + c.vouched + expected_end);
    EXPECT_EQ(bytes.error().rfind("paketet avvisades: signaturen gäller \"", 0), 0u) << bytes.error();
    EXPECT_EQ(bytes.error().substr(bytes.error().size() - expected_end.size()), expected_end);
  }
  // Signed for what it is, the same package is taken.
  serve_manifest(manifest("1.9.0", key.sign(older, false, "vimra 1.9.0 linux-x86_64")));
  // The running version is given as 1.8.0; from 2.0.0, a manifest for 1.9.0 would give no offer to
  // download.
  auto same = check(network, settings, "1.8.0", limits);
  ASSERT_TRUE(same.ok() && same->has_value());
  serve_package(older);
  EXPECT_TRUE(download(network, settings, **same, limits).ok());
}

// The page's check goes through the shell service to the configured address.
TEST_F(UpdateHost, ThePagesCheckAnswersTheOfferOrNull) {
  shell::Builder b;
  b.service(lib::updater_service());
  shell::Context ctx = vimra::testing::vimra_context();
  // Replaces the identifier from vimra_context with the one that the fixture's own network uses.
  ctx.config.identifier = kTestIdentifier;
  ctx.config.plugins["updater"] = config::updater_config(config::update_host(config::Instance::Test));
  vimra::testing::HeadlessApp h(std::move(b), std::move(ctx));
  const std::string route = "GET updates.vimra.example/latest.json";
  // Three answers for three equal calls, used in order: a newer version, the running version, and
  // a server error.
  fakes_->script(route, Json::array({{{"status", 200}, {"body", manifest("2.1.0", "c2ln").dump()}},
                                     {{"status", 200}, {"body", manifest("2.0.0", "c2ln").dump()}},
                                     {{"status", 500}, {"body", ""}}}));
  Json call = {{"cmd", "updater:check"}, {"args", Json::object()}};
  EXPECT_EQ(h.call("main", call).dump(),
            Json({{"ok", {{"version", "2.1.0"}, {"current_version", "2.0.0"}, {"date", "2026-12-01T10:00:00Z"},
                          {"notes", "Snabbare synk"}}}}).dump());
  // Nothing newer is a successful answer with null, which the page can tell from the "err" of a
  // failed check.
  EXPECT_EQ(h.call("main", call).dump(), Json({{"ok", nullptr}}).dump());
  EXPECT_EQ(h.call("main", call).dump(),
            Json({{"err", "kunde inte hämta versionsfilen: servern svarade 500 Internal Server Error"}}).dump());
}
#endif

}  // namespace
}  // namespace vimra::update
