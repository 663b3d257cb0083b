// Graph and backend requests against scripted fakes, with a recorded wait in
// place of the resend timer: resends and their waits, Retry-After forms,
// If-Match, deletion judged by the real status, photos, the path rule, and the
// backend's own token, address rule and single send.
#include <gtest/gtest.h>

#include <fstream>

#include "attachments/store.h"
#include "auth/api.h"
#include "auth/graph.h"
#include "auth/token_store.h"
#include "drive/transfer.h"
#include "fakes.h"
#include "support.h"

namespace vimra::auth {
namespace {

using shell::Json;

using testing::kTestIdentifier;
// The object id of the preset session's own user. graph_photo compares well only against this
// value: given it, the request goes to /me/photos, while another id goes to /users/<id>/photos.
const std::string kOwnOid = "00000000-0000-0000-0000-0000000000a1";

// Each test starts with an Auth whose Graph slot already holds a usable session, so Graph commands
// go straight to their request. The fakes then see no token traffic, and counts of requests can be
// exact.
class GraphRequests : public testing::FakesTest {
 protected:
  void SetUp() override {
    FakesTest::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function. Without this check the
    // set-up would go on after the fakes had failed to start.
    if (HasFatalFailure()) return;
    // The last value is the whole-request cap. Ten seconds in place of the default 60 makes a
    // request that hangs fail its test quickly.
    auth->token_limits = {std::chrono::seconds(5), std::chrono::seconds(5), 1, std::chrono::seconds(10)};
    auth->request_limits = {std::chrono::seconds(5), std::chrono::seconds(5), 1, std::chrono::seconds(10)};
    // Records the wait in seconds and returns at once. The five 503 case alone would otherwise
    // sleep 2 + 4 + 8 + 16 = 30 seconds.
    auth->wait = [this](std::chrono::seconds d) { waits.push_back(d.count()); };
    // The token text is what the header tests look for, and the expiry lies an hour ahead on the
    // same clock that fresh() uses to make the session stale.
    auth->graph_slot = GraphSession{"at-graph", kOwnOid, "Test", "t@x", BootClock::now() + std::chrono::hours(1)};
  }
  // Puts the Graph host between method and path: "GET /v1.0/me" becomes the route "GET
  // graph.microsoft.com/v1.0/me". The argument must hold a space, since without one both substr
  // calls return the whole text. The path is given without its query.
  void script(const std::string& method_path, Json answers) {
    fakes_->script(method_path.substr(0, method_path.find(' ')) + " graph.microsoft.com" +
                       method_path.substr(method_path.find(' ') + 1),
                   std::move(answers));
  }
  std::vector<Json> sent(const std::string& path) { return fakes_->requests_to("graph.microsoft.com", path); }
  // The temporary stream is destroyed at the end of the statement, so the file is written and
  // closed before the next command can read it. Opening it also empties the former content. The
  // folder must exist already; write_test_network creates it during the base SetUp.
  void write_entra(const Json& doc) { std::ofstream(app_dir() / "entra.json") << doc.dump(); }

  std::shared_ptr<testing::MemoryKeyStore> keys = std::make_shared<testing::MemoryKeyStore>();
  std::shared_ptr<Auth> auth = std::make_shared<Auth>(keys, BuiltInRegistration{"tenant-t", "client-c", "", ""});
  // Declared after auth because members are initialised in the order of their declaration and this
  // one dereferences the pointer.
  Handle h{kTestIdentifier, *auth};
  std::vector<int64_t> waits;
};

using testing::answer;

// Runs one GET per case and checks three things together: the outcome, the recorded waits and the
// number of requests. The doubling goes 2, 4, 8, 16, and the fifth answer is final. A Retry-After
// that does not count falls back to the doubling step that is due, so four such answers still give
// all four waits.
TEST_F(GraphRequests, ThrottlingIsResentAfterTheAskedOrTheDoublingWait) {
  struct Case {
    const char* name;
    Json answers;
    // Expected waits in seconds, in order. An empty list means that the first answer is final.
    std::vector<int64_t> waits;
    std::string result;  // the JSON answer, or the error text
  } cases[] = {
      {"429 without Retry-After, then 200", Json::array({answer(429), answer(200, R"({"a":1})")}), {2}, R"({"a":1})"},
      {"five 503",
       Json::array({answer(503, "x"), answer(503, "x"), answer(503, "x"), answer(503, "x"), answer(503, "upptagen")}),
       {2, 4, 8, 16}, "Graph svarade 503 Service Unavailable på /me/planner/tasks: upptagen"},
      {"Retry-After 120 is cut to 30",
       Json::array({answer(429, "", {{"retry-after", "120"}}), answer(200, "{}")}), {30}, "{}"},
      {"Retry-After +7", Json::array({answer(429, "", {{"retry-after", "+7"}}), answer(200, "{}")}), {7}, "{}"},
      {"Retry-After 0 resends at once", Json::array({answer(503, "", {{"retry-after", "0"}}), answer(200, "{}")}), {0},
       "{}"},
      {"forms that do not count",
       Json::array({answer(429, "", {{"retry-after", "7.5"}}), answer(429, "", {{"retry-after", "-3"}}),
                    answer(429, "", {{"retry-after", "+"}}),
                    answer(429, "", {{"retry-after", "Wed, 21 Oct 2026 07:28:00 GMT"}}), answer(200, "[]")}),
       {2, 4, 8, 16}, "[]"},
      {"500 is not resent", Json::array({answer(500, "trasig"), answer(200, "{}")}), {},
       "Graph svarade 500 Internal Server Error på /me/planner/tasks: trasig"},
      {"a 2xx that is not JSON", Json::array({answer(200, "<html>")}), {},
       "oväntat svar från Graph: inte giltig JSON (rad 1, kolumn 1)"},
      {"a body cut short", Json::array({Json{{"status", 200}, {"body", std::string(6000, ' ')}, {"cutAfter", 752}}}),
       {}, "kan inte läsa svaret: anslutningen bröts innan svaret var komplett"},
      {"204 is null", Json::array({answer(204)}), {}, "null"},
      {"blanks are null", Json::array({answer(200, " \r\n\t ")}), {}, "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fakes' log of requests must start empty for each case, or the count below would include
    // the earlier cases.
    fakes_->reset();
    waits.clear();
    script("GET /v1.0/me/planner/tasks", c.answers);
    auto result = graph_command(h, "GET", "/me/planner/tasks", false, std::nullopt, std::nullopt);
    // Success and failure are compared as one string, so a case needs only one expected text: the
    // dumped JSON or the error.
    EXPECT_EQ(result ? result->dump() : result.error(), c.result);
    EXPECT_EQ(waits, c.waits);
    // Each resend follows exactly one wait, so the requests number one more than the waits: 429
    // then 200 gives the waits {2} and two requests. This also catches a resend that skipped the
    // wait, and a wait with no resend after it.
    EXPECT_EQ(sent("/v1.0/me/planner/tasks").size(), c.waits.size() + 1);
  }
}

// Sends two PATCH requests to the beta address and one GET to v1.0, then reads the headers back
// from the fakes. The headers that must be absent matter as much as those that must be there.
TEST_F(GraphRequests, HeadersIfMatchAndVersions) {
  // The two answers are used in order: the first PATCH gets the 200 and the second gets the 412.
  script("PATCH /beta/planner/tasks/t1", Json::array({answer(200, "{}"), answer(412, "ändrad")}));
  // An etag that is present but empty must count as no etag: the request goes out without
  // If-Match, as checked on patches[0] below.
  ASSERT_TRUE(graph_command(h, "PATCH", "/planner/tasks/t1", true, "", Json{{"title", "x"}}).ok());
  auto conflict = graph_command(h, "PATCH", "/planner/tasks/t1", true, "W/\"JzEtVGFzayAgQEBAQEBAQEBAQEBAQEBAWCc=\"",
                                Json{{"title", "y"}});
  ASSERT_FALSE(conflict.ok());
  EXPECT_EQ(conflict.error(), "Graph svarade 412 Precondition Failed på /planner/tasks/t1: ändrad");
  auto patches = sent("/beta/planner/tasks/t1");
  // Two requests for two commands shows that the 412 was not resent. The assertion is fatal
  // because the lines below index the list.
  ASSERT_EQ(patches.size(), 2u);
  EXPECT_FALSE(patches[0]["headers"].contains("if-match"));
  EXPECT_EQ(patches[1]["headers"]["if-match"], "W/\"JzEtVGFzayAgQEBAQEBAQEBAQEBAQEBAWCc=\"");
  for (const Json& p : patches) {
    EXPECT_EQ(p["method"], "PATCH");
    EXPECT_EQ(p["headers"]["authorization"], "Bearer at-graph");
    EXPECT_EQ(p["headers"]["prefer"], "return=representation");
    EXPECT_EQ(p["headers"]["content-type"], "application/json");
  }
  EXPECT_EQ(patches[0]["body"], R"({"title":"x"})");

  script("GET /v1.0/me", Json::array({answer(200, "{}")}));
  ASSERT_TRUE(graph_command(h, "GET", "/me?$select=id,displayName", false, std::nullopt, std::nullopt).ok());
  // The lookup leaves the query out, while the recorded path keeps it. The next line can therefore
  // check that the query arrived unaltered.
  Json get = sent("/v1.0/me")[0];
  EXPECT_EQ(get["path"], "/v1.0/me?$select=id,displayName");
  EXPECT_EQ(get["headers"]["prefer"], "return=representation");
  // This command has no body, so no content type may be announced.
  EXPECT_FALSE(get["headers"].contains("content-type"));
}

// A 404 on deletion counts as done and gives null, since the item is gone either way. The 500 has
// "404" in its body on purpose: a check that searched the error text would take it for success.
TEST_F(GraphRequests, DeleteJudgesNotFoundByTheStatusAlone) {
  script("DELETE /v1.0/planner/tasks/gone", Json::array({answer(404, "{}")}));
  script("DELETE /v1.0/planner/tasks/changed", Json::array({answer(412, "{}")}));
  script("DELETE /v1.0/planner/tasks/broken", Json::array({answer(500, R"({"error":"404 in the text"})")}));
  script("DELETE /v1.0/planner/tasks/done", Json::array({answer(200, R"({"id":"x"})")}));
  EXPECT_EQ(*graph_delete(h, "/planner/tasks/gone", false, std::nullopt), Json(nullptr));
  // A deletion gives null even when the server sends an object back, so callers see the same
  // result for 200 and 404.
  EXPECT_EQ(*graph_delete(h, "/planner/tasks/done", false, "etag-1"), Json(nullptr));
  EXPECT_EQ(graph_delete(h, "/planner/tasks/changed", false, "etag-1").error(),
            "Graph svarade 412 Precondition Failed på /planner/tasks/changed: {}");
  EXPECT_EQ(graph_delete(h, "/planner/tasks/broken", false, std::nullopt).error(),
            R"(Graph svarade 500 Internal Server Error på /planner/tasks/broken: {"error":"404 in the text"})");
  EXPECT_FALSE(sent("/v1.0/planner/tasks/gone")[0]["headers"].contains("if-match"));
  EXPECT_EQ(sent("/v1.0/planner/tasks/done")[0]["headers"]["if-match"], "etag-1");
}

// The path is joined to a fixed host, so the rule refuses what could alter the host, climb out of
// the path, end it early or split the request.
TEST_F(GraphRequests, ThePathRuleRefusesWhatCouldLeaveGraphOrChangeTheTarget) {
  // Near misses that must pass. Dots inside a segment are fine, as in "a..b", and so are colons,
  // spaces and an escaped dollar sign. Only a segment that is wholly "." or ".." is refused.
  for (const char* path : {"/", "/me?$select=id", "/users/anna@firma.se", "/me/drive/root:/Vimra/a b.txt:/content",
                           "/planner/plans/x/tasks?$filter=title eq 'a..b'", "/me/drive/items/x?%24expand=children"}) {
    EXPECT_TRUE(graph_path_check(path).ok()) << path;
  }
  // Dot segments are refused in escaped form too, also when half escaped, as in "/me/%2E./x". The
  // same goes for escaped slashes and backslashes, control characters, a fragment, and "://" even
  // inside the query.
  for (const char* path :
       {"", "me", "//graph.microsoft.com/x", "/x?u=ftp://y", "https://evil.example/x", "/../me", "/me/..",
        "/me/./x", "/me/%2e%2e/x", "/me/%2E./x", "/a%2Fb", "/a%2fb", "/a%5Cb", "/a\\b", "/a\x01", "/a\nHost: x",
        "/a\x7f", "/a#fragment", "/a%00b"}) {
    auto checked = graph_path_check(path);
    ASSERT_FALSE(checked.ok()) << path;
    EXPECT_EQ(checked.error(), std::string("otillåten Graph-sökväg: ") + path);
    // The commands refuse before any token or request.
    EXPECT_EQ(graph_command(h, "GET", path, false, std::nullopt, std::nullopt).error(), checked.error());
    // No entra.json is written in this test, yet the backend command reports the path. The path
    // check thus comes before the check of the configured address.
    EXPECT_EQ(api_request(h, "GET", path, std::nullopt).error(), checked.error());
  }
  EXPECT_TRUE(fakes_->requests().empty());
}

// A photo's type is read from its bytes: an answer that is no image (a proxy's
// page sent as image/jpeg) is no photo, and an image's header does not decide.
TEST_F(GraphRequests, PhotosOfTheUserAndOfOthers) {
  const std::string other = "12345678-90ab-cdef-1234-567890abcdef";
  // Builds an answer with raw bytes. JSON text cannot hold arbitrary bytes, so the text body is
  // taken out and the bytes travel as base64 in a field of their own.
  auto binary = [](int status, const std::string& b64, Json headers = Json::object()) {
    Json a = answer(status, "", std::move(headers));
    a.erase("body");
    a["bodyBase64"] = b64;
    return a;
  };
  // Labelled as HTML but holding JPEG bytes. The expected data URL says image/jpeg, so the header
  // was not what decided.
  script("GET /v1.0/me/photos/48x48/$value", Json::array({binary(200, "/9j/4EpGSUY=", {{"content-type", "text/html"}})}));
  // An empty 200 for the small size is no photo, so graph_photo goes on to /photo/$value for the
  // same user. That answer holds PNG bytes under a JPEG label.
  script("GET /v1.0/users/" + other + "/photos/48x48/$value", Json::array({answer(200, "")}));
  script("GET /v1.0/users/" + other + "/photo/$value",
         Json::array({binary(200, "iVBORw0KGgpJSERS", {{"content-type", "image/jpeg"}})}));
  EXPECT_EQ(*graph_photo(h, kOwnOid), Json("data:image/jpeg;base64,/9j/4EpGSUY="));
  EXPECT_EQ(*graph_photo(h, other), Json("data:image/png;base64,iVBORw0KGgpJSERS"));
  // No photo at all: both sizes 404.
  const std::string none = "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee";
  // Nothing is scripted for this user, so the test relies on the fakes answering 404 to both
  // sizes.
  EXPECT_EQ(*graph_photo(h, none), Json(nullptr));
  // A page where the photo should be, in both sizes.
  const std::string portal = "bbbbbbbb-bbbb-cccc-dddd-eeeeeeeeeeee";
  for (const char* size : {"/photos/48x48/$value", "/photo/$value"})
    script("GET /v1.0/users/" + portal + size,
           Json::array({answer(200, "<html>Logga in på gästnätet</html>", {{"content-type", "image/jpeg"}})}));
  EXPECT_EQ(*graph_photo(h, portal), Json(nullptr));
  // One request for the own photo and two for each of the three other users: 1 + 2 + 2 + 2 = 7.
  EXPECT_EQ(fakes_->requests().size(), 7u);
  EXPECT_FALSE(sent("/v1.0/me/photos/48x48/$value")[0]["headers"].contains("prefer"));
  // The third id has the right shape but ends in "g", which is no hex digit. "me" is refused as
  // well: the own photo is asked for by its id, not by the path word.
  for (const char* bad : {"", "../me", "12345678-90ab-cdef-1234-567890abcdeg", "me", "12345678/90ab"}) {
    EXPECT_EQ(graph_photo(h, bad).error(), std::string("ogiltigt användar-id: ") + bad);
  }
  // Still seven, so the refused ids never became requests.
  EXPECT_EQ(fakes_->requests().size(), 7u);
}

// Makes four backend calls and expects one token request and no resend. The preset Graph session
// stays valid throughout, which lets the test show that its token is not the one sent to the
// backend.
TEST_F(GraphRequests, BackendRequestsUseTheirOwnTokenAndAreSentOnce) {
  // The address carries a path of its own, so "/api/me" must arrive as "/v2/api/me". The routes
  // scripted below depend on that joining.
  write_entra({{"tenant_id", "tenant-t"},
               {"client_id", "client-c"},
               {"api_scope", "api://backend/access_as_user"},
               {"api_url", "https://backend.vimra.example/v2"}});
  // The same refresh token goes into the local store and into the fakes. Both are needed, since
  // the client presents its saved token and the fakes must know it.
  ASSERT_TRUE(save_refresh_token(h, "rt-saved").ok());
  fakes_->seed("rt-saved");
  // The three GET calls below take these answers in order: an object, a 503, and an empty 200. The
  // POST between them has a route and a script of its own.
  fakes_->script("GET backend.vimra.example/v2/api/me", Json::array({answer(200, R"({"id":"u"})"), answer(503, "upptagen"), answer(200, "")}));
  fakes_->script("POST backend.vimra.example/v2/api/changes", Json::array({answer(200, R"({"accepted":2})")}));

  EXPECT_EQ(api_request(h, "GET", "/api/me", std::nullopt)->dump(), R"({"id":"u"})");
  EXPECT_EQ(api_request(h, "POST", "/api/changes", Json{{"changes", Json::array()}})->dump(), R"({"accepted":2})");
  // A Graph request would be resent after a 503. Here the 503 is returned at once, and the next
  // GET gets the third answer.
  EXPECT_EQ(api_request(h, "GET", "/api/me", std::nullopt).error(),
            "Backend svarade 503 Service Unavailable på /api/me: upptagen");
  EXPECT_EQ(*api_request(h, "GET", "/api/me", std::nullopt), Json(nullptr));
  EXPECT_TRUE(waits.empty());

  auto tokens = fakes_->requests_to("login.microsoftonline.com", "/tenant-t/oauth2/v2.0/token");
  // Four calls and one token request: the backend token stays in api_slot and is reused until it
  // is dropped or stale.
  ASSERT_EQ(tokens.size(), 1u);
  // The scope is form encoded, with a plus for the space and %3A and %2F for the colon and
  // slashes. The leading ampersand makes sure that the match begins at a parameter name.
  EXPECT_NE(tokens[0]["body"].get<std::string>().find("&scope=offline_access+api%3A%2F%2Fbackend%2Faccess_as_user"),
            std::string::npos);
  auto calls = fakes_->requests_to("backend.vimra.example", "/v2/api/me");
  ASSERT_EQ(calls.size(), 3u);
  std::string bearer = calls[0]["headers"]["authorization"];
  EXPECT_EQ(bearer, "Bearer " + auth->api_slot->access_token);
  EXPECT_NE(bearer, "Bearer at-graph");
  EXPECT_EQ(calls[0]["headers"]["accept"], "application/json");
  Json post = fakes_->requests_to("backend.vimra.example", "/v2/api/changes")[0];
  EXPECT_EQ(post["headers"]["content-type"], "application/json");
  EXPECT_EQ(post["body"], R"({"changes":[]})");
}

// A login is saved and known to the fakes, so a token could be fetched in every case. An empty log
// therefore shows that the address and scope are checked before any token request.
TEST_F(GraphRequests, NoBackendTokenGoesAnywhereWithoutASafeAddress) {
  ASSERT_TRUE(save_refresh_token(h, "rt-saved").ok());
  fakes_->seed("rt-saved");
  struct Case {
    const char* name;
    Json entra;
    std::string error;
  } cases[] = {
      {"no address", {{"tenant_id", "tenant-t"}, {"client_id", "client-c"}, {"api_scope", "s"}},
       "Ingen adress till Vimra-API:t är inställd. Lägg till \"api_url\" i entra.json \u2014 se docs/synk.md."},
      {"plain http to a named host",
       {{"tenant_id", "tenant-t"}, {"client_id", "client-c"}, {"api_scope", "s"}, {"api_url", "http://backend.vimra.example"}},
       "otillåten adress till Vimra-API:t: http://backend.vimra.example"},
      {"a user part hiding the host",
       {{"tenant_id", "tenant-t"}, {"client_id", "client-c"}, {"api_scope", "s"},
        {"api_url", "https://backend.vimra.example@evil.example"}},
       "otillåten adress till Vimra-API:t: https://backend.vimra.example@evil.example"},
      {"no scope", {{"tenant_id", "tenant-t"}, {"client_id", "client-c"}, {"api_url", "https://backend.vimra.example"}},
       "Inget scope för Vimra-API:t är inställt. Lägg till \"api_scope\" i entra.json \u2014 se docs/synk.md."},
  };
  // In the case with a user part, all before the "@" is user information and the real host is
  // evil.example, although the text begins with the expected name.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_entra(c.entra);
    EXPECT_EQ(api_request(h, "GET", "/api/me", std::nullopt).error(), c.error);
  }
  EXPECT_TRUE(fakes_->requests().empty());
  // Plain http passes for a loopback address, in IPv4 form and in bracketed IPv6 form. The same
  // scheme with a host name was refused above.
  EXPECT_TRUE(check_api_base("http://127.0.0.1:8000").ok());
  EXPECT_TRUE(check_api_base("http://[::1]:8000").ok());

  // Signed out: the saved-login text, and still nothing sent.
  write_entra({{"tenant_id", "tenant-t"}, {"client_id", "client-c"}, {"api_scope", "s"},
               {"api_url", "https://backend.vimra.example"}});
  // The configuration is complete again at this point, so the address and scope checks pass and
  // the missing login is what fails.
  sign_out(h);
  EXPECT_EQ(api_request(h, "GET", "/api/me", std::nullopt).error(), "Inte inloggad. (api-förnyelse)");
  EXPECT_TRUE(fakes_->requests().empty());
}

// ---- answers from hostile or slow servers, through the page's commands

// `depth` arrays one inside the other around a number, or as many objects.
std::string nested(size_t depth, bool objects = false) {
  // Builds text, not a Json value, so the test itself never holds or copies a deep value.
  // nested(2) gives [[1]] and nested(2, true) gives {"a":{"a":1}}.
  std::string out;
  for (size_t i = 0; i < depth; ++i) out += objects ? "{\"a\":" : "[";
  out += "1";
  for (size_t i = 0; i < depth; ++i) out += objects ? "}" : "]";
  return out;
}

// Drives the commands by name through the app's dispatcher rather than calling the functions, so
// the error is checked in the form the page receives it.
class HostileServers : public GraphRequests {
 protected:
  void SetUp() override {
    GraphRequests::SetUp();
    if (HasFatalFailure()) return;
    write_entra({{"tenant_id", "tenant-t"},
                 {"client_id", "client-c"},
                 {"api_scope", "api://backend/access_as_user"},
                 {"api_url", "https://backend.vimra.example"}});
    ASSERT_TRUE(save_refresh_token(h, "rt-saved").ok());
  }
  // Before each case: a fresh script, the saved login known to the fakes,
  // and a Graph session that is usable or stale.
  void fresh(bool stale_session) {
    fakes_->reset();
    // A refresh may have replaced the saved token, so the current one is read back and seeded.
    // Seeding "rt-saved" each time would leave the fakes without the token that the client
    // presents next.
    auto saved = load_refresh_token(h, "test");  // rotated by the refreshes so far
    ASSERT_TRUE(saved.ok()) << saved.error();
    fakes_->seed(*saved);
    // Drops the backend token, so a case that calls the backend must fetch a new one and does not
    // depend on the cases before it.
    auth->api_slot.reset();
    // graph_mu guards graph_slot, and the lock is held to the end of the function. Only the expiry
    // changes: an hour ahead lets a command use the session, an hour back forces a refresh first.
    // The slot must hold a session here.
    std::lock_guard slot(auth->graph_mu);
    auth->graph_slot->expires_at = BootClock::now() + (stale_session ? -std::chrono::hours(1) : std::chrono::hours(1));
  }
  // Stores a file of the given size and returns its path for use as an upload source. The check is
  // non-fatal because a fatal one cannot be used in a function that returns a value; a failure
  // gives an empty path.
  std::string stored(size_t size, const std::string& name) {
    auto saved = attachments::AttachmentStore(kTestIdentifier).store(std::string(size, 'v'), name);
    EXPECT_TRUE(saved.ok());
    return saved ? saved->path : "";
  }
  Json call(const std::string& cmd, const Json& args) { return app.call("main", Json{{"cmd", cmd}, {"args", args}}); }

  // Built on the same Auth object as the fixture, so changes to its limits and slots reach the
  // commands. Base class members are constructed first, which is why auth can be used here.
  vimra::testing::HeadlessApp app{testing::dispatcher_with(auth), testing::context_for(kTestIdentifier)};
};

const char* const kTokenRoute = "POST login.microsoftonline.com/tenant-t/oauth2/v2.0/token";
const char* const kSmallUpload = "PUT graph.microsoft.com/v1.0/me/drive/special/approot:/Vimra/liten.txt:/content";
// Root and path segments must match the routes scripted for the upload: these two segments give
// "approot:/Vimra/liten.txt:" in the address.
Json upload_args(const std::string& source) {
  return {{"root", "/me/drive/special/approot"}, {"path", {"Vimra", "liten.txt"}}, {"source", source}};
}

// An answer nested 100 000 deep once ended the whole process: copying or
// writing out such a value recurses once a level. Every reader refuses it.
TEST_F(HostileServers, ADeepAnswerIsRefusedOnEveryPath) {
  const std::string deep = nested(100'000);
  const std::string deep_objects = nested(100'000, true);
  const std::string source = stored(10, "liten.txt");
  const std::string too_deep = "nästlat djupare än 256 nivåer";
  struct Case {
    const char* name;
    // True makes the command refresh its token before anything else, which is how a case reaches
    // the token answer and the profile request.
    bool stale_session;
    std::vector<std::pair<std::string, Json>> scripts;  // route, answer
    std::string cmd;
    Json args;
    std::string error;
  } cases[] = {
      {"graph_get, arrays", false, {{"GET graph.microsoft.com/v1.0/me/planner/tasks", answer(200, deep)}},
       "graph_get", {{"path", "/me/planner/tasks"}}, "oväntat svar från Graph: " + too_deep},
      {"graph_post, objects", false, {{"POST graph.microsoft.com/beta/planner/tasks", answer(201, deep_objects)}},
       "graph_post", {{"path", "/planner/tasks"}, {"body", Json::object()}, {"beta", true}},
       "oväntat svar från Graph: " + too_deep},
      {"api_get", false, {{"GET backend.vimra.example/api/changes", answer(200, deep)}}, "api_get",
       {{"path", "/api/changes"}}, "oväntat svar från backend: " + too_deep},
      {"graph_upload's drive item", false,
       {{kSmallUpload, answer(200, R"({"id":"01","parentReference":)" + deep_objects + "}")}}, "graph_upload",
       upload_args(source), "oväntat svar från Graph: " + too_deep},
      {"graph_download's drive item", false, {{"GET graph.microsoft.com/v1.0/drives/b!d/items/01ITEM", answer(200, deep)}},
       "graph_download", {{"driveId", "b!d"}, {"itemId", "01ITEM"}, {"filename", "fil.txt"}},
       "oväntat svar från Graph: " + too_deep},
      {"the token answer of a refresh", true,
       {{kTokenRoute, answer(200, R"({"access_token":"a","expires_in":3600,"x":)" + deep + "}")}}, "graph_get",
       {{"path", "/me/planner/tasks"}}, "oväntat svar från Microsoft: " + too_deep},
      {"the profile after a refresh", true, {{"GET graph.microsoft.com/v1.0/me", answer(200, deep_objects)}},
       "graph_get", {{"path", "/me/planner/tasks"}}, "oväntat svar från Graph: svaret gick inte att avkoda som användare"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh(c.stale_session);
    for (const auto& [route, a] : c.scripts) fakes_->script(route, Json::array({a}));
    // Compares the whole answer, so the command must give exactly this error. Reaching the next
    // case also shows that the process survived.
    EXPECT_EQ(call(c.cmd, c.args), Json({{"err", c.error}}));
  }
  // A refused token answer that nests deep still names its error code.
  fresh(true);
  // The error code stands before the deep part and has to be found although the answer as a whole
  // is nested past the limit.
  const std::string refused = R"({"error":"invalid_grant","error_codes":)" + deep + "}";
  fakes_->script(kTokenRoute, Json::array({answer(400, refused)}));
  // Its text carries an excerpt of the answer, not all of it.
  EXPECT_EQ(call("graph_get", {{"path", "/me/planner/tasks"}}),
            Json({{"err", "Microsoft svarade 400 Bad Request: " + refused.substr(0, net::kAnswerExcerpt) + " …"}}));
  // This has to come last: fresh() asserts that a saved login can be loaded, and there is none
  // after this.
  EXPECT_FALSE(load_refresh_token(h, "test").ok()) << "invalid_grant forgets the saved login";
}

// A server that sends a byte now and then stays above the low-speed cut; the
// whole-request cap of each kind of request ends it (short caps here).
TEST_F(HostileServers, ASlowServerCannotHoldACommand) {
  const std::chrono::seconds second(1);
  // The first two limits are five seconds, so the one-second cap at the end is the one that must
  // end each request.
  auth->request_limits = {std::chrono::seconds(5), std::chrono::seconds(5), 1, second};
  auth->token_limits = {std::chrono::seconds(5), std::chrono::seconds(5), 1, second};
  // With so large a fifth value, the size of a file adds practically nothing to the one-second
  // cap, even for the large upload.
  auth->transfer_limits = {std::chrono::seconds(5), std::chrono::seconds(5), 1, second, uint64_t{1} << 40};
  // The body is 202 bytes long, sent one byte every 100 ms. It would take about 20 seconds, while
  // ten bytes a second stays above the low-speed limit of one.
  const Json drip = testing::dripping(200, "[" + std::string(200, ' ') + "]", 1, 100);
  const std::string small = stored(10, "liten.txt");
  // One byte over the single-request maximum, which makes the upload create a session and send
  // ranges instead.
  const std::string large = stored(drive::kSimpleUploadMaxBytes + 1, "liten.txt");
  const std::string timed_out = ": tiden tog slut innan svaret var komplett";
  const std::string session = "POST graph.microsoft.com/v1.0/me/drive/special/approot:/Vimra/liten.txt:/createUploadSession";
  struct Case {
    const char* name;
    bool stale_session;
    std::vector<std::pair<std::string, Json>> scripts;
    std::string cmd;
    Json args;
    // The text before the common ending names what could not be read, and differs between a plain
    // answer, a photo and a named file.
    std::string error_start;
  } cases[] = {
      {"graph_get", false, {{"GET graph.microsoft.com/v1.0/me/planner/tasks", drip}}, "graph_get",
       {{"path", "/me/planner/tasks"}}, "kan inte läsa svaret"},
      {"graph_photo", false, {{"GET graph.microsoft.com/v1.0/me/photos/48x48/$value", drip}}, "graph_photo",
       {{"oid", kOwnOid}}, "kan inte läsa bilden"},
      {"api_get", false, {{"GET backend.vimra.example/api/me", drip}}, "api_get", {{"path", "/api/me"}},
       "kan inte läsa svaret"},
      {"a token refresh", true, {{kTokenRoute, drip}}, "graph_get", {{"path", "/me/planner/tasks"}},
       "kan inte läsa svaret"},
      {"a drive download", false,
       {{"GET graph.microsoft.com/v1.0/drives/b!d/items/01ITEM",
         answer(200, Json{{"@microsoft.graph.downloadUrl", "https://contoso.sharepoint.com/dl"}}.dump())},
        {"GET contoso.sharepoint.com/dl", drip}},
       "graph_download", {{"driveId", "b!d"}, {"itemId", "01ITEM"}, {"filename", "fil.txt"}}, "kan inte läsa fil.txt"},
      {"a Todoist file", false, {{"GET todoist.com/api/file", drip}}, "save_attachment_url",
       {{"url", "https://todoist.com/api/file"}, {"filename", "fil.txt"}}, "kan inte läsa svaret"},
      {"a small upload", false, {{kSmallUpload, drip}}, "graph_upload", upload_args(small), "kan inte läsa svaret"},
      {"a range of an upload session", false,
       {{session, answer(200, Json{{"uploadUrl", "https://contoso.sharepoint.com/up"}}.dump())},
        {"PUT contoso.sharepoint.com/up", drip}},
       "graph_upload", upload_args(large), "kan inte läsa svaret"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh(c.stale_session);
    for (const auto& [route, a] : c.scripts) fakes_->script(route, Json::array({a}));
    Json result = call(c.cmd, c.args);
    ASSERT_TRUE(result.contains("err")) << result.dump();
    // rfind with position 0 matches at the start only, so this is a prefix test. Whatever follows
    // the time-out text is not compared.
    EXPECT_EQ(result["err"].get<std::string>().rfind(c.error_start + timed_out, 0), 0u) << result.dump();
  }
  // The upload session that was cut is cancelled.
  auto deletes = fakes_->requests_to("contoso.sharepoint.com", "/up");
  // The upload session is the last case and fresh() clears the log before each one, so these are
  // its requests alone. They include the PUT as well as the cancelling DELETE, and the check
  // guards the back() call.
  ASSERT_FALSE(deletes.empty());
  EXPECT_EQ(deletes.back()["method"], "DELETE");
}

TEST(RequestCaps, EveryKindOfRequestHasAWholeRequestCap) {
  using std::chrono::seconds;
  // Uses the limits that Auth sets by itself, with no fixture to shorten them. No request is sent.
  Auth a(std::make_shared<testing::MemoryKeyStore>());
  struct Case {
    const char* name;
    // Transfer limits pass through for_transfer, which adds time for the size. For 25 MiB the cap
    // is 860 s: the 60 s of an empty transfer plus 800 s, which works out at 32 KiB a second.
    net::Limits limits;
    seconds total;
  } cases[] = {
      {"a token request", a.token_limits, seconds(60)},
      {"a Graph or backend request", a.request_limits, seconds(60)},
      {"a transfer of nothing", net::for_transfer(a.transfer_limits, 0), seconds(60)},
      {"a one-request upload", net::for_transfer(a.transfer_limits, drive::kSimpleUploadMaxBytes), seconds(188)},
      {"a range", net::for_transfer(a.transfer_limits, drive::kUploadChunkBytes), seconds(160)},
      {"a download", net::for_transfer(a.transfer_limits, attachments::kAttachmentLimit), seconds(860)},
      // The request limits do not grow with a size.
      {"a Graph request of 25 MiB", net::for_transfer(a.request_limits, attachments::kAttachmentLimit), seconds(60)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(std::chrono::duration_cast<seconds>(c.limits.total), c.total);
    // The low-speed cut stays: under a byte a second for 30 s ends any of them.
    EXPECT_EQ(c.limits.low_speed_time, seconds(30));
    EXPECT_EQ(c.limits.low_speed_bytes, 1);
    EXPECT_EQ(c.limits.connect, seconds(15));
  }
}

}  // namespace
}  // namespace vimra::auth
