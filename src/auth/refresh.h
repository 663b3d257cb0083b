// A usable Graph access token at hand: reused until 120 s before it expires,
// then renewed from the saved login, one token request at a time however many
// callers wait.
#pragma once

#include <optional>
#include <string>

#include "auth/auth.h"
#include "auth/token_endpoint.h"
#include "common/result.h"

namespace vimra::auth {

// The text a refresh or a sign-in ends with when a sign-out overtook it; what
// it got is dropped.
inline constexpr const char* kSignedOutMeanwhile = "Du loggade ut medan inloggningen pågick.";

// The sign-in a request belongs to: the login counter's value, as text, that
// `auth_status` answered with ("inloggning") when the sync's pass began. A
// request the user makes carries none and goes out under whoever is signed in.
using SignInTie = std::optional<std::string>;

// The text a tied request ends with once its sign-in has ended; nothing of it
// was sent.
inline constexpr const char* kSignInChanged = "Begäran skickades inte: inloggningen har bytts sedan synken började.";

// Nothing while `tie` is none or still names the current sign-in, else
// kSignInChanged. Asked before a token is taken, again once it is in hand
// (a refresh may have waited for a sign-in that holds the refresh lock) and
// before every send.
Status check_sign_in(const Handle& h, const SignInTie& tie);

// Takes what the token endpoint answered as the Graph session: the new refresh
// token saved (when one came), the user read from /me, and the session set,
// all only while no sign-in or sign-out came after `counter`. A sign-in
// (`new_login`) advances the login counter in the same step as it sets the
// session and empties the backend token of the login before it, so no token
// of the new login is ever seen beside the old counter.
Result<UserProfile> adopt_graph_tokens(const Handle& h, const TokenResponse& tokens, uint64_t counter,
                                       bool new_login = false);

// The token of a usable Graph session, refreshing first when there is none.
// After a refresh that a sign-out emptied again: the empty text. With a tie,
// kSignInChanged once that sign-in has ended.
Result<std::string> graph_access_token(const Handle& h, const SignInTie& tie = std::nullopt);

// Renews the Graph session from the saved login under the refresh lock (or
// finds it renewed by another caller meanwhile) and answers its profile. An
// `invalid_grant` answer forgets the saved login unless a sign-in or sign-out
// came between.
Result<UserProfile> refresh_graph_token(const Handle& h);
// The same; `no_saved_login` is set when it failed for want of a saved login.
Result<UserProfile> refresh_graph_token(const Handle& h, bool* no_saved_login);

// The command. It names the sign-in that answered ("inloggning", the login
// counter read before anything else, so a change while it works leaves the
// name behind). Signed in with the session's user; else, while a saved login
// with its stored user can be read and was not refused, signed in with that
// user at once while a refresh runs beside (so no start waits for the
// network, and none without network locks the user out of their data); else
// a silent refresh, signed out when it fails. Signed out with a saved login
// that could not be used, the answer says why in "orsak", in words for the
// sign-in screen with what to do. Never fails.
shell::Json auth_status(const Handle& h);

// Starts renewing the session beside the start-up when a saved login with
// its user is there, so it is usually done before the page asks.
void begin_login_check(const Handle& h);

}  // namespace vimra::auth
