// The interactive sign-in: authorization code with PKCE (S256) through the
// user's browser and a listener on the loopback address.
//
// The listener binds 127.0.0.1:41874 (the redirect address registered with the
// app names it as localhost) with SO_REUSEADDR, so a sign-in right after
// another binds again while a second live listener is still refused. It
// answers every connection with a small page: requests for other paths get an
// empty one; a callback without the expected state (compared byte for byte)
// is refused and the wait goes on; an error, a missing code or the code end
// the wait. Each connection gets a read time-out, so a client that connects
// and sends nothing cannot hold the listener, and the whole wait ends at its
// deadline (180 s).
//
// Before any of that, the keyring that will hold the saved login must answer
// and be open: without it the attempt fails at once instead of after the
// browser. A locked keyring is offered to the user to unlock through the
// desktop's prompt, for at most kUnlockWait.
//
// The code and the verifier live only in this attempt's memory and never
// reach a log or an error text.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "auth/auth.h"
#include "auth/token_endpoint.h"
#include "common/result.h"
#include "shell/json.h"

namespace vimra::auth {

inline constexpr int kCallbackPort = 41874;
inline constexpr const char* kRedirectUri = "http://localhost:41874/callback";
inline constexpr std::chrono::milliseconds kUnlockWait{180'000};

// The bound listening socket, or the busy-port error text.
Result<int> bind_callback_listener();

// Waits on `listener` (which it closes) for the redirect carrying `state`;
// the code, or the error text.
Result<std::string> loopback_listener(int listener, const std::string& state, const ListenerOptions& options);

// An attempt waiting for the redirect, as the user is told of it: the
// authorize address, to open by hand in any browser (it carries the PKCE
// challenge and the state, which are no secrets; never the verifier), and
// why no browser shows it (empty when the browser was opened).
struct SignInWaiting {
  std::string address;
  std::string browser_error;
};

// The text for a browser that could not be opened: what is wrong, and how
// the user gets on.
std::string browser_failure_text(const std::string& cause);

// The command: the sign-in's AuthStatus, or its error text. `waiting` hears
// of the attempt once the listener waits. A browser that cannot be opened
// does not end the attempt: the listener keeps waiting for a redirect from a
// browser the user opened by hand.
Result<shell::Json> sign_in(const Handle& h, const std::function<void(const SignInWaiting&)>& waiting = {});

}  // namespace vimra::auth
