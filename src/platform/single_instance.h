// One running instance per user.
//
// The first start takes an exclusive lock (flock on "instance.lock") in the
// private folder $runtime_dir/<identifier> (mode 0700) and listens on the Unix
// socket "instance.sock" beside it. A later start finds the lock taken,
// connects to the socket and sends its arguments and working folder as one
// length-prefixed JSON message; the running instance answers with one byte and
// the later start ends.
//
// Wire format: 4 bytes big-endian length N (1 <= N <= kMaxMessage), then N
// bytes of UTF-8 JSON {"args":[...],"cwd":"..."}; reply: the single byte 0x06.
// The listener accepts only peers of the same user id (SO_PEERCRED), reads with
// a time limit, and drops messages that are too long or malformed.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/result.h"

namespace vimra::platform {

struct InstanceMessage {
  std::vector<std::string> args;  // argv, the program's path first
  std::string cwd;                // working folder of that start
};

inline constexpr size_t kMaxInstanceMessage = 64 * 1024;

class InstanceLock {
 public:
  enum class Outcome { Primary, HandedOver };

  // Tries to become the running instance for `identifier`.
  //  - Primary: the lock is held and the socket is bound; `lock` is set. Call
  //    listen() to start receiving hand-overs.
  //  - HandedOver: another instance runs and has acknowledged `self`; the
  //    caller should end with exit code 0. `lock` stays empty.
  // An error means neither (no runtime folder, the running instance did not
  // answer within a few seconds, ...).
  static Result<Outcome> acquire(std::string_view identifier, const InstanceMessage& self,
                                 std::unique_ptr<InstanceLock>& lock);

  // Starts a background thread that accepts hand-overs and calls `on_message`
  // on that thread for each valid one (the caller marshals to its own thread).
  void listen(std::function<void(InstanceMessage)> on_message);

  const std::filesystem::path& folder() const { return folder_; }

  ~InstanceLock();  // stops the listener, removes the socket, releases the lock
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

 private:
  InstanceLock() = default;
  std::filesystem::path folder_;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  int wake_pipe_[2] = {-1, -1};
  std::thread thread_;
};

// Encoding and decoding of the message body (without the length prefix);
// exposed for tests.
std::string encode_instance_message(const InstanceMessage& m);
Result<InstanceMessage> decode_instance_message(std::string_view json);

}  // namespace vimra::platform
