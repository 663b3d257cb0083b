// The HTTP client layer and the test network against the loopback fakes: the
// addresses stay the production ones, a test instance sends nothing unless its
// test network is valid and loopback-only, and the client's own rules (https
// only, no redirect followed, bounded answers, time-outs) hold.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <set>
#include <thread>

#include "fakes.h"
#include "net/http.h"
#include "support/headless_app.h"

namespace vimra::net {
namespace {

using shell::Json;

using auth::testing::kTestIdentifier;

class Http : public auth::testing::FakesTest {
 protected:
  void SetUp() override {
    FakesTest::SetUp();
    if (HasFatalFailure()) return;
  }
  // Replaces the valid file that SetUp wrote. The stream closes at the end of the statement, so
  // the next send finds the whole document.
  void write_network(const Json& doc) { std::ofstream(app_dir() / "test-network.json") << doc.dump(); }

  // Makes a new Network for each request. The connection tests still see connections reused, so
  // those must outlive the object that opened them.
  std::variant<Response, SendError> get(const std::string& url, Limits limits = quick()) {
    Request r;
    r.url = url;
    return Network(kTestIdentifier).send(r, limits);
  }
  static Limits quick() { return {std::chrono::seconds(3), std::chrono::seconds(3), 1, std::chrono::seconds(5)}; }

};

// The client connects to a loopback port, yet the fakes must record the production host name and
// the full path with its query.
TEST_F(Http, ProductionAddressesReachTheFakesUnchanged) {
  fakes_->script("GET graph.microsoft.com/v1.0/me/drive", Json::array({{{"status", 200}, {"body", "{}"}}}));
  auto sent = get("https://graph.microsoft.com/v1.0/me/drive?$select=id");
  ASSERT_TRUE(std::holds_alternative<Response>(sent)) << std::get<SendError>(sent).text;
  EXPECT_EQ(std::get<Response>(sent).status, 200);
  Json r = fakes_->requests()[0];
  EXPECT_EQ(r["host"], "graph.microsoft.com");
  EXPECT_EQ(r["path"], "/v1.0/me/drive?$select=id");
}

// Each case breaks one part of the test network, and the send must fail rather than fall back to
// the real host. A target given as "localhost" is refused too, because a name has to be resolved
// and only an address shows by itself that it is loopback.
TEST_F(Http, ATestInstanceSendsNothingWithoutAValidLoopbackNetwork) {
  std::string catch_all = "127.0.0.1:" + std::to_string(fakes_->port);
  struct Case {
    const char* name;
    // No value stands for a missing file, as opposed to a file with faulty content.
    std::optional<Json> file;
    std::string error;
  } cases[] = {
      {"no file", std::nullopt, "testnätverket går inte att använda: "},
      {"no catch-all", Json{{"ca_file", fakes_->ca_file}}, "testnätverket går inte att använda: catch_all saknas"},
      {"catch-all off the machine", Json{{"catch_all", "10.1.2.3:443"}, {"ca_file", fakes_->ca_file}},
       "testnätverket går inte att använda: målet 10.1.2.3:443 ligger inte på loopback"},
      {"catch-all by name", Json{{"catch_all", "localhost:443"}, {"ca_file", fakes_->ca_file}},
       "testnätverket går inte att använda: målet localhost:443 ligger inte på loopback"},
      {"a mapping off the machine",
       Json{{"catch_all", catch_all},
            {"connect_to", {{"graph.microsoft.com:443", "192.168.1.1:443"}}},
            {"ca_file", fakes_->ca_file}},
       "testnätverket går inte att använda: målet 192.168.1.1:443 ligger inte på loopback"},
      {"no CA", Json{{"catch_all", catch_all}}, "testnätverket går inte att använda: ca_file saknas"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the valid file from SetUp or the one from the case before, so the first case really
    // runs without any.
    std::filesystem::remove(app_dir() / "test-network.json");
    if (c.file) write_network(*c.file);
    auto sent = get("https://graph.microsoft.com/v1.0/me");
    ASSERT_TRUE(std::holds_alternative<SendError>(sent));
    // A prefix test, because the case without a file ends in a reason that the table leaves open.
    EXPECT_EQ(std::get<SendError>(sent).text.rfind(c.error, 0), 0u) << std::get<SendError>(sent).text;
  }
  EXPECT_EQ(fakes_->requests().size(), 0u);
}

TEST_F(Http, AMappedHostGoesToItsOwnTarget) {
  // The catch-all points at a closed port; only the mapping reaches the fakes.
  write_network({{"catch_all", "127.0.0.1:9"},
                 {"connect_to", {{"login.microsoftonline.com:443", "127.0.0.1:" + std::to_string(fakes_->port)}}},
                 {"ca_file", fakes_->ca_file}});
  EXPECT_TRUE(std::holds_alternative<Response>(get("https://login.microsoftonline.com/x")));
  auto other = get("https://graph.microsoft.com/v1.0/me");
  ASSERT_TRUE(std::holds_alternative<SendError>(other));
  // The host without a mapping falls to the catch-all, where the connection fails. The kind is
  // therefore a failure to send, not one of reading an answer.
  EXPECT_EQ(std::get<SendError>(other).kind, Failure::Send);
}

TEST_F(Http, OnlyHttpsAndNoRedirectIsFollowed) {
  // An address without a scheme is refused as well, instead of being completed with a default one.
  for (const char* url : {"http://graph.microsoft.com/v1.0/me", "ftp://graph.microsoft.com/x", "graph.microsoft.com/x"}) {
    auto sent = get(url);
    ASSERT_TRUE(std::holds_alternative<SendError>(sent)) << url;
    EXPECT_EQ(std::get<SendError>(sent).text, "adressen måste börja med https://");
  }
  Request r;
  r.url = "http://graph.microsoft.com/v1.0/me";
  // Even with plain http allowed, this address names a host that is not a loopback literal. The
  // fact that the test network would lead it to loopback does not count.
  r.allow_loopback_http = true;  // only loopback literals may be plain http
  EXPECT_TRUE(std::holds_alternative<SendError>(Network(kTestIdentifier).send(r, quick())));
  EXPECT_EQ(fakes_->requests().size(), 0u);

  fakes_->script("GET graph.microsoft.com/v1.0/a",
                 Json::array({{{"status", 302}, {"headers", {{"location", "https://graph.microsoft.com/v1.0/b"}}}}}));
  auto sent = get("https://graph.microsoft.com/v1.0/a");
  ASSERT_TRUE(std::holds_alternative<Response>(sent));
  EXPECT_EQ(std::get<Response>(sent).status, 302);
  EXPECT_EQ(std::get<Response>(sent).header("location"), "https://graph.microsoft.com/v1.0/b");
  // One request means that /v1.0/b was never asked for. The caller gets the 302 with its location
  // and decides for itself.
  EXPECT_EQ(fakes_->requests().size(), 1u);
}

TEST_F(Http, AHeaderValueCannotAddHeadersOfItsOwn) {
  // A carriage return, a line feed or both would end the header line and start a new one. Each is
  // refused on its own, and the error names the header but not its value.
  for (const char* value : {"W/\"1\"\r\nX-Evil: 1", "a\nb", "a\rb"}) {
    Request r;
    r.url = "https://graph.microsoft.com/v1.0/me";
    r.headers = {{"If-Match", value}};
    auto sent = Network(kTestIdentifier).send(r, quick());
    ASSERT_TRUE(std::holds_alternative<SendError>(sent));
    EXPECT_EQ(std::get<SendError>(sent).text, "ogiltigt värde i rubriken If-Match");
  }
  EXPECT_TRUE(fakes_->requests().empty());
}

TEST_F(Http, ABodyOverTheLimitIsRefused) {
  // 5000 bytes against the limit of 4096 set below. The failure has a kind of its own, so callers
  // can tell it from a broken connection.
  fakes_->script("GET graph.microsoft.com/v1.0/big", Json::array({{{"status", 200}, {"body", std::string(5000, 'x')}}}));
  Request r;
  r.url = "https://graph.microsoft.com/v1.0/big";
  r.max_body = 4096;
  auto sent = Network(kTestIdentifier).send(r, quick());
  ASSERT_TRUE(std::holds_alternative<SendError>(sent));
  EXPECT_EQ(std::get<SendError>(sent).kind, Failure::TooLarge);
}

TEST_F(Http, AStalledServerEndsWithinTheLimit) {
  // The fakes take the request and never answer, so only the client's own limits can end it.
  fakes_->script("GET graph.microsoft.com/v1.0/slow", Json::array({{{"hang", true}}}));
  auto started = std::chrono::steady_clock::now();
  auto sent = get("https://graph.microsoft.com/v1.0/slow",
                  {std::chrono::seconds(2), std::chrono::seconds(1), 1, std::chrono::seconds(0)});
  ASSERT_TRUE(std::holds_alternative<SendError>(sent));
  EXPECT_NE(std::get<SendError>(sent).text.find("tiden tog slut"), std::string::npos) << std::get<SendError>(sent).text;
  // A loose bound on purpose: far above the limits of one and two seconds, so that a busy machine
  // does not fail the test.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

// The fakes' numbers of the connections the requests to `path` came on, in order.
std::vector<int> connections_of(auth::testing::Fakes& fakes, const std::string& host, const std::string& path) {
  std::vector<int> out;
  for (const Json& r : fakes.requests_to(host, path)) out.push_back(r["connection"].get<int>());
  return out;
}

// Alternates between two hosts for five rounds and reads the connection numbers that the fakes
// recorded. One number for each host, and different numbers for the two, show both the reuse and
// the separation.
TEST_F(Http, RequestsToOneOriginShareOneConnection) {
  // Another host in between keeps its own connection and takes nothing away.
  for (int i = 0; i < 5; ++i) {
    for (const char* url : {"https://graph.microsoft.com/v1.0/a", "https://login.microsoftonline.com/t/x"}) {
      fakes_->script(std::string("GET ") + (url + 8), Json::array({{{"status", i % 2 ? 404 : 200}, {"body", "{}"}}}));
      auto sent = get(url);
      ASSERT_TRUE(std::holds_alternative<Response>(sent)) << std::get<SendError>(sent).text;
    }
  }
  auto graph = connections_of(*fakes_, "graph.microsoft.com", "/v1.0/a");
  auto login = connections_of(*fakes_, "login.microsoftonline.com", "/t/x");
  ASSERT_EQ(graph.size(), 5u);
  ASSERT_EQ(login.size(), 5u);
  EXPECT_EQ(std::set<int>(graph.begin(), graph.end()).size(), 1u);
  EXPECT_EQ(std::set<int>(login.begin(), login.end()).size(), 1u);
  EXPECT_NE(graph[0], login[0]);
}

// Each case sends three requests to one address: one that leaves a connection open, one that meets
// the trouble, and one that must come through whole.
TEST_F(Http, AConnectionThatBrokeOrWasClosedLeavesTheNextRequestWhole) {
  const std::string body = std::string(3000, 'b');
  const struct {
    const char* name;
    Json answer;
    bool answered;  // the request itself gets its whole answer
  } cases[] = {
      {"cut off mid-answer", {{"status", 200}, {"body", body}, {"cutAfter", 1000}}, false},
      {"closed by the server after a whole answer", {{"status", 200}, {"body", body}, {"closeAfter", true}}, true},
      {"closed after an error answer", {{"status", 503}, {"body", "{}"}, {"closeAfter", true}}, true},
      {"refused as too large", {{"status", 200}, {"body", std::string(5000, 'x')}}, false},
      {"never answered", {{"hang", true}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fakes_->reset();
    // The answers are used in this order. The first makes sure that the case's own answer arrives
    // on a reused connection and not on a new one.
    fakes_->script("GET graph.microsoft.com/v1.0/me/x",
                   Json::array({{{"status", 200}, {"body", "first"}}, c.answer, {{"status", 200}, {"body", "next"}}}));
    Request r;
    r.url = "https://graph.microsoft.com/v1.0/me/x";
    // The limit lets the 3000-byte body through and refuses the one of 5000.
    r.max_body = 4096;
    const Limits limits{std::chrono::seconds(3), std::chrono::seconds(1), 1, std::chrono::seconds(2)};
    ASSERT_TRUE(std::holds_alternative<Response>(Network(kTestIdentifier).send(r, limits)));
    auto sent = Network(kTestIdentifier).send(r, limits);
    EXPECT_EQ(std::holds_alternative<Response>(sent), c.answered);
    // The size depends on the case: 3000 bytes for the 200, and the two characters of "{}" for the
    // 503.
    if (c.answered) EXPECT_EQ(std::get<Response>(sent).body.size(), std::get<Response>(sent).status == 200 ? 3000u : 2u);

    // The next request has its whole answer, on a connection of its own.
    auto next = Network(kTestIdentifier).send(r, limits);
    ASSERT_TRUE(std::holds_alternative<Response>(next)) << std::get<SendError>(next).text;
    EXPECT_EQ(std::get<Response>(next).body, "next");
    auto used = connections_of(*fakes_, "graph.microsoft.com", "/v1.0/me/x");
    ASSERT_EQ(used.size(), 3u);
    // The second request reused the first one's connection, so the trouble did strike a kept
    // connection. The check after it shows that this connection was not used again.
    EXPECT_EQ(used[0], used[1]);
    EXPECT_NE(used[2], used[1]);
  }
}

TEST_F(Http, RequestsFromManyThreadsAtOnceEachGetTheirOwnAnswer) {
  // Each thread asks for its own path; the answers must not cross, and the
  // handles the threads give back serve the next round.
  constexpr int kThreads = 8, kRounds = 5;
  std::vector<std::thread> threads;
  // Counts wrong answers from all threads at once, hence atomic. The result is checked on the main
  // thread after the last join.
  std::atomic<int> wrong{0};
  for (int round = 0; round < kRounds; ++round) {
    for (int t = 0; t < kThreads; ++t) {
      std::string path = "/v1.0/t" + std::to_string(t);
      // All scripts are set before any thread of the round starts, so every request finds its
      // answer waiting.
      fakes_->script("GET graph.microsoft.com" + path,
                     Json::array({{{"status", 200}, {"body", "answer " + std::to_string(t)}}}));
    }
    for (int t = 0; t < kThreads; ++t) {
      // The thread number is captured by value because the loop changes it while threads run. The
      // rest can be captured by reference, since every thread is joined before the round ends.
      threads.emplace_back([&, t] {
        auto sent = get("https://graph.microsoft.com/v1.0/t" + std::to_string(t));
        auto* response = std::get_if<Response>(&sent);
        if (!response || response->body != "answer " + std::to_string(t)) ++wrong;
      });
    }
    // Joining before the next round keeps its scripts from replacing answers that are still
    // awaited. The list is then emptied, because a thread can be joined only once.
    for (auto& th : threads) th.join();
    threads.clear();
  }
  EXPECT_EQ(wrong.load(), 0);
  // Collects the distinct connection numbers. The bound below works out at 8 + 4 * 4 = 24 for 40
  // requests, so handles that were not reused would exceed it.
  std::set<int> used;
  for (const Json& r : fakes_->requests()) used.insert(r["connection"].get<int>());
  EXPECT_EQ(fakes_->requests().size(), static_cast<size_t>(kThreads * kRounds));
  // Eight at most in the first round; after it, four kept handles serve and
  // at most four more are opened a round (a new connection each: 40).
  EXPECT_LE(used.size(), static_cast<size_t>(kThreads + 4 * (kRounds - 1)));
}

TEST(HttpText, StatusPhrasesFormsAndLoopbackLiterals) {
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(412), "412 Precondition Failed");
  // A code without a known phrase still gives readable text, with the number kept.
  EXPECT_EQ(status_text(599), "599 <unknown status code>");
  // A space becomes a plus and "*" stays as it is, while "~" is escaped. The letter "å" is encoded
  // byte by byte from UTF-8, which gives two escapes.
  EXPECT_EQ(form_encode({{"scope", "a b"}, {"redirect_uri", "http://localhost:41874/callback"}, {"x", "å*~"}}),
            "scope=a+b&redirect_uri=http%3A%2F%2Flocalhost%3A41874%2Fcallback&x=%C3%A5*%7E");
  for (const char* yes : {"127.0.0.1", "127.255.0.9", "::1", "[::1]"}) EXPECT_TRUE(is_loopback_literal(yes)) << yes;
  // Values that a lenient parser could read as loopback are refused: a leading zero, a hexadecimal
  // part, three parts or five. A name is not a literal, whatever it resolves to.
  for (const char* no : {"localhost", "128.0.0.1", "127.0.0", "127.0.0.1.5", "127.0.0.01", "0x7f.0.0.1", "", "::2"})
    EXPECT_FALSE(is_loopback_literal(no)) << no;
}

TEST(HttpText, AnAnswersExcerptHidesWhatWasSentAndIsCutOnACharactersBoundary) {
  // Both occurrences are hidden, not just the first.
  EXPECT_EQ(answer_excerpt("fel: hemlig-token-123 och hemlig-token-123", {"hemlig-token-123", "kort"}), "fel: [dolt] och [dolt]");
  EXPECT_EQ(answer_excerpt("kort svar", {"kort"}), "kort svar");  // a text under 8 characters is no secret to look for
  // The two bytes of "å" start at the last place inside the limit, so a cut by bytes alone would
  // split the letter and leave invalid UTF-8.
  std::string long_text = std::string(kAnswerExcerpt - 1, 'x') + "åäö";
  std::string cut = answer_excerpt(long_text, {});
  EXPECT_EQ(cut, std::string(kAnswerExcerpt - 1, 'x') + " …");  // "å" would straddle the limit
  // A text of exactly the limit is returned whole, without the mark that shows a cut.
  EXPECT_EQ(answer_excerpt(std::string(kAnswerExcerpt, 'y'), {}), std::string(kAnswerExcerpt, 'y'));
}

}  // namespace
}  // namespace vimra::net
