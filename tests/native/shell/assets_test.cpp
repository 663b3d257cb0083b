// Routing, content types and unpacking of the embedded page files.
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/assets.h"

namespace vimra::shell {
namespace {

// Builds small tables of Brotli-compressed page files in memory and follows a request through
// them: route_page_file picks the entry, content_type_for goes by its path, and load_asset gives
// the unpacked bytes with path and type. Entries hold pointers into buffers owned by the test, so
// the buffers must outlive each table that is used.
std::vector<uint8_t> pack(const std::string& text) {
  size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
  std::vector<uint8_t> out(size);
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const uint8_t*>(text.data()), &size, out.data()));
  // The encoder takes size as the room available and sets it to the length written; without this
  // cut the stream would end in stray zero bytes.
  out.resize(size);
  return out;
}

// Mixes "\r\n" and "\n" so that any change of line endings shows up in the byte comparison.
const std::string kIndex = "<!doctype html>\r\n<html lang=\"sv\"><body><div id=\"root\"></div></body></html>\n";
const std::string kScript = "export const x = 1;\n";

// A table shaped like the page's build output, sorted by path.
struct Fixture {
  // The buffers are declared before files, and files before table, because each is initialised
  // from the one above it.
  std::vector<uint8_t> index = pack(kIndex), script = pack(kScript), css = pack("body{}"), svg = pack("<svg/>"),
                       about = pack("<p>om</p>"), guide = pack("<p>guide</p>");
  std::vector<PageFile> files{
      {"/about.html", about.data(), about.size()},
      {"/assets/index-DnIOw5zx.js", script.data(), script.size()},
      {"/assets/index-abc.css", css.data(), css.size()},
      {"/favicon.svg", svg.data(), svg.size()},
      {"/guide/index.html", guide.data(), guide.size()},
      {"/index.html", index.data(), index.size()},
  };
  PageFileTable table{files};
};

TEST(PageFiles, RoutesRequestsToFiles) {
  Fixture f;
  // Slashes at either end make no difference, and a path without extension may find its .html file
  // or its folder's index page. Anything else falls back to "/index.html", even a missing script.
  struct Case {
    const char* request;
    const char* served;
  } cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/assets/index-DnIOw5zx.js", "/assets/index-DnIOw5zx.js"},
      {"assets/index-DnIOw5zx.js", "/assets/index-DnIOw5zx.js"},
      {"/assets/index-DnIOw5zx.js/", "/assets/index-DnIOw5zx.js"},
      {"/about", "/about.html"},         // path + ".html"
      {"/guide", "/guide/index.html"},   // path + "/index.html"
      {"/guide/", "/guide/index.html"},
      {"/ASSETS/INDEX-DNIOW5ZX.JS", "/index.html"},  // letter case matters: unknown
      {"/assets/index-dnIOw5zx.js", "/index.html"},
      {"/no/such/page", "/index.html"},
      {"/missing.js", "/index.html"},
      {"//", "/index.html"},
  };
  for (const Case& c : cases) {
    const PageFile* file = route_page_file(f.table, c.request);
    ASSERT_NE(file, nullptr) << c.request;
    EXPECT_EQ(file->path, c.served) << c.request;
  }
}

TEST(PageFiles, NothingWithoutAnIndexPage) {
  Fixture f;
  // The index page sorts last here, so this removes just that entry. A new table is then made from
  // the five left.
  f.files.pop_back();  // drop "/index.html"
  PageFileTable table{f.files};
  EXPECT_EQ(route_page_file(table, "/nowhere"), nullptr);
  EXPECT_NE(route_page_file(table, "/favicon.svg"), nullptr);
}

TEST(PageFiles, ContentTypesFollowTheExtension) {
  // Only the last extension of the file name counts: ".gz" is unknown, and the dot in the folder
  // "/dir.js" is ignored.
  struct Case {
    const char* path;
    const char* type;
  } cases[] = {
      {"/index.html", "text/html"},       {"/assets/index-DnIOw5zx.js", "text/javascript"},
      {"/assets/index-abc.css", "text/css"}, {"/favicon.svg", "image/svg+xml"},
      {"/a.png", "image/png"},            {"/archive.tar.gz", "application/octet-stream"},
      {"/noext", "application/octet-stream"}, {"/dir.js/file", "application/octet-stream"},
  };
  for (const Case& c : cases) EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
}

TEST(PageFiles, ServesTheIndexPageByteForByte) {
  Fixture f;
  // The unknown path must report the path and type of the page actually served, not of the
  // request.
  for (const char* request : {"/", "/unknown/path"}) {
    auto asset = load_asset(f.table, request);
    ASSERT_TRUE(asset.ok()) << asset.error();
    ASSERT_TRUE(asset->has_value());
    const Asset& a = **asset;
    EXPECT_EQ(a.path, "/index.html");
    EXPECT_EQ(a.mime_type, "text/html");
    EXPECT_EQ(std::string(a.bytes.begin(), a.bytes.end()), kIndex);
  }
  auto script = load_asset(f.table, "/assets/index-DnIOw5zx.js");
  ASSERT_TRUE(script.ok());
  EXPECT_EQ(std::string((*script)->bytes.begin(), (*script)->bytes.end()), kScript);
  EXPECT_EQ((*script)->mime_type, "text/javascript");
}

TEST(PageFiles, CorruptStreamIsAnErrorNotACrash) {
  const uint8_t garbage[] = {0xff, 0x00, 0x13, 0x37, 0x42};
  // The path is valid, so routing succeeds and the error can only come from unpacking; it must
  // name the file.
  PageFile files[] = {{"/index.html", garbage, sizeof garbage}};
  PageFileTable table{files};
  auto asset = load_asset(table, "/");
  ASSERT_FALSE(asset.ok());
  EXPECT_NE(asset.error().find("/index.html"), std::string::npos);

  auto truncated = pack(kIndex);
  // Half a stream begins correctly and then stops, which must give an error and not half a page.
  truncated.resize(truncated.size() / 2);
  EXPECT_FALSE(brotli_decompress(truncated.data(), truncated.size()).ok());
}

}  // namespace
}  // namespace vimra::shell
