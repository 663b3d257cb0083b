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
// never a network wait). The sync's requests carry the counter's value that
// their pass began under and are refused, before anything is sent, once it
// has moved on (refresh.h, SignInTie); a sign-in moves it under `graph_mu`
// together with the new session, so no token of a new login is ever read
// beside the counter of the one before.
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

// The signed-in user as Graph names them.
struct UserProfile {
  std::string oid;
  std::string name;
  std::string email;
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

struct Auth : std::enable_shared_from_this<Auth> {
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

  // The user stored with the saved login (identity.bin), read once and kept
  // while no Graph session is set: a start without network still opens the
  // user's data under that identity. Guarded by graph_mu, like
  // `login_refused`: set when the identity platform refused the saved login
  // (or it could not be read at all), so the status no longer answers from
  // the stored identity until a sign-in or refresh succeeds.
  std::optional<UserProfile> known_identity;
  bool login_refused = false;
  // Why the saved login could not be used, in words for the sign-in screen,
  // with what to do: set when it was refused or could not be read, kept
  // while signed out that way (a refused login is forgotten, and the status
  // asked again then finds none), emptied by a sign-in and by a sign-out.
  // Guarded by graph_mu.
  std::string signed_out_reason;
  // Told, on some worker thread, when a refresh finds the saved login refused
  // while the status still answered signed in; the program tells its pages.
  // Set and read under graph_mu.
  std::function<void()> on_login_refused;

  // The refresh that `auth_status` starts beside the start-up, so the status
  // never waits for the network while an identity is stored. One at a time.
  // It keeps a state owned by a shared pointer (the program's) alive itself
  // and is left to end on its own, so quitting never waits for a slow
  // network; any other state joins it when it ends.
  std::mutex background_mu;
  std::thread background;
  bool background_running = false;
  ~Auth() {
    std::thread last;
    {
      std::lock_guard lk(background_mu);
      last = std::move(background);
    }
    if (last.joinable()) last.join();
  }

  // What lies outside the process.
  std::shared_ptr<KeyStore> keys;
  BuiltInRegistration built_in;

  // Time-outs of the requests made while `refresh_lock` is held (token
  // requests and the profile that follows them): every one has an overall
  // cap, so a stalled server never keeps the lock for ever.
  net::Limits token_limits{std::chrono::seconds(15), std::chrono::seconds(30), 1, std::chrono::seconds(60)};

  // Graph and backend requests with small JSON answers, photos, and the
  // cancel of an upload: 60 s in all. The page's sync holds its lock across
  // them, so none may wait for ever on a server that sends a byte now and then.
  net::Limits request_limits{std::chrono::seconds(15), std::chrono::seconds(30), 1, std::chrono::seconds(60)};
  // File transfers (a download, a one-request upload, one range of an upload
  // session): 60 s plus the time their bytes take at 32 KiB a second, so a
  // range of 3.2 MB may take 160 s and a download of the largest attachment
  // (25 MiB, its size unknown until it arrives) about 14 minutes.
  net::Limits transfer_limits{std::chrono::seconds(15), std::chrono::seconds(30), 1, std::chrono::seconds(60),
                              32 * 1024};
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
