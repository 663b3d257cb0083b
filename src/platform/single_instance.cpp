// The single running instance: the lock, the hand-over socket and the message
// that passes between a later start and the running one.
//
// Who is the running instance is decided by flock alone; the socket file is
// only a meeting point and may be left behind by an instance that was killed.
// Whoever holds the lock therefore removes a socket file it finds before it
// binds its own, and removes its own before it lets the lock go.
//
// A later start alternates between taking the lock and connecting for a few
// seconds: the running instance may still be binding, or may be ending, in
// which case the later start becomes the running instance itself.
//
// The listener is one thread that serves one peer at a time. Every read has a
// time limit and the thread also wakes on the stop pipe, so neither a silent
// peer nor a broken one can hold it up for long or keep the program from
// ending. Nothing that goes wrong with a peer is more than a closed
// connection.
#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <utility>

#include "common/error_text.h"
#include "platform/folders.h"

namespace vimra::platform {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr char kLockName[] = "instance.lock";
constexpr char kSocketName[] = "instance.sock";
constexpr char kAck = 0x06;
constexpr auto kHandOverLimit = 3s;    // for connecting, and again for the answer
constexpr auto kRetryPause = 50ms;     // between attempts to lock or connect
constexpr auto kPeerReadLimit = 2s;    // the listener's limit for one message
constexpr int kBacklog = 8;
// The message is two levels deep; later versions may add members, but none
// nests anywhere near this.
constexpr int kMaxMessageNesting = 32;

// Owns one file descriptor.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};


bool valid_identifier(std::string_view id) {
  return !id.empty() && id != "." && id != ".." && id.find('/') == std::string_view::npos;
}

Result<sockaddr_un> socket_address(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  if (text.size() + 1 > sizeof(address.sun_path)) {
    return err("sökvägen till instansens uttag är för lång: " + text);
  }
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits until `fd` is readable. False on time-out, on a byte in `wake_fd`
// (when given) or on a poll error.
bool wait_readable(int fd, Clock::time_point deadline, int wake_fd = -1) {
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    int n = poll(fds, wake_fd >= 0 ? 2 : 1, remaining_ms(deadline));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (wake_fd >= 0 && fds[1].revents != 0) return false;
    return true;  // readable, closed or failed: recv tells which
  }
}

// Reads exactly `size` bytes before `deadline`.
bool read_exact(int fd, char* buffer, size_t size, Clock::time_point deadline, int wake_fd = -1) {
  size_t done = 0;
  while (done < size) {
    if (!wait_readable(fd, deadline, wake_fd)) return false;
    ssize_t n = recv(fd, buffer + done, size - done, MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      return false;
    }
  }
  return true;
}

// Writes all of `data`; the socket's send time limit bounds each call.
bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string frame(std::string_view body) {
  auto n = static_cast<uint32_t>(body.size());
  std::string out{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                  static_cast<char>(n)};
  out.append(body);
  return out;
}

uint32_t frame_length(const unsigned char (&prefix)[4]) {
  return (uint32_t{prefix[0]} << 24) | (uint32_t{prefix[1]} << 16) | (uint32_t{prefix[2]} << 8) |
         uint32_t{prefix[3]};
}

// ---- the running instance -------------------------------------------------

bool peer_is_same_user(int fd) {
  ucred cred{};
  socklen_t size = sizeof(cred);
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0 && size == sizeof(cred) &&
         cred.uid == getuid();
}

// Reads one framed message from a connected peer.
Result<InstanceMessage> read_message(int fd, int wake_fd) {
  const auto deadline = Clock::now() + kPeerReadLimit;
  unsigned char prefix[4];
  if (!read_exact(fd, reinterpret_cast<char*>(prefix), sizeof(prefix), deadline, wake_fd)) {
    return err("ingen längd");
  }
  uint32_t length = frame_length(prefix);
  if (length == 0 || length > kMaxInstanceMessage) return err("fel längd");
  std::string body(length, '\0');
  if (!read_exact(fd, body.data(), body.size(), deadline, wake_fd)) return err("meddelandet kom inte fram");
  return decode_instance_message(body);
}

void serve_peer(UniqueFd peer, int wake_fd, const std::function<void(InstanceMessage)>& on_message) {
  if (!peer_is_same_user(peer.get())) return;
  auto message = read_message(peer.get(), wake_fd);
  if (!message) return;
  send(peer.get(), &kAck, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  peer.reset();  // the later start may end now; no need to wait for the callback
  try {
    on_message(std::move(*message));
  } catch (...) {
    // The caller's handler failed; the listener keeps going.
  }
}

// Accepts peers until a byte arrives on `wake_fd`.
void serve(int listen_fd, int wake_fd, const std::function<void(InstanceMessage)>& on_message) {
  for (;;) {
    pollfd fds[2] = {{listen_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    if (fds[0].revents & (POLLERR | POLLNVAL)) return;
    if (!(fds[0].revents & POLLIN)) continue;

    int peer = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer >= 0) {
      serve_peer(UniqueFd(peer), wake_fd, on_message);
    } else if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
      // Out of resources: the pending peer stays queued, so wait a little
      // instead of spinning on it.
      std::this_thread::sleep_for(100ms);
    }
  }
}

Result<UniqueFd> bind_listener(const fs::path& socket_path) {
  auto address = socket_address(socket_path);
  if (!address) return Error{address.error()};
  // Only the lock holder gets here, so a socket file is one left behind.
  if (unlink(socket_path.c_str()) != 0 && errno != ENOENT) {
    return err("kan inte ta bort " + socket_path.string() + ": " + system_error_text(errno));
  }
  UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid() || bind(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0 ||
      ::listen(fd.get(), kBacklog) != 0) {
    return err("kan inte lyssna på " + socket_path.string() + ": " + system_error_text(errno));
  }
  return fd;
}

// ---- a later start --------------------------------------------------------

enum class Connect { Connected, NotYet, Failed };

// One attempt to connect; NotYet when the running instance may still be
// binding its socket (or is gone, leaving a socket file behind).
Connect try_connect(const sockaddr_un& address, UniqueFd& out, int& error_number) {
  UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) {
    error_number = errno;
    return Connect::Failed;
  }
  while (connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    error_number = errno;
    if (error_number == EINTR) continue;
    bool transient = error_number == ENOENT || error_number == ECONNREFUSED || error_number == EAGAIN;
    return transient ? Connect::NotYet : Connect::Failed;
  }
  out = std::move(fd);
  return Connect::Connected;
}

Status send_and_wait_for_ack(int fd, std::string_view framed, Clock::time_point deadline) {
  timeval limit{};
  limit.tv_sec = std::chrono::duration_cast<std::chrono::seconds>(kHandOverLimit).count();
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
  if (!write_all(fd, framed)) return err("meddelandet gick inte att skicka: " + system_error_text(errno));
  char reply = 0;
  if (!read_exact(fd, &reply, 1, deadline)) return err("inget svar");
  if (reply != kAck) return err("oväntat svar");
  return {};
}

Error not_answering(const std::string& cause) { return err("den körande instansen svarar inte: " + cause); }

// Takes the lock (non-blocking); false when another process holds it.
Result<bool> try_lock(int fd) {
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return false;
    return err("kan inte låsa instansen: " + system_error_text(errno));
  }
  return true;
}

}  // namespace

// ---- the message ----------------------------------------------------------

std::string encode_instance_message(const InstanceMessage& m) {
  nlohmann::ordered_json body;
  body["args"] = m.args;
  body["cwd"] = m.cwd;
  // Arguments are bytes; what is not UTF-8 becomes U+FFFD rather than failing.
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<InstanceMessage> decode_instance_message(std::string_view json) {
  try {
    bool too_deep = false;
    auto keep = [&](int depth, nlohmann::ordered_json::parse_event_t, nlohmann::ordered_json&) {
      if (depth < kMaxMessageNesting) return true;
      too_deep = true;
      return false;
    };
    auto body = nlohmann::ordered_json::parse(json, keep, /*allow_exceptions=*/false);
    if (too_deep) return err("meddelandet är nästlat djupare än " + std::to_string(kMaxMessageNesting) + " nivåer");
    if (body.is_discarded()) return err("meddelandet är inte JSON");
    if (!body.is_object()) return err("meddelandet är inget objekt");

    auto args = body.find("args");
    auto cwd = body.find("cwd");
    if (args == body.end() || !args->is_array()) return err("\"args\" saknas eller är ingen lista");
    if (cwd == body.end() || !cwd->is_string()) return err("\"cwd\" saknas eller är ingen text");

    InstanceMessage message;
    message.args.reserve(args->size());
    for (const auto& arg : *args) {
      if (!arg.is_string()) return err("\"args\" får bara innehålla text");
      message.args.push_back(arg.get<std::string>());
    }
    message.cwd = cwd->get<std::string>();
    return message;
  } catch (const std::exception& e) {
    return err(std::string("meddelandet går inte att läsa: ") + e.what());
  }
}

// ---- the lock -------------------------------------------------------------

Result<InstanceLock::Outcome> InstanceLock::acquire(std::string_view identifier, const InstanceMessage& self,
                                                    std::unique_ptr<InstanceLock>& lock) {
  lock.reset();
  if (!valid_identifier(identifier)) return err("ogiltigt program-id: \"" + std::string(identifier) + "\"");

  auto runtime = runtime_dir();
  if (!runtime) return Error{runtime.error()};
  auto folder = ensure_private_dir(*runtime / identifier);
  if (!folder) return Error{folder.error()};

  const fs::path socket_path = *folder / kSocketName;
  auto address = socket_address(socket_path);
  if (!address) return Error{address.error()};

  const fs::path lock_path = *folder / kLockName;
  UniqueFd lock_fd(open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock_fd.valid()) return err("kan inte öppna " + lock_path.string() + ": " + system_error_text(errno));

  const std::string framed = frame(encode_instance_message(self));
  const bool fits = framed.size() - 4 <= kMaxInstanceMessage;

  const auto deadline = Clock::now() + kHandOverLimit;
  int last_error = ENOENT;
  for (;;) {
    auto locked = try_lock(lock_fd.get());
    if (!locked) return Error{locked.error()};
    if (*locked) {
      auto listener = bind_listener(socket_path);
      if (!listener) return Error{listener.error()};
      int pipe_fds[2];
      if (pipe2(pipe_fds, O_CLOEXEC) != 0) return err("kan inte skapa väckningsröret: " + system_error_text(errno));

      lock.reset(new InstanceLock());
      lock->folder_ = *folder;
      lock->lock_fd_ = lock_fd.release();
      lock->listen_fd_ = listener->release();
      lock->wake_pipe_[0] = pipe_fds[0];
      lock->wake_pipe_[1] = pipe_fds[1];
      return Outcome::Primary;
    }

    if (!fits) return err("argumenten är för långa för att lämnas över till den körande instansen");
    UniqueFd peer;
    switch (try_connect(*address, peer, last_error)) {
      case Connect::Connected: {
        if (auto sent = send_and_wait_for_ack(peer.get(), framed, Clock::now() + kHandOverLimit); !sent) {
          return not_answering(sent.error());
        }
        return Outcome::HandedOver;
      }
      case Connect::Failed:
        return not_answering(system_error_text(last_error));
      case Connect::NotYet:
        break;
    }
    if (Clock::now() >= deadline) return not_answering(system_error_text(last_error));
    std::this_thread::sleep_for(kRetryPause);
  }
}

// The handler runs on the listener thread, so it must not destroy this lock:
// the destructor joins that thread.
void InstanceLock::listen(std::function<void(InstanceMessage)> on_message) {
  if (thread_.joinable() || listen_fd_ < 0) return;  // already listening
  thread_ = std::thread([listen_fd = listen_fd_, wake_fd = wake_pipe_[0], on_message = std::move(on_message)] {
    serve(listen_fd, wake_fd, on_message);
  });
}

InstanceLock::~InstanceLock() {
  if (thread_.joinable()) {
    char wake = 1;
    while (write(wake_pipe_[1], &wake, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
  }
  for (int* fd : {&listen_fd_, &wake_pipe_[0], &wake_pipe_[1]}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  // Remove the socket while the lock is still ours: once it is released a new
  // instance may already have bound a socket file of the same name.
  if (!folder_.empty()) unlink((folder_ / kSocketName).c_str());
  if (lock_fd_ >= 0) close(lock_fd_);
}

}  // namespace vimra::platform
