// Standard base64 (RFC 4648, "+" and "/", "=" padding), strict on input.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace vimra {

std::string base64_encode(const uint8_t* data, size_t size);
inline std::string base64_encode(std::string_view bytes) {
  return base64_encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Accepts only the canonical form: a length that is a multiple of four,
// padding only at the end, zero leftover bits, no white space. The error text
// says what was wrong and where.
Result<std::vector<uint8_t>> base64_decode(std::string_view text);

}  // namespace vimra
