// What each kind of installation does on the desktop and with updates: the
// desktop entry's text, which start writes or removes the user's entry and
// icons, and which program makes no update check and why.
#include <gtest/gtest.h>

#include <fstream>

#include "config/app_context.h"
#include "lib/installation.h"
#include "platform/desktop_entry.h"
#include "support/headless_app.h"

namespace vimra::lib {
namespace {

namespace fs = std::filesystem;
using update::InstallKind;

// Binary mode keeps the bytes as they are, which the PNG checks below rely on. A file that cannot
// be opened gives an empty string, so a missing entry shows up as a failed comparison and not as
// an exception.
std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Parent folders are made first because opening an output stream does not make them. Existing
// content is replaced, and the temporary stream closes at the end of the statement, so a read
// straight afterwards sees the whole text.
void write_text(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// The entry the Debian package installs, whole: what desktop-file-validate
// passes (scripts/check_package.sh runs it on the built package).
TEST(DesktopEntryText, ThePackagesEntryWhole) {
  // Comparing the whole text makes a changed key order, a lost blank line between groups or a
  // missing final newline fail. No mark line appears here, since written_by_program was not set.
  EXPECT_EQ(platform::desktop_entry_text(config::desktop_entry("se.vardekora.vimra", "/usr/bin/vimra")),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Version=1.4\n"
            "Name=Vimra\n"
            "GenericName=Uppgiftshanterare\n"
            "Comment=Personlig uppgiftshanterare\n"
            "Keywords=uppgifter;att göra;todo;planering;Planner;To Do;\n"
            "Exec=\"/usr/bin/vimra\"\n"
            "Icon=se.vardekora.vimra\n"
            "Terminal=false\n"
            "Categories=Office;ProjectManagement;\n"
            "StartupWMClass=se.vardekora.vimra\n"
            "Actions=ny-inkorg;ny-idag;\n"
            "\n"
            "[Desktop Action ny-inkorg]\n"
            "Name=Ny uppgift i Inkorgen\n"
            "Exec=\"/usr/bin/vimra\" \"--ny-inkorg\"\n"
            "\n"
            "[Desktop Action ny-idag]\n"
            "Name=Ny uppgift idag\n"
            "Exec=\"/usr/bin/vimra\" \"--ny-idag\"\n");
}

// Which texts count as the program's own: a user's entry is never touched.
TEST(DesktopEntryText, TheProgramsOwnMarkIsTold) {
  // The two entries differ in their program path and in the mark, which has to be set by hand
  // after config::desktop_entry.
  platform::DesktopEntry own = config::desktop_entry("se.vardekora.vimra", "/home/a/.local/share/x/current/vimra");
  own.written_by_program = true;
  platform::DesktopEntry packaged = config::desktop_entry("se.vardekora.vimra", "/usr/bin/vimra");
  // There is no mark line in this text, yet it must count as the program's own; otherwise a start
  // could neither replace nor remove such an entry.
  const std::string earlier =
      "[Desktop Entry]\nType=Application\nVersion=1.5\nName=Vimra\nComment=Uppgiftshanterare för Windows och macOS\n"
      "Exec=\"/src/vimra/build/vimra\"\nIcon=se.vardekora.vimra\n";
  struct Case {
    const char* what;
    std::string text;
    bool ours;
  } cases[] = {
      {"written at a start", platform::desktop_entry_text(own), true},
      {"as earlier versions wrote it", earlier, true},
      {"the package's", platform::desktop_entry_text(packaged), false},
      {"the user's own", "[Desktop Entry]\nType=Application\nName=Vimra\nExec=vimra --min-flagga\n", false},
      {"the mark in an action only", "[Desktop Entry]\nName=Vimra\n\n[Desktop Action x]\nX-Vimra-Written-By-Program=true\n",
       false},
      {"empty", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::written_by_program(c.text), c.ours) << c.what;
  // The mark has to stand directly before Actions, and so inside the main group. The row with the
  // mark in an action group shows that it does not count there.
  EXPECT_NE(platform::desktop_entry_text(own).find("\nX-Vimra-Written-By-Program=true\nActions="), std::string::npos);
}

TEST(DesktopStep, EachKindOfStartWithEachEntryFound) {
  // Nothing is created at this path. Whether the launcher exists is passed to desktop_step as a
  // flag, so the rows can pair any entry with either answer.
  const fs::path launcher = "/home/a/.local/share/se.vardekora.vimra/current/vimra";
  // Marked entries built here differ in the program they name, which is what separates a
  // checkout's entry from a user-owned installation's.
  auto ours = [](const fs::path& program) {
    platform::DesktopEntry e = config::desktop_entry("se.vardekora.vimra", program);
    e.written_by_program = true;
    return platform::desktop_entry_text(e);
  };
  // This entry names the packaged program but carries no mark, so it belongs to the user and every
  // kind of installation must leave it.
  const std::string users = "[Desktop Entry]\nType=Application\nName=Vimra\nExec=/usr/bin/vimra --ny-idag\n";
  const std::string checkout = ours("/src/vimra/build/vimra");
  // The launcher named in an action only is not the entry's program.
  std::string action_only = checkout + "\n[Desktop Action x]\nExec=\"" + launcher.string() + "\"\n";
  // An empty found means that no entry file exists, which is different from an entry with empty
  // text. For a System start, an entry naming the launcher gives Leave while launcher_exists is
  // true and Remove when it is false.
  struct Case {
    const char* what;
    InstallKind kind;
    std::optional<std::string> found;
    bool launcher_exists;
    DesktopStep step;
  } cases[] = {
      {"user-owned, nothing there", InstallKind::UserOwned, std::nullopt, true, DesktopStep::Write},
      {"user-owned, its own entry", InstallKind::UserOwned, ours(launcher), true, DesktopStep::Write},
      {"user-owned, a checkout's entry", InstallKind::UserOwned, checkout, true, DesktopStep::Write},
      {"user-owned, the user's entry", InstallKind::UserOwned, users, true, DesktopStep::Leave},
      {"system, nothing there", InstallKind::System, std::nullopt, false, DesktopStep::Leave},
      {"system, a checkout's entry", InstallKind::System, checkout, false, DesktopStep::Remove},
      {"system, the user's entry", InstallKind::System, users, false, DesktopStep::Leave},
      {"system, a user-owned installation's", InstallKind::System, ours(launcher), true, DesktopStep::Leave},
      {"system, a removed user-owned installation's", InstallKind::System, ours(launcher), false, DesktopStep::Remove},
      {"system, the launcher in an action only", InstallKind::System, action_only, true, DesktopStep::Remove},
      {"build folder, nothing there", InstallKind::Elsewhere, std::nullopt, false, DesktopStep::Leave},
      {"build folder, its own earlier entry", InstallKind::Elsewhere, checkout, false, DesktopStep::Remove},
      {"build folder, a user-owned installation's", InstallKind::Elsewhere, ours(launcher), true, DesktopStep::Leave},
      {"build folder, the user's entry", InstallKind::Elsewhere, users, true, DesktopStep::Leave},
  };
  // The decision depends on these four values alone, so the table needs no disk; the next test
  // carries the steps out on real files.
  for (const Case& c : cases) EXPECT_EQ(desktop_step(c.kind, c.found, launcher, c.launcher_exists), c.step) << c.what;
}

// The whole course on disk: a user-owned installation writes its entry and the
// icon in every size; the package's program started beside it leaves them
// while that installation is there and removes them once it is gone; a
// user's own entry stays through all of it.
TEST(DesktopStep, WrittenAndRemovedOnDisk) {
  testing::PrivateHome home;
  const fs::path data = home.root / "data";
  const std::string id = "se.vardekora.vimra";
  // The program is left empty here because its path is derived from the layout, which must exist
  // first.
  Installation user{InstallKind::UserOwned, update::Layout{data / id}, {}};
  user.program = user.layout.launcher();
  fs::create_directories(user.layout.versions() / "2.0.0");
  write_text(user.layout.versions() / "2.0.0" / "vimra", "x");
  // A relative link target is resolved from the folder that holds the link, not from the working
  // directory. The launcher is reached through this link, so removing it later makes the
  // installation count as gone.
  fs::create_directory_symlink("versions/2.0.0", user.layout.link());
  const fs::path entry = data / "applications" / (id + ".desktop");
  // For size 32 this gives icons/hicolor/32x32/apps/se.vardekora.vimra.png under the data folder.
  auto icon = [&](int size) {
    return data / "icons" / "hicolor" / (std::to_string(size) + "x" + std::to_string(size)) / "apps" / (id + ".png");
  };

  sync_desktop_entry(user, id, data);
  std::string text = read_text(entry);
  // The newlines on both sides make this match a whole line, so the same text inside a longer line
  // would not pass.
  EXPECT_NE(text.find("\n" + platform::exec_line(user.layout.launcher()) + "\n"), std::string::npos) << text;
  EXPECT_TRUE(platform::written_by_program(text));
  for (int size : config::kIconSizes) {
    std::string png = read_text(icon(size));
    // A PNG starts with 8 signature bytes, then 4 for the chunk length, 4 for its type, 4 for the
    // width and 4 for the height, 24 in all. Stopping here on a shorter file keeps the indexing
    // below within the string.
    ASSERT_GE(png.size(), 24u) << size;
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    // The width is stored with its highest byte first: 0, 0, 0, 128 gives 128. Without the casts a
    // signed char of 0x80 or more would become negative and spoil the sum.
    uint32_t width = (uint8_t(png[16]) << 24) | (uint8_t(png[17]) << 16) | (uint8_t(png[18]) << 8) | uint8_t(png[19]);
    EXPECT_EQ(width, uint32_t(size));
  }

  // Sharing the user's layout makes both installations look for the same launcher.
  Installation system{InstallKind::System, user.layout, "/usr/bin/vimra"};
  sync_desktop_entry(system, id, data);
  // An entry rewritten for the package would name /usr/bin/vimra, so equal text shows that it was
  // left alone.
  EXPECT_EQ(read_text(entry), text);
  // The version folder stays; without the link the launcher's path leads nowhere, and the same
  // call now removes the entry and the icons.
  fs::remove(user.layout.link());
  sync_desktop_entry(system, id, data);
  EXPECT_FALSE(fs::exists(entry));
  for (int size : config::kIconSizes) EXPECT_FALSE(fs::exists(icon(size))) << size;

  const std::string users = "[Desktop Entry]\nType=Application\nName=Vimra\nExec=vimra\n";
  write_text(entry, users);
  // With the link back, the user-owned installation is complete and would write its entry again,
  // so what holds it back is the user's text.
  fs::create_directory_symlink("versions/2.0.0", user.layout.link());
  for (const Installation* in : {&user, &system}) {
    sync_desktop_entry(*in, id, data);
    EXPECT_EQ(read_text(entry), users);
  }
}

TEST(UpdateChecks, NoneWithoutAHostOrForASystemWideInstallation) {
  // One configuration has an update server and the other is built from default values, as in a
  // build without one.
  const shell::Json with_host = config::updater_config({"https://updates.vimra.example/latest.json", "a2V5"});
  const shell::Json without = config::updater_config({});
  const std::string system = "Vimra är installerat för hela datorn och uppdateras genom systemets pakethanterare "
                             "(till exempel apt), så appen letar inte själv efter nya versioner.";
  const std::string no_host = "Det här bygget har ingen uppdateringsserver inbyggd, så appen letar inte efter nya "
                              "versioner. En ny version installeras för hand.";
  // An empty reason means that the program does look for updates.
  struct Case {
    shell::Json settings;
    InstallKind kind;
    std::optional<std::string> reason;
  } cases[] = {
      {with_host, InstallKind::UserOwned, std::nullopt},
      {with_host, InstallKind::Elsewhere, std::nullopt},
      {with_host, InstallKind::System, system},
      {without, InstallKind::UserOwned, no_host},
      {without, InstallKind::Elsewhere, no_host},
      {without, InstallKind::System, system},
      {shell::Json::object(), InstallKind::UserOwned, no_host},
  };
  // A System installation gets its own text even when the server is missing too, so the kind
  // outranks the settings. An empty settings object counts as having no server.
  for (const Case& c : cases) EXPECT_EQ(no_update_checks_reason(c.settings, c.kind), c.reason) << c.settings;
}

}  // namespace
}  // namespace vimra::lib
