// Semantic versions as releases are numbered: major.minor.patch, an optional
// pre-release part after "-" and an optional build part after "+". Order is
// the semantic-version precedence: the build part never counts, a pre-release
// comes before its release, and pre-release identifiers compare numerically
// when both are numbers, else as text, a numeric one before a text one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"

namespace vimra::update {

struct Version {
  uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // the pre-release identifiers, in order
  std::string build;
};

// Strict: no leading zeros, no empty identifiers, no "v" in front.
Result<Version> parse_version(const std::string& text);

// <0, 0 or >0 by precedence.
int compare(const Version& a, const Version& b);

}  // namespace vimra::update
