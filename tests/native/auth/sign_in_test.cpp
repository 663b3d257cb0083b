// The interactive sign-in against the loopback fakes, with the keyring in
// memory: the test instance's test browser for the whole way round, and
// scripted browsers that send what a real one might (other paths, foreign
// callbacks, idle connections, refusals) to the listener on port 41874.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/sha.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "auth/sign_in.h"
#include "auth/token_store.h"
#include "fakes.h"
#include "net/http.h"
#include "support.h"

namespace vimra::auth {
namespace {

using shell::Json;

using testing::kTestIdentifier;
// The form that script() takes: method, host and path in one string. requests_to() takes the host
// and the path apart and no method.
const std::string kTokenRoute = "POST login.microsoftonline.com/tenant-t/oauth2/v2.0/token";

// Sends `request` to the callback listener and answers what came back.
std::string visit(const std::string& request) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(kCallbackPort);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  // A refused connect is tried again up to 50 times, 20 ms apart, so a visit gives the listener
  // about a second to come up. Nothing is asserted here; a visit that never connects shows in the
  // page its caller gets.
  for (int tries = 0; tries < 50; ++tries) {
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // MSG_NOSIGNAL turns a write to a connection that the listener has already closed into an error
  // return; without it SIGPIPE would end the whole test process.
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  char buf[4096];
  // The reply is read until the other end closes (recv gives 0), so visit() returns only when the
  // listener is done with the connection, whatever the keep-alive header asked for.
  ssize_t n;
  while ((n = recv(fd, buf, sizeof buf, 0)) > 0) reply.append(buf, static_cast<size_t>(n));
  // A browser that gets a reset shows a connection error, whatever it had been sent.
  if (n < 0) reply = "(återställd: " + std::string(strerror(errno)) + ")";
  close(fd);
  return reply;
}

// A redirect as a browser sends it: the request line and its headers in one write.
std::string browser_request(const std::string& target) {
  return "GET " + target +
         " HTTP/1.1\r\nHost: localhost:41874\r\nUser-Agent: Mozilla/5.0 (X11; Linux x86_64)\r\n"
         "Accept: text/html,application/xhtml+xml\r\nAccept-Language: sv-SE,sv;q=0.9\r\nConnection: keep-alive\r\n\r\n";
}

// The text of the first paragraph: in "<p>Hej</p>" a is 0 and b is 6, so three characters are
// taken from position 3. A page with an empty paragraph gives "", which the tests tell apart from
// "(ingen sida)" for a reply without one, such as a reset.
std::string page_text(const std::string& reply) {
  size_t a = reply.find("<p>"), b = reply.find("</p>");
  return a == std::string::npos || b == std::string::npos ? "(ingen sida)" : reply.substr(a + 3, b - a - 3);
}

// The raw value of the first pair with this key, still percent-encoded, or "" when there is none.
// The key is compared together with its "=", so "code" does not match "code_challenge=...". A form
// body is searched the same way once the caller has put a "?" before it.
std::string query_value(const std::string& url, const std::string& key) {
  size_t q = url.find('?');
  // Without a "?" q is npos, and npos + 1 wraps to 0: the whole string is then searched.
  std::string_view rest = std::string_view(url).substr(q + 1);
  while (!rest.empty()) {
    size_t amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    if (pair.substr(0, key.size() + 1) == key + "=") return std::string(pair.substr(key.size() + 1));
    // The last pair has no "&" after it. Going on would compute npos + 1, which is 0, and leave
    // rest as it was, so the loop would never end.
    if (amp == std::string_view::npos) break;
    rest = rest.substr(amp + 1);
  }
  return {};
}

// A browser whose visit the test writes: it gets the authorize address and
// runs on a thread of its own, as a real browser would.
class ScriptedBrowser final : public Browser {
 public:
  explicit ScriptedBrowser(std::function<void(const std::string& url)> visit) : visit_(std::move(visit)) {}
  // A std::thread destroyed while joinable ends the process. The join also means that dropping the
  // last reference to the browser waits for its script to finish.
  ~ScriptedBrowser() override {
    if (thread_.joinable()) thread_.join();
  }
  // Starts the script and reports success without waiting for it, since the script needs the
  // listener's answers while sign_in goes on. A second open on the same browser first waits for
  // the earlier script, so two never run at once.
  Status open(const std::string& url) override {
    if (thread_.joinable()) thread_.join();
    opened.push_back(url);
    thread_ = std::thread(visit_, url);
    return {};
  }
  // Filled in open() on the caller's thread, before the script starts, so a test can read it once
  // sign_in has returned. Empty means that the attempt ended before it got to the browser.
  std::vector<std::string> opened;

 private:
  std::function<void(const std::string&)> visit_;
  std::thread thread_;
};

// The fixture puts an Auth over the fakes with a keyring in memory and time limits short enough
// for tests. A test that calls use() gets a scripted browser; the others keep the test browser or
// set one of their own. Sign-ins run either directly through h or as a command through a
// HeadlessApp around the same auth, so both ways share its slots, counter and token.bin.
class SignIn : public testing::FakesTest {
 protected:
  void SetUp() override {
    FakesTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it has to be asked for
    // here before the rest is set up.
    if (HasFatalFailure()) return;
    auth->token_limits = {std::chrono::seconds(5), std::chrono::seconds(5), 1, std::chrono::seconds(10)};
    auth->listener.timeout = std::chrono::seconds(20);
    // The idle-connection test relies on this: a visitor that says nothing is dropped after 300
    // ms, far inside the 20 s of the whole wait, so the real callback behind it still gets its
    // turn.
    auth->listener.read_timeout = std::chrono::milliseconds(300);
  }
  std::filesystem::path token_bin() const { return app_dir() / "token.bin"; }

  // The redirect the fake identity platform gives for this authorize address
  // (its code is one the token endpoint accepts with our verifier).
  static std::string redirect_target(const std::string& url) {
    net::Request r;
    r.url = url;
    auto sent = net::Network(kTestIdentifier).send(r, {std::chrono::seconds(5), std::chrono::seconds(5), 1, std::chrono::seconds(10)});
    if (!std::holds_alternative<net::Response>(sent)) return "(fel)";
    std::string location = std::get<net::Response>(sent).header("location").value_or("");
    return location.substr(location.find("/callback"));
  }
  // The browser has two owners: auth, which opens it, and the fixture, which lets the test look at
  // opened afterwards. Both must let go before the destructor joins the script.
  void use(std::function<void(const std::string&)> script) {
    browser = std::make_shared<ScriptedBrowser>(std::move(script));
    auth->browser = browser;
  }

  // The order matters: auth is built from keys and h from *auth, and members are initialised in
  // the order they are declared.
  std::shared_ptr<testing::MemoryKeyStore> keys = std::make_shared<testing::MemoryKeyStore>();
  std::shared_ptr<Auth> auth = std::make_shared<Auth>(keys, BuiltInRegistration{"tenant-t", "client-c", "", ""});
  Handle h{kTestIdentifier, *auth};
  std::shared_ptr<ScriptedBrowser> browser;
};

// The user that the fakes sign in, as sign_in answers it. auth_status answers the same with the
// key "inloggning" added.
const Json kSignedIn = {{"signed_in", true},
                        {"oid", "00000000-0000-0000-0000-0000000000a1"},
                        {"name", "Test Testsson"},
                        {"email", "test@vimra.example"}};

// The second round also shows that the first one gave the port back, since both attempts bind the
// same one.
TEST_F(SignIn, TheTestBrowserGoesAllTheWayAndTwoSignInsInARowWork) {
  vimra::testing::HeadlessApp app(testing::dispatcher_with(auth), testing::context_for(kTestIdentifier));
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    {
      // A backend token with an hour left is planted before each round, so the empty slot checked
      // afterwards must be the work of the sign-in and not of an expiry.
      std::lock_guard lk(auth->api_mu);
      auth->api_slot = ApiSession{"at-api-before", BootClock::now() + std::chrono::hours(1)};
    }
    EXPECT_EQ(app.call("main", Json{{"cmd", "sign_in"}}), (Json{{"ok", kSignedIn}}));
    EXPECT_TRUE(std::filesystem::exists(token_bin()));
    // The counter starts at 0 and goes up by one for each completed sign-in; the tests of failed
    // attempts check that it stays at 0.
    EXPECT_EQ(auth->login_counter.load(), static_cast<uint64_t>(round));
    // The backend token of the login before is not handed out under this one.
    EXPECT_FALSE(auth->api_slot);
  }
  auto authorize = fakes_->requests_to("login.microsoftonline.com", "/tenant-t/oauth2/v2.0/authorize");
  ASSERT_EQ(authorize.size(), 2u);
  std::string path = authorize[0]["path"];
  std::string state = query_value(path, "state"), challenge = query_value(path, "code_challenge");
  EXPECT_EQ(state.size(), 22u);
  // The challenge is a SHA-256 digest in base64url: 256 bits in groups of 6 make 43 characters
  // without padding.
  EXPECT_EQ(challenge.size(), 43u);
  // The whole address is compared, with only the two random values taken from the request itself.
  // A changed scope, encoding or parameter order therefore has to be changed here too.
  EXPECT_EQ(path, "/tenant-t/oauth2/v2.0/authorize?client_id=client-c&response_type=code&redirect_uri=http%3A%2F%2F"
                  "localhost%3A41874%2Fcallback&response_mode=query&scope=openid+profile+offline_access+User.Read+"
                  "User.ReadBasic.All+Tasks.ReadWrite+Files.ReadWrite.AppFolder+Files.ReadWrite.All&state=" +
                      state + "&code_challenge=" + challenge + "&code_challenge_method=S256&prompt=select_account");
  EXPECT_NE(query_value(authorize[1]["path"], "state"), state);

  auto exchange = fakes_->requests_to("login.microsoftonline.com", "/tenant-t/oauth2/v2.0/token");
  ASSERT_EQ(exchange.size(), 2u);
  std::string body = exchange[0]["body"];
  // rfind with position 0 can only match at the very start, so this is a prefix test; the code
  // after "code-" differs from run to run.
  EXPECT_EQ(body.rfind("client_id=client-c&grant_type=authorization_code&code=code-", 0), 0u) << body;
  EXPECT_NE(body.find("&redirect_uri=http%3A%2F%2Flocalhost%3A41874%2Fcallback&scope=openid+"), std::string::npos);
  std::string verifier = query_value("?" + body, "code_verifier");
  EXPECT_EQ(verifier.size(), 43u);
  // The platform saw only the challenge at authorize and gets the verifier at the exchange.
  // Hashing the verifier again shows that the two belong to the same attempt.
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  EXPECT_EQ(base64url_encode(digest, sizeof digest), challenge);

  // The saved login serves the next start.
  auto saved = load_refresh_token(h, kGraphRefreshLabel);
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(saved->rfind("rt-", 0), 0u);
}

TEST_F(SignIn, ThePagesAreToldTheAddressWhileTheAttemptWaits) {
  vimra::testing::HeadlessApp app(testing::dispatcher_with(auth), testing::context_for(kTestIdentifier));
  EXPECT_EQ(app.call("main", Json{{"cmd", "sign_in"}}), (Json{{"ok", kSignedIn}}));
  auto authorize = fakes_->requests_to("login.microsoftonline.com", "/tenant-t/oauth2/v2.0/authorize");
  ASSERT_EQ(authorize.size(), 1u);
  // The fakes log the path without its host, so the host is put back here. "webblasare" carries
  // the browser's error and is null because the test browser opened.
  const Json told = {{"adress", "https://login.microsoftonline.com" + authorize[0]["path"].get<std::string>()},
                     {"webblasare", nullptr}};
  for (const char* label : {"main", "quickentry"}) {
    // All matching events are collected, not just the first, so a window that was told twice fails
    // as well as one that was never told.
    std::vector<Json> waiting;
    for (const auto& [event, payload] : app.window(label)->events)
      if (event == "inloggning-vantar") waiting.push_back(payload);
    EXPECT_EQ(waiting, std::vector<Json>{told}) << label;
  }
}

// A desktop without a default web browser.
class NoBrowser final : public Browser {
 public:
  // This error does not end the attempt: it reaches the user as browser_error in the waiting
  // notice while the listener stays open.
  Status open(const std::string&) override { return err(kNoDefaultBrowser); }
};

TEST_F(SignIn, WithoutABrowserTheAttemptWaitsForTheAddressOpenedByHand) {
  auth->browser = std::make_shared<NoBrowser>();
  std::vector<SignInWaiting> told;
  std::thread by_hand;
  std::string page;
  // The visit blocks until the listener has answered, so it gets a thread of its own and the
  // callback returns at once to let sign_in go on.
  auto status = sign_in(h, [&](const SignInWaiting& waiting) {
    told.push_back(waiting);
    // The user copies the address and opens it in a browser of their own.
    by_hand = std::thread([&page, address = waiting.address] { page = page_text(visit(browser_request(redirect_target(address)))); });
  });
  // The thread writes page, so it must have ended before page is read. It is not joinable if the
  // attempt failed before the callback was called.
  if (by_hand.joinable()) by_hand.join();
  EXPECT_EQ(page, "Inloggad. Du kan stänga den här fliken.");
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(*status, kSignedIn);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].browser_error.rfind("Ingen webbläsare är vald som standard", 0), 0u) << told[0].browser_error;
  EXPECT_NE(told[0].browser_error.find("xdg-settings set default-web-browser"), std::string::npos);
  EXPECT_NE(told[0].browser_error.find("kopiera adressen"), std::string::npos);
  // The address the platform was asked, with the challenge and the state and never the verifier.
  auto authorize = fakes_->requests_to("login.microsoftonline.com", "/tenant-t/oauth2/v2.0/authorize");
  ASSERT_EQ(authorize.size(), 1u);
  EXPECT_EQ(told[0].address, "https://login.microsoftonline.com" + authorize[0]["path"].get<std::string>());
  auto exchange = fakes_->requests_to("login.microsoftonline.com", "/tenant-t/oauth2/v2.0/token");
  ASSERT_EQ(exchange.size(), 1u);
  std::string verifier = query_value("?" + exchange[0]["body"].get<std::string>(), "code_verifier");
  ASSERT_EQ(verifier.size(), 43u);
  EXPECT_EQ(told[0].address.find(verifier), std::string::npos);
}

TEST_F(SignIn, ABrowserThatFailsOtherwiseIsNamedWithItsCause) {
  // No attempt is made here; only the text is checked. The cause goes in unchanged between the
  // fixed opening and the advice to open the address by hand.
  EXPECT_EQ(browser_failure_text("Åtkomst nekad"),
            "kan inte öppna webbläsaren: Åtkomst nekad. Kopiera adressen och öppna den i en webbläsare själv; Vimra "
            "väntar på inloggningen.");
}

TEST_F(SignIn, TheTestBrowserSendsAChosenCallbackLine) {
  const std::string authorize = "GET login.microsoftonline.com/tenant-t/oauth2/v2.0/authorize";
  // A 200 with this header takes the place of the usual redirect, and the test browser sends the
  // line it holds. {query:state} stands for the state of the authorize request; with any other
  // state the refusal would count as foreign and the wait would go on.
  fakes_->script(authorize, Json::array({{{"status", 200},
                                          {"headers",
                                           {{"x-test-callback-line",
                                             "GET /callback?error=access_denied&error_description=Nej+tack&state="
                                             "{query:state} HTTP/1.1"}}}}}));
  vimra::testing::HeadlessApp app(testing::dispatcher_with(auth), testing::context_for(kTestIdentifier));
  // The description arrives form-encoded: "Nej+tack" is shown as "Nej tack", after the error code
  // and a dash.
  EXPECT_EQ(app.call("main", Json{{"cmd", "sign_in"}}),
            (Json{{"err", "Microsoft nekade inloggningen: access_denied \u2014 Nej tack"}}));
  EXPECT_FALSE(std::filesystem::exists(token_bin()));
}

TEST_F(SignIn, OtherPathsAndForeignOrIdleCallbacksDoNotEndTheWait) {
  std::vector<std::string> pages;
  use([&](const std::string& url) {
    std::string state = query_value(url, "state");
    pages.push_back(page_text(visit(browser_request("/favicon.ico"))));
    pages.push_back(page_text(visit("\r\n")));
    // The right state with one character added: the states must be equal, a shared beginning is
    // not enough.
    pages.push_back(page_text(visit(browser_request("/callback?code=stolen&state=" + state + "x"))));
    pages.push_back(page_text(visit(browser_request("/callback?code=stolen"))));
    // A refusal needs the right state just as a code does; otherwise any local page could end the
    // attempt.
    pages.push_back(page_text(visit(browser_request("/callback?error=access_denied&state=wrong"))));
    // Connects and says nothing: dropped after the read time-out.
    int idle = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(kCallbackPort);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(idle, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // Gives the listener time to take the idle connection first, so that the real callback comes
    // while it is still silent.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pages.push_back(page_text(visit(browser_request(redirect_target(url)))));
    close(idle);
  });
  auto status = sign_in(h);
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(*status, kSignedIn);
  // The two empty texts below are pages with an empty paragraph: a strange path and a blank
  // request line are answered, but without the failure text that a callback with a wrong or absent
  // state gets.
  const std::string refused = "Inloggningen misslyckades. Gå tillbaka till Vimra.";
  EXPECT_EQ(pages, (std::vector<std::string>{"", "", refused, refused, refused,
                                             "Inloggad. Du kan stänga den här fliken."}));
}

TEST_F(SignIn, EveryWayTheRedirectCanEndTheAttempt) {
  // Each line is built from the authorize address because the state is new for every attempt. The
  // second case leaves out the HTTP version and is still understood. In the last one the byte 0xFF
  // can never occur in UTF-8: the line is given up before any state is looked at, and no page is
  // sent.
  struct Case {
    const char* name;
    std::function<std::string(const std::string& url)> line;  // the request line sent
    std::string error;
    std::string page;
  } cases[] = {
      {"refused with a description",
       [](const std::string& url) {
         return "GET /callback?error=access_denied&error_description=Anv%C3%A4ndaren+nekade&state=" +
                query_value(url, "state") + " HTTP/1.1";
       },
       "Microsoft nekade inloggningen: access_denied \u2014 Användaren nekade",
       "Inloggningen misslyckades. Gå tillbaka till Vimra."},
      {"refused without a description",
       [](const std::string& url) { return "GET /callback?error=consent_required&state=" + query_value(url, "state"); },
       "Microsoft nekade inloggningen: consent_required", "Inloggningen misslyckades. Gå tillbaka till Vimra."},
      {"no code", [](const std::string& url) { return "GET /callback?state=" + query_value(url, "state") + " HTTP/1.1"; },
       "Microsoft skickade ingen kod tillbaka.", "Inloggningen misslyckades. Gå tillbaka till Vimra."},
      {"not UTF-8", [](const std::string&) { return std::string("GET /callback?\xFF HTTP/1.1"); },
       "kan inte läsa svaret: raden är inte giltig UTF-8", "(ingen sida)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string page;
    use([&](const std::string& url) { page = page_text(visit(c.line(url) + "\r\n\r\n")); });
    auto status = sign_in(h);
    // Both references go, so the script is joined here and page is complete before it is compared.
    browser.reset();
    auth->browser.reset();
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), c.error);
    EXPECT_EQ(page, c.page);
    EXPECT_FALSE(std::filesystem::exists(token_bin()));
  }
  // None of the four endings came as far as the exchange: no login was counted and the token
  // endpoint was never asked.
  EXPECT_EQ(auth->login_counter.load(), 0u);
  EXPECT_TRUE(fakes_->requests_to("login.microsoftonline.com", "/tenant-t/oauth2/v2.0/token").empty());
}

TEST_F(SignIn, TheLastOfTwoCodesAndATargetThatOnlyBeginsWithCallbackCount) {
  use([&](const std::string& url) {
    std::string target = redirect_target(url);  // /callback?code=…&state=…
    std::string query = target.substr(target.find('?') + 1);
    // The query already holds the fake's own code, so the line carries two: "first" and then the
    // real one. The sign-in succeeds only if the later one is sent to the token endpoint.
    visit("GET /callbackxyz?code=first&" + query + " HTTP/1.1\r\n\r\n");
  });
  auto status = sign_in(h);
  ASSERT_TRUE(status.ok()) << status.error();
}

TEST_F(SignIn, TheDeadlineEndsTheWaitAndFreesThePort) {
  // A clock that jumps three minutes on its second reading.
  auto calls = std::make_shared<std::atomic<int>>(0);
  Instant start = BootClock::now();
  // The first reading gives start and the second start + 181 s, far past the 20 s from SetUp, so
  // the deadline passes without real waiting. The counter is shared because the function lives on
  // in auth.
  auth->listener.now = [calls, start] { return ++*calls <= 1 ? start : start + std::chrono::seconds(181); };
  use([](const std::string&) {});
  auto status = sign_in(h);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "Inloggningen tog för lång tid och avbröts.");
  // Binding again works only if the attempt closed its listener on the way out.
  auto again = bind_callback_listener();
  ASSERT_TRUE(again.ok()) << again.error();
  close(*again);
}

TEST_F(SignIn, ASecondLiveListenerIsRefusedAsBusy) {
  auto first = bind_callback_listener();
  ASSERT_TRUE(first.ok()) << first.error();
  // The script does nothing; the browser is here so that opened can show that the port is bound
  // before any browser is started.
  use([](const std::string&) {});
  auto second = sign_in(h);
  // Closed before the assertions, since a failed ASSERT returns at once and would leave the port
  // taken for the tests that follow.
  close(*first);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "Kan inte lyssna på port 41874: porten används redan. Porten måste vara ledig, "
                            "eftersom den är registrerad i Entra.");
  EXPECT_TRUE(browser->opened.empty());
}

TEST_F(SignIn, AKeyringThatCannotBeUsedEndsTheAttemptBeforeThePortAndTheBrowser) {
  const std::string earlier_key = random_token(32);
  struct Case {
    const char* name;
    std::function<void(testing::MemoryKeyStore&)> keyring;
    std::string error;
  } cases[] = {
      {"no Secret Service", [](testing::MemoryKeyStore& k) { k.reachable = false; },
       "kan inte nå nyckelringen: ingen Secret Service på bussen"},
      {"locked, and the user does not unlock it",
       [](testing::MemoryKeyStore& k) {
         k.locked = true;
         k.unlocks_when_asked = false;
       },
       std::string("kan inte nå nyckelringen: ") + kKeyringLocked},
  };
  // The port is taken: a sign-in that got as far as the listener would fail
  // with the busy-port text instead.
  auto held = bind_callback_listener();
  ASSERT_TRUE(held.ok()) << held.error();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The key store is shared by the cases, so each starts from the same state: an earlier key,
    // reachable, unlocked and with an empty call log.
    keys->entries = {{kTestIdentifier, earlier_key}};
    keys->reachable = true;
    keys->locked = false;
    keys->calls.clear();
    c.keyring(*keys);
    use([](const std::string&) {});
    auto status = sign_in(h);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), c.error);
    EXPECT_TRUE(browser->opened.empty());
    // The unlock is the only call: after it fails the earlier key is neither read nor replaced.
    EXPECT_EQ(keys->calls, std::vector<std::string>{"unlock"});
    EXPECT_EQ(keys->entries.at(kTestIdentifier), earlier_key);
  }
  close(*held);
  EXPECT_TRUE(fakes_->requests_to("login.microsoftonline.com", "/tenant-t/oauth2/v2.0/authorize").empty());
  EXPECT_FALSE(std::filesystem::exists(token_bin()));
  EXPECT_EQ(auth->login_counter.load(), 0u);
}

TEST_F(SignIn, ALockedKeyringTheUserUnlocksKeepsItsKeyForTheNewLogin) {
  const std::string earlier_key = random_token(32);
  keys->entries = {{kTestIdentifier, earlier_key}};
  keys->locked = true;
  keys->unlocks_when_asked = true;
  auto status = sign_in(h);
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(*status, kSignedIn);
  ASSERT_FALSE(keys->calls.empty());
  // The unlock comes before every other use of the keyring, so a locked keyring is not taken for
  // one without a key.
  EXPECT_EQ(keys->calls.front(), "unlock");
  EXPECT_EQ(keys->entries.at(kTestIdentifier), earlier_key);
  // Reading the token back shows that the new token.bin opens with the key that was there before.
  auto saved = load_refresh_token(h, kGraphRefreshLabel);
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(saved->rfind("rt-", 0), 0u);
}

TEST_F(SignIn, AnAnswerWithoutRefreshTokenStoresNothing) {
  // The answer is a success with a usable access token, and only the refresh token is absent.
  fakes_->script(kTokenRoute, Json::array({{{"status", 200}, {"body", R"({"access_token":"a","expires_in":3600})"}}}));
  use([&](const std::string& url) { visit("GET " + redirect_target(url) + " HTTP/1.1\r\n\r\n"); });
  auto status = sign_in(h);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "Microsoft gav ingen refresh-token. Saknas scopet offline_access?");
  EXPECT_FALSE(std::filesystem::exists(token_bin()));
  // The access token is not kept either: the check comes before anything is stored, so a failed
  // attempt leaves no half login behind.
  EXPECT_FALSE(auth->graph_slot);
  EXPECT_EQ(auth->login_counter.load(), 0u);
}

TEST_F(SignIn, AFailedProfileKeepsTheSavedLoginForASilentRefresh) {
  // Only the profile fails. The code exchange before it goes through, so the refresh token is
  // already saved when sign_in gives its error.
  fakes_->script("GET graph.microsoft.com/v1.0/me", Json::array({{{"status", 503}, {"body", "upptagen"}}}));
  use([&](const std::string& url) { visit("GET " + redirect_target(url) + " HTTP/1.1\r\n\r\n"); });
  auto status = sign_in(h);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "Graph svarade 503 Service Unavailable på /me: upptagen");
  EXPECT_TRUE(std::filesystem::exists(token_bin()));
  vimra::testing::HeadlessApp app(testing::dispatcher_with(auth), testing::context_for(kTestIdentifier));
  Json answered = kSignedIn;
  answered["inloggning"] = "0";  // the sign-in failed: the counter did not move
  // The same auth now answers with the full user although sign_in failed: the saved login is
  // enough, and the user need not go through the browser again.
  EXPECT_EQ(app.call("main", Json{{"cmd", "auth_status"}}), (Json{{"ok", answered}}));
}

}  // namespace
}  // namespace vimra::auth
