/*
 * Turns bytes into base64 and back, three bytes to four characters by way of a 24-bit number.
 * Encoding looks six-bit values up in the alphabet and pads a short last group; decoding maps
 * characters back and gives up with an error at the first fault. Empty input gives empty output
 * both ways.
 */
#include "common/base64.h"

namespace vimra {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The ranges must mirror the order of kAlphabet; -1 marks a foreign character, "=" included, which
// base64_decode therefore handles before calling this.
int value_of(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}
}  // namespace

std::string base64_encode(const uint8_t* data, size_t size) {
  std::string out;
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((size + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    uint32_t n = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  if (size - i == 1) {
    uint32_t n = uint32_t{data[i]} << 16;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += "==";
  } else if (size - i == 2) {
    uint32_t n = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += '=';
  }
  return out;
}

Result<std::vector<uint8_t>> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return err("längden " + std::to_string(text.size()) + " är inte en multipel av 4");
  std::vector<uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    int v[4];
    int padding = 0;
    for (int k = 0; k < 4; ++k) {
      char c = text[i + k];
      if (c == '=') {
        // One byte already needs two characters, so padding can stand only in the last two places
        // of the final group.
        if (!last || k < 2) return err("utfyllnad mitt i texten vid position " + std::to_string(i + k));
        v[k] = 0;
        ++padding;
        continue;
      }
      if (padding > 0) return err("tecken efter utfyllnaden vid position " + std::to_string(i + k));
      v[k] = value_of(c);
      if (v[k] < 0) return err("ogiltigt tecken vid position " + std::to_string(i + k));
    }
    uint32_t n = (uint32_t(v[0]) << 18) | (uint32_t(v[1]) << 12) | (uint32_t(v[2]) << 6) | uint32_t(v[3]);
    // With two paddings only the top 8 of the 24 bits are data: "TQ==" gives 0x4D0000 and passes,
    // "TR==" gives 0x4D1000 and is refused.
    if (padding == 2 && (n & 0xFFFF) != 0) return err("överblivna bitar i sista tecknet");
    if (padding == 1 && (n & 0xFF) != 0) return err("överblivna bitar i sista tecknet");
    out.push_back(static_cast<uint8_t>(n >> 16));
    if (padding < 2) out.push_back(static_cast<uint8_t>(n >> 8));
    if (padding < 1) out.push_back(static_cast<uint8_t>(n));
  }
  return out;
}

}  // namespace vimra
