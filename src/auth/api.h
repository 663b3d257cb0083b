// Requests to the backend service: its base address from the sign-in
// configuration (https, or plain http to a loopback literal only), a token of
// its own scope kept in the API slot and renewed from the saved login under
// the refresh lock, one send, no resend. Without a configured address no
// token is sent anywhere.
#pragma once

#include <optional>
#include <string>

#include "auth/auth.h"
#include "auth/entra_config.h"
#include "auth/refresh.h"
#include "common/result.h"
#include "shell/json.h"

namespace vimra::auth {

// With a tie, refused before anything is sent once that sign-in has ended.
Result<shell::Json> api_request(const Handle& h, const std::string& method, const std::string& path,
                                const std::optional<shell::Json>& body, const SignInTie& tie = std::nullopt);

// The backend token: the API slot's while usable, else a refresh. With a tie,
// kSignInChanged once that sign-in has ended.
Result<std::string> api_access_token(const Handle& h, const SignInTie& tie = std::nullopt);

// Nothing when `base` may carry the backend token, else the refusal.
Status check_api_base(const std::string& base);

// True when the registration names the backend in a way its requests accept:
// a scope, and an address that check_api_base lets through.
bool api_usable(const EntraConfig& config);

}  // namespace vimra::auth
