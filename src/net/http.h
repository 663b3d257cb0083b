// The one way the native side talks HTTP: every request goes through
// Network::send, which keeps TLS verification on, follows no redirect, never
// uses signals, and always has a connect time-out and a low-speed time-out (a
// stalled server never holds a caller for ever), plus an overall cap where the
// caller sets one.
//
// Connections are kept: a request that ended well leaves its libcurl handle,
// with the connection open, in a process-wide pool of idle handles by origin
// (scheme, host and port), and the next request to that origin takes it, so a
// token request followed by another, or the sync's pull after pull, costs
// one TCP and TLS handshake instead of one each. Requests that run at the same
// time each have a handle of their own; the handles share their DNS answers
// and TLS sessions. A handle whose request failed (a connection that broke
// mid-answer, a time-out, an answer refused as too large) is not kept. A kept
// connection that the server closed meanwhile is noticed by libcurl, which
// opens a new one.
//
// Only https is spoken unless a request allows plain http to a loopback
// address (the backend service on this machine). Answers are read up to a
// limit; a longer body is cut off and refused.
//
// Test network: a build with VIMRA_TEST_NETWORK, running as a test instance
// (identifier ending in ".test"), reads test-network.json from its own folder
// and sends every request to the loopback targets named there (libcurl
// CONNECT_TO, with a catch-all), trusting one extra CA. Addresses, host checks
// and the https rule stay exactly as in production; only the TCP destination
// and the trust anchor move. A test instance without a valid file sends
// nothing. A build without the option has none of this code.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/result.h"

namespace vimra::net {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Limits {
  std::chrono::milliseconds connect{15'000};
  // Fewer than `low_speed_bytes` bytes a second for this long ends the request.
  std::chrono::milliseconds low_speed_time{30'000};
  long low_speed_bytes = 1;
  // The whole request, answer included; zero: no cap beyond the two above
  // (a server that sends a byte now and then would hold the caller for ever).
  std::chrono::milliseconds total{0};
  // For file transfers: the slowest average, in bytes a second, that a
  // transfer may take; for_transfer() adds the time its bytes take at this
  // rate to `total`. Zero: the cap does not grow with the size.
  uint64_t transfer_rate = 0;
};

// `limits` for a request that sends or reads up to `bytes`: its cap grows by
// the time those bytes take at `limits.transfer_rate`.
Limits for_transfer(const Limits& limits, uint64_t bytes);

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::optional<std::string> body;
  // Plain http is allowed only to a numeric loopback address.
  bool allow_loopback_http = false;
  // A longer answer is refused: one that declares more (Content-Length) before
  // any of its body is read, one that does not when it passes the limit.
  size_t max_body = 64u << 20;
};

struct Response {
  long status = 0;
  Headers headers;  // names in lower case, in the order received
  std::string body;

  // The last value of header `name` (lower case).
  std::optional<std::string> header(std::string_view name) const;
};

// Why a request failed before a whole answer was read.
enum class Failure { Send, Read, TooLarge, Refused };

struct SendError {
  Failure kind;
  // A short Swedish cause; libcurl's own words for it go to the native log.
  // Never holds a header value.
  std::string text;
  // For TooLarge: the length the answer declared, or 0 when it declared none
  // and was cut off while it was read.
  uint64_t declared_length = 0;
};

class Network {
 public:
  // `identifier` names the application; a test instance's test network is
  // read from its folder on every send.
  explicit Network(std::string identifier) : identifier_(std::move(identifier)) {}

  // One request, one answer (any status). Redirects are answered, not followed.
  std::variant<Response, SendError> send(const Request& request, const Limits& limits) const;

 private:
  std::string identifier_;
};

// A short Swedish cause for a failure of libcurl's URL parser (a CURLUcode),
// such as "felaktigt format"; the parser's own words go to the native log.
std::string url_error_text(int code);

// "404 Not Found"; a code without a registered phrase: "599 <unknown status code>".
std::string status_text(long status);

// What of an error answer's body may stand in an error text: every secret the
// request carried (of at least 8 characters; a server may echo the request)
// replaced by "[dolt]", then cut to kAnswerExcerpt bytes on a character's
// boundary, with " …" after a cut. A proxy's page of 100 KB stays out of the
// texts the user and the log see.
inline constexpr size_t kAnswerExcerpt = 1000;
std::string answer_excerpt(std::string_view body, const std::vector<std::string>& secrets);

// application/x-www-form-urlencoded: pairs joined by "&", a space as "+".
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& pairs);
std::string form_escape(std::string_view text);

// True for 127.0.0.0/8 and ::1 written as literals (a bracketed ::1 too).
bool is_loopback_literal(std::string_view host);

// Whether this build carries the test network.
bool test_network_built_in();

}  // namespace vimra::net
