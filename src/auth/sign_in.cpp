/*
 * Signs the user in through a browser with the OAuth authorization code flow and PKCE. sign_in
 * checks configuration and keyring, binds the loopback port, gives the browser an address with a
 * fresh state and challenge, then blocks in loopback_listener until a redirect with that state
 * arrives or the wait ends in an error. The code from the redirect is exchanged, together with the
 * verifier, under the refresh lock, and adopt_graph_tokens makes the answer the session. The
 * listening socket is handed from bind_callback_listener through sign_in to loopback_listener,
 * which closes it.
 */
#include "auth/sign_in.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <glib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <thread>

#include <curl/curl.h>

#include "common/digest.h"
#include "common/error_text.h"
#include "auth/browser.h"
#include "auth/refresh.h"
#include "auth/token_store.h"
#include "net/http.h"

namespace vimra::auth {

namespace {

// Reaching the limit is no failure: read_request_line then answers Line with what it has. Each
// read is capped by the room left, so after 8000 bytes at most 192 more are taken.
constexpr size_t kLineLimit = 8192;

const char* kAcceptedText = "Inloggad. Du kan stänga den här fliken.";
const char* kRefusedText = "Inloggningen misslyckades. Gå tillbaka till Vimra.";

// The answer has no Content-Length, so its end is the end of the connection, which write_reply
// marks by shutting its side. `text` goes into the HTML unescaped; pass fixed texts only, nothing
// taken from the request.
std::string reply_page(const std::string& text) {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n\r\n"
         "<!doctype html><html lang=\"sv\"><head><meta charset=\"utf-8\"><title>Vimra</title><style>"
         "body{font-family:system-ui,sans-serif;background:#1c1c1e;color:#e8e8eb;display:grid;place-items:center;"
         "height:100vh;margin:0}p{font-size:1.1rem}</style></head><body><p>" +
         text + "</p></body></html>";
}

// Best effort: an interrupted write goes on, any other failure ends it.
// Only the request line was read, so the browser's headers still wait in the
// socket; closing over unread data sends a reset, and a browser that gets the
// reset before it has read the page shows a connection error instead. So our
// side is shut after the page and what the browser sent is read away until
// it closes (it does, on "Connection: close"), for at most a second.
void write_reply(int fd, const std::string& text) {
  std::string page = reply_page(text);
  size_t done = 0;
  while (done < page.size()) {
    // Without MSG_NOSIGNAL a browser that has already closed the connection would raise SIGPIPE,
    // which by default ends the whole process.
    ssize_t n = send(fd, page.data() + done, page.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
  shutdown(fd, SHUT_WR);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  char buf[4096];
  // The byte limit stands beside the time limit, so a client that keeps sending cannot hold the
  // sign-in here for the full second at any volume.
  for (size_t drained = 0; drained < 256 * 1024;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return;
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    drained += static_cast<size_t>(n);
  }
}

// The difference matters to loopback_listener: TimedOut costs only that one connection, while
// Failed ends the whole sign-in with the text in `failure`.
enum class LineRead { Line, TimedOut, Failed };

// One request line (up to and including the first line feed, at most 8 KiB),
// waiting at most `timeout` for it.
LineRead read_request_line(int fd, std::chrono::milliseconds timeout, std::string& line, std::string& failure) {
  // Set once for the whole line, so a client sending one byte at a time does not win new time with
  // each byte.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  char buf[1024];
  while (line.size() < kLineLimit) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return LineRead::TimedOut;
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      failure = system_error_text(errno);
      return LineRead::Failed;
    }
    if (ready == 0) return LineRead::TimedOut;
    // Peek first so nothing after the line feed is taken.
    ssize_t n = recv(fd, buf, std::min(sizeof buf, kLineLimit - line.size()), MSG_PEEK);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failure = system_error_text(errno);
      return LineRead::Failed;
    }
    // The line may be empty here, as when a browser opens a spare connection and closes it unused.
    // loopback_listener then finds no target, falls back to "/" and goes on waiting.
    if (n == 0) return LineRead::Line;  // closed: what came is the line
    const char* lf = static_cast<const char*>(memchr(buf, '\n', static_cast<size_t>(n)));
    // For "GET / HTTP/1.1\r\nHost: x" the line feed is at index 15, so 16 bytes are taken and the
    // headers stay in the socket.
    size_t take = lf ? static_cast<size_t>(lf - buf) + 1 : static_cast<size_t>(n);
    n = recv(fd, buf, take, 0);
    if (n <= 0) {
      failure = n < 0 ? system_error_text(errno) : "anslutningen stängdes";
      return LineRead::Failed;
    }
    line.append(buf, static_cast<size_t>(n));
    if (lf) return LineRead::Line;
  }
  return LineRead::Line;
}

// Decodes one key or value of a query: "a%20b+c" becomes "a b c". A percent sign without two hex
// digits after it is kept as it stands, so std::stoi is only given digits it can read.
std::string form_decode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += c;
    }
  }
  // The request line was checked as UTF-8, but decoding can produce new bytes that are not: "%FF"
  // becomes the single byte 0xFF. Such bytes are replaced, so the texts built from these values
  // stay valid.
  if (!g_utf8_validate(out.data(), static_cast<gssize>(out.size()), nullptr)) {
    gchar* fixed = g_utf8_make_valid(out.data(), static_cast<gssize>(out.size()));
    out = fixed;
    g_free(fixed);
  }
  return out;
}

// The query of `target` read as a redirect address, or the parser's fault.
Result<std::map<std::string, std::string>> callback_query(const std::string& target) {
  CURLU* u = curl_url();
  // The request line holds only a path and query, while the parser wants an absolute address; the
  // host put in front is not used for anything else.
  std::string address = "http://localhost" + target;
  CURLUcode rc = curl_url_set(u, CURLUPART_URL, address.c_str(), CURLU_NON_SUPPORT_SCHEME);
  std::map<std::string, std::string> values;
  if (rc != CURLUE_OK) {
    curl_url_cleanup(u);
    return err(net::url_error_text(rc));
  }
  char* query = nullptr;
  // The query is fetched undecoded and split before form_decode runs, so an encoded separator
  // stays inside its value: "code=a%26b&state=x" gives code "a&b" and state "x".
  if (curl_url_get(u, CURLUPART_QUERY, &query, 0) == CURLUE_OK && query) {
    std::string_view q(query);
    while (!q.empty()) {
      size_t amp = q.find('&');
      std::string_view pair = q.substr(0, amp);
      q = amp == std::string_view::npos ? std::string_view() : q.substr(amp + 1);
      if (pair.empty()) continue;
      // Split at the first equals sign only, so later ones belong to the value. A key without one
      // gets an empty value and still counts as present.
      size_t eq = pair.find('=');
      std::string key = form_decode(pair.substr(0, eq));
      std::string value = eq == std::string_view::npos ? "" : form_decode(pair.substr(eq + 1));
      // Other parameters are dropped, and when a key comes twice the last one wins.
      if (key == "code" || key == "state" || key == "error" || key == "error_description") values[key] = value;
    }
  }
  curl_free(query);
  curl_url_cleanup(u);
  return values;
}

// The suffix alone is not enough: "x.test" is a test instance, ".test" is not.
bool is_test_instance(const std::string& identifier) {
  const std::string suffix = ".test";
  return identifier.size() > suffix.size() &&
         identifier.compare(identifier.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The saved login is written at the very end, so the keyring has to be there
// and open before the user is sent to the browser; a locked one is offered to
// the user to unlock first (the one place that may show the desktop's prompt).
Status keyring_ready(const Handle& h) {
  // Open is also the answer when there is no default keyring yet, so a first sign-in on such a
  // desktop passes here and the keyring is made when the key is stored.
  auto access = h.auth.keys->unlock(h.identifier, kUnlockWait);
  if (!access) return err("kan inte nå nyckelringen: " + access.error());
  if (*access == KeyringAccess::Locked) return err(std::string("kan inte nå nyckelringen: ") + kKeyringLocked);
  return {};
}

// Only this hash travels in the browser's address. The verifier itself is kept back until the
// token request, where it shows that whoever redeems the code also started the sign-in.
std::string challenge_of(const std::string& verifier) {
  const std::string digest = sha256(verifier);
  return base64url_encode(reinterpret_cast<const unsigned char*>(digest.data()), digest.size());
}

}  // namespace

// On success the caller owns the descriptor and has to close it or pass it to loopback_listener;
// on failure nothing is left open.
Result<int> bind_callback_listener() {
  auto busy = [](int e) {
    return err("Kan inte lyssna på port " + std::to_string(kCallbackPort) + ": " + system_error_text(e) +
               ". Porten måste vara ledig, eftersom den är registrerad i Entra.");
  };
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return busy(errno);
  int one = 1;
  // Lets the port be bound again while connections of an earlier sign-in still linger in
  // TIME_WAIT; otherwise a second attempt soon after the first could be told that the port is
  // busy.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(kCallbackPort);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0) {
    // Kept before close, which may overwrite errno and so change the cause shown to the user.
    int e = errno;
    close(fd);
    return busy(e);
  }
  return fd;
}

// Takes over `listener` and closes it on every way out. Connections are served one at a time;
// stray requests and callbacks with another state are answered and passed over, and the code is
// returned undigested for sign_in to exchange.
Result<std::string> loopback_listener(int listener, const std::string& state, const ListenerOptions& options) {
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{listener};
  // A blocking accept would sit past the deadline when no browser ever connects. Non-blocking, it
  // returns at once and the loop looks at the clock about every 100 ms.
  int flags = fcntl(listener, F_GETFL);
  if (flags < 0 || fcntl(listener, F_SETFL, flags | O_NONBLOCK) != 0)
    return err(std::string("kan inte sätta lyssnaren i icke-blockerande läge: ") + system_error_text(errno));

  const Instant deadline = options.now() + options.timeout;
  for (;;) {
    // Looked at only between connections, so a client being served at the deadline is still
    // finished, within its own read timeout and the drain time of write_reply.
    if (options.now() > deadline) return err("Inloggningen tog för lång tid och avbröts.");
    int conn = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        continue;
      }
      return err(std::string("fel vid mottagning: ") + system_error_text(errno));
    }
    // Declared inside the loop, so the connection is closed at each `continue` as well as on
    // return.
    struct Connection {
      int fd;
      ~Connection() { close(fd); }
    } connection{conn};

    std::string line, failure;
    LineRead read = read_request_line(conn, options.read_timeout, line, failure);
    if (read == LineRead::TimedOut) continue;  // an idle client is dropped; the wait goes on
    if (read == LineRead::Failed) return err("kan inte läsa svaret: " + failure);
    if (!g_utf8_validate(line.data(), static_cast<gssize>(line.size()), nullptr))
      return err("kan inte läsa svaret: raden är inte giltig UTF-8");

    // The second word of the request line is the target: "GET /callback?code=a&state=b HTTP/1.1"
    // gives "/callback?code=a&state=b". With fewer than two words it stays "/", which is treated
    // as a stray request.
    std::string target = "/";
    {
      std::vector<std::string> words;
      std::string word;
      for (char c : line) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
          if (!word.empty()) words.push_back(std::move(word)), word.clear();
        } else {
          word += c;
        }
      }
      if (!word.empty()) words.push_back(std::move(word));
      if (words.size() >= 2) target = words[1];
    }
    // Browsers also ask for things like /favicon.ico; these get a blank page and must not end the
    // wait.
    if (target.rfind("/callback", 0) != 0) {
      write_reply(conn, "");
      continue;
    }
    auto query = callback_query(target);
    if (!query) return err("oläsligt återanrop: " + query.error());

    auto value = [&](const char* key) -> const std::string* {
      auto it = query->find(key);
      return it == query->end() ? nullptr : &it->second;
    };
    // Without our state the callback is not ours: refused, and the wait goes on.
    const std::string* got_state = value("state");
    if (!got_state || *got_state != state) {
      write_reply(conn, kRefusedText);
      continue;
    }
    // Read only after the state has matched, so a request that does not belong to this attempt
    // cannot end it by carrying an error.
    if (const std::string* error = value("error")) {
      write_reply(conn, kRefusedText);
      std::string text = "Microsoft nekade inloggningen: " + *error;
      if (const std::string* description = value("error_description")) text += " \u2014 " + *description;
      return err(text);
    }
    const std::string* code = value("code");
    if (!code) {
      write_reply(conn, kRefusedText);
      return err("Microsoft skickade ingen kod tillbaka.");
    }
    write_reply(conn, kAcceptedText);
    return *code;
  }
}

// The cause is recognised by its exact text, so a Browser has to return kNoDefaultBrowser
// unchanged for the first advice to appear. Both texts say that Vimra still waits, which holds
// because sign_in goes on after a failed opening.
std::string browser_failure_text(const std::string& cause) {
  if (cause == kNoDefaultBrowser)
    return "Ingen webbläsare är vald som standard, så inloggningssidan kunde inte öppnas. Välj en i skrivbordets "
           "inställningar för standardprogram, eller i en terminal med ”xdg-settings set default-web-browser "
           "firefox.desktop” (med din webbläsares namn). Du kan också kopiera adressen och öppna den i en "
           "webbläsare själv; Vimra väntar på inloggningen.";
  return "kan inte öppna webbläsaren: " + cause +
         ". Kopiera adressen och öppna den i en webbläsare själv; Vimra väntar på inloggningen.";
}

Result<shell::Json> sign_in(const Handle& h, const std::function<void(const SignInWaiting&)>& waiting) {
  auto config = load_entra_config(h.identifier, h.auth.built_in);
  if (!config) return Error{config.error()};
  if (Status ready = keyring_ready(h); !ready) return Error{ready.error()};

  // Both are made anew for each attempt, so a redirect left over from an earlier one fails the
  // state check.
  std::string verifier = random_token(32);
  std::string challenge = challenge_of(verifier);
  std::string state = random_token(16);

  // Bound before the browser opens: a busy port is reported before the user has begun, and a quick
  // redirect waits in the listen queue until loopback_listener accepts it.
  auto listener = bind_callback_listener();
  if (!listener) return Error{listener.error()};

  std::string url = std::string(kLoginOrigin) + "/" + config->tenant_id + "/oauth2/v2.0/authorize?" +
                    net::form_encode({{"client_id", config->client_id},
                                      {"response_type", "code"},
                                      {"redirect_uri", kRedirectUri},
                                      {"response_mode", "query"},
                                      {"scope", kGraphScope},
                                      {"state", state},
                                      {"code_challenge", challenge},
                                      {"code_challenge_method", "S256"},
                                      {"prompt", "select_account"}});
  {
    // Parsed only to check the address; the tenant goes into the path unencoded, unlike the
    // form-encoded parameters. The listener is closed by hand on failure, since loopback_listener
    // has not taken it over yet.
    CURLU* u = curl_url();
    CURLUcode rc = curl_url_set(u, CURLUPART_URL, url.c_str(), 0);
    curl_url_cleanup(u);
    if (rc != CURLUE_OK) {
      close(*listener);
      return err("kan inte bygga inloggnings-URL: " + net::url_error_text(rc));
    }
  }

  // A browser set in the handle comes first, then the test browser for a test instance, and the
  // system's browser last.
  std::shared_ptr<Browser> browser = h.auth.browser;
  if (!browser && is_test_instance(h.identifier)) browser = test_browser(h.identifier);
  if (!browser) browser = system_browser();
  SignInWaiting shown{url, {}};
  if (Status opened = browser->open(url); !opened) shown.browser_error = browser_failure_text(opened.error());
  // Called before the blocking wait, since the user may need the address to open it by hand. It
  // runs on this thread, so no callback is read until it returns.
  if (waiting) waiting(shown);

  auto code = loopback_listener(*listener, state, h.auth.listener);
  if (!code) return Error{code.error()};

  // Taken only now, so token refreshes are not held up while the user is in the browser. It is
  // held until the session is set, which keeps a refresh from running in between.
  std::lock_guard refresh(h.auth.refresh_lock);
  // Read before the token request, so that adopt_graph_tokens can tell when a sign-out came while
  // the request was under way and drop the tokens.
  const uint64_t counter = h.auth.login_counter.load();
  TokenOutcome outcome = token_request(h,
                                       {{"client_id", config->client_id},
                                        {"grant_type", "authorization_code"},
                                        {"code", *code},
                                        {"redirect_uri", kRedirectUri},
                                        {"scope", kGraphScope},
                                        {"code_verifier", verifier}},
                                       config->tenant_id);
  if (!outcome.response) return err(outcome.error.message);
  const TokenResponse& tokens = *outcome.response;
  // Without a refresh token there would be nothing to save and renew the session from later, so
  // the sign-in fails here, before any session is set.
  if (!tokens.refresh_token) return err("Microsoft gav ingen refresh-token. Saknas scopet offline_access?");
  auto profile = adopt_graph_tokens(h, tokens, counter, true);
  if (!profile) return Error{profile.error()};
  return auth_status_json(true, *profile);
}

}  // namespace vimra::auth
