// The test browser of a test instance: it fetches the authorize address
// through the test network (so from the loopback fakes), takes the redirect
// the identity platform answers with, and requests it from the loopback
// callback as a browser would. An answer carrying "x-test-callback-line"
// makes it send that request line instead (for the cases a real platform
// would not produce). A test network that asks for the system's browser gets
// none here, and the sign-in opens the system's.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <thread>

#include "auth/browser.h"
#include "auth/sign_in.h"
#include "net/http.h"
#include "net/test_network.h"

namespace vimra::auth {

namespace {

// "http://localhost:41874/callback?x" -> "/callback?x".
std::string path_of(const std::string& location) {
  size_t scheme = location.find("://");
  if (scheme == std::string::npos) return location;
  size_t slash = location.find('/', scheme + 3);
  return slash == std::string::npos ? "/" : location.substr(slash);
}

void deliver(const std::string& request_line) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(kCallbackPort);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    std::string request = request_line + "\r\nHost: localhost:41874\r\n\r\n";
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char buf[4096];
    while (recv(fd, buf, sizeof buf, 0) > 0) {
    }
  } else {
    std::fprintf(stderr, "[varning] testwebbläsaren når inte återanropet\n");
  }
  close(fd);
}

class TestBrowser final : public Browser {
 public:
  explicit TestBrowser(std::string identifier) : identifier_(std::move(identifier)) {}
  ~TestBrowser() override {
    std::lock_guard lk(mu_);
    for (auto& t : visits_)
      if (t.joinable()) t.join();
  }

  Status open(const std::string& url) override {
    std::lock_guard lk(mu_);
    visits_.emplace_back([identifier = identifier_, url] {
      net::Request request;
      request.url = url;
      auto sent = net::Network(identifier).send(
          request, {std::chrono::seconds(5), std::chrono::seconds(10), 1, std::chrono::seconds(20)});
      if (auto* failed = std::get_if<net::SendError>(&sent)) {
        std::fprintf(stderr, "[varning] testwebbläsaren: %s\n", failed->text.c_str());
        return;
      }
      const net::Response& answer = std::get<net::Response>(sent);
      if (auto line = answer.header("x-test-callback-line")) return deliver(*line);
      if (auto location = answer.header("location")) return deliver("GET " + path_of(*location) + " HTTP/1.1");
      std::fprintf(stderr, "[varning] testwebbläsaren fick ingen omdirigering (%ld)\n", answer.status);
    });
    return {};
  }

 private:
  std::string identifier_;
  std::mutex mu_;
  std::vector<std::thread> visits_;
};

}  // namespace

std::shared_ptr<Browser> test_browser(const std::string& identifier) {
  if (net::test_network_uses_system_browser(identifier)) return nullptr;
  return std::make_shared<TestBrowser>(identifier);
}

}  // namespace vimra::auth
