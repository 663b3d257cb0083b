// The single-instance hand-over between real processes.
//
// Each test runs instance_peer (a stand-in for the application's start-up) in
// its own runtime folder, and talks to the running one either through another
// instance_peer or through a raw socket that misbehaves on purpose. Every wait
// is bounded and every child is killed when the test ends, so a fault shows up
// as a failure rather than a hung test run.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/single_instance.h"
#include "test_support.h"

extern char** environ;

namespace vimra::platform {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using testing::EnvGuard;
using testing::TempDir;

constexpr char kPeer[] = VIMRA_INSTANCE_PEER;
constexpr char kIdentifier[] = "se.vimra.handover-test";
constexpr char kAck = 0x06;
// Limits that only stop a hang; the real work takes a fraction of them.
constexpr auto kStartLimit = 15s;
constexpr auto kReplyLimit = 15s;

int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// A child process with pipes on stdin, stdout and stderr.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const fs::path& cwd) {
    int in[2], out[2], errs[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(errs, O_CLOEXEC) != 0) {
      throw std::system_error(errno, std::generic_category(), "pipe2");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errs[1], STDERR_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());

    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int rc = posix_spawn(&pid_, kPeer, &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    close(errs[1]);
    stdin_ = in[1];
    stdout_ = out[0];
    stderr_ = errs[0];
    if (rc != 0) {
      pid_ = -1;
      throw std::system_error(rc, std::generic_category(), "posix_spawn");
    }
  }

  ~Child() {
    kill_now();
    for (int fd : {stdin_, stdout_, stderr_}) {
      if (fd >= 0) close(fd);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The next line on stdout, or nothing when it closes or `limit` passes.
  std::optional<std::string> read_line(std::chrono::milliseconds limit = kReplyLimit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
      if (auto end = stdout_buffer_.find('\n'); end != std::string::npos) {
        std::string line = stdout_buffer_.substr(0, end);
        stdout_buffer_.erase(0, end + 1);
        return line;
      }
      pollfd p{stdout_, POLLIN, 0};
      if (poll(&p, 1, remaining_ms(deadline)) <= 0) return std::nullopt;
      char buffer[4096];
      ssize_t n = read(stdout_, buffer, sizeof(buffer));
      if (n <= 0) return std::nullopt;
      stdout_buffer_.append(buffer, static_cast<size_t>(n));
    }
  }

  // The exit code (or minus the signal), or nothing if it still runs after
  // `limit`.
  std::optional<int> wait_exit(std::chrono::milliseconds limit = kStartLimit) {
    if (status_) return status_;
    const auto deadline = Clock::now() + limit;
    for (;;) {
      int status = 0;
      pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        return status_;
      }
      if (Clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(10ms);
    }
  }

  bool running() {
    if (status_) return false;
    return !wait_exit(0ms).has_value();
  }

  void close_stdin() {
    close(stdin_);
    stdin_ = -1;
  }

  void kill_now() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      int status = 0;
      waitpid(pid_, &status, 0);
      status_ = -SIGKILL;
    }
  }

  // What the child wrote to stderr so far (for failure messages).
  std::string error_output() {
    std::string text;
    char buffer[4096];
    for (;;) {
      pollfd p{stderr_, POLLIN, 0};
      if (poll(&p, 1, 0) <= 0) break;
      ssize_t n = read(stderr_, buffer, sizeof(buffer));
      if (n <= 0) break;
      text.append(buffer, static_cast<size_t>(n));
    }
    return text;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  int stdin_ = -1, stdout_ = -1, stderr_ = -1;
  std::string stdout_buffer_;
};

InstanceMessage parse_line(const std::string& line) {
  auto json = nlohmann::json::parse(line, nullptr, false);
  InstanceMessage m;
  if (json.is_object() && json["args"].is_array() && json["cwd"].is_string()) {
    for (const auto& a : json["args"]) m.args.push_back(a.is_string() ? a.get<std::string>() : "<not text>");
    m.cwd = json["cwd"].get<std::string>();
  } else {
    m.cwd = "<unreadable line: " + line + ">";
  }
  return m;
}

std::string frame(std::string_view body, uint32_t length) {
  std::string out{static_cast<char>(length >> 24), static_cast<char>(length >> 16),
                  static_cast<char>(length >> 8), static_cast<char>(length)};
  out.append(body);
  return out;
}

std::string frame(std::string_view body) { return frame(body, static_cast<uint32_t>(body.size())); }

// A valid message body of exactly `size` bytes.
std::string message_of_size(size_t size) {
  const size_t bare = encode_instance_message({{"x", ""}, "/"}).size();
  std::string body = encode_instance_message({{"x", std::string(size - bare, 'p')}, "/"});
  EXPECT_EQ(body.size(), size);
  return body;
}

// How the running instance ended a raw connection.
enum class Reply { Ack, Closed, Other, NoReply };

const char* to_text(Reply r) {
  switch (r) {
    case Reply::Ack: return "ack";
    case Reply::Closed: return "closed";
    case Reply::Other: return "other byte";
    case Reply::NoReply: return "no reply";
  }
  return "?";
}

// A client that speaks to the socket directly.
class RawClient {
 public:
  explicit RawClient(const fs::path& socket_path) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof(address.sun_path) - 1);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  }
  ~RawClient() {
    if (fd_ >= 0) close(fd_);
  }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }

  // Sends what it can; the running instance may hang up half-way on purpose.
  void send_bytes(std::string_view data) {
    while (!data.empty()) {
      ssize_t n = send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      data.remove_prefix(static_cast<size_t>(n));
    }
  }

  void finish_sending() { shutdown(fd_, SHUT_WR); }

  Reply reply(std::chrono::milliseconds limit = kReplyLimit) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(limit.count())) <= 0) return Reply::NoReply;
    char byte = 0;
    ssize_t n = recv(fd_, &byte, 1, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno == ECONNRESET)) return Reply::Closed;
    if (n == 1 && byte == kAck) return Reply::Ack;
    return Reply::Other;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

class HandOverTest : public ::testing::Test {
 protected:
  HandOverTest() {
    fs::create_directory(root_ / "run");
    chmod((root_ / "run").c_str(), 0700);
    fs::create_directory(first_cwd_);
    fs::create_directory(second_cwd_);
    env_.set("XDG_RUNTIME_DIR", root_ / "run");
    env_.set("VIMRA_PEER_ID", kIdentifier);
  }

  fs::path socket_path() const { return root_ / "run" / kIdentifier / "instance.sock"; }

  // Starts instance_peer and waits until it listens as the running instance.
  std::unique_ptr<Child> start_primary(const fs::path& cwd) {
    auto child = std::make_unique<Child>(std::vector<std::string>{kPeer}, cwd);
    auto line = child->read_line(kStartLimit);
    EXPECT_EQ(line, "listening") << "stderr: " << child->error_output();
    return child;
  }

  // Starts instance_peer with `argv` and expects it to hand over and end.
  void hand_over(const std::vector<std::string>& argv, const fs::path& cwd) {
    Child later(argv, cwd);
    auto code = later.wait_exit(kStartLimit);
    ASSERT_TRUE(code.has_value()) << "the later start did not end";
    EXPECT_EQ(*code, 0) << "stderr: " << later.error_output();
  }

  void expect_message(Child& primary, const std::vector<std::string>& args, const fs::path& cwd) {
    auto line = primary.read_line();
    ASSERT_TRUE(line.has_value()) << "no message; stderr: " << primary.error_output();
    InstanceMessage m = parse_line(*line);
    EXPECT_EQ(m.args, args);
    EXPECT_EQ(m.cwd, cwd.string());
  }

  TempDir root_;
  EnvGuard env_;
  const fs::path first_cwd_ = root_ / "först";
  const fs::path second_cwd_ = root_ / "andra mappen";
};

TEST_F(HandOverTest, LaterStartHandsItsArgumentsAndFolderToTheRunningOne) {
  auto primary = start_primary(first_cwd_);
  ASSERT_FALSE(HasFailure());

  const std::vector<std::string> argv = {kPeer, "--ny-idag", "åäö arg", "citat \"x\" och \\", ""};
  hand_over(argv, second_cwd_);
  expect_message(*primary, argv, second_cwd_);

  // And again: the listener goes on after the first one.
  hand_over({kPeer, "--andra"}, first_cwd_);
  expect_message(*primary, {kPeer, "--andra"}, first_cwd_);
  EXPECT_TRUE(primary->running());
}

TEST_F(HandOverTest, NextStartAfterTheRunningOneEndsBecomesTheRunningOne) {
  struct Ending {
    const char* name;
    bool killed;  // killed leaves the socket file behind; a clean end removes it
  };
  for (const Ending& ending : {Ending{"killed", true}, Ending{"ended cleanly", false}}) {
    SCOPED_TRACE(ending.name);
    auto first = start_primary(first_cwd_);
    ASSERT_FALSE(HasFailure());
    if (ending.killed) {
      first->kill_now();
      ASSERT_TRUE(fs::is_socket(socket_path())) << "expected a stale socket file";
    } else {
      first->close_stdin();
      ASSERT_EQ(first->wait_exit(), 0);
      EXPECT_FALSE(fs::exists(socket_path())) << "a clean end should remove the socket file";
    }

    auto second = start_primary(second_cwd_);
    ASSERT_FALSE(HasFailure());
    hand_over({kPeer, "--till-den-nya"}, first_cwd_);
    expect_message(*second, {kPeer, "--till-den-nya"}, first_cwd_);
    second->close_stdin();
    ASSERT_EQ(second->wait_exit(), 0);
  }
}

TEST_F(HandOverTest, BrokenMessagesAreDroppedAndTheListenerGoesOn) {
  struct Broken {
    const char* name;
    std::string bytes;
    bool then_silent;  // keep the connection open instead of ending the send
  };
  const std::string valid = encode_instance_message({{"x"}, "/"});
  const Broken cases[] = {
      {"zero length", frame(""), false},
      {"valid body one byte over the limit", frame(message_of_size(kMaxInstanceMessage + 1)), false},
      {"largest length", frame(std::string(1000, ' '), 0xFFFFFFFFu), false},
      {"not JSON", frame("{\"args\":[\"x\""), false},
      {"wrong types", frame(R"({"args":"x","cwd":7})"), false},
      {"body shorter than its length", frame(valid, static_cast<uint32_t>(valid.size() + 10)), false},
      {"half a length prefix", std::string("\0\0", 2), false},
      {"body shorter than its length, then silence", frame(valid, static_cast<uint32_t>(valid.size() + 10)), true},
      {"nothing at all", "", true},
  };

  auto primary = start_primary(first_cwd_);
  ASSERT_FALSE(HasFailure());
  for (const Broken& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client(socket_path());
    ASSERT_TRUE(client.connected());
    client.send_bytes(c.bytes);
    if (!c.then_silent) client.finish_sending();
    // Stop at the first wrong reply: a listener stuck on one case makes the
    // rest wait out their limits.
    ASSERT_STREQ(to_text(client.reply()), to_text(Reply::Closed));
    ASSERT_TRUE(primary->running()) << "stderr: " << primary->error_output();
  }

  // None of them reached the handler, and a proper start still gets through.
  hand_over({kPeer, "--efter"}, second_cwd_);
  expect_message(*primary, {kPeer, "--efter"}, second_cwd_);
}

TEST_F(HandOverTest, MessageOfExactlyTheLimitIsAccepted) {
  auto primary = start_primary(first_cwd_);
  ASSERT_FALSE(HasFailure());
  const std::string body = message_of_size(kMaxInstanceMessage);

  RawClient client(socket_path());
  ASSERT_TRUE(client.connected());
  client.send_bytes(frame(body));
  EXPECT_STREQ(to_text(client.reply()), to_text(Reply::Ack));
  auto line = primary->read_line();
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(*line, body);
}

TEST_F(HandOverTest, LaterStartWithTooLongArgumentsFailsAndTheRunningOneGoesOn) {
  auto primary = start_primary(first_cwd_);
  ASSERT_FALSE(HasFailure());

  Child later({kPeer, std::string(kMaxInstanceMessage, 'a')}, second_cwd_);
  auto code = later.wait_exit(kStartLimit);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 101);
  EXPECT_NE(later.error_output().find("för långa"), std::string::npos);

  hand_over({kPeer, "--kort"}, second_cwd_);
  expect_message(*primary, {kPeer, "--kort"}, second_cwd_);
}

TEST_F(HandOverTest, SilentPeerDoesNotKeepTheNextStartWaiting) {
  auto primary = start_primary(first_cwd_);
  ASSERT_FALSE(HasFailure());

  RawClient silent(socket_path());
  ASSERT_TRUE(silent.connected());
  // The listener is now busy with a peer that says nothing; a real start
  // coming in behind it must still be served within its own time limit.
  hand_over({kPeer, "--bakom"}, second_cwd_);
  expect_message(*primary, {kPeer, "--bakom"}, second_cwd_);
  EXPECT_STREQ(to_text(silent.reply()), to_text(Reply::Closed));
}

TEST_F(HandOverTest, PeerOfAnotherUserIsRefused) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  auto primary = start_primary(first_cwd_);
  ASSERT_FALSE(HasFailure());

  // The child takes another effective user id (which SO_PEERCRED reports) but
  // keeps file-system id 0 so it can reach the socket in our private folder.
  constexpr int kRefused = 0, kAccepted = 1, kCannotSwitch = 2, kCannotConnect = 3;
  const std::string message = frame(encode_instance_message({{kPeer, "--intrång"}, "/"}));
  const std::string path = socket_path().string();
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    alarm(20);
    if (setresuid(0, 65534, 0) != 0) _exit(kCannotSwitch);
    setfsuid(0);
    if (static_cast<uid_t>(setfsuid(static_cast<uid_t>(-1))) != 0) _exit(kCannotSwitch);
    RawClient client{fs::path(path)};
    if (!client.connected()) _exit(kCannotConnect);
    client.send_bytes(message);
    client.finish_sending();
    _exit(client.reply() == Reply::Ack ? kAccepted : kRefused);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the other-user client did not end normally";
  if (WEXITSTATUS(status) == kCannotSwitch || WEXITSTATUS(status) == kCannotConnect) {
    GTEST_SKIP() << "cannot act as another user here (" << WEXITSTATUS(status) << ")";
  }
  EXPECT_EQ(WEXITSTATUS(status), kRefused);

  // The next line the running one prints must be the proper start's.
  hand_over({kPeer, "--ägaren"}, second_cwd_);
  expect_message(*primary, {kPeer, "--ägaren"}, second_cwd_);
}

TEST_F(HandOverTest, RuntimeFolderOfAnotherUserIsAnError) {
  if (getuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
  fs::path theirs = root_ / "run" / kIdentifier;
  ASSERT_EQ(mkdir(theirs.c_str(), 0700), 0);
  ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);

  Child start({kPeer}, first_cwd_);
  auto code = start.wait_exit(kStartLimit);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 101);
  EXPECT_NE(start.error_output().find("ägs av en annan användare"), std::string::npos);
}

}  // namespace
}  // namespace vimra::platform
