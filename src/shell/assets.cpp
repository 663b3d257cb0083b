// Routing, content types and unpacking of the embedded page files.
#include "shell/assets.h"

#include <brotli/decode.h>

#include <algorithm>

namespace vimra::shell {

const PageFile* PageFileTable::find(std::string_view path) const {
  // The binary search needs files_ sorted by path in the byte order of string_view; in an unsorted
  // table, existing files could be missed.
  auto it = std::lower_bound(files_.begin(), files_.end(), path,
                             [](const PageFile& f, std::string_view p) { return f.path < p; });
  if (it != files_.end() && it->path == path) return &*it;
  return nullptr;
}

const PageFile* route_page_file(const PageFileTable& table, std::string_view request_path) {
  std::string_view p = request_path;
  // One slash is taken off each end, the trailing one first, so "/" becomes empty and stands for
  // index.html, and "/docs/" becomes "docs".
  if (!p.empty() && p.back() == '/') p.remove_suffix(1);
  if (!p.empty() && p.front() == '/') p.remove_prefix(1);
  std::string path = p.empty() ? std::string("index.html") : std::string(p);

  // "docs" tries /docs, /docs.html, /docs/index.html and finally /index.html. Because of that last
  // step an unknown path gets the start page, and null comes back only when the table lacks
  // /index.html.
  for (const std::string& candidate :
       {"/" + path, "/" + path + ".html", "/" + path + "/index.html", std::string("/index.html")}) {
    if (const PageFile* f = table.find(candidate)) return f;
  }
  return nullptr;
}

std::string content_type_for(std::string_view path) {
  struct Entry {
    std::string_view ext, type;
  };
  static constexpr Entry kTypes[] = {
      {".html", "text/html"},      {".js", "text/javascript"},   {".mjs", "text/javascript"},
      {".css", "text/css"},        {".svg", "image/svg+xml"},    {".png", "image/png"},
      {".ico", "image/x-icon"},    {".json", "application/json"}, {".woff2", "font/woff2"},
      {".woff", "font/woff"},      {".txt", "text/plain"},       {".map", "application/json"},
      {".webmanifest", "application/manifest+json"},
  };
  // Only the last path segment counts, so a dot in a folder name is no extension. The last dot
  // decides: "app.js.map" is looked up as ".map". The comparison is case-sensitive, and ".PNG"
  // falls to the default.
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    std::string_view ext = name.substr(dot);
    for (const Entry& e : kTypes)
      if (e.ext == ext) return std::string(e.type);
  }
  return "application/octet-stream";
}

Result<std::vector<uint8_t>> brotli_decompress(const uint8_t* data, size_t size) {
  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!st) return err("brotli: kan inte skapa avkodaren");
  std::vector<uint8_t> out;
  size_t avail_in = size;
  const uint8_t* next_in = data;
  BrotliDecoderResult r;
  // Each round appends what was written to the buffer: 200000 bytes arrive as three pieces of
  // 65536 and one of 3392. All input is offered from the start, so a request for more input means
  // a truncated or empty stream and ends the loop.
  do {
    uint8_t buf[65536];
    size_t avail_out = sizeof buf;
    uint8_t* next_out = buf;
    r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.insert(out.end(), buf, next_out);
  } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  std::string error;
  if (r != BROTLI_DECODER_RESULT_SUCCESS) {
    // The error code must be read before the decoder is destroyed below.
    error = r == BROTLI_DECODER_RESULT_ERROR
                ? BrotliDecoderErrorString(BrotliDecoderGetErrorCode(st))
                : "strömmen tar slut för tidigt";
  }
  BrotliDecoderDestroyInstance(st);
  if (!error.empty()) return err("brotli: " + error);
  return out;
}

Result<std::optional<Asset>> load_asset(const PageFileTable& table, std::string_view request_path) {
  const PageFile* f = route_page_file(table, request_path);
  // No matching file is an empty optional, not an error; errors are kept for data that fails to
  // unpack.
  if (!f) return std::optional<Asset>{};
  auto bytes = brotli_decompress(f->data, f->size);
  if (!bytes) return err(std::string(f->path) + ": " + bytes.error());
  // Path and type come from the file found, not from the request: "/" yields "/index.html" and
  // text/html.
  return std::optional<Asset>{Asset{std::string(f->path), content_type_for(f->path), std::move(*bytes)}};
}

}  // namespace vimra::shell
