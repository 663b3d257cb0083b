#include "auth/refresh.h"

#include "auth/token_store.h"

namespace vimra::auth {

Result<UserProfile> refresh_graph_token(const Handle& h) {
  auto config = load_entra_config(h.identifier, h.auth.built_in);
  if (!config) return Error{config.error()};

  std::lock_guard refresh(h.auth.refresh_lock);
  {
    std::lock_guard slot(h.auth.graph_mu);
    if (h.auth.graph_slot && usable(h.auth.graph_slot->expires_at))
      return UserProfile{h.auth.graph_slot->oid, h.auth.graph_slot->name, h.auth.graph_slot->email};
  }
  auto refresh_token = load_refresh_token(h, kGraphRefreshLabel);
  if (!refresh_token) return Error{refresh_token.error()};
  const uint64_t counter = h.auth.login_counter.load();

  TokenOutcome outcome = token_request(h,
                                       {{"client_id", config->client_id},
                                        {"grant_type", "refresh_token"},
                                        {"refresh_token", *refresh_token},
                                        {"scope", kGraphScope}},
                                       config->tenant_id);
  if (!outcome.response) {
    if (outcome.error.error_code == "invalid_grant" && h.auth.login_counter.load() == counter)
      forget_saved_login(h);
    return err(outcome.error.message);
  }
  return adopt_graph_tokens(h, *outcome.response, counter);
}

Result<UserProfile> adopt_graph_tokens(const Handle& h, const TokenResponse& tokens, uint64_t counter) {
  if (tokens.refresh_token) {
    auto saved = save_refresh_token_if_current(h, *tokens.refresh_token, counter);
    if (!saved) return Error{saved.error()};
    if (!*saved) return err(kSignedOutMeanwhile);
  }
  auto profile = fetch_me(h, tokens.access_token);
  if (!profile) return Error{profile.error()};

  Instant expires_at = expiry_after(BootClock::now(), tokens.expires_in);
  std::lock_guard slot(h.auth.graph_mu);
  if (h.auth.login_counter.load() != counter) return err(kSignedOutMeanwhile);
  h.auth.graph_slot = GraphSession{tokens.access_token, profile->oid, profile->name, profile->email, expires_at};
  return profile;
}

Result<std::string> graph_access_token(const Handle& h) {
  {
    std::lock_guard slot(h.auth.graph_mu);
    if (h.auth.graph_slot && usable(h.auth.graph_slot->expires_at)) return h.auth.graph_slot->access_token;
  }
  auto refreshed = refresh_graph_token(h);
  if (!refreshed) return Error{refreshed.error()};
  std::lock_guard slot(h.auth.graph_mu);
  return h.auth.graph_slot ? h.auth.graph_slot->access_token : std::string();
}

shell::Json auth_status(const Handle& h) {
  {
    std::lock_guard slot(h.auth.graph_mu);
    if (h.auth.graph_slot)
      return auth_status_json(true, {h.auth.graph_slot->oid, h.auth.graph_slot->name, h.auth.graph_slot->email});
  }
  auto refreshed = refresh_graph_token(h);
  if (!refreshed) return auth_status_json(false, {});
  return auth_status_json(true, *refreshed);
}

}  // namespace vimra::auth
