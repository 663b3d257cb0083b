// Requests tied to a sign-in (the sync's, which name the sign-in their pass
// began under) against the loopback fakes: refused before anything is sent
// once that sign-in has ended, through every command that reaches Graph, a
// drive or the backend; let through while it lasts; and stopped when a
// sign-out and another account's sign-in come after the token was taken.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "attachments/store.h"
#include "auth/api.h"
#include "auth/graph.h"
#include "auth/refresh.h"
#include "auth/token_store.h"
#include "drive/transfer.h"
#include "fakes.h"
#include "support.h"

namespace vimra::auth {
namespace {

using shell::Json;
using testing::answer;
using testing::kTestIdentifier;

const std::string kTokenRoute = "POST login.microsoftonline.com/tenant-t/oauth2/v2.0/token";

class TiedRequests : public testing::FakesTest {
 protected:
  void SetUp() override {
    FakesTest::SetUp();
    if (HasFatalFailure()) return;
    auth->token_limits = {std::chrono::seconds(5), std::chrono::seconds(5), 1, std::chrono::seconds(10)};
    auth->request_limits = {std::chrono::seconds(5), std::chrono::seconds(5), 1, std::chrono::seconds(10)};
    auth->wait = [this](std::chrono::seconds) {
      if (during_wait) during_wait();
    };
    std::ofstream(app_dir() / "entra.json") << Json{{"tenant_id", "tenant-t"},
                                                    {"client_id", "client-c"},
                                                    {"api_scope", "api://backend/access_as_user"},
                                                    {"api_url", "https://backend.vimra.example"}}
                                                   .dump();
    // Signed in as the first account, then out, then in again: the third
    // sign-in state, with a login the fake platform knows.
    ASSERT_TRUE(save_refresh_token(h, "rt-first").ok());
    fakes_->seed("rt-first");
    auth->login_counter = 3;
  }

  void graph_session(const std::string& token, std::chrono::seconds left = std::chrono::hours(1)) {
    std::lock_guard lk(auth->graph_mu);
    auth->graph_slot = GraphSession{token, "00000000-0000-0000-0000-0000000000a1", "Först", "f@x", BootClock::now() + left};
  }

  // What sign_out and then sign_in do to the shared state, the new account's
  // session and backend token set as a finished sign-in leaves them.
  void another_account_signs_in() {
    sign_out(h);
    ASSERT_TRUE(save_refresh_token(h, "rt-second").ok());
    {
      std::lock_guard lk(auth->api_mu);
      auth->api_slot = ApiSession{"at-api-second", BootClock::now() + std::chrono::hours(1)};
    }
    std::lock_guard lk(auth->graph_mu);
    auth->graph_slot = GraphSession{"at-graph-second", "00000000-0000-0000-0000-0000000000b2", "Andra", "a@x",
                                    BootClock::now() + std::chrono::hours(1)};
    auth->login_counter.fetch_add(1);
  }

  // Requests that reached the fakes, token requests included.
  size_t sent() { return fakes_->requests().size(); }
  // Requests that reached a service: Graph, a drive or the backend.
  size_t served() {
    size_t n = 0;
    for (const Json& r : fakes_->requests()) n += r["host"] != "login.microsoftonline.com";
    return n;
  }
  // Whether any request went out with one of the second account's tokens.
  bool second_account_token_sent() {
    for (const Json& r : fakes_->requests()) {
      std::string bearer = r["headers"].value("authorization", "");
      if (bearer.find("second") != std::string::npos) return true;
    }
    return false;
  }

  std::shared_ptr<testing::MemoryKeyStore> keys = std::make_shared<testing::MemoryKeyStore>();
  std::shared_ptr<Auth> auth = std::make_shared<Auth>(keys, BuiltInRegistration{"tenant-t", "client-c", "", ""});
  Handle h{kTestIdentifier, *auth};
  std::function<void()> during_wait;
};

TEST_F(TiedRequests, AnEndedSignInIsRefusedBeforeAnythingIsSent_TheCurrentOneAndNoneGoOut) {
  graph_session("at-graph-first");
  auto stored = attachments::AttachmentStore(kTestIdentifier).store("innehåll", "a.txt");
  ASSERT_TRUE(stored.ok()) << stored.error();
  vimra::testing::HeadlessApp app(testing::dispatcher_with(auth), testing::context_for(kTestIdentifier));
  struct Case {
    const char* command;
    Json args;
  } cases[] = {
      {"graph_get", {{"path", "/me/planner/tasks"}}},
      {"graph_post", {{"path", "/planner/tasks"}, {"body", {{"title", "x"}}}, {"beta", false}}},
      {"graph_patch", {{"path", "/planner/tasks/t1"}, {"etag", "W/\"e\""}, {"body", {{"title", "y"}}}}},
      {"graph_delete", {{"path", "/planner/tasks/t1"}}},
      {"api_get", {{"path", "/api/changes?since=0&limit=500"}}},
      {"api_post", {{"path", "/api/changes"}, {"body", {{"device_id", "d"}, {"changes", Json::array()}}}}},
      {"graph_download", {{"driveId", "b!drive"}, {"itemId", "01ITEM"}, {"filename", "a.txt"}}},
      {"graph_upload",
       {{"root", "/me/drive/special/approot"}, {"path", {"Vimra", "a.txt"}}, {"source", stored->path}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    for (const char* ended : {"2", "1", "0", "", "03"}) {
      SCOPED_TRACE(ended);
      size_t before = sent();
      Json args = c.args;
      args["inloggning"] = ended;
      EXPECT_EQ(app.call("main", Json{{"cmd", c.command}, {"args", args}}), (Json{{"err", kSignInChanged}}));
      EXPECT_EQ(sent(), before);
    }
    // The current sign-in, or none (a request of the user's own): sent.
    for (const Json& tie : {Json("3"), Json(nullptr)}) {
      SCOPED_TRACE(tie.dump());
      size_t before = served();
      Json args = c.args;
      if (!tie.is_null()) args["inloggning"] = tie;
      Json reply = app.call("main", Json{{"cmd", c.command}, {"args", args}});
      EXPECT_NE(reply, (Json{{"err", kSignInChanged}}));
      EXPECT_GT(served(), before) << reply.dump();
    }
  }
}

TEST_F(TiedRequests, ASignOutAndAnotherSignInAfterTheRefreshStopTheResend) {
  auto stored = attachments::AttachmentStore(kTestIdentifier).store("innehåll", "a.txt");
  ASSERT_TRUE(stored.ok()) << stored.error();
  const std::string put = "/v1.0/me/drive/special/approot:/Vimra/a.txt:/content";
  struct Case {
    const char* name;
    std::string route;  // the request that is throttled once
    std::function<Result<Json>()> call;
  } cases[] = {
      {"a Graph request", "GET graph.microsoft.com/v1.0/me/planner/tasks",
       [&] { return graph_command(h, "GET", "/me/planner/tasks", false, std::nullopt, std::nullopt, "3"); }},
      {"a Graph deletion", "DELETE graph.microsoft.com/v1.0/planner/tasks/t1",
       [&] { return graph_delete(h, "/planner/tasks/t1", false, std::nullopt, "3"); }},
      {"an upload", "PUT graph.microsoft.com" + put,
       [&]() -> Result<Json> {
         auto ref = drive::upload_file(h, "/me/drive/special/approot", {"Vimra", "a.txt"}, stored->path, "3");
         if (!ref) return Error{ref.error()};
         return drive::to_json(*ref);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakes_->reset();
    fakes_->seed("rt-first");
    ASSERT_TRUE(save_refresh_token(h, "rt-first").ok());
    auth->login_counter = 3;
    // The session has run out: the request renews it first.
    graph_session("at-graph-first", std::chrono::seconds(0));
    fakes_->script(c.route, Json::array({answer(429), answer(200, "{}")}));
    during_wait = [&] { another_account_signs_in(); };
    auto result = c.call();
    during_wait = nullptr;
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), kSignInChanged);
    std::string route_path = c.route.substr(c.route.find(".com") + 4);
    EXPECT_EQ(fakes_->requests_to("graph.microsoft.com", route_path).size(), 1u);
    EXPECT_EQ(fakes_->requests_to("login.microsoftonline.com", "/tenant-t/oauth2/v2.0/token").size(), 1u);
    EXPECT_FALSE(second_account_token_sent());
  }
}

TEST_F(TiedRequests, ARequestWaitingForTheRefreshLockGetsNoTokenOfTheAccountThatSignedInMeanwhile) {
  struct Case {
    const char* name;
    std::function<Result<Json>()> call;
  } cases[] = {
      {"Graph", [&] { return graph_command(h, "GET", "/me/planner/tasks", false, std::nullopt, std::nullopt, "3"); }},
      {"the backend", [&] { return api_request(h, "GET", "/api/changes?since=0&limit=500", std::nullopt, "3"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakes_->reset();
    auth->login_counter = 3;
    {
      // Neither token is usable: the request must renew one.
      std::lock_guard g(auth->graph_mu);
      auth->graph_slot.reset();
      std::lock_guard a(auth->api_mu);
      auth->api_slot.reset();
    }
    Result<Json> result = err("");
    {
      // The refresh lock is held as a sign-in holds it over its code
      // exchange; the request waits for it, or is only about to start, while
      // the first account signs out and the second signs in. Either way it
      // must not go out with the second account's token.
      std::unique_lock refresh(auth->refresh_lock);
      std::thread request([&] { result = c.call(); });
      another_account_signs_in();
      refresh.unlock();
      request.join();
    }
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), kSignInChanged);
    EXPECT_EQ(sent(), 0u);
    EXPECT_FALSE(second_account_token_sent());
  }
}

}  // namespace
}  // namespace vimra::auth
