// The release manifest from the update host, and the versions it names.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "update/manifest.h"
#include "update/version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto release = vimra::update::parse_manifest(text)) {
    auto offered = vimra::update::parse_version(release->version);
    if (!offered) __builtin_trap();  // a manifest is read only with a valid version
    auto running = vimra::update::parse_version("2.0.0");
    int order = vimra::update::compare(*offered, *running);
    if (order != -vimra::update::compare(*running, *offered)) __builtin_trap();
  }
  (void)vimra::update::parse_version(std::string(text));
  return 0;
}
