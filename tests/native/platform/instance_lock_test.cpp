// InstanceLock used in-process: the listener and its handler, and the checks
// made before anything is bound. flock locks belong to an open file, so a
// second acquire in the same process meets the first one's lock and hands
// over to it just as a second process would.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "platform/single_instance.h"
#include "test_support.h"

namespace vimra::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::EnvGuard;
using testing::mode_of;
using testing::TempDir;

// Each test points XDG_RUNTIME_DIR at a scratch folder and asks InstanceLock::acquire for a name
// there. The first holder becomes Primary and gets later starts' messages through listen on
// another thread, so an Inbox carries them back to the test's thread. The other tests take the
// name again after its holder has been destroyed, or give identifiers and folders that must be
// refused without a lock being handed out.
constexpr char kIdentifier[] = "se.vimra.lock-test";

// Messages handed to the listener's handler, collected from its thread.
class Inbox {
 public:
  void put(InstanceMessage m) {
    std::lock_guard<std::mutex> guard(mutex_);
    messages_.push_back(std::move(m));
    arrived_.notify_all();
  }

  // The condition is tested before sleeping, so a message put in before this call is not missed. A
  // message that never comes gives nullopt after the limit, which fails the test instead of
  // hanging it.
  std::optional<InstanceMessage> take(std::chrono::seconds limit = 15s) {
    std::unique_lock<std::mutex> guard(mutex_);
    if (!arrived_.wait_for(guard, limit, [&] { return !messages_.empty(); })) return std::nullopt;
    InstanceMessage m = std::move(messages_.front());
    messages_.pop_front();
    return m;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<InstanceMessage> messages_;
};

class InstanceLockTest : public ::testing::Test {
 protected:
  InstanceLockTest() {
    fs::create_directory(root_ / "run");
    env_.set("XDG_RUNTIME_DIR", root_ / "run");
  }

  // Members are destroyed in reverse order: the variable gets its old value back before the folder
  // it named is removed.
  TempDir root_;
  EnvGuard env_;
};

TEST_F(InstanceLockTest, HandlerThatThrowsDoesNotStopTheListener) {
  std::unique_ptr<InstanceLock> primary;
  auto outcome = InstanceLock::acquire(kIdentifier, {{"vimra"}, "/"}, primary);
  ASSERT_TRUE(outcome) << outcome.error();
  ASSERT_EQ(*outcome, InstanceLock::Outcome::Primary);
  ASSERT_TRUE(primary);
  EXPECT_EQ(primary->folder(), root_ / "run" / kIdentifier);
  EXPECT_EQ(mode_of(primary->folder()), 0700u);

  Inbox inbox;
  primary->listen([&inbox](InstanceMessage m) {
    inbox.put(std::move(m));
    // Thrown only after the message is in the inbox, so the first round passes either way; it is
    // the second hand-over that shows the listener survived.
    throw std::runtime_error("the handler failed");
  });

  for (const char* arg : {"--först", "--sedan"}) {
    SCOPED_TRACE(arg);
    std::unique_ptr<InstanceLock> later;
    auto handed = InstanceLock::acquire(kIdentifier, {{"vimra", arg}, "/tmp"}, later);
    ASSERT_TRUE(handed) << handed.error();
    EXPECT_EQ(*handed, InstanceLock::Outcome::HandedOver);
    EXPECT_FALSE(later);
    auto m = inbox.take();
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->args, (std::vector<std::string>{"vimra", arg}));
    EXPECT_EQ(m->cwd, "/tmp");
  }
}

TEST_F(InstanceLockTest, EndingTheRunningOneRemovesTheSocketAndFreesTheName) {
  std::unique_ptr<InstanceLock> first;
  ASSERT_EQ(*InstanceLock::acquire(kIdentifier, {{"vimra"}, "/"}, first), InstanceLock::Outcome::Primary);
  first->listen([](InstanceMessage) {});
  const fs::path socket = first->folder() / "instance.sock";
  ASSERT_TRUE(fs::is_socket(socket));

  // The socket must go together with the lock, and the name must be free again, or the next
  // acquire would report HandedOver.
  first.reset();
  EXPECT_FALSE(fs::exists(socket));

  std::unique_ptr<InstanceLock> second;
  auto outcome = InstanceLock::acquire(kIdentifier, {{"vimra"}, "/"}, second);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(*outcome, InstanceLock::Outcome::Primary);
}

TEST_F(InstanceLockTest, RefusesIdentifiersThatAreNotOneFolderName) {
  for (const char* id : {"", ".", "..", "../utanför", "a/b"}) {
    SCOPED_TRACE(id);
    std::unique_ptr<InstanceLock> lock;
    auto outcome = InstanceLock::acquire(id, {{"vimra"}, "/"}, lock);
    EXPECT_FALSE(outcome);
    EXPECT_FALSE(lock);
  }
  // Seen from the "run" folder, "../utanför" is this path, so its absence shows that nothing was
  // created outside.
  EXPECT_FALSE(fs::exists(root_ / "utanför"));
}

// A socket path longer than sun_path would otherwise be cut off and bound
// somewhere else.
TEST_F(InstanceLockTest, RuntimeFolderTooDeepForASocketIsAnError) {
  // On Linux sun_path holds 108 bytes, so 120 characters in one name are already too many, while a
  // folder name may have up to 255.
  fs::path deep = root_ / std::string(120, 'd');
  fs::create_directory(deep);
  env_.set("XDG_RUNTIME_DIR", deep);

  std::unique_ptr<InstanceLock> lock;
  auto outcome = InstanceLock::acquire(kIdentifier, {{"vimra"}, "/"}, lock);
  ASSERT_FALSE(outcome);
  EXPECT_NE(outcome.error().find("för lång"), std::string::npos) << outcome.error();
  EXPECT_FALSE(lock);
}

}  // namespace
}  // namespace vimra::platform
