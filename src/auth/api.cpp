/*
 * Sends one JSON request to the backend and turns the answer into a JSON value or a Swedish error
 * text. api_request checks path, sign-in, configuration and base address before it asks for a
 * bearer token, so a refused address costs no token request. The token comes from the slot in the
 * shared Auth state or from a refresh under refresh_lock, which may wait on the network. The
 * sign-in tie is therefore tested before and after the token is fetched, and once more right
 * before the send.
 */
#include "auth/api.h"

#include <curl/curl.h>
#include <glib.h>

#include <algorithm>
#include <cctype>

#include "auth/graph.h"
#include "auth/json_record.h"
#include "auth/refresh.h"
#include "auth/token_endpoint.h"
#include "auth/token_store.h"
#include "net/http.h"

namespace vimra::auth {

using shell::Json;

namespace {

const char* kNoScope =
    "Inget scope för Vimra-API:t är inställt. Lägg till \"api_scope\" i entra.json \u2014 se docs/synk.md.";
const char* kNoAddress =
    "Ingen adress till Vimra-API:t är inställd. Lägg till \"api_url\" i entra.json \u2014 se docs/synk.md.";

// Gives the JSON reader and the error texts valid UTF-8 whatever the server sent: the bytes 'a',
// 0xFF, 'b' become a, U+FFFD, b. Because the length is passed, GLib counts a NUL byte as invalid
// too and replaces it, so the copy from the C string is not cut short.
std::string text_of(const std::string& bytes) {
  if (g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr)) return bytes;
  gchar* fixed = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
  std::string out = fixed;
  g_free(fixed);
  return out;
}

}  // namespace

Status check_api_base(const std::string& base) {
  auto refused = [&] { return err("otillåten adress till Vimra-API:t: " + base); };
  CURLU* u = curl_url();
  // With flags 0 libcurl does not guess a scheme, so a bare host name fails here and is refused.
  CURLUcode rc = curl_url_set(u, CURLUPART_URL, base.c_str(), 0);
  std::string scheme, host;
  if (rc == CURLUE_OK) {
    char* s = nullptr;
    char* hst = nullptr;
    if (curl_url_get(u, CURLUPART_SCHEME, &s, 0) == CURLUE_OK && s) scheme = s;
    if (curl_url_get(u, CURLUPART_HOST, &hst, 0) == CURLUE_OK && hst) host = hst;
    curl_free(s);
    curl_free(hst);
  }
  curl_url_cleanup(u);
  if (rc != CURLUE_OK) return refused();
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  // The base must be exactly what it says: no user part that hides the host.
  if (base.find('@') != std::string::npos) return refused();
  if (scheme == "https") return {};
  if (scheme == "http" && net::is_loopback_literal(host)) return {};
  return refused();
}

bool api_usable(const EntraConfig& config) {
  return config.api_scope && config.api_url && check_api_base(*config.api_url).ok();
}

namespace {

Result<std::string> current_api_token(const Handle& h) {
  {
    std::lock_guard slot(h.auth.api_mu);
    if (h.auth.api_slot && usable(h.auth.api_slot->expires_at)) return h.auth.api_slot->access_token;
  }
  auto config = load_entra_config(h.identifier, h.auth.built_in);
  if (!config) return Error{config.error()};
  if (!config->api_scope) return err(kNoScope);

  std::lock_guard refresh(h.auth.refresh_lock);
  {
    // Looked at again because another thread may have renewed the token while this one waited for
    // refresh_lock; without this, each waiting thread would spend a token request of its own.
    std::lock_guard slot(h.auth.api_mu);
    if (h.auth.api_slot && usable(h.auth.api_slot->expires_at)) return h.auth.api_slot->access_token;
  }
  auto refresh_token = load_refresh_token(h, kApiRefreshLabel);
  if (!refresh_token) return Error{refresh_token.error()};
  const uint64_t counter = h.auth.login_counter.load();
  TokenOutcome outcome = token_request(h,
                                       {{"client_id", config->client_id},
                                        {"grant_type", "refresh_token"},
                                        {"refresh_token", *refresh_token},
                                        {"scope", "offline_access " + *config->api_scope}},
                                       config->tenant_id);
  if (!outcome.response) return err(outcome.error.message);
  const TokenResponse& tokens = *outcome.response;
  // An answer without a new refresh token leaves the saved one in place. With one, two failures
  // are told apart: the outer result carries the error of the save, the inner false means the
  // login counter had moved.
  if (tokens.refresh_token) {
    auto saved = save_refresh_token_if_current(h, *tokens.refresh_token, counter);
    if (!saved) return Error{saved.error()};
    if (!*saved) return err(kSignedOutMeanwhile);
  }
  // Counted from the arrival of the answer and cut to 24 hours: an expires_in of 100000 counts as
  // 86400 seconds.
  Instant expires_at = expiry_after(BootClock::now(), tokens.expires_in);
  std::lock_guard slot(h.auth.api_mu);
  // Tested under api_mu, in one step with the write. The save above does not make it redundant:
  // the counter can move in between, and an answer without a refresh token skips that test.
  if (h.auth.login_counter.load() != counter) return err(kSignedOutMeanwhile);
  h.auth.api_slot = ApiSession{tokens.access_token, expires_at};
  return tokens.access_token;
}

}  // namespace

Result<std::string> api_access_token(const Handle& h, const SignInTie& tie) {
  if (Status same = check_sign_in(h, tie); !same) return Error{same.error()};
  auto token = current_api_token(h);
  // As for Graph: a token of a later sign-in is only ever read after the
  // counter has moved, so comparing after the read is enough.
  if (Status same = check_sign_in(h, tie); !same) return Error{same.error()};
  // A refresh error also passes the tie test first, so when the sign-in has changed, that is what
  // the caller hears.
  return token;
}

Result<Json> api_request(const Handle& h, const std::string& method, const std::string& path,
                         const std::optional<Json>& body, const SignInTie& tie) {
  if (Status ok = graph_path_check(path); !ok) return Error{ok.error()};
  if (Status same = check_sign_in(h, tie); !same) return Error{same.error()};
  auto config = load_entra_config(h.identifier, h.auth.built_in);
  if (!config) return Error{config.error()};
  if (!config->api_url) return err(kNoAddress);
  const std::string& base = *config->api_url;
  if (Status ok = check_api_base(base); !ok) return Error{ok.error()};
  auto token = api_access_token(h, tie);
  if (!token) return Error{token.error()};

  net::Request request;
  request.method = method;
  request.url = base + path;
  request.allow_loopback_http = true;
  request.headers = {{"Authorization", "Bearer " + *token}, {"Accept", "application/json"}};
  if (body) {
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = shell::dump_json(*body);
  }
  if (Status same = check_sign_in(h, tie); !same) return Error{same.error()};
  auto sent = net::Network(h.identifier).send(request, h.auth.request_limits);
  if (auto* failed = std::get_if<net::SendError>(&sent)) {
    bool read = failed->kind == net::Failure::Read || failed->kind == net::Failure::TooLarge;
    return err(read ? "kan inte läsa svaret: " + failed->text : "når inte " + base + ": " + failed->text);
  }
  const net::Response& response = std::get<net::Response>(sent);
  std::string text = text_of(response.body);
  if (response.status < 200 || response.status > 299)
    return err("Backend svarade " + net::status_text(response.status) + " på " + path + ": " + net::answer_excerpt(text, {*token}));
  // Runs after the status test, so an empty 500 stays an error while an empty 204 gives JSON null;
  // all_of is true for an empty range.
  if (std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); })) return Json(nullptr);
  auto value = read_json_value(text);
  if (!value) return err("oväntat svar från backend: " + value.error());
  return value;
}

}  // namespace vimra::auth
