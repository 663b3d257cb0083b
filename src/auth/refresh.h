// A usable Graph access token at hand: reused until 120 s before it expires,
// then renewed from the saved login, one token request at a time however many
// callers wait.
#pragma once

#include <string>

#include "auth/auth.h"
#include "auth/token_endpoint.h"
#include "common/result.h"

namespace vimra::auth {

// The text a refresh or a sign-in ends with when a sign-out overtook it; what
// it got is dropped.
inline constexpr const char* kSignedOutMeanwhile = "Du loggade ut medan inloggningen pågick.";

// Takes what the token endpoint answered as the Graph session: the new refresh
// token saved (when one came), the user read from /me, and the session set,
// all only while no sign-in or sign-out came after `counter`.
Result<UserProfile> adopt_graph_tokens(const Handle& h, const TokenResponse& tokens, uint64_t counter);

// The token of a usable Graph session, refreshing first when there is none.
// After a refresh that a sign-out emptied again: the empty text.
Result<std::string> graph_access_token(const Handle& h);

// Renews the Graph session from the saved login under the refresh lock (or
// finds it renewed by another caller meanwhile) and answers its profile. An
// `invalid_grant` answer forgets the saved login unless a sign-in or sign-out
// came between.
Result<UserProfile> refresh_graph_token(const Handle& h);

// The command: the stored profile, or a silent refresh; signed out on any
// failure. Never fails.
shell::Json auth_status(const Handle& h);

}  // namespace vimra::auth
