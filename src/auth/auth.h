// The sign-in state shared by every command that talks to the identity
// platform, Graph or the backend service. One value lives in the process, as
// the application's managed state; it starts empty and lives until the end.
//
// Locks: the two slots are held only to copy out or replace their record,
// never across a wait. `refresh_lock` is the one lock held across network
// waits (sign-in's code exchange and the two token refreshes), so at most one
// token request is in flight; it is always taken before a slot. Tasks here
// have a thread each, so a plain mutex serves as the one-permit lock.
//
// `login_counter` moves on every sign-in and sign-out. A refresh or a code
// exchange reads it when it starts and stores what it got only while the
// counter still holds that value, so a sign-out always wins over a refresh in
// flight. `saved_login_mu` makes that test and the write of the saved login
// one step against sign-out's forgetting (a short file and keyring write,
// never a network wait).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "auth/browser.h"
#include "auth/clock.h"
#include "auth/entra_config.h"
#include "auth/key_store.h"
#include "net/http.h"

namespace vimra::auth {

struct GraphSession {
  std::string access_token;
  std::string oid;
  std::string name;
  std::string email;
  Instant expires_at;
};

struct ApiSession {
  std::string access_token;
  Instant expires_at;
};

// How long the sign-in's listener waits, in all and for one connection's
// request line, on which clock.
struct ListenerOptions {
  std::chrono::milliseconds timeout{180'000};
  std::chrono::milliseconds read_timeout{10'000};
  std::function<Instant()> now = &BootClock::now;
};

struct Auth {
  Auth() : keys(secret_service_key_store()), built_in(built_in_registration()) {}
  explicit Auth(std::shared_ptr<KeyStore> key_store, BuiltInRegistration registration = built_in_registration())
      : keys(std::move(key_store)), built_in(std::move(registration)) {}

  std::mutex graph_mu;
  std::optional<GraphSession> graph_slot;
  std::mutex api_mu;
  std::optional<ApiSession> api_slot;
  std::mutex refresh_lock;
  std::atomic<uint64_t> login_counter{0};
  std::mutex saved_login_mu;

  // What lies outside the process.
  std::shared_ptr<KeyStore> keys;
  BuiltInRegistration built_in;

  // Time-outs of the requests made while `refresh_lock` is held (token
  // requests and the profile that follows them): every one has an overall
  // cap, so a stalled server never keeps the lock for ever.
  net::Limits token_limits{std::chrono::seconds(15), std::chrono::seconds(30), 1, std::chrono::seconds(60)};

  // Graph and backend requests: no overall cap (an upload or a long list may
  // take its time), but connect and low-speed time-outs.
  net::Limits request_limits{std::chrono::seconds(15), std::chrono::seconds(30), 1, std::chrono::seconds(0)};
  // How a resend waits for Graph's throttling to pass.
  std::function<void(std::chrono::seconds)> wait = [](std::chrono::seconds d) { std::this_thread::sleep_for(d); };

  // The sign-in's browser (none: the system's, or a test instance's test
  // browser) and its listener.
  std::shared_ptr<Browser> browser;
  ListenerOptions listener;
};

// What every sign-in operation works with: the application's identifier
// (which names its folder and its keyring entry) and the shared state.
struct Handle {
  std::string identifier;
  Auth& auth;
};

}  // namespace vimra::auth
