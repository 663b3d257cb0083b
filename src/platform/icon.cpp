/*
 * Turns raw RGBA pixels into PNG bytes with gdk-pixbuf and stores them in the icon theme folder
 * for that size. Encoding comes first, so an invalid image fails before any folder is created. The
 * bytes then go to replace_file with a temporary name in the target's own folder.
 */
#include "platform/icon.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "platform/files.h"

namespace vimra::platform {

namespace fs = std::filesystem;

Result<std::string> encode_png(const RgbaImage& image) {
  // gdk-pixbuf gets no buffer length, so the size must match exactly: 48 x 48 pixels need 9216
  // bytes. size_t widens the product beyond 32 bits.
  if (!image.rgba || image.width == 0 || image.height == 0 ||
      image.rgba->size() != size_t{image.width} * image.height * 4)
    return err("ogiltig bild");
  // The pixbuf borrows the pixels, so the vector must outlive it. Rows have no padding.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(image.rgba->data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                               static_cast<int>(image.width), static_cast<int>(image.height),
                                               static_cast<int>(image.width * 4), nullptr, nullptr);
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  bool saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!saved) {
    std::string cause = error ? error->message : "okänt fel";
    g_clear_error(&error);
    return err(cause);
  }
  // PNG data contains zero bytes, hence the explicit length.
  std::string png(buffer, size);
  g_free(buffer);
  return png;
}

Result<fs::path> install_icon(const std::string& identifier, const RgbaImage& image, const fs::path& data_home) {
  auto png = encode_png(image);
  if (!png) return err(png.error());
  std::string size = std::to_string(image.width) + "x" + std::to_string(image.height);
  fs::path folder = data_home / "icons" / "hicolor" / size / "apps";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return err("kan inte skapa " + folder.string() + ": " + ec.message());
  fs::path target = folder / (identifier + ".png");
  if (Status s = replace_file(target, folder / temporary_name(".tmp-"), *png, 0644); !s)
    return err("kan inte skriva " + target.string() + ": " + s.error());
  return target;
}

}  // namespace vimra::platform
