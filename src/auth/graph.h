// Requests to Microsoft Graph on the page's behalf and for the drive
// transfers: the path rule, the request with its throttling resends, the five
// Graph commands and user photos.
//
// The page names a path relative to the version root; the path rule keeps
// every request on the Graph origin and on the resource it names. A 429 or
// 503 answer is resent up to four times, after Retry-After (delta seconds) or
// 2, 4, 8, 16 s, never more than 30 s. Error texts carry the real status
// ("Graph svarade 412 Precondition Failed på /path: body"), which is also what
// graph_delete judges "not found" by.
#pragma once

#include <optional>
#include <string>

#include "auth/auth.h"
#include "auth/refresh.h"
#include "common/result.h"
#include "shell/json.h"

namespace vimra::auth {

// Nothing when `path` may be sent to Graph, else "otillåten Graph-sökväg: " and
// the path.
Status graph_path_check(const std::string& path);

// The delay a Retry-After value asks for, when it is delta seconds.
std::optional<uint64_t> retry_after_seconds(const std::string& value);

struct GraphAnswer {
  Result<shell::Json> result = shell::Json();
  long status = 0;  // the final answer's status; 0 when none arrived
};

// With a tie, every send (the first and each resend) waits on its sign-in
// still being the current one; once it is not, nothing more is sent.
GraphAnswer graph_request(const Handle& h, const std::string& access_token, const std::string& method, bool beta,
                          const std::string& path, const std::optional<std::string>& etag,
                          const std::optional<shell::Json>& body, const SignInTie& tie = std::nullopt);

// The commands: path check, access token, request.
Result<shell::Json> graph_command(const Handle& h, const std::string& method, const std::string& path, bool beta,
                                  const std::optional<std::string>& etag, const std::optional<shell::Json>& body,
                                  const SignInTie& tie = std::nullopt);
// JSON null for success and for an item that is already gone (404).
Result<shell::Json> graph_delete(const Handle& h, const std::string& path, bool beta,
                                 const std::optional<std::string>& etag, const SignInTie& tie = std::nullopt);
// A data URL of the user's photo, or JSON null when there is none.
Result<shell::Json> graph_photo(const Handle& h, const std::string& oid);

}  // namespace vimra::auth
