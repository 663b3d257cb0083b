// The identity platform's token endpoint and the signed-in user.
//
// token_request posts one form to the tenant's v2.0 token endpoint (a new
// client per call, no redirect followed, never retried) and reads the answer
// as a TokenResponse, or fails with a Swedish message and, for an error
// answer, the platform's error code. fetch_me asks Graph for the user that an
// access token belongs to.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "auth/auth.h"
#include "common/result.h"
#include "shell/json.h"

namespace vimra::auth {

inline constexpr const char* kLoginOrigin = "https://login.microsoftonline.com";
inline constexpr const char* kGraphOrigin = "https://graph.microsoft.com";
inline constexpr const char* kGraphScope =
    "openid profile offline_access User.Read User.ReadBasic.All Tasks.ReadWrite Files.ReadWrite.AppFolder "
    "Files.ReadWrite.All";
inline constexpr std::chrono::seconds kTokenExpiryMargin{120};

using Form = std::vector<std::pair<std::string, std::string>>;

struct TokenResponse {
  std::string access_token;
  uint64_t expires_in = 0;
  std::optional<std::string> refresh_token;
};

struct TokenRequestError {
  std::string message;
  std::optional<std::string> error_code;
  // The answer's status; 0 when none came (no connection, no answer).
  int status = 0;
};

// True when the identity platform answered and refused the form: a client
// error other than time-out or throttling whose body is the platform's own
// JSON error (an `error` code). The saved login will not work as it stands,
// unlike a platform that was not reached, or a proxy or a network's sign-in
// page that answered in its place with a page of its own.
bool refused_by_platform(const TokenRequestError& error);

struct TokenOutcome {
  std::optional<TokenResponse> response;  // set on success
  TokenRequestError error;
};

TokenOutcome token_request(const Handle& h, const Form& form, const std::string& tenant_id);

// Reads a token answer's body; the error is the reader's description.
Result<TokenResponse> parse_token_response(std::string_view body);

Result<UserProfile> fetch_me(const Handle& h, const std::string& access_token);

// Reads Graph's user record: email is mail when present (even empty), else
// the user principal name.
Result<UserProfile> parse_me_response(std::string_view body);

// {"signed_in":…,"oid":…,"name":…,"email":…}, members in this order, then
// "inloggning" when the answer names its sign-in (the login counter as text).
shell::Json auth_status_json(bool signed_in, const UserProfile& profile,
                             std::optional<uint64_t> login = std::nullopt);

// True while more than the margin remains before `expires_at`.
inline bool usable(Instant expires_at) { return BootClock::now() + kTokenExpiryMargin < expires_at; }

}  // namespace vimra::auth
