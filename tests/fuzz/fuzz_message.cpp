// What a later start sends the running instance over its socket.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/single_instance.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto message = vimra::platform::decode_instance_message(text)) {
    // What is accepted encodes and reads back the same.
    auto again = vimra::platform::decode_instance_message(vimra::platform::encode_instance_message(*message));
    if (!again || again->cwd != message->cwd || again->args != message->args) __builtin_trap();
  }
  return 0;
}
