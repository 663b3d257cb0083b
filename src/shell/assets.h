// The page files compiled into the executable.
//
// The build compresses every file of the page (ui/dist) as one brotli stream
// and emits a table sorted by path; the shell's local scheme serves from it.
// Paths begin with "/" and are compared exactly, letter case included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace vimra::shell {

struct PageFile {
  std::string_view path;
  const uint8_t* data;  // brotli stream
  size_t size;
};

class PageFileTable {
 public:
  // `files` must be sorted by path (byte order) and outlive the table.
  explicit PageFileTable(std::span<const PageFile> files) : files_(files) {}

  const PageFile* find(std::string_view path) const;
  std::span<const PageFile> files() const { return files_; }

 private:
  std::span<const PageFile> files_;
};

// What the local scheme answers for one request.
struct Asset {
  std::string path;       // the file that was served
  std::string mime_type;
  std::vector<uint8_t> bytes;
  // The Content-Security-Policy header to answer with; empty: none.
  std::string content_security_policy;
};

// Looks a requested path up the way the local scheme does: one trailing "/"
// and a leading "/" removed, the empty path read as "index.html"; then the
// path itself, the path + ".html", the path + "/index.html", and finally the
// index page, so an unknown path yields the index page. Nothing only when the
// index page itself is missing.
const PageFile* route_page_file(const PageFileTable& table, std::string_view request_path);

// Content type by the file's extension ("text/html" for ".html", ...).
std::string content_type_for(std::string_view path);

// Unpacks one brotli stream.
Result<std::vector<uint8_t>> brotli_decompress(const uint8_t* data, size_t size);

// route_page_file + brotli_decompress + content_type_for.
Result<std::optional<Asset>> load_asset(const PageFileTable& table, std::string_view request_path);

}  // namespace vimra::shell
