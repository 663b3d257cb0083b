// The release manifest ("latest.json") on the update host:
//   {"version": "2.1.0", "date": "2026-12-01T10:00:00Z", "notes": "…",
//    "platforms": {"linux-x86_64": {"url": "https://…/vimra-2.1.0-linux-x86_64.tar.gz",
//                                   "signature": "<base64 of the .minisig file>"}}}
// Only the entry of this machine's platform is read; others may be there.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace vimra::update {

// The platform key of this build ("linux-x86_64").
const char* platform_key();

struct Release {
  std::string version;
  std::string date;
  std::string notes;
  std::string url;        // https only
  std::string signature;  // base64 of the signature file
};

// The release for `platform`; an error says what the manifest lacks.
Result<Release> parse_manifest(std::string_view text, std::string_view platform = platform_key());

}  // namespace vimra::update
