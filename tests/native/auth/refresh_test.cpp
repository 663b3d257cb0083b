// Token requests, the Graph refresh and the sign-in status against the
// loopback fakes of the identity platform and Graph, with the keyring in
// memory: how many requests go out, what a refused refresh forgets, and that a
// sign-out always wins over a refresh in flight.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "auth/refresh.h"
#include "auth/token_store.h"
#include "fakes.h"
#include "support.h"

namespace vimra::auth {
namespace {

using shell::Json;

using testing::kTestIdentifier;
// A script route is the method, a space, then host and path without a scheme. The tenant in the
// path has to match the "tenant-t" that the registrations in this file carry, or a scripted answer
// would not meet the request.
const std::string kTokenRoute = "POST login.microsoftonline.com/tenant-t/oauth2/v2.0/token";

// Each test saves a login, scripts what the token endpoint or /me shall answer, calls into auth
// and then checks three places: the requests the fakes received, the files in app_dir() and the
// entries of the key store in memory.
class Refresh : public testing::FakesTest {
 protected:
  void SetUp() override {
    FakesTest::SetUp();
    // A failed ASSERT in the base SetUp returns from that function alone, so the failure has to be
    // asked for here before the setup goes on.
    if (HasFatalFailure()) return;
    // Limits of a few seconds keep a stuck request from holding up the test run. Tests that script
    // a silent server set shorter ones of their own.
    auth->token_limits = {std::chrono::seconds(5), std::chrono::seconds(5), 1, std::chrono::seconds(10)};
  }

  std::filesystem::path token_bin() const { return app_dir() / "token.bin"; }

  // A saved login that the fake token endpoint accepts.
  void signed_in_before(const std::string& refresh_token = "rt-saved") {
    // The login has to be known on both sides: saved here for the code under test, and seeded
    // below so that the endpoint accepts it. Without the seed the refresh would be answered with
    // invalid_grant. A failed ASSERT leaves this helper but not the test that called it.
    ASSERT_TRUE(save_refresh_token(h, refresh_token).ok());
    fakes_->seed(refresh_token);
  }
  size_t token_requests() { return fakes_->requests_to("login.microsoftonline.com", "/tenant-t/oauth2/v2.0/token").size(); }
  size_t me_requests() { return fakes_->requests_to("graph.microsoft.com", "/v1.0/me").size(); }
  // Needs a session already in graph_slot, since the slot is dereferenced unchecked; call
  // graph_access_token first.
  void make_graph_session_stale() {
    std::lock_guard lk(auth->graph_mu);
    // The token still has 119 seconds to live, yet it has to count as stale: a session is renewed
    // some time before it runs out, not when it does. The lifetime of 120 seconds tested further
    // down falls under the same margin.
    auth->graph_slot->expires_at = BootClock::now() + std::chrono::seconds(119);
  }

  // Held apart from auth so that a NextStart can be given the same keyring while everything else
  // in its Auth is new. The order of these members matters, because each initializer uses the one
  // above it.
  std::shared_ptr<testing::MemoryKeyStore> keys = std::make_shared<testing::MemoryKeyStore>();
  std::shared_ptr<Auth> auth = std::make_shared<Auth>(keys, BuiltInRegistration{"tenant-t", "client-c", "", ""});
  Handle h{kTestIdentifier, *auth};
};

// The first status finds a saved login but no session, so it pays for one token request and one
// profile request. The second is answered from the session those two left behind, which is why
// both counts stay at one.
TEST_F(Refresh, AuthStatusMakesOneTokenRequestAndOneMeThenNone) {
  signed_in_before();
  vimra::testing::HeadlessApp app(testing::dispatcher_with(auth), testing::context_for(kTestIdentifier));
  // It names the sign-in that answered: the login counter, as text.
  Json expected = {{"ok", {{"signed_in", true},
                           {"oid", "00000000-0000-0000-0000-0000000000a1"},
                           {"name", "Test Testsson"},
                           {"email", "test@vimra.example"},
                           {"inloggning", "0"}}}};
  EXPECT_EQ(app.call("main", Json{{"cmd", "auth_status"}}), expected);
  EXPECT_EQ(app.call("main", Json{{"cmd", "auth_status"}}), expected);
  EXPECT_EQ(token_requests(), 1u);
  EXPECT_EQ(me_requests(), 1u);

  Json token = fakes_->requests_to("login.microsoftonline.com", "/tenant-t/oauth2/v2.0/token")[0];
  // The whole body is compared, so the order of the fields and the list of scopes are fixed as
  // well. Form encoding writes the spaces between the scopes as plus signs.
  EXPECT_EQ(token["body"],
            "client_id=client-c&grant_type=refresh_token&refresh_token=rt-saved&scope=openid+profile+offline_access+"
            "User.Read+User.ReadBasic.All+Tasks.ReadWrite+Files.ReadWrite.AppFolder+Files.ReadWrite.All");
  EXPECT_EQ(token["headers"]["content-type"], "application/x-www-form-urlencoded");
  // The rotated refresh token replaced the saved one.
  auto saved = load_refresh_token(h, kGraphRefreshLabel);
  ASSERT_TRUE(saved.ok());
  // The new value is chosen by the fake, so the test can check just that it differs from the old
  // one and has the fake's "rt-" prefix.
  EXPECT_NE(*saved, "rt-saved");
  EXPECT_EQ(saved->rfind("rt-", 0), 0u);
  // The access token went to /me as a bearer token.
  std::string bearer = fakes_->requests_to("graph.microsoft.com", "/v1.0/me")[0]["headers"]["authorization"];
  EXPECT_EQ(bearer, "Bearer " + auth->graph_slot->access_token);
}

TEST_F(Refresh, WithoutASavedLoginStatusIsSignedOutAndNothingIsSent) {
  vimra::testing::HeadlessApp app(testing::dispatcher_with(auth), testing::context_for(kTestIdentifier));
  // The comparison is exact: without a saved login the answer has neither `inloggning` nor
  // `orsak`. A login that exists but cannot be used does give a reason, as the later tests show.
  EXPECT_EQ(app.call("main", Json{{"cmd", "auth_status"}}),
            (Json{{"ok", {{"signed_in", false}, {"oid", ""}, {"name", ""}, {"email", ""}}}}));
  EXPECT_EQ(fakes_->requests().size(), 0u);
  EXPECT_EQ(refresh_graph_token(h).error(), "Inte inloggad. (graph-förnyelse)");
}

// The caller that gets in first renews the session, and the other four have to find the fresh
// token instead of sending a request of their own. Were the staleness checked just before waiting
// for the lock and not again after it, up to five refreshes would go out.
TEST_F(Refresh, FiveCallersWithAStaleTokenCauseOneRefresh) {
  signed_in_before();
  ASSERT_TRUE(graph_access_token(h).ok());
  make_graph_session_stale();
  fakes_->script(kTokenRoute, Json::array());  // nothing scripted: the default endpoint
  // Sized before the threads start, so each thread writes its own element and the vector never
  // reallocates under them. The elements are read after the joins.
  std::vector<std::string> tokens(5);
  std::vector<std::thread> callers;
  for (int i = 0; i < 5; ++i)
    callers.emplace_back([&, i] {
      auto t = graph_access_token(h);
      // An error is stored as text with a prefix of its own, so a failed caller shows up in the
      // "at-" check below together with its reason.
      tokens[i] = t ? *t : "fel: " + t.error();
    });
  for (auto& t : callers) t.join();
  EXPECT_EQ(token_requests(), 2u);  // the first sign-in, then exactly one refresh
  for (const std::string& t : tokens) {
    EXPECT_EQ(t, tokens[0]);
    EXPECT_EQ(t.rfind("at-", 0), 0u) << t;
  }
}

TEST_F(Refresh, AShortLifetimeIsStaleAtOnce_ATooLongOneIsCut) {
  signed_in_before();
  // With 120 seconds granted, slightly less is left by the time of the next call, which is already
  // inside the renewal margin. Two calls therefore make two token requests.
  fakes_->set({{"expiresIn", 120}});
  ASSERT_TRUE(graph_access_token(h).ok());
  ASSERT_TRUE(graph_access_token(h).ok());
  EXPECT_EQ(token_requests(), 2u);
  // The second refresh sent its token request and its profile on the two
  // connections the first one opened.
  for (const auto& [host, path] : {std::pair{"login.microsoftonline.com", "/tenant-t/oauth2/v2.0/token"},
                                   std::pair{"graph.microsoft.com", "/v1.0/me"}}) {
    auto sent = fakes_->requests_to(host, path);
    ASSERT_EQ(sent.size(), 2u) << host;
    EXPECT_EQ(sent[0]["connection"], sent[1]["connection"]) << host;
  }

  // The lifetime is the largest unsigned 64-bit number. Added to the clock as it stands it would
  // overflow, possibly to a time in the past, so it has to be cut before the expiry is computed.
  fakes_->script(kTokenRoute, Json::array({{{"status", 200},
                                            {"body", R"({"access_token":"a","expires_in":18446744073709551615})"}}}));
  fakes_->script("GET graph.microsoft.com/v1.0/me", Json::array({{{"status", 200}, {"body", R"({"id":"o"})"}}}));
  // This call does refresh, because the session from the calls above is stale from the start.
  auto forever = graph_access_token(h);
  ASSERT_TRUE(forever.ok()) << forever.error();
  EXPECT_EQ(*forever, "a");
  std::lock_guard lk(auth->graph_mu);
  // The expiry was computed from an earlier clock reading than the one here, so a cut to exactly
  // 24 hours still passes. The lower bound shows that the long lifetime was shortened and not
  // thrown away.
  EXPECT_LE(auth->graph_slot->expires_at, BootClock::now() + std::chrono::hours(24));
  EXPECT_GT(auth->graph_slot->expires_at, BootClock::now() + std::chrono::hours(23));
}

// Four refusals in a row, each checked for its text; the login file is checked after the first two
// and again at the end. Just the last refusal, invalid_grant, may remove it.
TEST_F(Refresh, InvalidGrantSignsOut_OtherRefusalsForgetNothing) {
  signed_in_before();
  std::string body = R"({"error":"invalid_request","error_description":"AADSTS90014: missing"})";
  fakes_->script(kTokenRoute, Json::array({{{"status", 400}, {"body", body}}}));
  auto refused = refresh_graph_token(h);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Microsoft svarade 400 Bad Request: " + body);
  EXPECT_TRUE(std::filesystem::exists(token_bin()));

  fakes_->script(kTokenRoute, Json::array({{{"status", 503}, {"body", "<html>nere</html>"}}}));
  EXPECT_EQ(refresh_graph_token(h).error(), "Microsoft svarade 503 Service Unavailable: <html>nere</html>");
  EXPECT_TRUE(std::filesystem::exists(token_bin()));

  // A gateway's page that echoes the request: the refresh token it sent never
  // reaches the error text, and the page is cut.
  std::string form = fakes_->requests().back()["body"].get<std::string>();
  // The equals sign keeps the search from stopping at the value in `grant_type=refresh_token&`,
  // which has the same word followed by an ampersand.
  size_t at = form.find("refresh_token=");
  ASSERT_NE(at, std::string::npos);
  // 14 is the length of "refresh_token=". In "refresh_token=rt-12345&scope=" with `at` 0, the
  // token starts at 14, the ampersand is at 22, and 22 - 0 - 14 gives the 8 characters of
  // "rt-12345".
  std::string token = form.substr(at + 14, form.find('&', at) - at - 14);
  // An empty token would be found at position 0 of any text and a very short one could turn up by
  // chance, so the search below means something just for a token of some length.
  ASSERT_GE(token.size(), 8u);
  std::string page = "<html>Du skickade: refresh_token=" + token + std::string(100000, '.') + "</html>";
  fakes_->script(kTokenRoute, Json::array({{{"status", 502}, {"body", page}}}));
  std::string text = refresh_graph_token(h).error();
  EXPECT_EQ(text.find(token), std::string::npos);
  EXPECT_NE(text.find("refresh_token=[dolt]"), std::string::npos) << text.substr(0, 200);
  EXPECT_LT(text.size(), 1100u);
  // The cut mark is four bytes in UTF-8: one for the space and three for the ellipsis.
  EXPECT_EQ(text.substr(text.size() - 4), " …");

  // The saved token is unknown to the endpoint now: invalid_grant.
  fakes_->reset();
  fakes_->write_test_network(app_dir());
  vimra::testing::HeadlessApp app(testing::dispatcher_with(auth), testing::context_for(kTestIdentifier));
  // The refusal is met through the command the window uses: the status reports signed out, and the
  // token file and its key are both gone afterwards.
  EXPECT_EQ(app.call("main", Json{{"cmd", "auth_status"}})["ok"]["signed_in"], false);
  EXPECT_FALSE(std::filesystem::exists(token_bin()));
  EXPECT_TRUE(keys->entries.empty());
  EXPECT_EQ(refresh_graph_token(h).error(), "Inte inloggad. (graph-förnyelse)");
}

// The refusal concerns "rt-old", the token the request carried, while "rt-new" is what is stored
// when the answer arrives. Forgetting the stored login on any invalid_grant would throw away a
// sign-in that the platform has just accepted.
TEST_F(Refresh, InvalidGrantAfterASignInMeanwhileForgetsNothing) {
  signed_in_before("rt-old");
  fakes_->script(kTokenRoute, Json::array({{{"status", 400},
                                            {"delayMs", 400},
                                            {"body", R"({"error":"invalid_grant"})"}}}));
  std::thread refresh([&] { EXPECT_FALSE(refresh_graph_token(h).ok()); });
  // The request needs time to go out with "rt-old", and the sign-out has to come before the
  // answer: 150 ms lies between the start and the 400 ms delay.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  // A sign-out and a new sign-in happen while the refresh waits.
  sign_out(h);
  ASSERT_TRUE(save_refresh_token(h, "rt-new").ok());
  // The counter tells one sign-in from the next. Here the test plays the part of the sign-in, so
  // it has to move the counter itself.
  auth->login_counter.fetch_add(1);
  refresh.join();
  auto kept = load_refresh_token(h, kGraphRefreshLabel);
  ASSERT_TRUE(kept.ok()) << kept.error();
  EXPECT_EQ(*kept, "rt-new");
}

// The late answer is a full success with a rotated refresh token. If it were adopted, the user
// would be signed in again after asking to be signed out, so file, key and session all have to
// stay empty.
TEST_F(Refresh, ASignOutWinsOverARefreshInFlight) {
  signed_in_before();
  std::string answer = R"({"access_token":"at-late","expires_in":3600,"refresh_token":"rt-late"})";
  fakes_->script(kTokenRoute, Json::array({{{"status", 200}, {"delayMs", 400}, {"body", answer}}}));
  // Starts as an error and is assigned by the thread; it may be read after the join and not
  // before.
  Result<UserProfile> result = err("");
  std::thread refresh([&] { result = refresh_graph_token(h); });
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  sign_out(h);
  refresh.join();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), kSignedOutMeanwhile);
  EXPECT_FALSE(std::filesystem::exists(token_bin()));
  EXPECT_TRUE(keys->entries.empty());
  EXPECT_FALSE(auth->graph_slot);
}

TEST_F(Refresh, BadTokenAnswersAndProfilesAreErrors) {
  struct Case {
    const char* name;
    Json token_answer;  // scripted answer of the token endpoint
    Json me_answer;     // scripted answer of /me, or null for the default
    std::string error;
  } cases[] = {
      {"expires_in with a fraction", {{"status", 200}, {"body", R"({"access_token":"a","expires_in":3600.0})"}}, nullptr,
       "oväntat svar från Microsoft: fel typ: decimaltalet `3600.0` i stället för ett heltal från 0 och uppåt (fältet `expires_in`)"},
      {"negative expires_in", {{"status", 200}, {"body", R"({"access_token":"a","expires_in":-1})"}}, nullptr,
       "oväntat svar från Microsoft: fel typ: heltalet `-1` i stället för ett heltal från 0 och uppåt (fältet `expires_in`)"},
      {"expires_in as text", {{"status", 200}, {"body", R"({"access_token":"a","expires_in":"3600"})"}}, nullptr,
       "oväntat svar från Microsoft: fel typ: en text i stället för ett heltal från 0 och uppåt (fältet `expires_in`)"},
      {"no access token", {{"status", 200}, {"body", R"({"expires_in":3600})"}}, nullptr,
       "oväntat svar från Microsoft: fältet `access_token` saknas"},
      {"not an object", {{"status", 200}, {"body", "[]"}}, nullptr,
       "oväntat svar från Microsoft: fel form: en lista i stället för struct TokenResponse"},
      {"/me refuses the token",
       {{"status", 200}, {"body", R"({"access_token":"a","expires_in":3600,"refresh_token":"rt-next"})"}},
       {{"status", 401}, {"body", R"({"error":{"code":"InvalidAuthenticationToken"}})"}},
       R"(Graph svarade 401 Unauthorized på /me: {"error":{"code":"InvalidAuthenticationToken"}})"},
      {"/me with an empty body", {{"status", 200}, {"body", R"({"access_token":"a","expires_in":3600})"}},
       {{"status", 200}, {"body", ""}}, "oväntat svar från Graph: svaret gick inte att avkoda som användare"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Answers and seeded tokens from the round before must not reach this one. The login is saved
    // anew as well, since the round whose /me refuses the token leaves "rt-next" behind.
    fakes_->reset();
    signed_in_before();
    fakes_->script(kTokenRoute, Json::array({c.token_answer}));
    if (!c.me_answer.is_null()) fakes_->script("GET graph.microsoft.com/v1.0/me", Json::array({c.me_answer}));
    auto refreshed = refresh_graph_token(h);
    ASSERT_FALSE(refreshed.ok());
    EXPECT_EQ(refreshed.error(), c.error);
    // A usable access token without a profile still counts as a failure: no session is left half
    // set.
    EXPECT_FALSE(auth->graph_slot);
  }
  // The profile failed after the rotated token was stored: it stays stored.
  EXPECT_EQ(*load_refresh_token(h, kGraphRefreshLabel), "rt-saved");
}

// The rotated token has to be saved before /me is asked. The platform may no longer accept the
// token it replaced, so saving it after the profile could cost the user the login over a passing
// fault in Graph.
TEST_F(Refresh, ProfileFailureAfterRotationKeepsTheRotatedToken) {
  signed_in_before();
  fakes_->script(kTokenRoute, Json::array({{{"status", 200},
                                            {"body", R"({"access_token":"a","expires_in":3600,"refresh_token":"rt-next"})"}}}));
  fakes_->script("GET graph.microsoft.com/v1.0/me", Json::array({{{"status", 500}, {"body", "x"}}}));
  EXPECT_EQ(refresh_graph_token(h).error(), "Graph svarade 500 Internal Server Error på /me: x");
  EXPECT_EQ(*load_refresh_token(h, kGraphRefreshLabel), "rt-next");
}

TEST_F(Refresh, AServerThatNeverAnswersEndsInATimeOutAndFreesTheLock) {
  signed_in_before();
  auth->token_limits = {std::chrono::seconds(2), std::chrono::seconds(3), 1, std::chrono::milliseconds(1500)};
  // The script holds a single answer, so the second call at the end of the test gets the default
  // endpoint and can succeed.
  fakes_->script(kTokenRoute, Json::array({{{"hang", true}}}));
  auto started = std::chrono::steady_clock::now();
  auto refreshed = refresh_graph_token(h);
  auto waited = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(refreshed.ok());
  EXPECT_EQ(refreshed.error().rfind("når inte Microsoft: ", 0), 0u) << refreshed.error();
  EXPECT_NE(refreshed.error().find("tiden tog slut"), std::string::npos) << refreshed.error();
  // Well above the limits set here, so a slow machine passes while a request without a limit does
  // not.
  EXPECT_LT(waited, std::chrono::seconds(10));
  // The lock is free again and the login still there: the next call succeeds.
  auto again = graph_access_token(h);
  EXPECT_TRUE(again.ok()) << again.error();
}

TEST_F(Refresh, NoTokenEverAppearsInAnErrorText) {
  // Every token in this test contains the word "secret", so one search covers the saved, the
  // access and the rotated token.
  signed_in_before("rt-secret-value");
  std::string answer = R"({"access_token":"at-secret-value","expires_in":"x","refresh_token":"rt-secret-next"})";
  fakes_->script(kTokenRoute, Json::array({{{"status", 200}, {"body", answer}}}));
  std::string e = refresh_graph_token(h).error();
  EXPECT_EQ(e.find("secret"), std::string::npos) << e;
  // The first answer was valid JSON with a field of the wrong type; this one breaks off in the
  // middle of the object. The two fail in different steps, and either error text could quote what
  // it had read.
  fakes_->script(kTokenRoute, Json::array({{{"status", 200}, {"body", R"({"access_token":"at-secret-value",)"}}}));
  e = refresh_graph_token(h).error();
  EXPECT_EQ(e.find("secret"), std::string::npos) << e;
}

// A start after a sign-in, as the next process sees it: the same keyring and
// files, a new sign-in state.
struct NextStart {
  // Only the key store is handed over. The session, the login counter and the background state
  // begin anew, and the files are shared through the identifier in the handle.
  explicit NextStart(std::shared_ptr<testing::MemoryKeyStore> keys)
      : auth(std::make_shared<Auth>(std::move(keys), BuiltInRegistration{"tenant-t", "client-c", "", ""})) {
    // The callback keeps a pointer to this object, so the object must outlive the refresh: tests
    // that begin one in the background call wait_for_refresh before the end of the scope. The
    // counter is atomic because the call may come from the refreshing thread.
    auth->on_login_refused = [this] { refusals += 1; };
  }
  bool refreshing() {
    std::lock_guard lk(auth->background_mu);
    return auth->background_running;
  }
  void wait_for_refresh() {
    // At most 3000 waits of 5 ms, about 15 seconds, after which the check below fails instead of
    // the test hanging.
    for (int i = 0; i < 3000 && refreshing(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(refreshing());
  }
  std::shared_ptr<Auth> auth;
  std::atomic<int> refusals{0};
  Handle h{kTestIdentifier, *auth};
};

TEST_F(Refresh, ASavedLoginOpensUnderItsStoredUserWithoutWaiting_OnlyARefusalSignsOut) {
  // The refresh beside the status keeps the sign-in it names.
  const Json user = {{"signed_in", true},
                     {"oid", "00000000-0000-0000-0000-0000000000a1"},
                     {"name", "Test Testsson"},
                     {"email", "test@vimra.example"},
                     {"inloggning", "0"}};
  // A refused login answers with the same empty fields as no login at all, plus `orsak` with the
  // platform's error code. `inloggning` is absent, since no sign-in answered.
  auto signed_out = [](const std::string& code) {
    return Json{{"signed_in", false}, {"oid", ""}, {"name", ""}, {"email", ""},
                {"orsak", "Microsoft godtar inte längre den sparade inloggningen (" + code + "). Logga in igen."}};
  };
  const std::string portal = "<html><body>Logga in på hotellets nät</body></html>";
  struct Case {
    const char* name;
    Json token_answer;  // null: the identity platform cannot be reached at all
    bool signed_in_after;
    // Separate from signed_in_after, because a refusal need not delete anything: invalid_grant
    // removes the files, while interaction_required shows the user as signed out and keeps them.
    bool login_kept;
    const char* refusal = "";  // the platform's error code, for a refusal
  } cases[] = {
      {"no network", nullptr, true, true},
      {"an endpoint that never answers", {{"hang", true}}, true, true},
      {"a platform that is down", testing::answer(503, "<html>nere</html>"), true, true},
      {"throttled", testing::answer(429, R"({"error":"temporarily_unavailable"})"), true, true},
      {"a captive portal", testing::answer(200, portal), true, true},
      // A page in the platform's place is not the platform refusing the login.
      {"a portal's 403 page", testing::answer(403, portal), true, true},
      {"a proxy's 404 page", testing::answer(404, portal), true, true},
      {"a proxy asking for its own sign-in", testing::answer(407, portal), true, true},
      {"a 403 with JSON that is not the platform's error", testing::answer(403, R"({"message":"nej"})"), true, true},
      {"the login is no longer valid", testing::answer(400, R"({"error":"invalid_grant"})"), false, false,
       "invalid_grant"},
      {"the login needs the user", testing::answer(400, R"({"error":"interaction_required"})"), false, true,
       "interaction_required"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakes_->reset();
    fakes_->write_test_network(app_dir());
    keys->entries.clear();
    std::filesystem::remove(app_dir() / "identity.bin");
    {
      // Signed in and refreshed once: the user is stored with the login.
      NextStart first(keys);
      // Saved through the fixture's handle but found through first.h, as both use the same
      // identifier and key store.
      signed_in_before();
      ASSERT_TRUE(graph_access_token(first.h).ok());
    }
    ASSERT_TRUE(std::filesystem::exists(app_dir() / "identity.bin"));
    {
      // The user's name and mail are not written in the clear.
      std::ifstream in(app_dir() / "identity.bin", std::ios::binary);
      std::string sealed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(sealed.find("Testsson"), std::string::npos);
      EXPECT_EQ(sealed.find("test@vimra"), std::string::npos);
    }
    if (c.token_answer.is_null()) {
      // Sends every request to a local address that refuses the connection. The temporary stream
      // closes at the end of the statement, so the file is complete before the next start reads
      // it.
      std::ofstream(app_dir() / "test-network.json")
          << shell::dump_json({{"catch_all", "127.0.0.1:9"}, {"ca_file", fakes_->ca_file}});
    } else {
      // Two copies, because each of the two statuses below can begin a refresh, and the second
      // must meet the same answer and not the default endpoint.
      fakes_->script(kTokenRoute, Json::array({c.token_answer, c.token_answer}));
    }
    auth->token_limits = {std::chrono::seconds(2), std::chrono::seconds(2), 1, std::chrono::seconds(2)};

    NextStart next(keys);
    next.auth->token_limits = auth->token_limits;
    // Answered from the stored user while the refresh still runs beside.
    EXPECT_EQ(auth_status(next.h), user);
    // The silent endpoint is the one case where the refresh is sure to be still running here; the
    // others may already have ended.
    if (c.token_answer.is_object() && c.token_answer.contains("hang")) EXPECT_TRUE(next.refreshing());
    next.wait_for_refresh();
    EXPECT_EQ(auth_status(next.h), c.signed_in_after ? user : signed_out(c.refusal));
    next.wait_for_refresh();
    // A refusal is reported once, although the status is asked for twice.
    EXPECT_EQ(next.refusals.load(), c.signed_in_after ? 0 : 1);
    EXPECT_EQ(std::filesystem::exists(token_bin()), c.login_kept);
    EXPECT_EQ(std::filesystem::exists(app_dir() / "identity.bin"), c.login_kept);
    if (!c.signed_in_after) continue;

    // The network comes back: the next request renews the session, no restart.
    fakes_->write_test_network(app_dir());
    // The fake has not been reset since the first start, so it still knows the saved refresh token
    // and answers as usual.
    auto token = graph_access_token(next.h);
    ASSERT_TRUE(token.ok()) << token.error();
    EXPECT_EQ(token->rfind("at-", 0), 0u);
    EXPECT_EQ(auth_status(next.h), user);
  }
}

// Each case damages one thing in an otherwise working state and checks the reason shown. If the
// login can still be read, it is tried against an unreachable platform and the reason is
// `untried`; if it cannot, the reason names what was wrong with it.
TEST_F(Refresh, NoStoredUserOrOneThatDoesNotOpenMeansAskingThePlatform) {
  signed_in_before();
  ASSERT_TRUE(graph_access_token(h).ok());
  const std::filesystem::path identity = app_dir() / "identity.bin";
  auto bytes_of = [](const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  const std::string sealed = bytes_of(identity), login = bytes_of(token_bin());
  auto put = [](const std::filesystem::path& path, const std::string& bytes) {
    // The path may hold a pipe, a folder or a link from the case before. Opening a pipe for
    // writing could block, and writing through the link would reach its target, so whatever is
    // there goes first.
    std::filesystem::remove_all(path);
    std::ofstream(path, std::ios::binary) << bytes;
  };
  // Opening a pipe without a writer for ordinary reading blocks. That these cases end at all shows
  // the kind of file is checked without such a wait.
  auto pipe_at = [](const std::filesystem::path& path) {
    std::filesystem::remove_all(path);
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  };
  auto folder_at = [](const std::filesystem::path& path) {
    std::filesystem::remove_all(path);
    std::filesystem::create_directory(path);
  };
  std::ofstream(app_dir() / "test-network.json")
      << shell::dump_json({{"catch_all", "127.0.0.1:9"}, {"ca_file", fakes_->ca_file}});

  // Why the sign-in screen is shown, and what to do: the login could not be
  // tried (Microsoft is not reached here), or it cannot be read at all.
  const std::string untried =
      "Den sparade inloggningen kunde inte prövas: når inte Microsoft: anslutningen nekades eller nådde inte fram"
      "\n\nFörsök igen när datorn når Microsoft, eller logga in igen.";
  auto unreadable = [](const std::string& inner) {
    return "Sparad inloggning går inte att läsa: " + inner +
           " (graph-förnyelse)\n\nLogga in igen, så sparas inloggningen på nytt.";
  };
  const std::string not_a_file = unreadable("kan inte läsa " + token_bin().string() + ": ingen vanlig fil");
  struct Case {
    const char* name;
    std::function<void()> damage;
    std::string reason;
  } cases[] = {
      {"no identity.bin (a login saved before the user was kept)", [&] { std::filesystem::remove(identity); },
       untried},
      {"one byte changed", [&] {
         std::string bad = sealed;
         // Flips a single bit in the middle of the file, which is enough for it not to open.
         bad[bad.size() / 2] ^= 1;
         put(identity, bad);
       }, untried},
      {"token.bin put in its place", [&] { put(identity, login); }, untried},
      {"token.bin and identity.bin swapped", [&] {
         // Each file has the other's content, so both hold validly sealed bytes in the wrong
         // place. The login is what fails first, hence its reason and not `untried`.
         put(identity, login);
         put(token_bin(), sealed);
       }, unreadable("sparad inloggning går inte att avkoda")},
      {"the login itself no longer opens", [&] { put(token_bin(), std::string(40, 'x')); },
       unreadable("sparad inloggning går inte att avkoda")},
      {"token.bin empty", [&] { put(token_bin(), ""); }, unreadable("sparad inloggning är 0 byte")},
      // Sealed under the same key, but stored with the login before.
      {"another login's user beside the login", [&] {
         // Saving a new token replaces the login; then the user sealed with the earlier one is put
         // back. It must not open, or one account's name would be shown over another's login.
         ASSERT_TRUE(save_refresh_token(h, "rt-another-account").ok());
         put(identity, sealed);
       }, untried},
      {"identity.bin a named pipe", [&] { pipe_at(identity); }, untried},
      {"identity.bin a folder", [&] { folder_at(identity); }, untried},
      {"token.bin a named pipe", [&] { pipe_at(token_bin()); }, not_a_file},
      {"token.bin a folder", [&] { folder_at(token_bin()); }, not_a_file},
      // Never read, so neither endless nor a gigabyte in memory.
      {"token.bin a link to /dev/zero", [&] {
         // Removing the path takes away the link itself and not what it points to.
         std::filesystem::remove_all(token_bin());
         std::filesystem::create_symlink("/dev/zero", token_bin());
       }, not_a_file},
      {"the key gone from the keyring", [&] { keys->entries.clear(); },
       unreadable("ingen nyckel i nyckelringen: ingen post för " + std::string(kTestIdentifier) +
                  " och microsoft-refresh-token")},
      {"the keyring locked", [&] { keys->locked = true; },
       "Nyckelringen är låst, så den sparade inloggningen går inte att läsa. Lås upp nyckelringen (till exempel "
       "genom att logga in på skrivbordet igen) och logga sedan in här."},
  };
  // Taken while the login works, and put back before each case, since one case empties the store
  // and another locks it.
  const auto key_entries = keys->entries;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(token_bin());
    put(token_bin(), login);
    put(identity, sealed);
    keys->entries = key_entries;
    keys->locked = false;
    c.damage();
    NextStart next(keys);
    Json status = auth_status(next.h);
    EXPECT_EQ(status["signed_in"], false);
    EXPECT_EQ(status.value("orsak", ""), c.reason);
    // Without a stored user to show, the status waits for its answer instead of leaving a refresh
    // running beside it.
    EXPECT_FALSE(next.refreshing());
  }
  keys->locked = false;
  keys->entries = key_entries;
  std::filesystem::remove_all(token_bin());
  // Put back as stored, the user opens again: the cases above failed for
  // their damage alone.
  put(token_bin(), login);
  put(identity, sealed);
  NextStart next(keys);
  EXPECT_EQ(auth_status(next.h)["oid"], "00000000-0000-0000-0000-0000000000a1");
  // The refresh it began ends before the folder goes with the test.
  next.wait_for_refresh();
}

// A sign-in of another account replaces the login; the user stored with the
// login before is never answered beside it, however far the sign-in got. A
// renewed login keeps its user.
TEST_F(Refresh, TheStoredUserBelongsToTheLoginItWasStoredWith) {
  const std::string a_oid = "00000000-0000-0000-0000-0000000000a1";
  const auto offline = [&] {
    std::ofstream(app_dir() / "test-network.json")
        << shell::dump_json({{"catch_all", "127.0.0.1:9"}, {"ca_file", fakes_->ca_file}});
  };
  struct Case {
    const char* name;
    Json me_answer;  // /me's answer to the other account's sign-in
    bool signed_in;  // whether the sign-in itself succeeded
  } cases[] = {
      {"/me fails", testing::answer(500, "x"), false},
      {"/me gives no id", testing::answer(200, R"({"displayName":"Bo Annan","mail":"bo@annan.example"})"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakes_->reset();
    fakes_->write_test_network(app_dir());
    keys->entries.clear();
    std::filesystem::remove(app_dir() / "identity.bin");
    {
      NextStart first(keys);
      signed_in_before();
      // Stores the first account's user together with its login, so there is something that the
      // other account's sign-in has to displace.
      ASSERT_TRUE(graph_access_token(first.h).ok());
      // The other account signs in in the same process.
      fakes_->script("GET graph.microsoft.com/v1.0/me", Json::array({c.me_answer}));
      auto adopted = adopt_graph_tokens(first.h, TokenResponse{"at-annan", 3600, "rt-annan"},
                                        first.auth->login_counter.load(), true);
      EXPECT_EQ(adopted.ok(), c.signed_in);
      // The new login is saved even when /me fails and the sign-in reports an error. From then on
      // the first account's user would stand beside a login that is not its own.
      EXPECT_EQ(*load_refresh_token(first.h, kGraphRefreshLabel), "rt-annan");
    }
    offline();
    NextStart next(keys);
    EXPECT_NE(auth_status(next.h)["oid"], a_oid);
    // Asked for directly as well: the status could lack the first account's id for other reasons,
    // while this shows that no stored user opens.
    EXPECT_FALSE(load_saved_identity(next.h));
  }

  // Renewed (a rotated refresh token, here by a start's refresh beside the
  // status): the next start without network still opens under the user.
  fakes_->reset();
  fakes_->write_test_network(app_dir());
  keys->entries.clear();
  {
    NextStart first(keys);
    signed_in_before();
    ASSERT_TRUE(graph_access_token(first.h).ok());
  }
  const std::string before = *load_refresh_token(h, kGraphRefreshLabel);
  {
    NextStart second(keys);
    EXPECT_EQ(auth_status(second.h)["oid"], a_oid);
    second.wait_for_refresh();
  }
  // Makes sure the refresh did rotate the token. Had it stayed the same, the check below would say
  // nothing about a renewed login.
  ASSERT_NE(*load_refresh_token(h, kGraphRefreshLabel), before);
  offline();
  NextStart third(keys);
  // The network is gone, so the id can come from the stored user alone. It opens because the
  // renewal kept the user tied to the rotated token.
  EXPECT_EQ(auth_status(third.h)["oid"], a_oid);
  third.wait_for_refresh();
}

TEST_F(Refresh, ASignOutForgetsTheStoredUser) {
  signed_in_before();
  ASSERT_TRUE(graph_access_token(h).ok());
  ASSERT_TRUE(std::filesystem::exists(app_dir() / "identity.bin"));
  sign_out(h);
  EXPECT_FALSE(std::filesystem::exists(app_dir() / "identity.bin"));
  // A fresh sign-in state leaves just the files and the key store to answer from, so a leftover
  // there would show.
  NextStart next(keys);
  EXPECT_EQ(auth_status(next.h)["signed_in"], false);
}

}  // namespace
}  // namespace vimra::auth
