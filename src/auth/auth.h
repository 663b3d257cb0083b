// The sign-in state shared by every command that talks to the identity
// platform, Graph or the backend service. One value lives in the process, as
// the application's managed state; it starts empty.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace vimra::auth {

struct GraphSession {
  std::string access_token;
  int64_t expires_at = 0;  // unix seconds
  std::string oid;
  std::string name;
  std::string email;
};

struct ApiSession {
  std::string access_token;
  int64_t expires_at = 0;
};

// A lock with one permit that a task waits for without holding a thread busy
// in the meantime is what the sign-in needs; here every task has a thread of
// its own, so a plain timed mutex serves.
struct Auth {
  std::mutex graph_mu;
  std::optional<GraphSession> graph;
  std::mutex api_mu;
  std::optional<ApiSession> api;
  std::timed_mutex sign_in_lock;
  std::atomic<uint64_t> login_counter{0};
};

}  // namespace vimra::auth
