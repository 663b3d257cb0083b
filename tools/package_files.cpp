// Writes the files that the Debian package installs beside the program: the
// desktop entry with its two quick actions, naming the installed program, and
// the icon in the sizes of the hicolor theme (<out>/icons/<n>x<n>.png).
//   package_files <out folder> <installed program path>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "config/app_context.h"
#include "platform/desktop_entry.h"
#include "platform/icon.h"

namespace fs = std::filesystem;
using namespace vimra;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "användning: package_files <mapp> <programmets sökväg>\n");
    return 2;
  }
  fs::path out = argv[1];
  fs::create_directories(out / "icons");
  std::ofstream(out / (std::string(config::kIdentifier) + ".desktop"), std::ios::binary)
      << platform::desktop_entry_text(config::desktop_entry(config::kIdentifier, argv[2]));
  for (int size : config::kIconSizes) {
    shell::Icon icon = config::window_icon(size);
    auto png = platform::encode_png({icon.width, icon.height, &icon.rgba});
    if (!png) {
      std::fprintf(stderr, "ikonen %d: %s\n", size, png.error().c_str());
      return 1;
    }
    std::string name = std::to_string(size) + "x" + std::to_string(size) + ".png";
    std::ofstream(out / "icons" / name, std::ios::binary) << *png;
  }
  return 0;
}
