/*
 * Exchanges HTTP messages with the login and Graph origins and turns each answer into a value or a
 * Swedish error text. token_request sends the form and hands a 2xx body to parse_token_response;
 * fetch_me and parse_me_response split the work the same way for the user's record. No state is
 * kept between calls and nothing is saved here: the identifier and time limits come from the
 * Handle. After a failure, refused_by_platform judges the outcome from the status and error code
 * that token_request filled in.
 */
#include "auth/token_endpoint.h"

#include <cstdio>

#include "auth/json_record.h"

namespace vimra::auth {

using shell::Json;

Result<TokenResponse> parse_token_response(std::string_view body) {
  auto record = read_record(body, "struct TokenResponse",
                            {{"access_token", FieldKind::Text},
                             {"expires_in", FieldKind::Unsigned},
                             {"refresh_token", FieldKind::OptionalText}});
  if (!record) return Error{record.error()};
  TokenResponse t;
  // This member and expires_in are read without a contains check, relying on read_record to have
  // failed when either is absent or of another kind.
  t.access_token = (*record)["access_token"].get<std::string>();
  t.expires_in = (*record)["expires_in"].get<uint64_t>();
  // An absent refresh_token stays nullopt, so a caller can tell "no new one" from an empty text.
  if (record->contains("refresh_token")) t.refresh_token = (*record)["refresh_token"].get<std::string>();
  return t;
}

// `response` is set only for a 2xx whose body parses. A failed send and an unreadable 2xx both
// leave status 0 and no error code, so refused_by_platform answers false for them.
TokenOutcome token_request(const Handle& h, const Form& form, const std::string& tenant_id) {
  net::Request request;
  request.method = "POST";
  request.url = std::string(kLoginOrigin) + "/" + tenant_id + "/oauth2/v2.0/token";
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  request.body = net::form_encode(form);
  request.max_body = 1u << 20;

  TokenOutcome out;
  auto sent = net::Network(h.identifier).send(request, h.auth.token_limits);
  if (auto* failed = std::get_if<net::SendError>(&sent)) {
    // These two kinds mean an answer had begun, so the text blames reading it; other kinds are
    // told as not reaching Microsoft.
    bool read = failed->kind == net::Failure::Read || failed->kind == net::Failure::TooLarge;
    out.error.message = (read ? "kan inte läsa svaret: " : "når inte Microsoft: ") + failed->text;
    return out;
  }
  const net::Response& response = std::get<net::Response>(sent);
  if (response.status >= 200 && response.status <= 299) {
    auto parsed = parse_token_response(response.body);
    if (!parsed) out.error.message = "oväntat svar från Microsoft: " + parsed.error();
    else out.response = std::move(*parsed);
    return out;
  }
  // Parsed without its deep parts; the error code is a member at the top.
  bool too_deep = false;
  Json doc = shell::parse_outside_json(response.body, too_deep);
  // The body may be a web page or another JSON shape, hence the checks before the lookup. An
  // `error` that is an object, not a string, leaves the code unset, and a 400 then takes the
  // branch for foreign answers below.
  if (!doc.is_discarded() && doc.is_object() && doc.contains("error") && doc["error"].is_string())
    out.error.error_code = doc["error"].get<std::string>();
  std::vector<std::string> sent_secrets;
  // Secrets are picked by exclusion: a form field added later counts as one unless it is named
  // here.
  for (const auto& [key, value] : form)
    if (key != "client_id" && key != "grant_type" && key != "scope" && key != "redirect_uri") sent_secrets.push_back(value);
  out.error.status = static_cast<int>(response.status);
  const std::string excerpt = net::answer_excerpt(response.body, sent_secrets);
  if (response.status >= 400 && response.status <= 499 && !out.error.error_code) {
    // Not the identity platform's error: something between here and it (a
    // proxy, a network's sign-in page) answered instead. The login is not
    // refused; Microsoft was not reached.
    std::fprintf(stderr, "[varning] i stället för Microsofts inloggning svarade något annat %s: %s\n",
                 net::status_text(response.status).c_str(), excerpt.c_str());
    out.error.message = "når inte Microsoft: något annat svarade i stället för Microsofts inloggning (" +
                        net::status_text(response.status) +
                        "), kanske en proxy eller nätverkets inloggningssida";
    return out;
  }
  // Reached by a 4xx with an error code and by every status outside 2xx and 4xx, so a 503 with a
  // plain page is still reported as Microsoft's answer.
  out.error.message = "Microsoft svarade " + net::status_text(response.status) + ": " + excerpt;
  return out;
}

// A 400 with a code gives true; a 429 with the same body, or a 400 without a code, gives false.
bool refused_by_platform(const TokenRequestError& error) {
  return error.status >= 400 && error.status <= 499 && error.status != 408 && error.status != 429 &&
         error.error_code.has_value();
}

// Every member is optional, so success does not promise an oid; save_identity_if_current stores
// nothing for an empty one.
Result<UserProfile> parse_me_response(std::string_view body) {
  auto record = read_record(body, "struct MeResponse",
                            {{"id", FieldKind::OptionalText},
                             {"displayName", FieldKind::OptionalText},
                             {"mail", FieldKind::OptionalText},
                             {"userPrincipalName", FieldKind::OptionalText}});
  if (!record) return Error{record.error()};
  const Json& r = *record;
  UserProfile p;
  if (r.contains("id")) p.oid = r["id"].get<std::string>();
  if (r.contains("displayName")) p.name = r["displayName"].get<std::string>();
  if (r.contains("mail")) p.email = r["mail"].get<std::string>();
  else if (r.contains("userPrincipalName")) p.email = r["userPrincipalName"].get<std::string>();
  return p;
}

Result<UserProfile> fetch_me(const Handle& h, const std::string& access_token) {
  net::Request request;
  request.url = std::string(kGraphOrigin) + "/v1.0/me";
  request.headers = {{"Authorization", "Bearer " + access_token}};
  request.max_body = 1u << 20;
  // Shares token_limits with token_request, so changing them affects this call too.
  auto sent = net::Network(h.identifier).send(request, h.auth.token_limits);
  if (auto* failed = std::get_if<net::SendError>(&sent)) {
    bool read = failed->kind == net::Failure::Read || failed->kind == net::Failure::TooLarge;
    return err((read ? "oväntat svar från Graph: " : "når inte Graph: ") + failed->text);
  }
  const net::Response& response = std::get<net::Response>(sent);
  // An error answer is an error, never a profile of empty texts.
  if (response.status < 200 || response.status > 299)
    return err("Graph svarade " + net::status_text(response.status) + " på /me: " +
               net::answer_excerpt(response.body, {access_token}));
  auto profile = parse_me_response(response.body);
  if (!profile) return err("oväntat svar från Graph: svaret gick inte att avkoda som användare");
  return profile;
}

// Without `login` the member is left out, not null. As text, 9007199254740993 arrives intact,
// where a JavaScript number would become 9007199254740992.
Json auth_status_json(bool signed_in, const UserProfile& profile, std::optional<uint64_t> login) {
  Json j = Json::object();
  j["signed_in"] = signed_in;
  j["oid"] = profile.oid;
  j["name"] = profile.name;
  j["email"] = profile.email;
  // As text: the page's numbers would not hold every counter exactly.
  if (login) j["inloggning"] = std::to_string(*login);
  return j;
}

}  // namespace vimra::auth
