// The application's icon where desktops look for it: the user's hicolor icon
// theme, $XDG_DATA_HOME/icons/hicolor/<w>x<h>/apps/<identifier>.png, beside
// the desktop entry whose Icon= names the identifier.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"

namespace vimra::platform {

// An image of width * height pixels, four bytes each (red, green, blue, alpha).
struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  const std::vector<uint8_t>* rgba = nullptr;
};

// The image as a PNG file.
Result<std::string> encode_png(const RgbaImage& image);

// Writes the icon below `data_home` (data_home() names it) through a sibling
// file and one rename; its path.
Result<std::filesystem::path> install_icon(const std::string& identifier, const RgbaImage& image,
                                           const std::filesystem::path& data_home);

}  // namespace vimra::platform
