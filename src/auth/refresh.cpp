#include "auth/refresh.h"

#include <cstdio>

#include "auth/token_store.h"

namespace vimra::auth {

namespace {

// The saved login will not do as it stands: the status stops answering from
// the stored identity, and a status that did so until now is told. `reason`
// is what the sign-in screen then says; none keeps what it says already.
void mark_login_refused(const Handle& h, std::optional<std::string> reason) {
  std::function<void()> tell;
  {
    std::lock_guard slot(h.auth.graph_mu);
    if (!h.auth.login_refused && h.auth.known_identity.has_value()) tell = h.auth.on_login_refused;
    h.auth.login_refused = true;
    h.auth.known_identity.reset();
    if (reason) h.auth.signed_out_reason = std::move(*reason);
  }
  if (tell) tell();
}

// What the sign-in screen says when the saved login could not be loaded, and
// what to do; none for no saved login at all.
std::string unreadable_login_reason(SavedLoginFault fault, const std::string& error) {
  switch (fault) {
    case SavedLoginFault::Missing:
    case SavedLoginFault::None:
      return {};
    case SavedLoginFault::KeyringLocked:
      return "Nyckelringen är låst, så den sparade inloggningen går inte att läsa. Lås upp nyckelringen (till "
             "exempel genom att logga in på skrivbordet igen) och logga sedan in här.";
    case SavedLoginFault::KeyringUnreachable:
      return error + "\n\nStarta nyckelringen (Secret Service, till exempel GNOME-nyckelringen) och logga in igen.";
    case SavedLoginFault::Unreadable:
      break;
  }
  return error + "\n\nLogga in igen, så sparas inloggningen på nytt.";
}

// Why Microsoft refused the saved login, with its error code; the whole
// answer goes to the native log.
std::string refused_login_reason(const TokenRequestError& error) {
  std::fprintf(stderr, "[varning] Microsoft nekade den sparade inloggningen: %s\n", error.message.c_str());
  return "Microsoft godtar inte längre den sparade inloggningen (" + error.error_code.value_or("") +
         "). Logga in igen.";
}

// Why a saved login could not be tried at all (Microsoft not reached, the
// profile not read) when no user was stored with it to go on with.
std::string untried_login_reason(const std::string& error) {
  return "Den sparade inloggningen kunde inte prövas: " + error +
         "\n\nFörsök igen när datorn når Microsoft, eller logga in igen.";
}

// The identity to answer with while no Graph session is set: the one stored
// with the saved login, unless the login was refused since.
std::optional<UserProfile> stored_identity(const Handle& h) {
  const uint64_t counter = h.auth.login_counter.load();
  {
    std::lock_guard slot(h.auth.graph_mu);
    if (h.auth.login_refused) return std::nullopt;
    if (h.auth.known_identity) return h.auth.known_identity;
  }
  std::optional<UserProfile> loaded = load_saved_identity(h);
  if (!loaded) return std::nullopt;
  std::lock_guard slot(h.auth.graph_mu);
  // A sign-out, a sign-in or a refusal since the files were read wins.
  if (h.auth.login_refused || h.auth.login_counter.load() != counter) return std::nullopt;
  if (!h.auth.known_identity) h.auth.known_identity = loaded;
  return h.auth.known_identity;
}

// Renews the session beside whatever asked for the status; one at a time.
void begin_background_refresh(const Handle& h) {
  std::lock_guard lk(h.auth.background_mu);
  if (h.auth.background_running) return;
  if (h.auth.background.joinable()) h.auth.background.join();  // the last one, already over
  h.auth.background_running = true;
  std::shared_ptr<Auth> owner = h.auth.weak_from_this().lock();
  std::thread refresher([h, owner] {
    auto refreshed = refresh_graph_token(h);
    if (!refreshed)
      std::fprintf(stderr, "[varning] inloggningen kunde inte förnyas: %s\n", refreshed.error().c_str());
    std::lock_guard done(h.auth.background_mu);
    h.auth.background_running = false;
  });
  if (owner) refresher.detach();
  else h.auth.background = std::move(refresher);
}

}  // namespace

Result<UserProfile> refresh_graph_token(const Handle& h) { return refresh_graph_token(h, nullptr); }

Result<UserProfile> refresh_graph_token(const Handle& h, bool* no_saved_login) {
  if (no_saved_login) *no_saved_login = false;
  auto config = load_entra_config(h.identifier, h.auth.built_in);
  if (!config) {
    mark_login_refused(h, config.error());
    return Error{config.error()};
  }

  std::lock_guard refresh(h.auth.refresh_lock);
  {
    std::lock_guard slot(h.auth.graph_mu);
    if (h.auth.graph_slot && usable(h.auth.graph_slot->expires_at))
      return UserProfile{h.auth.graph_slot->oid, h.auth.graph_slot->name, h.auth.graph_slot->email};
  }
  SavedLoginFault fault = SavedLoginFault::None;
  auto refresh_token = load_refresh_token(h, kGraphRefreshLabel, &fault);
  if (!refresh_token) {
    if (fault == SavedLoginFault::Missing) {
      // Nothing to tell beyond what a refusal before may have told.
      if (no_saved_login) *no_saved_login = true;
      mark_login_refused(h, std::nullopt);
    } else {
      mark_login_refused(h, unreadable_login_reason(fault, refresh_token.error()));
    }
    return Error{refresh_token.error()};
  }
  const uint64_t counter = h.auth.login_counter.load();

  TokenOutcome outcome = token_request(h,
                                       {{"client_id", config->client_id},
                                        {"grant_type", "refresh_token"},
                                        {"refresh_token", *refresh_token},
                                        {"scope", kGraphScope}},
                                       config->tenant_id);
  if (!outcome.response) {
    // Not reached, not answering or answering as no identity platform does:
    // the login may well be good, so everything stays as it is.
    if (!refused_by_platform(outcome.error)) return err(outcome.error.message);
    if (h.auth.login_counter.load() == counter) {
      mark_login_refused(h, refused_login_reason(outcome.error));
      if (outcome.error.error_code == "invalid_grant") forget_saved_login(h);
    }
    return err(outcome.error.message);
  }
  return adopt_graph_tokens(h, *outcome.response, counter);
}

Result<UserProfile> adopt_graph_tokens(const Handle& h, const TokenResponse& tokens, uint64_t counter,
                                       bool new_login) {
  if (tokens.refresh_token) {
    auto saved = save_refresh_token_if_current(h, *tokens.refresh_token, counter, !new_login);
    if (!saved) return Error{saved.error()};
    if (!*saved) return err(kSignedOutMeanwhile);
    if (new_login) {
      // The user known until now is the replaced login's: a start, or a
      // status, must not answer with it while this login's user is unknown.
      std::lock_guard slot(h.auth.graph_mu);
      h.auth.known_identity.reset();
    }
  }
  auto profile = fetch_me(h, tokens.access_token);
  if (!profile) return Error{profile.error()};
  // The user as last confirmed, for a start without network. Failing to
  // store it costs only that; the session is good.
  bool known;
  {
    std::lock_guard slot(h.auth.graph_mu);
    known = h.auth.known_identity && h.auth.known_identity->oid == profile->oid &&
            h.auth.known_identity->name == profile->name && h.auth.known_identity->email == profile->email;
  }
  if (!known) {
    if (Status stored = save_identity_if_current(h, *profile, counter); !stored)
      std::fprintf(stderr, "[varning] kontouppgifterna kunde inte sparas: %s\n", stored.error().c_str());
  }

  Instant expires_at = expiry_after(BootClock::now(), tokens.expires_in);
  if (new_login) {
    // The backend token is the login's before: not to be handed out under
    // the new one. No backend refresh runs now (the sign-in holds the
    // refresh lock), so none fills it again in between.
    std::lock_guard api(h.auth.api_mu);
    h.auth.api_slot.reset();
  }
  std::lock_guard slot(h.auth.graph_mu);
  if (h.auth.login_counter.load() != counter) return err(kSignedOutMeanwhile);
  h.auth.graph_slot = GraphSession{tokens.access_token, profile->oid, profile->name, profile->email, expires_at};
  h.auth.known_identity = *profile;
  h.auth.login_refused = false;
  h.auth.signed_out_reason.clear();
  // Under the same lock as the session: whoever reads the new session's
  // token reads the new counter after it.
  if (new_login) h.auth.login_counter.fetch_add(1);
  return profile;
}

Status check_sign_in(const Handle& h, const SignInTie& tie) {
  if (tie && *tie != std::to_string(h.auth.login_counter.load())) return err(kSignInChanged);
  return {};
}

namespace {

Result<std::string> current_graph_token(const Handle& h) {
  {
    std::lock_guard slot(h.auth.graph_mu);
    if (h.auth.graph_slot && usable(h.auth.graph_slot->expires_at)) return h.auth.graph_slot->access_token;
  }
  auto refreshed = refresh_graph_token(h);
  if (!refreshed) return Error{refreshed.error()};
  std::lock_guard slot(h.auth.graph_mu);
  return h.auth.graph_slot ? h.auth.graph_slot->access_token : std::string();
}

}  // namespace

Result<std::string> graph_access_token(const Handle& h, const SignInTie& tie) {
  if (Status same = check_sign_in(h, tie); !same) return Error{same.error()};
  auto token = current_graph_token(h);
  // The counter moves before any token of a later sign-in can be read, so
  // comparing after the read catches a token that is not the tie's, and a
  // failure that the change itself caused is told as that change.
  if (Status same = check_sign_in(h, tie); !same) return Error{same.error()};
  return token;
}

shell::Json auth_status(const Handle& h) {
  // Read before the user is: a sign-in or sign-out while the answer is made
  // leaves this name behind, and what is tied to it is refused, never sent
  // under the other login. A refresh, here or beside, keeps the name.
  const uint64_t login = h.auth.login_counter.load();
  {
    std::lock_guard slot(h.auth.graph_mu);
    if (h.auth.graph_slot)
      return auth_status_json(true, {h.auth.graph_slot->oid, h.auth.graph_slot->name, h.auth.graph_slot->email},
                              login);
  }
  // A saved login with its user: the user's data open at once, under that
  // user, and the session is renewed beside them. Without network the status
  // stays signed in and the sync waits; a refusal signs out.
  if (auto identity = stored_identity(h)) {
    begin_background_refresh(h);
    return auth_status_json(true, *identity, login);
  }
  bool no_saved_login = false;
  auto refreshed = refresh_graph_token(h, &no_saved_login);
  if (refreshed) return auth_status_json(true, *refreshed, login);
  shell::Json out = auth_status_json(false, {});
  std::string reason;
  {
    std::lock_guard slot(h.auth.graph_mu);
    reason = h.auth.signed_out_reason;
  }
  // Not refused, not unreadable, and there: it could not be tried now.
  if (reason.empty() && !no_saved_login) reason = untried_login_reason(refreshed.error());
  if (!reason.empty()) out["orsak"] = reason;
  return out;
}

void begin_login_check(const Handle& h) {
  if (stored_identity(h)) begin_background_refresh(h);
}

}  // namespace vimra::auth
