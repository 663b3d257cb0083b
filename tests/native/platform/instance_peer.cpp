// A stand-in for the application's start-up, for the hand-over tests.
//
// It asks InstanceLock for the identifier in $VIMRA_PEER_ID with its own argv
// and working folder, exactly as the application does. As the running
// instance it prints "listening" once, then every hand-over it receives as one
// line of the message's JSON, and runs until stdin closes or it is killed.
// After a hand-over it exits 0; on an error it prints the error to stderr and
// exits 101.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>

#include "platform/single_instance.h"

using vimra::platform::InstanceLock;
using vimra::platform::InstanceMessage;

namespace {

constexpr int kErrorExit = 101;

void print_line(const std::string& line) {
  static std::mutex mutex;
  std::lock_guard<std::mutex> guard(mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void wait_for_stdin_to_close() {
  char buffer[256];
  for (;;) {
    ssize_t n = read(STDIN_FILENO, buffer, sizeof(buffer));
    if (n == 0 || (n < 0 && errno != EINTR)) return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* id = std::getenv("VIMRA_PEER_ID");
  InstanceMessage self{{argv, argv + argc}, std::filesystem::current_path().string()};

  std::unique_ptr<InstanceLock> lock;
  auto outcome = InstanceLock::acquire(id ? id : "se.vimra.instance-peer", self, lock);
  if (!outcome) {
    std::fprintf(stderr, "%s\n", outcome.error().c_str());
    return kErrorExit;
  }
  if (*outcome == InstanceLock::Outcome::HandedOver) return 0;

  lock->listen([](InstanceMessage m) { print_line(vimra::platform::encode_instance_message(m)); });
  print_line("listening");
  wait_for_stdin_to_close();
  return 0;
}
