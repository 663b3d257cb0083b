/*
 * Turns a page's path into a Graph request and the answer into JSON or a Swedish error text. A
 * command checks the path, fetches an access token tied to the sign-in and then enters one send
 * loop, which waits and resends on throttling. The loop does not check the path itself, so its
 * callers must do so first. Photos take their own route: the address is built from a checked user
 * id, sent without the resend loop and returned as a data URL. The session slot is shared with the
 * token refresh and read under its mutex.
 */
#include "auth/graph.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>

#include "auth/json_record.h"
#include "auth/refresh.h"
#include "auth/token_endpoint.h"
#include "common/base64.h"
#include "net/http.h"

namespace vimra::auth {

using shell::Json;

namespace {

// Counts the first send too, so at most four resends follow it.
constexpr int kMostSends = 5;
constexpr uint64_t kLongestWait = 30;

bool lower_equals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The casts matter: std::tolower is undefined for a negative char, which a byte above
           // 0x7f is where char is signed.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Characters an address may not hold as they stand are percent-encoded; what
// is already encoded stays as it is.
std::string encode_for_address(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    // '%' is not in the list, which is what leaves "%20" alone, while a plain space becomes "%20".
    // Bytes from 0x7f up are encoded one by one, so "å" (C3 A5 in UTF-8) becomes "%C3%A5".
    if (c <= 0x20 || c >= 0x7f || c == '"' || c == '<' || c == '>' || c == '`' || c == '{' || c == '}' ||
        c == '|' || c == '^') {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// True for an empty text as well, so an answer without a body counts as blank.
bool blank(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
}

// The answer as text; bytes that are not UTF-8 are replaced.
std::string body_text(const std::string& bytes) {
  if (g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr)) return bytes;
  // GLib allocates a new string here; it is copied into `out` before g_free releases it.
  gchar* fixed = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
  std::string out = fixed;
  g_free(fixed);
  return out;
}

// Accepts the 8-4-4-4-12 form of hex digits and dashes, in either case. graph_photo puts the id
// into the address without encoding or a path check, so this test is what keeps '/', '?' and '%'
// out of it.
bool well_formed_object_id(const std::string& oid) {
  if (oid.size() != 36) return false;
  for (size_t i = 0; i < oid.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? oid[i] != '-' : !std::isxdigit(static_cast<unsigned char>(oid[i]))) return false;
  }
  return true;
}

}  // namespace

Status graph_path_check(const std::string& path) {
  auto refused = [&] { return err("otillåten Graph-sökväg: " + path); };
  // A single leading slash is required, because the path is appended directly to the version root.
  if (path.empty() || path[0] != '/' || path.rfind("//", 0) == 0) return refused();
  // Searched in the whole path, query included, unlike the escape and segment checks below.
  if (path.find("://") != std::string::npos) return refused();
  for (unsigned char c : path)
    if (c < 0x20 || c == 0x7f || c == '\\' || c == '#') return refused();
  // The path part may not climb or hide a separator.
  std::string_view resource = std::string_view(path).substr(0, path.find('?'));
  // Slides a three-character window over the resource, so "/a%2Fb" is refused at i = 2. Writing
  // the bound as i + 2 keeps a resource shorter than three characters from wrapping the unsigned
  // size.
  for (size_t i = 0; i + 2 < resource.size(); ++i) {
    std::string_view three = resource.substr(i, 3);
    if (lower_equals(three, "%2f") || lower_equals(three, "%5c") || lower_equals(three, "%2e") ||
        lower_equals(three, "%00"))
      return refused();
  }
  // Starts after the leading slash and takes one segment per round. "/me/../x" gives "me" and then
  // "..", which is refused; "/a..b" passes, since only a whole segment counts.
  size_t start = 1;
  while (start <= resource.size()) {
    size_t end = resource.find('/', start);
    if (end == std::string_view::npos) end = resource.size();
    std::string_view segment = resource.substr(start, end - start);
    if (segment == "." || segment == "..") return refused();
    start = end + 1;
  }
  return {};
}

// Gives nothing for an HTTP date, a sign alone or a number beyond 64 bits; the caller then keeps
// its own delay. "+5" reads as 5.
std::optional<uint64_t> retry_after_seconds(const std::string& value) {
  if (value.empty()) return std::nullopt;
  for (unsigned char c : value)
    if (!(c == '\t' || (c >= 0x20 && c < 0x7f))) return std::nullopt;
  std::string_view digits = value;
  if (digits[0] == '+') digits.remove_prefix(1);
  // The largest 64-bit value has 20 digits, so a longer text is turned away before any arithmetic.
  if (digits.empty() || digits.size() > 20) return std::nullopt;
  uint64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    uint64_t next = n * 10 + static_cast<uint64_t>(c - '0');
    // Unsigned overflow wraps, and dividing back then no longer gives `n`: 18446744073709551616
    // wraps to 0 at its last digit.
    if (next / 10 != n) return std::nullopt;  // beyond 64 bits
    n = next;
  }
  return n;
}

GraphAnswer graph_request(const Handle& h, const std::string& access_token, const std::string& method, bool beta,
                          const std::string& path, const std::optional<std::string>& etag,
                          const std::optional<Json>& body, const SignInTie& tie) {
  net::Request request;
  request.method = method;
  request.url = std::string(kGraphOrigin) + "/" + (beta ? "beta" : "v1.0") + encode_for_address(path);
  request.headers = {{"Authorization", "Bearer " + access_token}, {"Prefer", "return=representation"}};
  // An absent or empty etag sends no If-Match, which makes the request unconditional.
  if (etag && !etag->empty()) request.headers.emplace_back("If-Match", *etag);
  if (body) {
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = shell::dump_json(*body);
  }
  net::Network network(h.identifier);

  GraphAnswer answer;
  // Every round returns except a throttled one below the send limit, so the fifth answer is
  // returned whatever its status. The same request, with the same token, is sent each time.
  for (int sends = 1;; ++sends) {
    // A throttling wait is long enough for a sign-out and another sign-in.
    if (Status same = check_sign_in(h, tie); !same) {
      answer.result = Error{same.error()};
      // An earlier round may have left 429 or 503 here.
      answer.status = 0;
      return answer;
    }
    auto sent = network.send(request, h.auth.request_limits);
    if (auto* failed = std::get_if<net::SendError>(&sent)) {
      bool read = failed->kind == net::Failure::Read || failed->kind == net::Failure::TooLarge;
      answer.result = err((read ? "kan inte läsa svaret: " : "når inte Graph: ") + failed->text);
      return answer;
    }
    const net::Response& response = std::get<net::Response>(sent);
    answer.status = response.status;
    if ((response.status == 429 || response.status == 503) && sends < kMostSends) {
      // Doubles per send: 2 s after the first, 16 s after the fourth. A readable Retry-After
      // replaces it, even when shorter; one of 120 is cut to 30 by the limit below.
      uint64_t wait = 1ull << sends;
      if (auto header = response.header("retry-after"))
        if (auto asked = retry_after_seconds(*header)) wait = *asked;
      h.auth.wait(std::chrono::seconds(std::min(wait, kLongestWait)));
      continue;
    }
    std::string text = body_text(response.body);
    if (response.status < 200 || response.status > 299) {
      answer.result =
          err("Graph svarade " + net::status_text(response.status) + " på " + path + ": " + net::answer_excerpt(text, {access_token}));
      return answer;
    }
    // Must come before the parser, which would report an empty text as invalid JSON.
    if (blank(text)) {
      answer.result = Json(nullptr);
      return answer;
    }
    auto value = read_json_value(text);
    if (!value) answer.result = err("oväntat svar från Graph: " + value.error());
    else answer.result = std::move(*value);
    return answer;
  }
}

Result<Json> graph_command(const Handle& h, const std::string& method, const std::string& path, bool beta,
                          const std::optional<std::string>& etag, const std::optional<Json>& body,
                          const SignInTie& tie) {
  // Checked before the token is fetched, so a refused path never causes a token refresh.
  if (Status ok = graph_path_check(path); !ok) return Error{ok.error()};
  auto token = graph_access_token(h, tie);
  if (!token) return Error{token.error()};
  return graph_request(h, *token, method, beta, path, etag, body, tie).result;
}

Result<Json> graph_delete(const Handle& h, const std::string& path, bool beta, const std::optional<std::string>& etag,
                          const SignInTie& tie) {
  if (Status ok = graph_path_check(path); !ok) return Error{ok.error()};
  auto token = graph_access_token(h, tie);
  if (!token) return Error{token.error()};
  GraphAnswer answer = graph_request(h, *token, "DELETE", beta, path, etag, std::nullopt, tie);
  // The body of a successful delete is dropped. A 404 arrives as an error in `result`, so the
  // status has to be looked at separately.
  if (answer.result || answer.status == 404) return Json(nullptr);
  return answer.result;
}

namespace {

// The image type of a photo's bytes, read from their first bytes (JPEG, PNG,
// GIF, WebP), or nothing when they are no image: what the page shows as a
// photo is an image, whatever the answer's header calls it.
std::optional<std::string> photo_type(const std::string& body) {
  auto starts = [&](std::string_view magic, size_t at = 0) { return body.compare(at, magic.size(), magic) == 0; };
  if (starts("\xFF\xD8\xFF")) return "image/jpeg";
  if (starts("\x89PNG\r\n\x1A\n")) return "image/png";
  if (starts("GIF87a") || starts("GIF89a")) return "image/gif";
  // The size test comes first because std::string::compare throws when its start, here 8, lies
  // past the end.
  if (body.size() >= 12 && starts("RIFF") && starts("WEBP", 8)) return "image/webp";
  return std::nullopt;
}

}  // namespace

Result<Json> graph_photo(const Handle& h, const std::string& oid) {
  if (!well_formed_object_id(oid)) return err("ogiltigt användar-id: " + oid);
  std::string own;
  {
    // Held only for the copy: graph_access_token below locks the same mutex. Without a session
    // `own` stays empty, matches no valid id, and the /users/ address is used.
    std::lock_guard slot(h.auth.graph_mu);
    if (h.auth.graph_slot) own = h.auth.graph_slot->oid;
  }
  std::string base = oid == own ? "/me" : "/users/" + oid;
  auto token = graph_access_token(h);
  if (!token) return Error{token.error()};
  net::Network network(h.identifier);
  // The small size is tried first, then the default photo. An error status, an empty body or bytes
  // that are no image move on to the next; a failed send ends the call with an error.
  for (const char* size : {"/photos/48x48/$value", "/photo/$value"}) {
    net::Request request;
    request.url = std::string(kGraphOrigin) + "/v1.0" + base + size;
    request.headers = {{"Authorization", "Bearer " + *token}};
    // Caps the body at 8 MiB, as the whole image is held in memory and grows by a third in base64.
    request.max_body = 8u << 20;
    auto sent = network.send(request, h.auth.request_limits);
    if (auto* failed = std::get_if<net::SendError>(&sent)) {
      bool read = failed->kind == net::Failure::Read || failed->kind == net::Failure::TooLarge;
      return err((read ? "kan inte läsa bilden: " : "når inte Graph: ") + failed->text);
    }
    const net::Response& response = std::get<net::Response>(sent);
    if (response.status < 200 || response.status > 299 || response.body.empty()) continue;
    // An answer that is no image (a proxy's page, a damaged file) is no photo.
    std::optional<std::string> type = photo_type(response.body);
    if (!type) continue;
    return Json("data:" + *type + ";base64," + base64_encode(response.body));
  }
  return Json(nullptr);
}

}  // namespace vimra::auth
