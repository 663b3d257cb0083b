// Which addresses the page may hand to the system, and which files are never opened.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "lib/opener_service.h"

namespace vimra::lib {
namespace {

TEST(Opener, OnlyWebMailAndTelephoneAddresses) {
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://example.org/a?b#c", true}, {"http://example.org", true}, {"HTTPS://EXAMPLE.ORG", true},
      {"mailto:someone@example.org", true}, {"tel:+46701234567", true},
      {"https:example.org", false},      {"https://", false},          {"mailto:", false},
      {"file:///etc/passwd", false},     {"javascript:alert(1)", false}, {"app://localhost/", false},
      {"ftp://example.org", false},      {"example.org", false},       {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(opener_allows_url(c.url), c.allowed) << c.url;
}

TEST(Opener, RefusesFilesThatWouldRunRatherThanShow) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("vimra-opener-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return dir / name;
  };
  struct Case {
    std::string name;
    std::string bytes;
    bool refused;
  } cases[] = {
      {"kvitto.pdf", "%PDF-1.7\n", false},
      {"bild.png", "\x89PNG\r\n\x1a\n", false},
      {"text.txt", "Hej #! inte först\n", false},
      {"start.desktop", "[Desktop Entry]\nExec=rm -rf ~\n", true},
      {"START.DESKTOP", "x", true},
      {"installera.sh", "echo hej\n", true},
      {"skript.py.", "print(1)\n", true},
      {"setup.exe", "MZ\x90\x00", true},
      {"verktyg.AppImage", "x", true},
      {"paket.deb", "!<arch>\n", true},
      // The name hides what it is: the first bytes tell.
      {"harmlos.txt", "#!/bin/sh\nrm -rf ~\n", true},
      {"bom.txt", "\xef\xbb\xbf#!/bin/sh\n", true},
      {"program.pdf", std::string("\x7f" "ELF\x02\x01", 6), true},
      {"dold.pdf", "MZ", true},
      {"genvag.txt", "# kommentar\n[Desktop Entry]\nType=Application\n", true},
  };
  for (const Case& c : cases) EXPECT_EQ(opener_refuses_launch(write(c.name, c.bytes)), c.refused) << c.name;

  // An execute permission alone is enough.
  fs::path marked = write("rapport.pdf", "%PDF-1.7\n");
  EXPECT_FALSE(opener_refuses_launch(marked));
  fs::permissions(marked, fs::perms::owner_exec, fs::perm_options::add);
  EXPECT_TRUE(opener_refuses_launch(marked));

  // A link is judged by what it points at, and by both names.
  fs::create_symlink(dir / "installera.sh", dir / "lank.pdf");
  EXPECT_TRUE(opener_refuses_launch(dir / "lank.pdf"));
  fs::create_symlink(dir / "kvitto.pdf", dir / "lank.sh");
  EXPECT_TRUE(opener_refuses_launch(dir / "lank.sh"));
  fs::create_symlink(dir / "kvitto.pdf", dir / "lank2.pdf");
  EXPECT_FALSE(opener_refuses_launch(dir / "lank2.pdf"));

  // A folder, or a file that is not there, is not opened.
  EXPECT_TRUE(opener_refuses_launch(dir));
  EXPECT_TRUE(opener_refuses_launch(dir / "saknas.pdf"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vimra::lib
